// The validator's look at a file's chunks. Errors are what makes a page missing, cut short or
// something other than a frame; warnings are what the codec tolerates (it finds pages by
// counting chunks and never reads the RIFF and frame list sizes).
#include "tools/cursors/structure_check.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "format/ani_records.h"
#include "format/frame_image.h"
#include "format/png_header.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// Sequence entries looked at, at most: enough for any real cursor, and a bound on the work a
// hostile table size can ask for.
constexpr uint64_t kMaxSeqEntries = uint64_t{1} << 20;

class Reader {
  public:
    explicit Reader(std::istream& in) : in_(in) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const std::streamoff end = in_.tellg();
            uLength_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    bool Open() const { return static_cast<bool>(in_); }
    uint64_t Length() const { return uLength_; }
    // Reads `count` bytes at `pos`; false when fewer are there.
    bool At(uint64_t pos, void* pBuffer, size_t count) {
        if (pos > uLength_ || count > uLength_ - pos) return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(pos));
        in_.read(static_cast<char*>(pBuffer), static_cast<std::streamsize>(count));
        return in_.gcount() == static_cast<std::streamsize>(count);
    }
    template <typename Header>
    bool Record(uint64_t pos, Header& record) {
        std::memset(&record, 0, sizeof record);
        return At(pos, &record, sizeof record);
    }
    uint32_t Id(uint64_t pos) {
        uint32_t id = 0;
        return At(pos, &id, 4) ? id : 0;
    }

  private:
    std::istream& in_;
    uint64_t uLength_ = 0;
};

// "icon", or the four bytes escaped where they are not printable.
std::string Code(uint32_t id) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) {
            text += c;
        } else {
            static const char kHex[] = "0123456789abcdef";
            text += "\\x";
            text += kHex[(c >> 4) & 0xF];
            text += kHex[c & 0xF];
        }
    }
    return "'" + text + "'";
}

std::string Plural(uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Pages(uint64_t from, uint64_t to) {
    return from == to ? "page " + std::to_string(from)
                      : "pages " + std::to_string(from) + "-" + std::to_string(to);
}

// The image of a page as a load reads it: the first directory entry's, which the query
// describes and the load then picks by its depth; its header, palette, colour rows and mask rows
// (a PNG stream: dwBytesInRes bytes). bKnown false when the load refuses the image anyway.
struct PageImage {
    bool bKnown = false;
    uint64_t uStart = 0;  ///< the image's header
    uint64_t uEnd = 0;    ///< one past the last byte read
    PaletteChoice palette{0, PaletteRule::Full};
    uint32_t uClrUsed = 0;
    uint32_t uBytesInRes = 0;
    bool bSingle = false;      ///< the resource holds this one image
    bool bBitmap = false;      ///< a bitmap header, not a PNG stream
    bool bDepthAgrees = true;  ///< the entry's bColorCount is that of the header's depth
    uint64_t uNextImage = 0;  ///< the nearest other image of the directory behind this one; 0: none
    /// The directory entry's width and height, the header's (modulo 256, as the entry holds
    /// them); they differ when one of them is damaged.
    uint32_t uEntryWidth = 0, uEntryHeight = 0, uWidth = 0, uHeight = 0;
};

PageImage ReadPageImage(Reader& file, uint64_t uChunk, uint64_t uChunkEnd) {
    PageImage image;
    const uint64_t uResource = uChunk + 8;
    _tagICONHEADER header;
    _tagCURSORDIRENTRY entry;
    if (!file.Record(uResource, header) || !file.Record(uResource + sizeof header, entry)) {
        return image;
    }
    // With one entry the header stands right behind it, whatever dwImageOffset says; an offset
    // back into the directory is refused by the load.
    const uint64_t uOffset = header.idCount > 1 ? entry.dwImageOffset : SINGLE_IMAGE_OFFSET;
    if (uOffset < SINGLE_IMAGE_OFFSET) return image;
    // The other images, as far as their entries lie in the chunk.
    for (uint32_t k = 1; k < header.idCount; ++k) {
        _tagCURSORDIRENTRY other;
        const uint64_t uAt = uResource + sizeof header + sizeof other * k;
        if (uAt + sizeof other > uChunkEnd || !file.Record(uAt, other)) break;
        const uint64_t uOther = uResource + other.dwImageOffset;
        if (other.dwImageOffset > uOffset && (image.uNextImage == 0 || uOther < image.uNextImage)) {
            image.uNextImage = uOther;
        }
    }
    image.uStart = uResource + uOffset;
    image.uBytesInRes = entry.dwBytesInRes;
    image.bSingle = header.idCount <= 1;
    image.uEntryWidth = entry.bWidth;
    image.uEntryHeight = entry.bHeight;
    uint8_t aHead[sizeof(W_BITMAPINFOHEADER)];
    if (!file.At(image.uStart, aHead, sizeof aHead)) return image;
    if (StartsWithPngSignature(aHead, sizeof aHead)) {
        image.bKnown = true;
        image.uEnd = image.uStart + entry.dwBytesInRes;
        return image;
    }
    W_BITMAPINFOHEADER info;
    std::memcpy(&info, aHead, sizeof info);
    const int32_t nBits = info.biBitCount;
    const uint32_t uStride = ColourStride(info.biWidth, nBits);
    if (info.biSize != sizeof info || uStride == 0 || nBits == 2) return image;
    const uint64_t uRows = info.biHeight / 2 > 0 ? static_cast<uint64_t>(info.biHeight / 2) : 0;
    const uint64_t uRowBytes =
        (uint64_t{uStride} + MaskStride(static_cast<uint32_t>(info.biWidth))) * uRows;
    uint64_t uBefore = sizeof info;
    if (nBits <= 8) {
        const uint64_t uRoom = uChunkEnd > image.uStart ? uChunkEnd - image.uStart : 0;
        image.palette = ChoosePalette(nBits, info.biClrUsed, entry.dwBytesInRes, uRowBytes, uRoom);
        image.uClrUsed = info.biClrUsed;
        uBefore += 4 * static_cast<uint64_t>(image.palette.nEntries);
    } else if (nBits == 32 && info.biCompression == 3) {
        uBefore += 12;  // the three colour masks
    }
    image.bKnown = true;
    image.uEnd = image.uStart + uBefore + uRowBytes;
    image.bBitmap = true;
    image.bDepthAgrees = entry.bColorCount == (nBits < 8 ? (1u << nBits) & 0xFF : 0u);
    image.uWidth = static_cast<uint32_t>(info.biWidth);
    image.uHeight = static_cast<uint32_t>(info.biHeight / 2);
    return image;
}

}  // namespace

