// What a file's chunks say about its animation, read by the tool itself.
#include "tools/cursors/ani_structure.h"

#include <algorithm>
#include <cstring>

#include "host/file_stream.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

constexpr uint32_t Code(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Reads at absolute positions through the host's file stream.
class Reader {
  public:
    Reader(FileRedirects& redirects, FileHandle fd) : redirects_(redirects), fd_(fd) {
        length_ = static_cast<uint64_t>(std::max<int64_t>(0, redirects.Seek(fd, 0, 2)));
    }
    uint64_t Length() const { return length_; }
    bool Bytes(uint64_t uPos, void* pOut, uint32_t uCount) {
        if (uPos + uCount > length_) return false;
        if (redirects_.Seek(fd_, static_cast<int64_t>(uPos), 0) < 0) return false;
        return redirects_.Read(fd_, pOut, uCount) == uCount;
    }
    bool U32(uint64_t uPos, uint32_t& u) { return Bytes(uPos, &u, 4); }
    bool U16(uint64_t uPos, uint16_t& u) { return Bytes(uPos, &u, 2); }

  private:
    FileRedirects& redirects_;
    FileHandle fd_;
    uint64_t length_ = 0;
};

// Whether the bytes are UTF-8 (well formed, no overlong forms checked beyond the lead bytes).
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || (n > 1 && c < 0xC2) || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((uint8_t(text[i + k]) >> 6) != 2) return false;
        }
        i += n;
    }
    return true;
}

// INFO texts as printable UTF-8: files written on Windows often hold Latin-1, taken as such;
// control characters become '?'.
std::string Printable(const std::string& raw) {
    const bool bUtf8 = IsUtf8(raw);
    std::string text;
    for (const char ch : raw) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x20 || c == 0x7F) {
            text += '?';
        } else if (c < 0x80 || bUtf8) {
            text += ch;
        } else {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// INFO list sub-chunks: INAM (title) and IART (author), text up to its first NUL.
void ReadInfoList(Reader& reader, uint64_t uStart, uint64_t uEnd, AniStructure& structure) {
    uint64_t uPos = uStart;
    while (uPos + 8 <= uEnd) {
        uint32_t uId = 0, uSize = 0;
        if (!reader.U32(uPos, uId) || !reader.U32(uPos + 4, uSize)) return;
        if (uPos + 8 + uSize > uEnd) return;
        if ((uId == Code("INAM") || uId == Code("IART")) && uSize <= 4096) {
            std::string text(uSize, '\0');
            if (!reader.Bytes(uPos + 8, text.data(), uSize)) return;
            text.resize(std::strlen(text.c_str()));
            (uId == Code("INAM") ? structure.title : structure.author) = Printable(text);
        }
        uPos += 8 + uSize + (uSize & 1);  // sub-chunks of a LIST are padded to even sizes
    }
}

ImageEntry ReadImage(Reader& reader, uint64_t uImage) {
    ImageEntry image;
    uint8_t head[40] = {};
    if (!reader.Bytes(uImage, head, 8)) return image;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(head, kPng, 8) == 0) {
        // IHDR: width and height big-endian, then bit depth and colour type.
        uint8_t ihdr[10] = {};
        if (!reader.Bytes(uImage + 16, ihdr, 10)) return image;
        auto be = [&](int i) {
            return int32_t(uint32_t(ihdr[i]) << 24 | uint32_t(ihdr[i + 1]) << 16 |
                           uint32_t(ihdr[i + 2]) << 8 | ihdr[i + 3]);
        };
        static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        const int type = ihdr[9] <= 6 ? ihdr[9] : 1;
        image.nWidth = be(0);
        image.nHeight = be(4);
        image.nBitsPerPixel = ihdr[8] * kChannels[type];
        image.bPng = true;
        image.bKnown = true;
        return image;
    }
    if (!reader.Bytes(uImage, head, 40)) return image;
    int32_t nWidth = 0, nHeight = 0;
    uint16_t uBits = 0;
    std::memcpy(&nWidth, head + 4, 4);
    std::memcpy(&nHeight, head + 8, 4);
    std::memcpy(&uBits, head + 14, 2);
    image.nWidth = nWidth;
    image.nHeight = nHeight / 2;
    image.nBitsPerPixel = uBits;
    image.bKnown = true;
    return image;
}

// One icon chunk's resource: type, hotspot of entry 0, and each image.
PageEntry ReadPage(Reader& reader, uint64_t uResource, uint32_t uSize) {
    PageEntry page;
    uint16_t header[3] = {};
    if (uSize < 6 || !reader.Bytes(uResource, header, 6)) return page;
    page.uType = header[1];
    const uint32_t uCount = std::max<uint32_t>(header[2], 1);
    for (uint32_t k = 0; k < uCount && 6 + 16 * (k + 1) <= uSize; ++k) {
        uint8_t entry[16] = {};
        if (!reader.Bytes(uResource + 6 + 16 * k, entry, 16)) break;
        if (k == 0) {
            std::memcpy(&page.uHotspotX, entry + 4, 2);
            std::memcpy(&page.uHotspotY, entry + 6, 2);
        }
        uint32_t uOffset = 0;
        std::memcpy(&uOffset, entry + 12, 4);
        // With one entry the image follows the directory, whatever the offset says.
        if (header[2] <= 1) uOffset = 22;
        if (uOffset >= uSize) {
            page.images.push_back(ImageEntry{});
            continue;
        }
        page.images.push_back(ReadImage(reader, uResource + uOffset));
    }
    return page;
}

}  // namespace

