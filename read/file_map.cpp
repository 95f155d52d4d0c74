// The map of a file. The stream is read through one window of 64 KiB, so that the host sees a
// read per window and not per field; pages are found as the codec's page search finds them and
// the rate table is the one the load takes.
#include "codec/file_map.h"

#include <algorithm>
#include <cstring>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/frame_image.h"
#include "format/png_header.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

constexpr uint32_t kWindow = 64 * 1024;
constexpr uint32_t FOURCC_INFO = FourCC('I', 'N', 'F', 'O');
// The chunks after the frame list that the load probes for a rate table.
constexpr int kTrailingProbes = 4;

class WindowReader {
  public:
    WindowReader(KernelCodecsRedirects* pRedirects, FileHandle fd, FileMap& map)
        : pRedirects_(pRedirects), fd_(fd), map_(map), window_(kWindow) {
        const int64_t nEnd = pRedirects->Seek(fd, 0, SEEK_ORIGIN_END);
        nLength_ = nEnd > 0 ? nEnd : 0;
    }
    int64_t Length() const { return nLength_; }

    // Copies nCount bytes at nPos; what lies past the end of the stream (or fails to read) is
    // zeros, as a record read there leaves it. False when any byte was not there.
    bool Fill(int64_t nPos, void* pOut, uint32_t uCount) {
        auto* p = static_cast<uint8_t*>(pOut);
        std::memset(p, 0, uCount);
        for (uint32_t i = 0; i < uCount;) {
            const int64_t nAt = nPos + i;
            if (nAt < 0 || nAt >= nLength_) return false;
            if (nAt < nStart_ || nAt >= nStart_ + nHave_) {
                if (!Load(nAt)) return false;
                if (nHave_ == 0) return false;
            }
            const int64_t nOff = nAt - nStart_;
            uint32_t uTake = static_cast<uint32_t>(nHave_ - nOff);
            if (uTake > uCount - i) uTake = uCount - i;
            std::memcpy(p + i, window_.data() + nOff, uTake);
            i += uTake;
        }
        return true;
    }
    uint32_t U32(int64_t nPos) {
        uint32_t u = 0;
        Fill(nPos, &u, 4);
        return u;
    }

  private:
    bool Load(int64_t nAt) {
        nStart_ = nAt;
        nHave_ = 0;
        if (pRedirects_->Seek(fd_, nAt, SEEK_ORIGIN_START) != nAt) return false;
        int64_t nWant = nLength_ - nAt;
        if (nWant > kWindow) nWant = kWindow;
        ++map_.uHostReads;
        const uint32_t uGot = pRedirects_->Read(fd_, window_.data(), static_cast<uint32_t>(nWant));
        if (uGot > nWant) return false;  // a failure
        nHave_ = uGot;
        return true;
    }

    KernelCodecsRedirects* pRedirects_;
    FileHandle fd_;
    FileMap& map_;
    std::vector<uint8_t> window_;
    int64_t nLength_ = 0;
    int64_t nStart_ = 0;
    int64_t nHave_ = 0;
};

bool IsCodeByte(uint8_t c) {
    return c >= 0x20 && c < 0x7F;
}

bool LooksLikeChunk(WindowReader& reader, int64_t nPos) {
    uint8_t id[4];
    if (nPos + 8 > reader.Length() || !reader.Fill(nPos, id, 4)) return false;
    return IsCodeByte(id[0]) && IsCodeByte(id[1]) && IsCodeByte(id[2]) && IsCodeByte(id[3]);
}

std::string CodeText(uint32_t uId) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = static_cast<uint8_t>(uId >> (8 * i));
        text += IsCodeByte(c) ? static_cast<char>(c) : '?';
    }
    return "'" + text + "'";
}

void Find(FileMap& map, const char* pszCode, int64_t nOffset, std::string text, bool bError = false,
          int32_t nPage = 0) {
    MapFinding finding;
    finding.nPage = nPage;
    finding.pszCode = pszCode;
    // A chunk's claimed size may point past the end; the finding is at the end then.
    finding.nOffset = nOffset < 0 ? 0 : nOffset > map.nLength ? map.nLength : nOffset;
    finding.text = std::move(text);
    finding.bError = bError;
    map.findings.push_back(std::move(finding));
}