bool StructureReport::HasErrors() const {
    for (const StructureFinding& finding : findings) {
        if (finding.bError) return true;
    }
    return false;
}

size_t StructureReport::Warnings() const {
    size_t n = 0;
    for (const StructureFinding& finding : findings) n += finding.bError ? 0 : 1;
    return n;
}

StructureReport CheckStructure(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return CheckStructure(in);
}

StructureReport CheckStructure(std::istream& in) {
    StructureReport report;
    Reader file(in);
    if (!file.Open()) return report;
    const uint64_t uLength = file.Length();
    const auto warn = [&report](const std::string& key, const std::string& text) {
        report.findings.push_back({false, key, text});
    };
    const auto error = [&report](const std::string& key, const std::string& text) {
        report.findings.push_back({true, key, text});
    };

    _tagHeaderChunk riff;
    if (!file.Record(0, riff) || riff.ckID != FOURCC_RIFF || riff.fccType != FOURCC_ACON) {
        return report;
    }
    uint64_t uPos = sizeof riff;
    _tagListInfoSubChunk info;
    if (file.Record(uPos, info) && info.ckID == FOURCC_LIST) uPos += 8 + uint64_t{info.ckSize};
    _tagAniHeaderSubChunk anih;
    if (!file.Record(uPos, anih) || anih.ckID != FOURCC_anih) return report;
    uPos += sizeof anih;
    report.nFrames = anih.nFrames;
    report.nSteps = anih.nSteps;
    if (anih.ckSize != 36) {
        warn("animation header size",
             "the animation header's size is " + std::to_string(anih.ckSize) + ", not 36");
    }

    // The step tables, as the readers probe them: rate, then seq.
    const uint64_t uSteps = anih.nSteps > 0 ? static_cast<uint64_t>(anih.nSteps) : 0;
    bool bSeq = false;
    for (const uint32_t code : {FOURCC_rate, FOURCC_seq}) {
        _tagRateSubChunk table;
        if (!file.Record(uPos, table) || table.ckID != code) continue;
        const std::string name = code == FOURCC_rate ? "rate" : "seq";
        const uint64_t uEnd = uPos + 8 + uint64_t{table.ckSize};
        if (uint64_t{table.ckSize} != 4 * uSteps) {
            warn(name + " table size",
                 "the " + name + " table holds " + std::to_string(table.ckSize / 4) +
                     (table.ckSize % 4 != 0 ? " entries and a part" : " entries") +
                     ", nSteps says " + std::to_string(anih.nSteps));
        }
        if (uEnd > uLength) {
            error("a step table past the end of the file",
                  "the " + name + " table runs past the end of the file");
            return report;
        }
        if (code == FOURCC_seq) {
            bSeq = true;
            // Entries name pages from 0; one outside the pages shows nothing (or another page).
            const uint64_t uEntries = std::min<uint64_t>(table.ckSize / 4, kMaxSeqEntries);
            uint64_t uBad = 0;
            int32_t nFirstBad = 0;
            uint64_t uFirstBadAt = 0;
            std::vector<int32_t> block(std::min<uint64_t>(uEntries, 16384));
            for (uint64_t i = 0; i < uEntries; i += block.size()) {
                const size_t n =
                    static_cast<size_t>(std::min<uint64_t>(block.size(), uEntries - i));
                if (!file.At(uPos + 8 + 4 * i, block.data(), 4 * n)) break;
                for (size_t k = 0; k < n; ++k) {
                    if ((block[k] < 0 || block[k] >= anih.nFrames) && uBad++ == 0) {
                        nFirstBad = block[k];
                        uFirstBadAt = i + k + 1;
                    }
                }
            }
            if (uBad != 0) {
                warn("seq entry outside the pages",
                     std::to_string(uBad) + " seq " + (uBad == 1 ? "entry names" : "entries name") +
                         " no page (step " + std::to_string(uFirstBadAt) + " names frame " +
                         std::to_string(nFirstBad) + ", the file has " +
                         std::to_string(anih.nFrames) + " frames)");
            }
        }
        uPos = uEnd;
    }
    if (!bSeq && anih.nSteps != anih.nFrames) {
        warn("steps without seq", "nSteps is " + std::to_string(anih.nSteps) + " but nFrames " +
                                      std::to_string(anih.nFrames) + ", and no seq table says " +
                                      "which page each step shows");
    }

    const uint64_t uListPos = uPos;
    _tagListFrameSubChunk list;
    if (!file.Record(uListPos, list) || list.ckID != FOURCC_LIST || list.fccType != FOURCC_fram) {
        error("no frame list after the step tables", "no frame list where one must be (found " +
                                                         Code(file.Id(uListPos)) + " at offset " +
                                                         std::to_string(uListPos) + ")");
        return report;
    }
    report.bWalked = true;
    if (uint64_t{riff.ckSize} != uLength - 8) {
        warn("RIFF size", "the RIFF size is " + std::to_string(riff.ckSize) + ", the file has " +
                              std::to_string(uLength - 8) + " bytes after it");
    }
    if (uint64_t{list.ckSize} != uLength - uListPos - 8) {
        warn("frame list size", "the frame list's size is " + std::to_string(list.ckSize) +
                                    ", it has " + std::to_string(uLength - uListPos - 8) +
                                    " bytes up to the end of the file");
    }

    // The frames, counted as the readers count them; the walk ends within length / 8 rounds.
    const uint64_t uFrames = anih.nFrames > 0 ? static_cast<uint64_t>(anih.nFrames) : 0;
    uPos = uListPos + sizeof list;
    uint64_t uIcons = 0;
    bool bStoppedAtPage = false;  // the walk ended at a counted page, reported as an error
    bool bOddBefore = false;      // the chunk before this one has an odd size
    uint64_t uPads = 0, uFirstPadPage = 0;
    while (uPos < uLength) {
        const uint64_t uPage = uIcons + 1;
        const bool bCounted = uPage <= uFrames;
        _IconSubChunk icon;
        if (!file.Record(uPos, icon)) {
            warn("bytes after the frames",
                 std::to_string(uLength - uPos) + " bytes after the last frame are no chunk");
            break;
        }
        // A pad byte after an odd-sized frame, the RIFF rule: the codec's page search skips it
        // when the next frame stands right behind it, and so does this walk (older readers of
        // this format stop there).
        if (icon.ckID != FOURCC_icon && bOddBefore && file.Id(uPos + 1) == FOURCC_icon) {
            if (uPads++ == 0) uFirstPadPage = uPage;
            ++uPos;
            bOddBefore = false;
            continue;
        }
        if (icon.ckID != FOURCC_icon) {
            // A pad byte that stands where no odd chunk asks for one is not skipped.
            const bool bPad = file.Id(uPos + 1) == FOURCC_icon;
            const std::string where = bPad ? " (a byte before an icon chunk)" : "";
            bStoppedAtPage = bCounted;
            if (bCounted) {
                error("a chunk other than icon where a page must be",
                      "page " + std::to_string(uPage) + ": a " + Code(icon.ckID) +
                          " chunk where an icon chunk must be" + where);
            } else {
                warn("bytes after the frames",
                     "the frame list does not reach the end of the file: " +
                         std::to_string(uLength - uPos) + " bytes after the last frame" + where);
            }
            break;
        }
        const uint64_t uEnd = uPos + 8 + uint64_t{icon.ckSize};
        if (uEnd > uLength) {
            const std::string text = "is cut short: its chunk claims " +
                                     std::to_string(icon.ckSize) + " bytes, " +
                                     std::to_string(uLength - uPos - 8) + " remain";
            bStoppedAtPage = bCounted;
            if (bCounted) {
                error("a page cut short", "page " + std::to_string(uPage) + " " + text);
            } else {
                warn("frames beyond the page count", "a frame after the counted pages " + text);
            }
            break;
        }
        ++uIcons;
        if (bCounted) {
            // A load takes whatever stands behind the chunk as the rest of the image: rows of
            // the next page, or of nothing, in place of this page's own.
            const PageImage image = ReadPageImage(file, uPos, uEnd);
            const std::string page = "page " + std::to_string(uPage);
            if (image.bKnown && image.uEnd > uEnd) {
                report.pagesPastChunk.push_back(uPage);
                error("an image past its chunk",
                      page + ": its image, as it is read, takes bytes " +
                          std::to_string(image.uStart) + " to " + std::to_string(image.uEnd) +
                          ", " + std::to_string(image.uEnd - uEnd) +
                          " past the end of its chunk at " + std::to_string(uEnd));
            }
            const uint64_t uRead = image.uEnd - image.uStart;
            if (!image.bKnown || !image.bBitmap) {
            } else if (((image.uEntryWidth ^ image.uWidth) & 0xFF) != 0 ||
                       ((image.uEntryHeight ^ image.uHeight) & 0xFF) != 0) {
                // A header whose size is not the entry's gives another picture, which may well
                // fit the chunk.
                error("an image header other than its directory entry",
                      page + ": its image header says " + std::to_string(int32_t(image.uWidth)) +
                          " x " + std::to_string(int32_t(image.uHeight)) +
                          ", its directory entry " + std::to_string(image.uEntryWidth) + " x " +
                          std::to_string(image.uEntryHeight) + " (0 for 256)");
            } else if (image.uNextImage != 0 && image.uEnd > image.uNextImage &&
                       image.uEnd <= uEnd) {
                error("an image over the next image",
                      page + ": its image, as it is read, takes bytes " +
                          std::to_string(image.uStart) + " to " + std::to_string(image.uEnd) +
                          ", over the resource's next image at " +
                          std::to_string(image.uNextImage));
            } else if (image.bSingle ? uRead != image.uBytesInRes && image.uEnd != uEnd
                                     : uRead < image.uBytesInRes && !image.bDepthAgrees) {
                // Neither the entry nor the chunk (nor, beside other images, the entry's colour
                // count) agrees with the image the header reads: a depth changed shows another
                // picture, which may well fit the chunk.
                error("an image of another size than its directory entry",
                      page + ": its image, as it is read, takes " + std::to_string(uRead) +
                          " bytes; its directory entry says " + std::to_string(image.uBytesInRes) +
                          " and its chunk holds " + std::to_string(uEnd - image.uStart));
            }
            if (image.bKnown && image.palette.rule == PaletteRule::ChunkSaysShort) {
                warn("palette size from the chunk",
                     page + ": dwBytesInRes (" + std::to_string(image.uBytesInRes) +
                         ") fits neither palette size; read with biClrUsed's " +
                         std::to_string(image.uClrUsed) + " entries, not 2^bits, since only " +
                         "they keep the image inside its chunk");
            }
        }
        bOddBefore = (icon.ckSize & 1) != 0;
        uPos = uEnd;
    }
    if (uPads > 0) {
        warn("pad bytes", Plural(uPads, "pad byte", "pad bytes") +
                              " after odd-sized frames, skipped (the first before page " +
                              std::to_string(uFirstPadPage) + ")");
    }
    report.uIconChunks = static_cast<uint32_t>(uIcons);
    if (uIcons < uFrames) report.uFirstBadPage = uIcons + 1;
    const uint64_t uJudged = uIcons + (bStoppedAtPage ? 1 : 0);
    if (uJudged < uFrames) {
        const std::string pages = Pages(uJudged + 1, uFrames);
        if (bStoppedAtPage) {
            // The walk cannot go on past the bad chunk: the pages behind it are out of reach.
            report.findings.back().text += "; " + pages + " behind it cannot be reached";
        } else {
            error("pages missing from the frame list",
                  "the animation header counts " + std::to_string(uFrames) +
                      " pages, the frame list holds " +
                      Plural(uIcons, "whole frame", "whole frames") + ": " + pages +
                      (uFrames - uJudged == 1 ? " is" : " are") + " missing");
        }
    } else if (uIcons > uFrames) {
        warn("frames beyond the page count",
             "the frame list holds " + std::to_string(uIcons) + " frames, the animation header " +
                 "counts " + std::to_string(uFrames) + ": the frames after page " +
                 std::to_string(uFrames) + " are never shown");
    }
    return report;
}

}  // namespace anitool
