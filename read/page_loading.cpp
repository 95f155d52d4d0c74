// Page loading: one page of an ANI file into the host's bitmap, its colour rows handed to the
// row callback one at a time, its mask made the bitmap's region before the last row goes out.
#include "read/page_loading.h"

#include <cstdint>
#include <cstring>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/frame_image.h"
#include "format/palette_conversion.h"
#include "format/record_io.h"
#include "read/buffered_reader.h"
#include "read/delay_entry.h"
#include "read/header_walk.h"
#include "read/info_query.h"
#include "read/load_switches.h"
#include "read/mask_loading.h"
#include "read/modern_frames.h"
#include "read/page_search.h"
#include "read/row_delivery.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

constexpr int32_t kPaletteEntries = 256;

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
    if (bModern && IsPngImage(bitmapInfo)) return 32;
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
        const bool bPng = bModern && IsPngImage(bitmapInfo);
        if (bitmapInfo.biSize != sizeof(W_BITMAPINFOHEADER) && !bPng) return false;
        if (uCount <= 1 || SearchBits(bitmapInfo, bModern) == nTargetBits || k >= uCount) break;
    }
    return true;
}

// Palette entries the image holds: 2^bits, or a smaller biClrUsed when the directory's byte
// count is exactly that of an image with only biClrUsed entries, or when that count fits neither
// image and only the short one stays inside the page's own chunk.
int32_t PaletteEntries(const W_BITMAPINFOHEADER& bitmapInfo, const _tagCURSORDIRENTRY& entry,
                       uint32_t uStride, int32_t nRows, int64_t nImagePos, int64_t nChunkEnd) {
    const uint64_t uRows = nRows > 0 ? static_cast<uint64_t>(nRows) : 0;
    const uint64_t uRowBytes =
        (uint64_t{uStride} + MaskStride(static_cast<uint32_t>(bitmapInfo.biWidth))) * uRows;
    const uint64_t uRoom = nChunkEnd > nImagePos ? static_cast<uint64_t>(nChunkEnd - nImagePos) : 0;
    return ChoosePalette(bitmapInfo.biBitCount, bitmapInfo.biClrUsed, entry.dwBytesInRes, uRowBytes,
                         uRoom)
        .nEntries;
}