// INFO sub-chunks, each text up to its first NUL; bounded by the list and the file.
void ReadInfo(WindowReader& reader, int64_t nStart, int64_t nEnd, FileMap& map) {
    if (nEnd > reader.Length()) nEnd = reader.Length();
    for (int64_t nPos = nStart; nPos + 8 <= nEnd;) {
        const uint32_t uId = reader.U32(nPos);
        const uint32_t uSize = reader.U32(nPos + 4);
        if (nPos + 8 + static_cast<int64_t>(uSize) > nEnd) return;
        MapText text;
        text.uId = uId;
        uint8_t aPart[256];
        for (uint32_t i = 0; i < uSize;) {
            const uint32_t uTake = uSize - i < sizeof aPart ? uSize - i : sizeof aPart;
            reader.Fill(nPos + 8 + i, aPart, uTake);
            const void* pNul = std::memchr(aPart, 0, uTake);
            const uint32_t uText =
                pNul ? static_cast<uint32_t>(static_cast<const uint8_t*>(pNul) - aPart) : uTake;
            text.text.append(reinterpret_cast<const char*>(aPart), uText);
            if (pNul) break;
            i += uTake;
        }
        map.info.push_back(std::move(text));
        nPos += 8 + static_cast<int64_t>(uSize) + (uSize & 1);  // INFO texts are padded
    }
}

// A table's entries, as many whole ones as the chunk and the file hold.
void ReadTable(WindowReader& reader, const MapChunk& chunk, bool bAfterList, MapTable& table) {
    table.bPresent = true;
    table.bAfterList = bAfterList;
    table.nOffset = chunk.nOffset;
    table.uSize = chunk.uSize;
    int64_t nBytes = chunk.uSize;
    const int64_t nLeft = reader.Length() - (chunk.nOffset + 8);
    if (nBytes > nLeft) nBytes = nLeft > 0 ? nLeft : 0;
    for (int64_t i = 0; i + 4 <= nBytes; i += 4)
        table.entries.push_back(reader.U32(chunk.nOffset + 8 + i));
}

MapImage ReadImage(WindowReader& reader, int64_t nResource, uint32_t uChunkSize, uint16_t uCount,
                   uint32_t k) {
    MapImage image;
    uint8_t entry[16];
    reader.Fill(nResource + 6 + 16 * static_cast<int64_t>(k), entry, sizeof entry);
    std::memcpy(&image.uHotspotX, entry + 4, 2);
    std::memcpy(&image.uHotspotY, entry + 6, 2);
    std::memcpy(&image.uLength, entry + 8, 4);
    uint32_t uOffset = 0;
    std::memcpy(&uOffset, entry + 12, 4);
    // With one entry the image stands right behind the directory, whatever the entry says.
    if (uCount <= 1) uOffset = SINGLE_IMAGE_OFFSET;
    image.nOffset = nResource + uOffset;
    if (uOffset >= uChunkSize) return image;
    uint8_t head[PNG_HEAD_BYTES > 40 ? PNG_HEAD_BYTES : 40];
    const bool bWhole = reader.Fill(image.nOffset, head, sizeof head);
    if (StartsWithPngSignature(head, 8)) {
        PngHeader png;
        if (!ReadPngHeader(head, PNG_HEAD_BYTES, png)) return image;
        static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        image.nWidth = static_cast<int32_t>(png.uWidth);
        image.nHeight = static_cast<int32_t>(png.uHeight);
        image.nBits = png.uBitDepth * kChannels[png.uColourType <= 6 ? png.uColourType : 0];
        image.bPng = true;
        image.bKnown = true;
        return image;
    }
    if (!bWhole && image.nOffset + 40 > reader.Length()) return image;
    W_BITMAPINFOHEADER info;
    std::memcpy(&info, head, sizeof info);
    image.nWidth = info.biWidth;
    image.nHeight = info.biHeight / 2;
    image.nBits = info.biBitCount;
    image.bKnown = true;
    return image;
}

