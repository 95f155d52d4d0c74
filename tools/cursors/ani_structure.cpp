// What a file's chunks say about its animation, read by the tool itself.
#include "tools/cursors/ani_structure.h"

#include <algorithm>
#include <cstring>

#include "codec/codec.h"
#include "codec/file_map.h"
#include "host/file_stream.h"
#include "tools/cursors/codec_options.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// The first character lands in the lowest byte, as in a little-endian read of the file: "INAM"
// gives 0x4D414E49. The array of 5 admits only four-character literals with their NUL.
constexpr uint32_t Code(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Whether the bytes are UTF-8 (well formed, no overlong forms checked beyond the lead bytes).
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte such as 0x80 matches no case and gives 0.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        // 0xC0 and 0xC1 could only begin overlong ASCII. The length test must come before the loop
        // below, which reads up to text[i + n - 1].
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
    // Decided once for the whole text: a single malformed byte makes every high byte count as
    // Latin-1.
    const bool bUtf8 = IsUtf8(raw);
    std::string text;
    for (const char ch : raw) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x20 || c == 0x7F) {
            text += '?';
        } else if (c < 0x80 || bUtf8) {
            text += ch;
        } else {
            // A Latin-1 byte is its own code point, so two UTF-8 bytes hold it: 0xE9 becomes 0xC3
            // 0xA9.
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

ImageEntry ImageFrom(const MapImage& image) {
    ImageEntry entry;
    entry.nWidth = image.nWidth;
    entry.nHeight = image.nHeight;
    entry.nBitsPerPixel = image.nBits;
    entry.bPng = image.bPng;
    entry.bKnown = image.bKnown;
    entry.uHotspotX = image.uHotspotX;
    entry.uHotspotY = image.uHotspotY;
    return entry;
}

}  // namespace

uint32_t JiffiesToMs(uint32_t uJiffies) {
    // Adding half the divisor rounds to nearest: 1 jiffy is 1030 / 60 = 17 ms.
    return static_cast<uint32_t>((uint64_t{uJiffies} * 1000 + 30) / 60);
}

uint32_t MsToJiffies(uint32_t uMs) {
    // Short times can round to 0: 8 ms gives 980 / 1000 = 0, 9 ms gives 1. A caller that needs at
    // least one jiffy must ensure it itself.
    return static_cast<uint32_t>((uint64_t{uMs} * 60 + 500) / 1000);
}

uint32_t PageJiffies(const AniStructure& structure, int32_t nPage) {
    // Searched in play order, so a page shown again later with another time still reports its
    // first.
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
    FileMap map;
    if (fltMapFile(&redirects, stream.get(), LoadOptionFlags(), map) != RESULT_SUCCESS) {
        error = path + ": not an ANI file";
        return false;
    }
    return FromMap(map, structure, path, error);
}

bool FromMap(const FileMap& map, AniStructure& structure, const std::string& path,
             std::string& error) {
    // Cleared here too, since LoadAnimation calls this directly with its session's map.
    structure = AniStructure{};
    if (!map.bAnih) {
        error = path + ": no animation header";
        return false;
    }
    structure.nFrames = map.anih.nFrames;
    structure.nSteps = map.anih.nSteps;
    structure.uDispRate = map.anih.iDispRate;
    structure.bRate = map.rate.bPresent;
    structure.bSeq = map.seq.bPresent;
    for (const MapText& text : map.info) {
        // A longer text is passed over, not cut; of several that fit, the last one stays.
        if (text.uId == Code("INAM") && text.text.size() <= 4096) {
            structure.title = Printable(text.text);
        }
        if (text.uId == Code("IART") && text.text.size() <= 4096) {
            structure.author = Printable(text.text);
        }
    }
    // The pages that can load, no more than nFrames: up to the first chunk cut short.
    for (const MapPage& page : map.pages) {
        // Stops instead of skipping, so that pages[i] remains page i + 1; LoadAnimation pairs the
        // two lists by position.
        if (int64_t(structure.pages.size()) >= int64_t{structure.nFrames} || !page.bWhole) break;
        PageEntry entry;
        entry.uType = page.uType;
        if (!page.images.empty()) {
            entry.uHotspotX = page.images[0].uHotspotX;
            entry.uHotspotY = page.images[0].uHotspotY;
        }
        for (const MapImage& image : page.images) entry.images.push_back(ImageFrom(image));
        // The chunk's code and size take 8 bytes: a chunk at 100 has its data at 108.
        entry.uResourceOffset = static_cast<uint64_t>(page.nChunkOffset) + 8;
        entry.uResourceSize = page.uSize;
        structure.pages.push_back(std::move(entry));
    }
    // Copied unfiltered, so a step may name a page not kept above; LoadAnimation drops those
    // outside its page count.
    for (const MapStep& step : map.steps) structure.steps.push_back({step.nPage, step.uJiffies});
    structure.bStepsKnown = map.bStepsKnown;
    return true;
}

}  // namespace anitool
