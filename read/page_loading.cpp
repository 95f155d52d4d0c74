// Page loading: the headers, the page and the image of the page that the bitmap's depth selects,
// then the one decoder of that image's kind (classic_image.cpp for the classic ones).
#include "read/page_loading.h"

#include <cstdint>
#include <cstring>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/record_io.h"
#include "read/classic_image.h"
#include "read/delay_entry.h"
#include "read/header_walk.h"
#include "read/load_switches.h"
#include "read/modern_frames.h"
#include "read/page_image.h"
#include "read/page_search.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The stream's length, measured once so that sizes from the file can be bounded by it; the
// stream is put back at its start. A length that cannot be measured counts as 0, which refuses
// every image: a host that cannot seek cannot be read safely.
int64_t MeasureLength(KernelCodecsRedirects* pRedirects, FileHandle fd) {
    const int64_t nLength = pRedirects->Seek(fd, 0, SEEK_ORIGIN_END);
    pRedirects->Seek(fd, 0, SEEK_ORIGIN_START);
    return nLength > 0 ? nLength : 0;
}

// The display times of the rate table, as far as they were read.
struct StepRates {
    HeapBlock table;
    uint32_t uBytesRead = 0;

    // Entry nIndex (from 0) into uValue when the file delivered it.
    bool Entry(int32_t nIndex, uint32_t& uValue) const {
        if (!table || nIndex < 0) return false;
        if ((static_cast<uint64_t>(nIndex) + 1) * 4 > uBytesRead) return false;
        std::memcpy(&uValue, table.get() + 4 * static_cast<size_t>(nIndex), sizeof(uValue));
        return true;
    }
};

// Reads the rate payload that follows its header. The table holds no more than the chunk's
// size, the nSteps entries the header announces and the bytes the file still has, so a hostile
// size cannot make a large block; whatever of the payload is not read is skipped, so that the
// walk goes on after the chunk.
void ReadStepRates(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uChunkSize,
                   int32_t nSteps, int64_t nLength, StepRates& rates) {
    const uint64_t uWanted = StepRateBytes(pRedirects, fd, uChunkSize, nSteps, nLength);
    uint64_t uConsumed = 0;
    if (uWanted > 0) {
        // Without a table the load goes on with iDispRate; that is no failure.
        rates.table = AllocateZeroed(static_cast<size_t>(uWanted));
        if (rates.table) {
            uint32_t uCount =
                pRedirects->Read(fd, rates.table.get(), static_cast<uint32_t>(uWanted));
            if (uCount > uWanted) uCount = 0;  // a failure: nothing was read
            rates.uBytesRead = uCount;
            uConsumed = uCount;
        }
    }
    if (uChunkSize > uConsumed) {
        SkipPayload(pRedirects, fd, static_cast<uint32_t>(uChunkSize - uConsumed));
    }
}

// Where the kept image of the search lies, and its directory entry.
struct SelectedImage {
    _tagCURSORDIRENTRY entry{};                   ///< the kept image's directory entry
    uint32_t uImageOffset = SINGLE_IMAGE_OFFSET;  ///< its resource offset
};

// The depth an image counts as in the search. With the modern frames a PNG image is one of 32
// bits, as it loads.
int32_t SearchBits(const W_BITMAPINFOHEADER& bitmapInfo, bool bModern) {
    if (IsPngFrame(bitmapInfo, bModern)) return 32;
    return bitmapInfo.biBitCount;
}