// What a load reads of page nPage's first image, the one a query describes: its header wherever
// the entry puts it, its palette as the load chooses it, its colour and mask rows (a PNG stream:
// dwBytesInRes bytes). A load takes whatever stands there, so an image that runs past its chunk,
// over the next image or away from its directory entry is another picture, not the page.
void ImageFindings(WindowReader& reader, FileMap& map, const MapPage& page, int32_t nPage) {
    const int64_t nResource = page.nChunkOffset + 8;
    const int64_t nChunkEnd = nResource + int64_t{page.uSize};
    _tagICONHEADER header;
    _tagCURSORDIRENTRY entry;
    if (!reader.Fill(nResource, &header, sizeof header) ||
        !reader.Fill(nResource + int64_t{sizeof header}, &entry, sizeof entry)) {
        return;
    }
    // With one entry the header stands right behind it, whatever dwImageOffset says; an offset
    // back into the directory is refused by the load.
    const uint32_t uCount = header.idCount;
    const int64_t nOffset = uCount > 1 ? int64_t{entry.dwImageOffset} : SINGLE_IMAGE_OFFSET;
    if (nOffset < SINGLE_IMAGE_OFFSET) return;
    const int64_t nStart = nResource + nOffset;
    // The nearest other image of the directory behind this one, as far as the chunk holds
    // entries (the map's images).
    int64_t nNext = 0;
    for (size_t k = 1; k < page.images.size(); ++k) {
        const int64_t nOther = page.images[k].nOffset;
        if (nOther > nStart && (nNext == 0 || nOther < nNext)) nNext = nOther;
    }
    const uint32_t uBytesInRes = entry.dwBytesInRes;
    uint8_t aHead[sizeof(W_BITMAPINFOHEADER)];
    if (!reader.Fill(nStart, aHead, sizeof aHead)) return;
    const std::string name = "page " + std::to_string(nPage);
    int64_t nEnd = 0;
    bool bBitmap = false;
    W_BITMAPINFOHEADER info;
    std::memcpy(&info, aHead, sizeof info);
    PaletteChoice palette{0, PaletteRule::Full};
    if (StartsWithPngSignature(aHead, sizeof aHead)) {
        nEnd = nStart + int64_t{uBytesInRes};
    } else {
        const int32_t nBits = info.biBitCount;
        const uint32_t uStride = ColourStride(info.biWidth, nBits);
        if (info.biSize != sizeof info || uStride == 0 || nBits == 2) return;
        const uint64_t uRows = info.biHeight / 2 > 0 ? static_cast<uint64_t>(info.biHeight / 2) : 0;
        const uint64_t uRowBytes =
            (uint64_t{uStride} + MaskStride(static_cast<uint32_t>(info.biWidth))) * uRows;
        uint64_t uBefore = sizeof info;
        if (nBits <= 8) {
            const uint64_t uRoom =
                nChunkEnd > nStart ? static_cast<uint64_t>(nChunkEnd - nStart) : 0;
            palette = ChoosePalette(nBits, info.biClrUsed, uBytesInRes, uRowBytes, uRoom);
            uBefore += 4 * static_cast<uint64_t>(palette.nEntries);
        } else if (nBits == 32 && info.biCompression == 3) {
            uBefore += 12;  // the three colour masks
        }
        nEnd = nStart + static_cast<int64_t>(uBefore + uRowBytes);
        bBitmap = true;
    }
    const std::string span = "its image, as it is read, takes bytes " + std::to_string(nStart) +
                             " to " + std::to_string(nEnd);
    if (nEnd > nChunkEnd) {
        Find(map, "image-past-chunk", nStart,
             name + ": " + span + ", " + std::to_string(nEnd - nChunkEnd) +
                 " past the end of its chunk at " + std::to_string(nChunkEnd),
             true, nPage);
    }
    if (bBitmap) {
        const int64_t nRead = nEnd - nStart;
        const uint32_t uWidth = static_cast<uint32_t>(info.biWidth);
        const uint32_t uHeight = static_cast<uint32_t>(info.biHeight / 2);
        const int32_t nBits = info.biBitCount;
        const bool bDepthAgrees = entry.bColorCount == (nBits < 8 ? (1u << nBits) & 0xFF : 0u);
        if (((entry.bWidth ^ uWidth) & 0xFF) != 0 || ((entry.bHeight ^ uHeight) & 0xFF) != 0) {
            // A header whose size is not the entry's gives another picture, which may well fit
            // the chunk.
            Find(map, "image-unlike-entry", nStart,
                 name + ": its image header says " + std::to_string(int32_t(uWidth)) + " x " +
                     std::to_string(int32_t(uHeight)) + ", its directory entry " +
                     std::to_string(entry.bWidth) + " x " + std::to_string(entry.bHeight) +
                     " (0 for 256)",
                 true, nPage);
        } else if (nNext != 0 && nEnd > nNext && nEnd <= nChunkEnd) {
            Find(
                map, "image-over-next", nStart,
                name + ": " + span + ", over the resource's next image at " + std::to_string(nNext),
                true, nPage);
        } else if (uCount <= 1 ? nRead != int64_t{uBytesInRes} && nEnd != nChunkEnd
                               : nRead < int64_t{uBytesInRes} && !bDepthAgrees) {
            // Neither the entry nor the chunk (nor, beside other images, the entry's colour
            // count) agrees with the image the header reads: a depth changed shows another
            // picture, which may well fit the chunk.
            Find(map, "image-size-unlike-entry", nStart,
                 name + ": its image, as it is read, takes " + std::to_string(nRead) +
                     " bytes; its directory entry says " + std::to_string(uBytesInRes) +
                     " and its chunk holds " + std::to_string(nChunkEnd - nStart),
                 true, nPage);
        }
    }
    if (palette.rule == PaletteRule::ChunkSaysShort) {
        Find(map, "palette-from-chunk", nStart,
             name + ": dwBytesInRes (" + std::to_string(uBytesInRes) +
                 ") fits neither palette size; read with biClrUsed's " +
                 std::to_string(info.biClrUsed) +
                 " entries, not 2^bits, since only they keep the image inside its chunk",
             false, nPage);
    }
}