uint32_t JiffiesToMs(uint32_t uJiffies) {
    return static_cast<uint32_t>((uint64_t{uJiffies} * 1000 + 30) / 60);
}

uint32_t MsToJiffies(uint32_t uMs) {
    return static_cast<uint32_t>((uint64_t{uMs} * 60 + 500) / 1000);
}

uint32_t PageJiffies(const AniStructure& structure, int32_t nPage) {
    for (const Step& step : structure.steps) {
        if (step.nPage == nPage) return step.uJiffies;
    }
    return structure.uDispRate;
}

bool ReadStructure(const std::string& path, AniStructure& structure, std::string& error) {
    structure = AniStructure{};
    FileRedirects redirects;
    OpenStream stream(redirects, path, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (!stream) {
        error = DescribeOpenFailure(path, false);
        return false;
    }
    Reader reader(redirects, stream.get());
    uint32_t uId = 0, uType = 0;
    if (!reader.U32(0, uId) || !reader.U32(8, uType) || uId != Code("RIFF") ||
        uType != Code("ACON")) {
        error = path + ": not an ANI file";
        return false;
    }
    uint64_t uPos = 12;
    uint32_t uSize = 0;
    if (reader.U32(uPos, uId) && uId == Code("LIST") && reader.U32(uPos + 4, uSize)) {
        uint32_t uListType = 0;
        if (reader.U32(uPos + 8, uListType) && uListType == Code("INFO")) {
            ReadInfoList(reader, uPos + 12, std::min(uPos + 8 + uSize, reader.Length()), structure);
        }
        uPos += 8 + uint64_t{uSize};
    }
    uint8_t anih[44] = {};
    if (!reader.Bytes(uPos, anih, 44) || std::memcmp(anih, "anih", 4) != 0) {
        error = path + ": no animation header";
        return false;
    }
    std::memcpy(&structure.nFrames, anih + 12, 4);
    std::memcpy(&structure.nSteps, anih + 16, 4);
    std::memcpy(&structure.uDispRate, anih + 36, 4);
    uPos += 44;

    // The tables, read only when they hold nSteps entries inside the file.
    std::vector<uint32_t> rate;
    std::vector<int32_t> seq;
    bool bTablesMatch = structure.nSteps >= 1;
    for (const uint32_t uCode : {Code("rate"), Code("seq ")}) {
        if (!reader.U32(uPos, uId) || uId != uCode || !reader.U32(uPos + 4, uSize)) continue;
        const bool bRate = uCode == Code("rate");
        (bRate ? structure.bRate : structure.bSeq) = true;
        const bool bFits = uint64_t{uSize} == 4 * uint64_t(std::max(structure.nSteps, 0)) &&
                           uPos + 8 + uSize <= reader.Length();
        if (bFits && uSize > 0) {
            std::vector<uint32_t> entries(uSize / 4);
            if (reader.Bytes(uPos + 8, entries.data(), uSize)) {
                if (bRate) {
                    rate = entries;
                } else {
                    seq.assign(entries.begin(), entries.end());
                }
            } else {
                bTablesMatch = false;
            }
        } else {
            bTablesMatch = false;
        }
        uPos += 8 + uint64_t{uSize};
    }

    // The frame list and its icon chunks, no more than nFrames.
    if (reader.U32(uPos, uId) && uId == Code("LIST") && reader.U32(uPos + 8, uType) &&
        uType == Code("fram")) {
        uint64_t uChunk = uPos + 12;
        while (int64_t(structure.pages.size()) < int64_t{structure.nFrames} &&
               reader.U32(uChunk, uId) && uId == Code("icon") && reader.U32(uChunk + 4, uSize) &&
               uChunk + 8 + uSize <= reader.Length()) {
            structure.pages.push_back(ReadPage(reader, uChunk + 8, uSize));
            structure.pages.back().uResourceOffset = uChunk + 8;
            structure.pages.back().uResourceSize = uSize;
            // Chunks are padded to even sizes; writers that leave the pad out are met too.
            uChunk += 8 + uint64_t{uSize};
            uint32_t uNext = 0;
            if ((uSize & 1) != 0 && !(reader.U32(uChunk, uNext) && uNext == Code("icon"))) {
                ++uChunk;
            }
        }
    }

    // Steps: without a seq table step k shows page k; without a rate table every step shows
    // its page for iDispRate. A step count no table backs is believed up to the pages present,
    // not the claimed count, so that the list is no longer than the file can hold; with a
    // table the count is that of its entries, which lie in the file.
    if (bTablesMatch || (!structure.bRate && !structure.bSeq && structure.nSteps >= 1)) {
        const int64_t nSteps =
            (structure.bRate || structure.bSeq)
                ? structure.nSteps
                : std::min<int64_t>(structure.nSteps, int64_t(structure.pages.size()));
        structure.steps.reserve(size_t(nSteps));
        for (int64_t i = 0; i < nSteps; ++i) {
            Step step;
            // A seq entry that names no page shows as page 0.
            const int64_t nEntry = structure.bSeq ? seq[size_t(i)] : i;
            step.nPage = nEntry >= 0 && nEntry < structure.nFrames ? int32_t(nEntry + 1) : 0;
            step.uJiffies = structure.bRate ? rate[size_t(i)] : structure.uDispRate;
            structure.steps.push_back(step);
        }
        structure.bStepsKnown = nSteps == structure.nSteps;
    }
    return true;
}

}  // namespace anitool