// The image search: the first image of the bitmap's depth, else the last one; with a single
// entry, that one. Leaves the stream right behind the kept image's header. False when an image
// header on the way cannot be read whole or is not 40 bytes (nor, with bModern, a PNG stream's
// start). A depth of 0 reads nothing and keeps a zero header, which the depth check refuses.
bool SelectImage(KernelCodecsRedirects* pRedirects, FileHandle fd, int64_t nResource,
                 uint16_t uCount, int32_t nTargetBits, bool bModern, W_BITMAPINFOHEADER& bitmapInfo,
                 SelectedImage& selected) {
    Memory::Set(&bitmapInfo, 0, sizeof(bitmapInfo));
    for (uint32_t k = 1; SearchBits(bitmapInfo, bModern) != nTargetBits; ++k) {
        const uint32_t uEntry = sizeof(_tagICONHEADER) + sizeof(_tagCURSORDIRENTRY) * (k - 1);
        pRedirects->Seek(fd, nResource + uEntry, SEEK_ORIGIN_START);
        _tagCURSORDIRENTRY& entry = selected.entry;
        ReadRecord(pRedirects, fd, entry);
        selected.uImageOffset = SINGLE_IMAGE_OFFSET;
        if (uCount > 1) {
            // An offset back into the directory is not followed backwards: the unsigned
            // distance sends the read past the end and the header check refuses the image.
            const uint32_t uDistance =
                entry.dwImageOffset - (uEntry + static_cast<uint32_t>(sizeof(entry)));
            pRedirects->Seek(fd, static_cast<int64_t>(uDistance), SEEK_ORIGIN_CURRENT);
            selected.uImageOffset = entry.dwImageOffset;
        }
        if (ReadRecord(pRedirects, fd, bitmapInfo) != sizeof(bitmapInfo)) return false;
        const bool bPng = IsPngFrame(bitmapInfo, bModern);
        if (bitmapInfo.biSize != sizeof(W_BITMAPINFOHEADER) && !bPng) return false;
        if (uCount <= 1 || SearchBits(bitmapInfo, bModern) == nTargetBits || k >= uCount) break;
    }
    return true;
}

// LOAD_OPTION_IMAGE: image nImage (from 1) by its directory entry, with the header checks of
// the search. Leaves the stream right behind its header.
bool TakeImage(KernelCodecsRedirects* pRedirects, FileHandle fd, int64_t nResource, uint16_t uCount,
               int32_t nImage, bool bModern, W_BITMAPINFOHEADER& bitmapInfo,
               SelectedImage& selected) {
    Memory::Set(&bitmapInfo, 0, sizeof(bitmapInfo));
    selected.uImageOffset = SeekToImage(pRedirects, fd, nResource, uCount, nImage, selected.entry);
    if (ReadRecord(pRedirects, fd, bitmapInfo) != sizeof(bitmapInfo)) return false;
    return bitmapInfo.biSize == sizeof(W_BITMAPINFOHEADER) || IsPngFrame(bitmapInfo, bModern);
}

// Rate tables that some writers put after the frame list, read with the modern frames: the
// chunks from the frame list's end on are probed, a few at most, each stepped over by its size
// and RIFF pad byte.
void ReadTrailingStepRates(KernelCodecsRedirects* pRedirects, FileHandle fd, int32_t nFrameList,
                           uint32_t uListSize, int32_t nSteps, int64_t nLength, StepRates& rates) {
    constexpr int kMaxChunks = 4;
    if (nFrameList < 0) return;
    int64_t nPos = static_cast<int64_t>(nFrameList) + 8 + uListSize + (uListSize & 1);
    for (int i = 0; i < kMaxChunks && nPos + 8 <= nLength; ++i) {
        if (pRedirects->Seek(fd, nPos, SEEK_ORIGIN_START) != nPos) return;
        _tagRateSubChunk header;
        if (ReadRecord(pRedirects, fd, header) != sizeof(header)) return;
        if (header.ckID == FOURCC_rate) {
            ReadStepRates(pRedirects, fd, header.ckSize, nSteps, nLength, rates);
            return;
        }
        nPos += 8 + static_cast<int64_t>(header.ckSize) + (header.ckSize & 1);
    }
}

}  // namespace