// The pages from the frame list's first chunk on, as the codec's page search counts them: an
// icon chunk holding an icon or cursor resource, an odd one's pad byte skipped when the next
// chunk stands a byte further. Returns where the walk stopped.
int64_t ReadPages(WindowReader& reader, int64_t nFirst, FileMap& map) {
    int64_t nPos = nFirst;
    bool bPadPossible = false;
    int64_t nPads = 0, nFirstPad = 0;
    int64_t nPadsMissing = 0, nFirstPadMissing = 0, nFirstPadMissingPage = 0;
    // Room for the pages the header counts, as far as the bytes can hold them: the list then
    // never holds twice its pages while it grows. A claim beyond that grows as pages are found.
    {
        constexpr int64_t kSmallestPage = 8 + 22;
        constexpr int64_t kMostReserved = int64_t{1} << 16;
        const int64_t nCredible = (reader.Length() - nFirst) / kSmallestPage + 1;
        const int64_t nClaimed = map.anih.nFrames;
        if (nClaimed > 0 && nClaimed <= nCredible) {
            map.pages.reserve(static_cast<size_t>(std::min(nClaimed, kMostReserved)));
        }
    }
    while (nPos < reader.Length()) {
        uint8_t head[14];
        reader.Fill(nPos, head, sizeof head);
        auto isFrame = [](const uint8_t* p) {
            uint32_t uId = 0;
            uint16_t uReserved = 0, uType = 0;
            std::memcpy(&uId, p, 4);
            std::memcpy(&uReserved, p + 8, 2);
            std::memcpy(&uType, p + 10, 2);
            return uId == FOURCC_icon && uReserved == 0 && (uType == 1 || uType == 2);
        };
        bool bFrame = isFrame(head);
        if (!bFrame && bPadPossible) {
            reader.Fill(nPos + 1, head, sizeof head);
            bFrame = isFrame(head);
            if (bFrame && nPads++ == 0) nFirstPad = nPos;
            if (bFrame) ++nPos;
        } else if (bFrame && bPadPossible && nPadsMissing++ == 0) {
            nFirstPadMissing = nPos;
            nFirstPadMissingPage = static_cast<int64_t>(map.pages.size()) + 1;
        }
        if (!bFrame) break;
        MapPage page;
        page.nChunkOffset = nPos;
        std::memcpy(&page.uSize, head + 4, 4);
        std::memcpy(&page.uType, head + 10, 2);
        std::memcpy(&page.uCount, head + 12, 2);
        page.bWhole = nPos + 8 + static_cast<int64_t>(page.uSize) <= reader.Length();
        const int64_t nResource = nPos + 8;
        const uint32_t uEntries = page.uCount > 0 ? page.uCount : 1;
        for (uint32_t k = 0; k < uEntries && 6 + 16 * (uint64_t{k} + 1) <= page.uSize; ++k) {
            if (nResource + 6 + 16 * (int64_t{k} + 1) > reader.Length()) break;
            page.images.push_back(ReadImage(reader, nResource, page.uSize, page.uCount, k));
        }
        map.pages.push_back(std::move(page));
        // The image a load reads, judged while its bytes are in the window.
        const int64_t nPage = static_cast<int64_t>(map.pages.size());
        if (map.pages.back().bWhole && nPage <= int64_t{map.anih.nFrames}) {
            const MapPage& counted = map.pages.back();
            if (counted.uSize < SINGLE_IMAGE_OFFSET) {
                // Its resource header and directory stand in the bytes behind it.
                Find(map, "page-too-small", counted.nChunkOffset,
                     "page " + std::to_string(nPage) + ": its chunk of " +
                         std::to_string(counted.uSize) +
                         " bytes cannot hold its resource's directory",
                     true, static_cast<int32_t>(nPage));
            }
            ImageFindings(reader, map, counted, static_cast<int32_t>(nPage));
        }
        bPadPossible = (map.pages.back().uSize & 1) != 0;
        nPos += 8 + static_cast<int64_t>(map.pages.back().uSize);
    }
    if (nPadsMissing > 0) {
        Find(map, "pad-missing", nFirstPadMissing,
             nPadsMissing == 1 ? "page " + std::to_string(nFirstPadMissingPage) +
                                     " stands right behind an odd-sized frame, without its pad "
                                     "byte"
                               : std::to_string(nPadsMissing) +
                                     " frames stand right behind an odd-sized frame, without "
                                     "its pad byte (the first: page " +
                                     std::to_string(nFirstPadMissingPage) + ")");
    }
    if (nPads > 0) {
        Find(map, "pad-skipped", nFirstPad,
             std::to_string(nPads) + (nPads == 1 ? " pad byte" : " pad bytes") +
                 " after odd-sized frames, skipped");
    }
    return nPos;
}