// Colour rows that could never fit are refused: they must fit between their start and the end of
// the file or of the page's own chunk, whichever is further. A page cut short keeps its chunk's
// size and loads (short rows are no failure), whichever page it is, when its first row is whole;
// a hostile height does not.
bool ColourRowsCanFit(int64_t nRowStart, int64_t nLength, int64_t nChunkEnd, uint32_t uStride,
                      int32_t nRows) {
    if (nRows <= 0) return true;
    const int64_t nEnd = nLength > nChunkEnd ? nLength : nChunkEnd;
    const uint64_t uAvailable = nEnd > nRowStart ? static_cast<uint64_t>(nEnd - nRowStart) : 0;
    if (static_cast<uint64_t>(nRows) * uStride > uAvailable) return false;
    // The first row lies in the file, so that the row buffer is bounded by the file's length:
    // else a chunk size the file claims alone would decide it (2 GB for a 742-byte file).
    return nRowStart + static_cast<int64_t>(uStride) <= nLength;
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

// Resolution, view perspective, order and delay, in the classic order of setting. pBitmapInfo is
// null for an image without a bitmap header (a PNG frame), which sets no resolution.
void SetPageProperties(BitmapHandle* pBitmap, const W_BITMAPINFOHEADER* pBitmapInfo,
                       int32_t nNaturalOrder, int32_t nWantedOrder, uint32_t uJiffies) {
    if (pBitmapInfo != nullptr && pBitmapInfo->biXPelsPerMeter != 0) {
        pBitmap->XResolution = PelsPerMeterToDpi(pBitmapInfo->biXPelsPerMeter);
    }
    if (pBitmapInfo != nullptr && pBitmapInfo->biYPelsPerMeter != 0) {
        pBitmap->YResolution = PelsPerMeterToDpi(pBitmapInfo->biYPelsPerMeter);
    }
    pBitmap->ViewPerspective = VIEW_BOTTOM_LEFT;
    pBitmap->Order = nNaturalOrder;
    const int32_t nFinalOrder =
        nWantedOrder == ORDER_PALETTE || nWantedOrder == ORDER_BGR ? nWantedOrder : nNaturalOrder;
    pBitmap->Delay = uJiffies;
    // Sixteen per jiffy exactly, as the host expects, not 1000/60.
    pBitmap->Delay = pBitmap->Delay * 16u;
    pBitmap->Order = nFinalOrder;
}

// 32-bit rows with the standard masks: BI_RGB, or BI_BITFIELDS whose three masks (after the
// header) say blue, green, red in the low three bytes. Reads the masks; false for anything else.
bool Read32BitLayout(KernelCodecsRedirects* pRedirects, FileHandle fd,
                     const W_BITMAPINFOHEADER& bitmapInfo, uint32_t& uExtraBytes) {
    constexpr uint32_t BI_RGB = 0;
    constexpr uint32_t BI_BITFIELDS = 3;
    uExtraBytes = 0;
    if (bitmapInfo.biCompression == BI_RGB) return true;
    if (bitmapInfo.biCompression != BI_BITFIELDS) return false;
    uint32_t aMasks[3] = {0, 0, 0};
    if (pRedirects->Read(fd, aMasks, sizeof(aMasks)) != sizeof(aMasks)) return false;
    uExtraBytes = sizeof(aMasks);
    return aMasks[0] == 0x00FF0000u && aMasks[1] == 0x0000FF00u && aMasks[2] == 0x000000FFu;
}

bool IsLoadableDepth(int32_t nBits) {
    return nBits == 1 || nBits == 4 || nBits == 8 || nBits == 16 || nBits == 24;
}

// Ends the buffered reading on every way out.
class ReadBufferOwner {
  public:
    explicit ReadBufferOwner(uint8_t* pBuf) : pBuf_(pBuf) {}
    ~ReadBufferOwner() { BufferReadEnd(pBuf_); }
    ReadBufferOwner(const ReadBufferOwner&) = delete;
    ReadBufferOwner& operator=(const ReadBufferOwner&) = delete;
    uint8_t* get() const { return pBuf_; }

  private:
    uint8_t* pBuf_;
};

}  // namespace