int32_t fltLoad(LOADDISPATCH& pDispatch) {
    // A record without its parts cannot be loaded; nothing has been opened yet.
    if (pDispatch.pRedirects == nullptr || pDispatch.pBitmap == nullptr ||
        pDispatch.pLoadFileOption == nullptr || pDispatch.pfnCallback == nullptr) {
        return RESULT_FAILURE;
    }
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    BitmapHandle* pBitmap = pDispatch.pBitmap;

    RgbQuad aPalette[CLASSIC_PALETTE_ENTRIES];
    N_SetDefaultAlphaValues(aPalette);
    const int32_t nWantedOrder = pBitmap->Order;
    DUMMYDISPATCH dummy(pRedirects);
    const LoadSwitches switches = ReadLoadSwitches(*pDispatch.pLoadFileOption);

    const StreamOwner stream(pRedirects, pRedirects->Open(pDispatch.pszFile, OPEN_MODE_OPEN,
                                                          OPEN_ACCESS_READ, OPEN_SHARE_READ));
    const FileHandle fd = stream.Get();
    if (fd == nullptr) return RESULT_OPEN_FOR_READ_FAILED;
    const int64_t nLength = MeasureLength(pRedirects, fd);

    _tagAniHeaderSubChunk anih;
    switch (ReadFileHead(pRedirects, fd, anih)) {
        case FileHead::Read:
            break;
        case FileHead::RiffUnread:
            return RESULT_FAILURE;
        case FileHead::InfoListUnread:
            return RESULT_BAD_FORMAT;
        case FileHead::AnihUnread:
            return RESULT_FAILURE;
        case FileHead::NotRiffAcon:
        case FileHead::NotAnih:
            return RESULT_BAD_FORMAT;
    }

    // Out of range loads the last page; the choice is not written back.
    const int32_t nWantedPage = pDispatch.pLoadFileOption->PageNumber;
    int32_t nPage = anih.nFrames >= 1 ? anih.nFrames : 1;
    if (nWantedPage >= 1 && nWantedPage <= anih.nFrames) nPage = nWantedPage;

    _tagRateSubChunk rate;
    const uint32_t uRateCount = ReadRecord(pRedirects, fd, rate);
    if (ReadFailed(uRateCount)) return RESULT_READ_FAILED;
    StepRates rates;
    uint32_t uOneDelay = 0;
    bool bOneDelay = false;
    if (rate.ckID == FOURCC_rate) {
        if (switches.bOneDelay) {
            bOneDelay = ReadOneStepRate(pRedirects, fd, rate.ckSize, anih.nSteps, nLength,
                                        nPage - 1, uOneDelay);
        } else {
            ReadStepRates(pRedirects, fd, rate.ckSize, anih.nSteps, nLength, rates);
        }
    } else {
        StepBackOverHeader(pRedirects, fd);
    }

    _tagListFrameSubChunk frameList;
    int32_t nFrameList = 0;
    if (!ReadFrameListHead(pRedirects, fd, frameList, nFrameList)) return RESULT_READ_FAILED;
    const bool bModern = switches.bModernFrames;
    if (bModern && rate.ckID != FOURCC_rate) {
        ReadTrailingStepRates(pRedirects, fd, nFrameList, frameList.ckSize, anih.nSteps, nLength,
                              rates);
    }

    const int32_t nFirstPage = AddPosition(nFrameList, sizeof(_tagListFrameSubChunk));
    int32_t nPagePos = 0;
    if (!GoToPage(dummy, fd, RequestPage(switches, nPage, nFirstPage, nWantedPage), nPagePos)) {
        return RESULT_BAD_FORMAT;
    }

    _IconSubChunk icon;
    ReadRecord(pRedirects, fd, icon);
    if (icon.ckID != FOURCC_icon) return RESULT_BAD_FORMAT;
    const int64_t nResource = static_cast<int64_t>(nPagePos) + sizeof(_IconSubChunk);
    _tagICONHEADER iconHeader;
    ReadRecord(pRedirects, fd, iconHeader);

    if (!ImageInResource(switches, iconHeader.idCount)) return RESULT_PAGE_NOT_FOUND;
    W_BITMAPINFOHEADER bitmapInfo;
    SelectedImage selected;
    if (switches.bImage) {
        if (!TakeImage(pRedirects, fd, nResource, iconHeader.idCount, switches.nImage, bModern,
                       bitmapInfo, selected)) {
            return RESULT_BAD_FORMAT;
        }
    } else if (!SelectImage(pRedirects, fd, nResource, iconHeader.idCount, pBitmap->BitsPerPixel,
                            bModern, bitmapInfo, selected)) {
        return RESULT_BAD_FORMAT;
    }
    PageImage image;
    image.bitmapInfo = bitmapInfo;
    image.entry = selected.entry;
    image.nImagePos = nResource + selected.uImageOffset;
    image.nChunkEnd = nResource + static_cast<int64_t>(icon.ckSize);
    image.nLength = nLength;
    image.nWantedOrder = nWantedOrder;
    image.uJiffies = anih.iDispRate;
    rates.Entry(nPage - 1, image.uJiffies);
    if (bOneDelay) image.uJiffies = uOneDelay;

    switch (ClassifyImage(bitmapInfo, bModern)) {
        case ImageKind::ClassicPalette:
            return LoadPaletteImage(pDispatch, fd, image, aPalette);
        case ImageKind::ClassicDeep:
            return LoadDeepImage(pDispatch, fd, image);
        case ImageKind::ThirtyTwoBit:
            return Load32BitImage(pDispatch, fd, image);
        case ImageKind::Png:
            return LoadPngImage(pDispatch, fd, image);
        case ImageKind::Refused:
            break;
    }
    return RESULT_BAD_FORMAT;
}

}  // namespace Nimbrel::Kernel::Codecs