// The entry of a table that a step or page of index nIndex (from 0) takes, within the nSteps
// entries the load reads.
bool TableEntry(const MapTable& table, int32_t nSteps, int64_t nIndex, uint32_t& uValue) {
    if (!table.bPresent || nIndex < 0 || nIndex >= nSteps) return false;
    if (static_cast<uint64_t>(nIndex) >= table.entries.size()) return false;
    uValue = table.entries[static_cast<size_t>(nIndex)];
    return true;
}

void BuildSteps(FileMap& map) {
    const MapHeader& anih = map.anih;
    const int64_t nPages = static_cast<int64_t>(map.pages.size());
    for (int64_t p = 0; p < nPages; ++p) {
        uint32_t uJiffies = anih.iDispRate;
        TableEntry(map.rate, anih.nSteps, p, uJiffies);
        map.pages[static_cast<size_t>(p)].uLoadJiffies = uJiffies;
    }
    if (anih.nSteps < 1) return;
    // No longer than the file holds: the seq table's entries, else the pages or rate entries.
    int64_t nSteps = anih.nSteps;
    int64_t nBound = map.seq.bPresent ? static_cast<int64_t>(map.seq.entries.size()) : nPages;
    if (!map.seq.bPresent && static_cast<int64_t>(map.rate.entries.size()) > nBound) {
        nBound = static_cast<int64_t>(map.rate.entries.size());
    }
    if (nSteps > nBound) nSteps = nBound;
    for (int64_t i = 0; i < nSteps; ++i) {
        MapStep step;
        const int64_t nEntry =
            map.seq.bPresent ? static_cast<int32_t>(map.seq.entries[static_cast<size_t>(i)]) : i;
        step.nPage = nEntry >= 0 && nEntry < anih.nFrames && nEntry < nPages
                         ? static_cast<int32_t>(nEntry + 1)
                         : 0;
        step.uJiffies = anih.iDispRate;
        TableEntry(map.rate, anih.nSteps, i, step.uJiffies);
        map.steps.push_back(step);
    }
    const bool bRateWhole =
        !map.rate.bPresent || map.rate.entries.size() >= static_cast<size_t>(anih.nSteps);
    map.bStepsKnown = nSteps == anih.nSteps && bRateWhole;
}

void TableFindings(FileMap& map, const MapTable& table, const char* pszName) {
    if (!table.bPresent) return;
    const int64_t nWanted = map.anih.nSteps > 0 ? 4 * int64_t{map.anih.nSteps} : 0;
    if (int64_t{table.uSize} != nWanted) {
        Find(map, "table-size-off", table.nOffset,
             std::string("the ") + pszName + " table holds " + std::to_string(table.uSize / 4) +
                 (table.uSize % 4 ? " entries and a part" : " entries") + ", nSteps says " +
                 std::to_string(map.anih.nSteps));
    }
    if (table.nOffset + 8 + int64_t{table.uSize} > map.nLength) {
        Find(map, "table-cut-short", table.nOffset,
             std::string("the ") + pszName + " table runs past the end of the file");
    }
}

}  // namespace