int32_t fltLoad(LOADDISPATCH& pDispatch) {
    // A record without its parts cannot be loaded; nothing has been opened yet.
    if (pDispatch.pRedirects == nullptr || pDispatch.pBitmap == nullptr ||
        pDispatch.pLoadFileOption == nullptr || pDispatch.pfnCallback == nullptr) {
        return RESULT_FAILURE;
    }
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    BitmapHandle* pBitmap = pDispatch.pBitmap;

    RgbQuad aPalette[kPaletteEntries];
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

    W_BITMAPINFOHEADER bitmapInfo;
    SelectedImage selected;
    if (!SelectImage(pRedirects, fd, nResource, iconHeader.idCount, pBitmap->BitsPerPixel, bModern,
                     bitmapInfo, selected)) {
        return RESULT_BAD_FORMAT;
    }
    const int64_t nImagePos = nResource + selected.uImageOffset;
    uint32_t uJiffies = anih.iDispRate;
    rates.Entry(nPage - 1, uJiffies);
    if (bOneDelay) uJiffies = uOneDelay;
    if (bModern && IsPngImage(bitmapInfo)) {
        // Decoded whole first: a PNG that does not decode leaves the bitmap untouched.
        ModernImage image;
        const int32_t nDecoded =
            DecodePngImage(pRedirects, fd, nImagePos, selected.entry, nLength, image);
        if (nDecoded != RESULT_SUCCESS) return nDecoded;
        SetPageProperties(pBitmap, nullptr, ORDER_BGRA, nWantedOrder, uJiffies);
        return DeliverModernImage(pDispatch, pBitmap, image);
    }
    const int32_t nBits = bitmapInfo.biBitCount;
    const bool bModern32 = bModern && nBits == 32;
    if (!IsLoadableDepth(nBits) && !bModern32) return RESULT_BAD_FORMAT;

    // Sizes from the file are checked before anything is set or allocated: a width that gives
    // no row, a row buffer beyond 32 bits, and (below) colour rows that could never fit.
    const uint32_t uStride = ColourStride(bitmapInfo.biWidth, nBits);
    if (uStride == 0) return RESULT_BAD_FORMAT;
    const int64_t nRowBufferBytes = pBitmap->Width > bitmapInfo.biWidth
                                        ? 4 * (static_cast<int64_t>(pBitmap->Width) + 4)
                                        : 4 * static_cast<int64_t>(bitmapInfo.biWidth);
    if (nRowBufferBytes > static_cast<int64_t>(UINT32_MAX)) return RESULT_BAD_FORMAT;
    const int32_t nRows = bitmapInfo.biHeight / 2;
    int64_t nRowStart = nImagePos + static_cast<int64_t>(sizeof(W_BITMAPINFOHEADER));
    if (bModern32) {
        uint32_t uBitfieldBytes = 0;
        if (!Read32BitLayout(pRedirects, fd, bitmapInfo, uBitfieldBytes)) return RESULT_BAD_FORMAT;
        nRowStart += uBitfieldBytes;
    }
    const int64_t nChunkEnd = nResource + static_cast<int64_t>(icon.ckSize);

    if (nBits <= 8) {
        const int32_t nFileColors =
            PaletteEntries(bitmapInfo, selected.entry, uStride, nRows, nImagePos, nChunkEnd);
        if (ReadWindowsPalette(pDispatch, fd, aPalette, nFileColors) == 0) {
            return RESULT_READ_FAILED;
        }
        // After the palette read, so that a file cut inside its palette gets that read's code.
        nRowStart += 4 * static_cast<int64_t>(nFileColors);
        if (!ColourRowsCanFit(nRowStart, nLength, nChunkEnd, uStride, nRows)) {
            return RESULT_BAD_FORMAT;
        }
        for (int32_t i = 0; i < nFileColors; ++i) aPalette[i].rgbReserved = 0;
        // The bitmap's own count is installed, entries past the file's being the prepared
        // defaults; never more than the array holds.
        if (pBitmap->nColors > 0) {
            const int32_t nInstall =
                pBitmap->nColors < kPaletteEntries ? pBitmap->nColors : kPaletteEntries;
            N_SetBitmapNewPalette(pBitmap, aPalette, nInstall);
        }
    } else if (!ColourRowsCanFit(nRowStart, nLength, nChunkEnd, uStride, nRows)) {
        return RESULT_BAD_FORMAT;
    }

    const int32_t nNaturalOrder = bModern32 ? ORDER_BGRA : nBits > 8 ? ORDER_BGR : ORDER_PALETTE;
    SetPageProperties(pBitmap, &bitmapInfo, nNaturalOrder, nWantedOrder, uJiffies);

    // An image without rows needs no buffers: nothing is read and no callback is made.
    if (nRows < 1) return RESULT_SUCCESS;

    if (bModern32) {
        // Read whole, so that an image without alpha gets its opacity from the mask first.
        ModernImage image;
        const int32_t nRead = Read32BitImage(pDispatch, fd, bitmapInfo.biWidth, nRows, image);
        if (nRead != RESULT_SUCCESS) return nRead;
        return DeliverModernImage(pDispatch, pBitmap, image);
    }

    const HeapBlock rowBuffer = AllocateZeroed(static_cast<size_t>(nRowBufferBytes));
    if (!rowBuffer) return RESULT_NO_MEMORY;

    uint32_t uSize = pDispatch.uNominalBufSize;
    const ReadBufferOwner readBuffer(BufferReadStart(&uSize));
    // One past the size, so that the first request refills; a size of UINT32_MAX would wrap.
    uint32_t uCounter = uSize == UINT32_MAX ? uSize : uSize + 1;

    int32_t nResult = RESULT_SUCCESS;
    for (int32_t nRow = 0; nRow < nRows; ++nRow) {
        BufferRead(pDispatch, fd, rowBuffer.get(), static_cast<int32_t>(uStride), readBuffer.get(),
                   &uSize, &uCounter);
        const bool bLast = nRow == nRows - 1;
        // The mask follows the colour rows: read it while the reader stands there, so that the
        // last row's callback sees the region.
        if (bLast) LoadRegion(pDispatch, fd, pBitmap, readBuffer.get(), &uSize, &uCounter);
        nResult = DeliverRow(pDispatch, pBitmap, rowBuffer.get(), nRow, bLast);
        if (nResult != RESULT_SUCCESS) break;
    }
    return nResult;
}

}  // namespace Nimbrel::Kernel::Codecs