int32_t fltMapFile(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uLoadFlags,
                   FileMap& map) {
    map = FileMap{};
    map.uLoadFlags = uLoadFlags;
    if (pRedirects == nullptr) return RESULT_FAILURE;
    WindowReader reader(pRedirects, fd, map);
    map.nLength = reader.Length();
    _tagHeaderChunk riff;
    if (!reader.Fill(0, &riff, sizeof riff) || riff.ckID != FOURCC_RIFF ||
        riff.fccType != FOURCC_ACON) {
        return RESULT_BAD_FORMAT;
    }
    map.uRiffSize = riff.ckSize;
    if (int64_t{riff.ckSize} != map.nLength - 8) {
        Find(map, "riff-size-off", 4,
             "the RIFF size is " + std::to_string(riff.ckSize) + ", the file has " +
                 std::to_string(map.nLength - 8) + " bytes after it");
    }

    // The top level, chunk by chunk by their sizes.
    int64_t nPos = static_cast<int64_t>(sizeof riff);
    while (nPos + 8 <= map.nLength) {
        if (!LooksLikeChunk(reader, nPos)) break;
        MapChunk chunk;
        chunk.nOffset = nPos;
        chunk.uId = reader.U32(nPos);
        chunk.uSize = reader.U32(nPos + 4);
        if (chunk.uId == FOURCC_LIST && chunk.uSize >= 4) chunk.uListType = reader.U32(nPos + 8);
        int64_t nNext = nPos + 8 + static_cast<int64_t>(chunk.uSize);
        if ((chunk.uSize & 1) != 0 && nNext + 1 == map.nLength) {
            chunk.bPadSkipped = true;  // the last chunk's pad byte ends the file
            ++nNext;
        } else if ((chunk.uSize & 1) != 0 && nNext < map.nLength) {
            if (!LooksLikeChunk(reader, nNext) && LooksLikeChunk(reader, nNext + 1)) {
                chunk.bPadSkipped = true;
                ++nNext;
            } else if (LooksLikeChunk(reader, nNext)) {
                chunk.bPadMissing = true;
            }
        }
        map.chunks.push_back(chunk);
        if (chunk.uListType == FOURCC_INFO) ReadInfo(reader, nPos + 12, nNext, map);
        nPos = nNext;
    }
    if (nPos < map.nLength) {
        Find(map, "bytes-after-list", nPos,
             std::to_string(map.nLength - nPos) + " bytes at the end are no chunk");
    }
    // One finding for every chunk of a kind: a file of many odd chunks is one fault, many times.
    int64_t nPadsMissing = 0;
    const MapChunk* pFirstPadMissing = nullptr;
    for (const MapChunk& chunk : map.chunks) {
        if (chunk.bPadMissing && chunk.uListType != FOURCC_fram && nPadsMissing++ == 0) {
            pFirstPadMissing = &chunk;
        }
    }
    if (pFirstPadMissing != nullptr) {
        Find(map, "pad-missing", pFirstPadMissing->nOffset + 8 + pFirstPadMissing->uSize,
             nPadsMissing == 1 ? "the " + CodeText(pFirstPadMissing->uId) +
                                     " chunk has an odd size and no pad byte"
                               : std::to_string(nPadsMissing) +
                                     " chunks have an odd size and no pad byte (the first: the " +
                                     CodeText(pFirstPadMissing->uId) + " chunk at " +
                                     std::to_string(pFirstPadMissing->nOffset) + ")");
    }

    // Where the load looks, by its own steps (not the chunk walk's, which takes pad bytes): an
    // optional LIST skipped by its size, the animation header read as 44 bytes, an optional
    // rate and seq table each skipped by its size, then the frame list.
    auto chunkAt = [&reader](int64_t nAt) {
        MapChunk chunk;
        chunk.nOffset = nAt;
        chunk.uId = reader.U32(nAt);
        chunk.uSize = reader.U32(nAt + 4);
        if (chunk.uId == FOURCC_LIST) chunk.uListType = reader.U32(nAt + 8);
        return chunk;
    };
    int64_t nAt = static_cast<int64_t>(sizeof riff);
    if (reader.U32(nAt) == FOURCC_LIST) nAt += 8 + int64_t{reader.U32(nAt + 4)};
    if (nAt + static_cast<int64_t>(sizeof map.anih) > map.nLength ||
        reader.U32(nAt) != FOURCC_anih) {
        Find(map, "no-anih", nAt, "no animation header where one must be", true);
        return RESULT_SUCCESS;
    }
    map.bAnih = true;
    map.nAnih = nAt;
    reader.Fill(nAt, &map.anih, sizeof map.anih);
    if (map.anih.ckSize != 36) {
        Find(map, "anih-size-off", nAt,
             "the animation header's size is " + std::to_string(map.anih.ckSize) + ", not 36");
    }
    nAt += sizeof map.anih;
    int64_t nRateAt = -1, nSeqAt = -1;
    if (nAt + 8 <= map.nLength && reader.U32(nAt) == FOURCC_rate) {
        nRateAt = nAt;
        nAt += 8 + int64_t{reader.U32(nAt + 4)};
    }
    if (nAt + 8 <= map.nLength && reader.U32(nAt) == FOURCC_seq) {
        nSeqAt = nAt;
        nAt += 8 + int64_t{reader.U32(nAt + 4)};
    }
    const MapChunk list = chunkAt(nAt);
    const bool bList = nAt + 12 <= map.nLength && list.uListType == FOURCC_fram;
    if (!bList) {
        Find(map, "no-frame-list", nAt, "no frame list where one must be", true);
    }

    // The tables: the load takes a rate table right behind the header, else (modern frames)
    // the first of the few chunks after the frame list, each stepped over with its pad byte;
    // the steps take the seq table where it is.
    const bool bTrailing = (uLoadFlags & LOAD_OPTION_MODERN_FRAMES) != 0;
    if (nRateAt < 0 && bTrailing && bList) {
        int64_t nProbe = list.nOffset + 8 + int64_t{list.uSize} + (list.uSize & 1);
        for (int i = 0; i < kTrailingProbes && nProbe + 8 <= map.nLength; ++i) {
            const uint32_t uSize = reader.U32(nProbe + 4);
            if (reader.U32(nProbe) == FOURCC_rate) {
                nRateAt = nProbe;
                break;
            }
            nProbe += 8 + int64_t{uSize} + (uSize & 1);
        }
    }
    if (nSeqAt < 0) {
        for (const MapChunk& chunk : map.chunks) {
            if (chunk.uId == FOURCC_seq) {
                nSeqAt = chunk.nOffset;
                break;
            }
        }
    }
    if (nRateAt >= 0) ReadTable(reader, chunkAt(nRateAt), bList && nRateAt > nAt, map.rate);
    if (nSeqAt >= 0) ReadTable(reader, chunkAt(nSeqAt), bList && nSeqAt > nAt, map.seq);
    for (const uint32_t uTable : {FOURCC_rate, FOURCC_seq}) {
        const int64_t nUsed = uTable == FOURCC_rate ? nRateAt : nSeqAt;
        int64_t nUnused = 0, nFirst = 0;
        for (const MapChunk& chunk : map.chunks) {
            if (chunk.uId == uTable && chunk.nOffset != nUsed && nUnused++ == 0) {
                nFirst = chunk.nOffset;
            }
        }
        if (nUnused > 0) {
            Find(map, "table-unused", nFirst,
                 nUnused == 1 ? "a " + CodeText(uTable) + " table that no load reads"
                              : std::to_string(nUnused) + " " + CodeText(uTable) +
                                    " tables that no load reads (the first at " +
                                    std::to_string(nFirst) + ")");
        }
    }
    TableFindings(map, map.rate, "rate");
    TableFindings(map, map.seq, "seq");

    const int64_t nFrames = map.anih.nFrames > 0 ? map.anih.nFrames : 0;
    int64_t nWalkEnd = map.nLength;
    if (bList) {
        map.nFrameList = list.nOffset;
        map.uFrameListSize = list.uSize;
        nWalkEnd = ReadPages(reader, list.nOffset + 12, map);
        const int64_t nListEnd = list.nOffset + 8 + int64_t{list.uSize};
        // A walk stopped short of the counted pages is the error below, not these bytes.
        const bool bShort = static_cast<int64_t>(map.pages.size()) < nFrames;
        // The last frame's pad byte, when its size is odd, is the list's own last byte.
        const bool bLastPad =
            !map.pages.empty() && (map.pages.back().uSize & 1) != 0 && nListEnd - nWalkEnd == 1;
        if (nWalkEnd < nListEnd && nWalkEnd < map.nLength && !bShort && !bLastPad) {
            const int64_t nBytes = (nListEnd < map.nLength ? nListEnd : map.nLength) - nWalkEnd;
            Find(map, "bytes-in-list", nWalkEnd,
                 std::to_string(nBytes) + (nBytes == 1 ? " byte" : " bytes") +
                     " of the frame list after the last frame " + (nBytes == 1 ? "is" : "are") +
                     " no frame");
        } else if (nWalkEnd > nListEnd) {
            Find(map, "frame-list-size-off", list.nOffset + 4,
                 "the frame list's size is " + std::to_string(list.uSize) + ", its frames take " +
                     std::to_string(nWalkEnd - list.nOffset - 8));
        }
    }

    const int64_t nPages = static_cast<int64_t>(map.pages.size());
    // Pages behind a missing or broken one cannot be reached by any load.
    const auto behind = [nFrames](int64_t nPage) {
        if (nPage >= nFrames) return std::string();
        return "; " +
               (nPage + 1 == nFrames
                    ? "page " + std::to_string(nFrames)
                    : "pages " + std::to_string(nPage + 1) + "-" + std::to_string(nFrames)) +
               " behind it cannot be reached";
    };
    for (int64_t p = 0; p < nPages && p < nFrames; ++p) {
        const MapPage& page = map.pages[static_cast<size_t>(p)];
        const int32_t nPage = static_cast<int32_t>(p + 1);
        if (!page.bWhole) {
            Find(map, "page-cut-short", page.nChunkOffset,
                 "page " + std::to_string(nPage) + " is cut short: its chunk claims " +
                     std::to_string(page.uSize) + " bytes, " +
                     std::to_string(map.nLength - page.nChunkOffset - 8) + " remain" +
                     behind(nPage),
                 true, nPage);
        }
    }
    if (nPages > nFrames) {
        Find(map, "surplus-frames", map.pages[static_cast<size_t>(nFrames)].nChunkOffset,
             "the frame list holds " + std::to_string(nPages) + " frames, nFrames counts " +
                 std::to_string(nFrames) + ": the frames after page " + std::to_string(nFrames) +
                 " are never shown");
    } else if (nPages < nFrames && nPages > 0 && !map.pages.back().bWhole) {
        // The page cut short says it: nothing stands behind it.
    } else if (nPages < nFrames && bList && nWalkEnd + 8 <= map.nLength) {
        // Something stands where the next page must: say what.
        const int32_t nPage = static_cast<int32_t>(nPages + 1);
        const uint32_t uId = reader.U32(nWalkEnd);
        if (uId == FOURCC_icon) {
            Find(map, "page-not-a-resource", nWalkEnd,
                 "page " + std::to_string(nPage) +
                     ": its icon chunk holds no icon or cursor resource (reserved 0, type 1 or "
                     "2)" +
                     behind(nPage),
                 true, nPage);
        } else {
            Find(map, "page-not-a-frame", nWalkEnd,
                 "page " + std::to_string(nPage) + ": a " + CodeText(uId) +
                     " chunk where an icon chunk must be" + behind(nPage),
                 true, nPage);
        }
    } else if (nPages < nFrames && bList) {
        Find(map, "pages-missing", nWalkEnd,
             "nFrames counts " + std::to_string(nFrames) + " pages, the frame list holds " +
                 std::to_string(nPages) + ": " +
                 (nPages + 1 == nFrames ? "page " + std::to_string(nFrames) + " is"
                                        : "pages " + std::to_string(nPages + 1) + "-" +
                                              std::to_string(nFrames) + " are") +
                 " missing",
             true, static_cast<int32_t>(nPages + 1));
    }
    if (!map.seq.bPresent && map.anih.nSteps != map.anih.nFrames) {
        Find(map, "steps-without-seq", bList ? list.nOffset : nAt,
             "nSteps is " + std::to_string(map.anih.nSteps) + " but nFrames " +
                 std::to_string(map.anih.nFrames) +
                 ", and no seq table says which page each "
                 "step shows");
    }

    // A chunk after the frames that runs past the end (a cut file): its bytes are not all
    // there, and a rewrite cannot keep it. The frame list, the header and the tables taken have
    // findings of their own.
    for (const MapChunk& chunk : map.chunks) {
        const bool bOwnFinding = chunk.uId == FOURCC_anih ||
                                 (bList && chunk.nOffset == list.nOffset) ||
                                 chunk.nOffset == nRateAt || chunk.nOffset == nSeqAt;
        if (!bOwnFinding && chunk.nOffset + 8 + int64_t{chunk.uSize} > map.nLength) {
            Find(map, "chunk-cut-short", chunk.nOffset,
                 "the " + CodeText(chunk.uId) + " chunk at " + std::to_string(chunk.nOffset) +
                     " is cut short: it claims " + std::to_string(chunk.uSize) + " bytes, " +
                     std::to_string(map.nLength - chunk.nOffset - 8) + " remain");
        }
    }

    BuildSteps(map);
    uint64_t uBad = 0;
    size_t nFirstBad = 0;
    for (size_t i = 0; i < map.steps.size(); ++i) {
        if (map.steps[i].nPage == 0 && uBad++ == 0) nFirstBad = i;
    }
    if (uBad > 0 && map.seq.bPresent) {
        Find(map, "seq-page-missing", map.seq.nOffset + 8 + 4 * static_cast<int64_t>(nFirstBad),
             std::to_string(uBad) + (uBad == 1 ? " seq entry names" : " seq entries name") +
                 " no page (step " + std::to_string(nFirstBad + 1) + " names frame " +
                 std::to_string(static_cast<int32_t>(map.seq.entries[nFirstBad])) + ")");
    }
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
