// Xcursor files in and out, written and read here (libXcursor's header gives the format's
// constants); the tests check both against libXcursor's own loader.
#include "tools/conversions/xcursor_io.h"

#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "tools/cursors/ani_structure.h"
#include "tools/cursors/icon_resource.h"

namespace anitool {

namespace {

struct FileCloser {
    void operator()(FILE* pFile) const { std::fclose(pFile); }
};

// Xcursor pixels are ARGB with the colour premultiplied by alpha, rounded.
XcursorPixel Premultiplied(const uint8_t* p) {
    const uint32_t a = p[3];
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale(p[0]) << 16) | (scale(p[1]) << 8) | scale(p[2]);
}

// Its inverse, rounded: every premultiplied pixel whose colour is at most its alpha comes back
// exactly when premultiplied again. Under alpha 0 nothing is seen, and nothing is kept.
void Straight(XcursorPixel pixel, uint8_t* p) {
    const uint32_t a = pixel >> 24;
    const auto scale = [a](uint32_t c) {
        return a == 0 ? 0u : std::min<uint32_t>(255, (c * 255 + a / 2) / a);
    };
    p[0] = static_cast<uint8_t>(scale((pixel >> 16) & 0xFF));
    p[1] = static_cast<uint8_t>(scale((pixel >> 8) & 0xFF));
    p[2] = static_cast<uint8_t>(scale(pixel & 0xFF));
    p[3] = static_cast<uint8_t>(a);
}

// The steps written: those a player shows, or the first alone for a still cursor.
std::vector<AnimationStep> ShownSteps(const CursorAnimation& animation) {
    std::vector<AnimationStep> shown;
    for (const AnimationStep& step : animation.steps) {
        if (step.uJiffies > 0) shown.push_back(step);
    }
    if (shown.empty() && !animation.steps.empty()) shown.push_back(animation.steps.front());
    return shown;
}

constexpr uint32_t kFileHeaderBytes = 16;
constexpr uint32_t kTocEntryBytes = 12;
// libXcursor refuses longer tables.
constexpr uint64_t kMaxTocEntries = kMaxXcursorEntries;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadAt(FILE* pFile, uint64_t uOffset, uint8_t* pOut, size_t uBytes) {
    return std::fseek(pFile, long(uOffset), SEEK_SET) == 0 &&
           std::fread(pOut, 1, uBytes, pFile) == uBytes;
}

// An image's head as the table and the chunk give it.
struct ImageHead {
    uint32_t uSize = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uHotspotX = 0;
    uint32_t uHotspotY = 0;
    uint32_t uDelay = 0;
    uint64_t uPosition = 0;  ///< of the chunk; entries may share one
};

// Walks the table of contents and the head of every image chunk it lists, checking each against
// the file's length. A chunk named by several entries counts once, as it is read once; chunks
// at different places may together hold no more bytes than the file, so that the pixels read
// are never more than the file holds, whatever the table claims.
bool ScanImages(FILE* pFile, uint64_t uFileBytes, std::vector<ImageHead>& heads,
                std::string& reason) {
    uint8_t header[kFileHeaderBytes];
    if (!ReadAt(pFile, 0, header, sizeof header) || Le32(header) != XCURSOR_MAGIC) {
        reason = "not an Xcursor file";
        return false;
    }
    const uint64_t uHeader = Le32(header + 4);
    const uint64_t uEntries = Le32(header + 12);
    if (uEntries > kMaxTocEntries) {
        reason = "its table of contents is longer than libXcursor reads";
        return false;
    }
    if (uHeader < kFileHeaderBytes || uHeader + uEntries * kTocEntryBytes > uFileBytes) {
        reason = "its table of contents runs past the end of the file";
        return false;
    }
    std::map<uint64_t, size_t> chunks;  // position: the first head of it
    uint64_t uImageBytes = 0;
    for (uint64_t i = 0; i < uEntries; ++i) {
        uint8_t entry[kTocEntryBytes];
        if (!ReadAt(pFile, uHeader + i * kTocEntryBytes, entry, sizeof entry)) {
            reason = "cannot read its table of contents";
            return false;
        }
        if (Le32(entry) != XCURSOR_IMAGE_TYPE) continue;  // comments
        const uint64_t uPosition = Le32(entry + 8);
        const auto known = chunks.find(uPosition);
        if (known != chunks.end()) {
            if (heads[known->second].uSize != Le32(entry + 4)) {
                reason = "an image's head is damaged";
                return false;
            }
            heads.push_back(heads[known->second]);
            continue;
        }
        uint8_t chunk[XCURSOR_IMAGE_HEADER_LEN];
        if (uPosition + sizeof chunk > uFileBytes ||
            !ReadAt(pFile, uPosition, chunk, sizeof chunk)) {
            reason = "an image runs past the end of the file";
            return false;
        }
        ImageHead head;
        head.uSize = Le32(entry + 4);
        head.uWidth = Le32(chunk + 16);
        head.uHeight = Le32(chunk + 20);
        head.uHotspotX = Le32(chunk + 24);
        head.uHotspotY = Le32(chunk + 28);
        head.uDelay = Le32(chunk + 32);
        head.uPosition = uPosition;
        if (Le32(chunk + 4) != XCURSOR_IMAGE_TYPE || Le32(chunk + 8) != head.uSize ||
            head.uWidth == 0 || head.uHeight == 0 || head.uWidth > XCURSOR_IMAGE_MAX_SIZE ||
            head.uHeight > XCURSOR_IMAGE_MAX_SIZE) {
            reason = "an image's head is damaged";
            return false;
        }
        const uint64_t uChunkBytes = sizeof chunk + uint64_t{head.uWidth} * head.uHeight * 4;
        if (uPosition + uChunkBytes > uFileBytes) {
            reason = "an image runs past the end of the file";
            return false;
        }
        uImageBytes += uChunkBytes;
        if (uImageBytes > uFileBytes) {
            reason = "its images overlap";
            return false;
        }
        chunks.emplace(uPosition, heads.size());
        heads.push_back(head);
    }
    if (heads.empty()) {
        reason = "the file has no image";
        return false;
    }
    return true;
}

std::string SizeList(const std::vector<uint32_t>& sizes) {
    std::string text;
    for (const uint32_t uSize : sizes) text += (text.empty() ? "" : ", ") + std::to_string(uSize);
    return text;
}

// The image of PAGE whose largest side is nSide: the page's own or one of its further sizes;
// null when it has none.
const AnimationPage* ImageOfSide(const AnimationPage& page, int32_t nSide) {
    if (LargestSide(page) == nSide) return &page;
    for (const AnimationPage& other : page.otherSizes) {
        if (LargestSide(other) == nSide) return &other;
    }
    return nullptr;
}

// The further nominal sizes: the largest sides other than nMain that every page has an image
// of, ascending. A size some page lacks would break the animation there; it is left out.
std::vector<int32_t> SharedSizes(const CursorAnimation& animation, int32_t nMain) {
    std::vector<int32_t> sizes;
    if (animation.pages.empty()) return sizes;
    std::set<int32_t> candidates;
    const AnimationPage& first = animation.pages.front();
    candidates.insert(LargestSide(first));
    for (const AnimationPage& other : first.otherSizes) candidates.insert(LargestSide(other));
    for (const int32_t nSide : candidates) {
        if (nSide == nMain) continue;
        const bool bEveryPage = std::all_of(
            animation.pages.begin(), animation.pages.end(),
            [nSide](const AnimationPage& page) { return ImageOfSide(page, nSide) != nullptr; });
        if (bEveryPage) sizes.push_back(nSide);
    }
    return sizes;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t u) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

// One image chunk of the file: a page's picture under a nominal size, shown for uDelay ms.
// Entries of the table that would hold the same chunk name this one.
struct XcursorChunk {
    const AnimationPage* pPicture = nullptr;
    uint32_t uSize = 0;
    uint32_t uDelay = 0;
    uint64_t uPosition = 0;
};

uint64_t ChunkBytes(const AnimationPage& picture) {
    return XCURSOR_IMAGE_HEADER_LEN + uint64_t(picture.image.width) * picture.image.height * 4;
}

// Writes CHUNK's head and pixels (premultiplied) row by row.
bool WriteChunk(FILE* pFile, const XcursorChunk& chunk) {
    const AnimationPage& picture = *chunk.pPicture;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(picture.image.width) * 4);
    for (const uint32_t u :
         {uint32_t{XCURSOR_IMAGE_HEADER_LEN}, uint32_t{XCURSOR_IMAGE_TYPE}, chunk.uSize,
          uint32_t{XCURSOR_IMAGE_VERSION}, uint32_t(picture.image.width),
          uint32_t(picture.image.height), uint32_t(picture.nHotspotX), uint32_t(picture.nHotspotY),
          chunk.uDelay}) {
        PutLe32(bytes, u);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), pFile) != bytes.size()) return false;
    const size_t nRow = size_t(picture.image.width) * 4;
    for (int32_t y = 0; y < picture.image.height; ++y) {
        bytes.clear();
        const uint8_t* pRow = &picture.image.pixels[size_t(y) * nRow];
        for (size_t x = 0; x < nRow; x += 4) PutLe32(bytes, Premultiplied(pRow + x));
        if (std::fwrite(bytes.data(), 1, bytes.size(), pFile) != bytes.size()) return false;
    }
    return true;
}

}  // namespace

bool WriteXcursor(const std::string& path, const CursorAnimation& animation, std::string& error,
                  Durability durability) {
    int32_t nNominal = 0;
    for (const AnimationPage& page : animation.pages) {
        nNominal = std::max({nNominal, page.image.width, page.image.height});
    }
    const std::vector<AnimationStep> steps = ShownSteps(animation);
    const bool bStill = steps.size() == 1 && steps.front().uJiffies == 0;
    const std::vector<int32_t> further = SharedSizes(animation, nNominal);
    // Checked before any list is built: a seq table of a few KB can name thousands of steps.
    const uint64_t uEntries = uint64_t(steps.size()) * (1 + further.size());
    if (uEntries > kMaxXcursorEntries) {
        error = "cannot write " + path + ": " + std::to_string(steps.size()) + " steps in " +
                std::to_string(1 + further.size()) + " sizes make " + std::to_string(uEntries) +
                " images, more than the " + std::to_string(kMaxXcursorEntries) +
                " an Xcursor file may list";
        return false;
    }
    // The main size first, as before any further size was written; then each further size's
    // images, one per step, with their own hotspots and the same delays. Steps that show the
    // same picture for the same time share one chunk, so that the file grows with its pages,
    // not its steps.
    std::vector<XcursorChunk> chunks;
    std::vector<uint32_t> entries;  // the chunk of each table entry, in order
    entries.reserve(size_t(uEntries));
    std::map<std::tuple<const AnimationPage*, uint32_t, uint32_t>, uint32_t> known;
    uint64_t uPosition = kFileHeaderBytes + uEntries * kTocEntryBytes;
    for (size_t nSize = 0; nSize <= further.size(); ++nSize) {
        const uint32_t uSize = uint32_t(nSize == 0 ? nNominal : further[nSize - 1]);
        for (const AnimationStep& step : steps) {
            const AnimationPage& page = animation.pages[size_t(step.nPage)];
            const AnimationPage* pPicture =
                nSize == 0 ? &page : ImageOfSide(page, further[nSize - 1]);
            const uint32_t uDelay = bStill ? 0 : StepMs(step);
            const auto found =
                known.emplace(std::make_tuple(pPicture, uSize, uDelay), uint32_t(chunks.size()));
            if (found.second) {
                chunks.push_back({pPicture, uSize, uDelay, uPosition});
                uPosition += ChunkBytes(*pPicture);
                if (uPosition > kMaxXcursorBytes) {
                    error = "cannot write " + path + ": its images take more than the " +
                            std::to_string(kMaxXcursorBytes >> 20) +
                            " MiB an Xcursor file written by this tool may hold";
                    return false;
                }
            }
            entries.push_back(found.first->second);
        }
    }
    return WriteWholeFile(
        path,
        [&](FILE* pFile, std::string& message) {
            std::vector<uint8_t> head;
            head.reserve(kFileHeaderBytes + entries.size() * kTocEntryBytes);
            for (const uint32_t u : {uint32_t{XCURSOR_MAGIC}, kFileHeaderBytes,
                                     uint32_t{XCURSOR_FILE_VERSION}, uint32_t(entries.size())}) {
                PutLe32(head, u);
            }
            for (const uint32_t uChunk : entries) {
                PutLe32(head, XCURSOR_IMAGE_TYPE);
                PutLe32(head, chunks[uChunk].uSize);
                PutLe32(head, uint32_t(chunks[uChunk].uPosition));
            }
            bool bWritten = std::fwrite(head.data(), 1, head.size(), pFile) == head.size();
            for (size_t k = 0; bWritten && k < chunks.size(); ++k) {
                bWritten = WriteChunk(pFile, chunks[k]);
            }
            if (!bWritten) message = "cannot write " + path;
            return bWritten;
        },
        error, durability);
}

namespace {

// The nominal size nearest 32 among SIZES (ascending), the larger of two as near: the size a
// desktop of ordinary resolution asks for.
uint32_t NearestTo32(const std::vector<uint32_t>& sizes) {
    const auto distance = [](uint32_t uSize) { return uSize > 32 ? uSize - 32 : 32 - uSize; };
    uint32_t uBest = 0;
    for (const uint32_t uSize : sizes) {
        if (uBest == 0 || distance(uSize) <= distance(uBest)) uBest = uSize;
    }
    return uBest;
}

// The picture of one image chunk, made straight, read once however many pages show it.
struct ChunkPicture {
    RgbaImage image;
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
};

bool ReadChunkPicture(FILE* pFile, const ImageHead& head, ChunkPicture& picture,
                      std::vector<uint8_t>& bytes) {
    const size_t nPixels = size_t(head.uWidth) * head.uHeight;
    bytes.resize(nPixels * 4);
    if (!ReadAt(pFile, head.uPosition + XCURSOR_IMAGE_HEADER_LEN, bytes.data(), bytes.size())) {
        return false;
    }
    picture.image.width = int32_t(head.uWidth);
    picture.image.height = int32_t(head.uHeight);
    picture.image.pixels.resize(nPixels * 4);
    for (size_t k = 0; k < nPixels; ++k) {
        Straight(Le32(&bytes[k * 4]), &picture.image.pixels[k * 4]);
    }
    // A frame's hotspot must be inside it.
    picture.nHotspotX = int32_t(std::min(head.uHotspotX, head.uWidth - 1));
    picture.nHotspotY = int32_t(std::min(head.uHotspotY, head.uHeight - 1));
    return true;
}

}  // namespace

bool ReadXcursor(const std::string& path, int32_t nSize, int32_t nMaxSide,
                 CursorAnimation& animation, XcursorChoice& choice, std::string& error) {
    animation = CursorAnimation{};
    choice = XcursorChoice{};
    uint64_t uFileBytes = 0;
    std::unique_ptr<FILE, FileCloser> file(OpenInputFile(path, uFileBytes, error));
    if (!file) return false;
    std::vector<ImageHead> heads;
    std::string reason;
    if (!ScanImages(file.get(), uFileBytes, heads, reason)) {
        error = path + ": " + reason;
        return false;
    }
    // Each size's entries in the file's order, and whether its images fit a frame.
    std::map<uint32_t, std::vector<size_t>> entriesOf;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> largestOf;  // widest and tallest image
    for (size_t k = 0; k < heads.size(); ++k) {
        entriesOf[heads[k].uSize].push_back(k);
        auto& largest = largestOf[heads[k].uSize];
        largest.first = std::max(largest.first, heads[k].uWidth);
        largest.second = std::max(largest.second, heads[k].uHeight);
    }
    for (const auto& sized : entriesOf) choice.sizes.push_back(sized.first);
    const auto fits = [&](uint32_t uSize) {
        return largestOf[uSize].first <= uint32_t(nMaxSide) &&
               largestOf[uSize].second <= uint32_t(nMaxSide);
    };
    const std::string side = std::to_string(nMaxSide);
    const auto tooLarge = [&](uint32_t uSize) {
        return "size " + std::to_string(uSize) + " has an image of " +
               std::to_string(largestOf[uSize].first) + " x " +
               std::to_string(largestOf[uSize].second) + " pixels; ANI frames are at most " + side +
               " x " + side;
    };
    if (nSize > 0) {
        if (entriesOf.count(uint32_t(nSize)) == 0) {
            error = path + ": has no images of size " + std::to_string(nSize) +
                    " (its sizes: " + SizeList(choice.sizes) + ")";
            return false;
        }
        if (!fits(uint32_t(nSize))) {
            error = path + ": " + tooLarge(uint32_t(nSize)) +
                    (choice.sizes.size() > 1
                         ? " (choose another with --size: " + SizeList(choice.sizes) + ")"
                         : "");
            return false;
        }
        choice.taken = {uint32_t(nSize)};
    } else {
        for (const uint32_t uSize : choice.sizes) {
            if (!fits(uSize)) {
                choice.notes.push_back(tooLarge(uSize) + ": left out");
            } else if (choice.taken.size() == kMaxResourceImages) {
                choice.notes.push_back("size " + std::to_string(uSize) + ": a page holds at most " +
                                       std::to_string(kMaxResourceImages) + " images; left out");
            } else {
                choice.taken.push_back(uSize);
            }
        }
        if (choice.taken.empty()) {
            error = path + ": " + tooLarge(choice.sizes.back());
            return false;
        }
    }
    // The main image of each page is that of the size nearest 32, which the codec and every
    // player of the plain format show; the others follow it, ascending.
    choice.uSize = NearestTo32(choice.taken);
    // The steps and their times are those of the size with the most images (the largest of
    // those as many): a size drawn with fewer, often a still one, is spread over its steps.
    choice.uLead = choice.taken.front();
    for (const uint32_t uSize : choice.taken) {
        if (entriesOf[uSize].size() >= entriesOf[choice.uLead].size()) choice.uLead = uSize;
    }
    const std::vector<size_t>& lead = entriesOf[choice.uLead];
    for (const uint32_t uSize : choice.taken) {
        const std::vector<size_t>& own = entriesOf[uSize];
        std::set<uint64_t> chunks;
        for (const size_t k : own) chunks.insert(heads[k].uPosition);
        if (chunks.size() > kMaxXcursorImages) {
            error = path + ": size " + std::to_string(uSize) + " has more than " +
                    std::to_string(kMaxXcursorImages) + " different images";
            return false;
        }
        for (const size_t k : own) {
            // As libXcursor, which refuses such an image; one on the far edge it lets pass.
            if (heads[k].uHotspotX > heads[k].uWidth || heads[k].uHotspotY > heads[k].uHeight) {
                error = path + ": an image of size " + std::to_string(uSize) +
                        " has its hotspot outside it";
                return false;
            }
        }
        if (uSize == choice.uLead) continue;
        if (own.size() != lead.size()) {
            choice.notes.push_back("size " + std::to_string(uSize) + " has " +
                                   std::to_string(own.size()) + " images where size " +
                                   std::to_string(choice.uLead) + " has " +
                                   std::to_string(lead.size()) + "; its images are spread over " +
                                   std::to_string(choice.uLead) + "'s steps and times");
            continue;
        }
        for (size_t i = 0; i < own.size(); ++i) {
            if (heads[own[i]].uDelay != heads[lead[i]].uDelay) {
                choice.notes.push_back("size " + std::to_string(uSize) + "'s times differ from " +
                                       std::to_string(choice.uLead) + "'s; " +
                                       std::to_string(choice.uLead) + "'s are kept");
                break;
            }
        }
    }
    // The sizes in the order of a page's images: the main one, then the others ascending.
    std::vector<uint32_t> order{choice.uSize};
    for (const uint32_t uSize : choice.taken) {
        if (uSize != choice.uSize) order.push_back(uSize);
    }

    // Each step shows, at each size, the image of that size at the same place in its own run;
    // steps that show the same images at every size show one page.
    std::map<uint64_t, ChunkPicture> pictures;  // chunk position: its picture
    std::map<std::vector<uint64_t>, int32_t> pageOf;
    std::vector<uint8_t> bytes;
    uint64_t uPageBytes = 0;
    for (size_t i = 0; i < lead.size(); ++i) {
        std::vector<const ImageHead*> shown;
        std::vector<uint64_t> key;
        for (const uint32_t uSize : order) {
            const std::vector<size_t>& own = entriesOf[uSize];
            const ImageHead& head =
                heads[own[own.size() == lead.size()
                              ? i
                              : size_t(uint64_t(i) * own.size() / lead.size())]];
            shown.push_back(&head);
            key.push_back(head.uPosition);
        }
        AnimationStep step;
        step.uJiffies = std::max<uint32_t>(MsToJiffies(heads[lead[i]].uDelay), 1);
        const auto known = pageOf.find(key);
        if (known != pageOf.end()) {
            step.nPage = known->second;
            animation.steps.push_back(step);
            continue;
        }
        if (pageOf.size() == kMaxXcursorImages) {
            error = path + ": its sizes together show more than " +
                    std::to_string(kMaxXcursorImages) + " different pages";
            return false;
        }
        AnimationPage page;
        for (size_t s = 0; s < shown.size(); ++s) {
            const ImageHead& head = *shown[s];
            auto found = pictures.find(head.uPosition);
            if (found == pictures.end()) {
                ChunkPicture picture;
                if (!ReadChunkPicture(file.get(), head, picture, bytes)) {
                    error = path + ": cannot read its images of size " + std::to_string(head.uSize);
                    return false;
                }
                found = pictures.emplace(head.uPosition, std::move(picture)).first;
            }
            // Pages that share an image each hold a copy: bounded like an Xcursor file written.
            uPageBytes += found->second.image.pixels.size();
            if (uPageBytes > kMaxXcursorBytes) {
                error = path + ": its pages would take more than " +
                        std::to_string(kMaxXcursorBytes >> 20) + " MiB of pixels";
                return false;
            }
            AnimationPage image;
            image.image = found->second.image;
            image.nHotspotX = found->second.nHotspotX;
            image.nHotspotY = found->second.nHotspotY;
            if (s == 0) {
                page = std::move(image);
                continue;
            }
            // A page holds one image per largest side, as its loader gives them back.
            const int32_t nSide = LargestSide(image);
            const bool bClash = LargestSide(page) == nSide ||
                                std::any_of(page.otherSizes.begin(), page.otherSizes.end(),
                                            [nSide](const AnimationPage& other) {
                                                return LargestSide(other) == nSide;
                                            });
            if (bClash) {
                const std::string note = "size " + std::to_string(head.uSize) + " has images of " +
                                         std::to_string(nSide) +
                                         " pixels as another size has; left out of those pages";
                if (std::find(choice.notes.begin(), choice.notes.end(), note) ==
                    choice.notes.end()) {
                    choice.notes.push_back(note);
                }
                continue;
            }
            page.otherSizes.push_back(std::move(image));
        }
        std::sort(page.otherSizes.begin(), page.otherSizes.end(),
                  [](const AnimationPage& a, const AnimationPage& b) {
                      return LargestSide(a) < LargestSide(b);
                  });
        step.nPage = int32_t(animation.pages.size());
        pageOf.emplace(std::move(key), step.nPage);
        animation.pages.push_back(std::move(page));
        animation.steps.push_back(step);
    }
    return true;
}

namespace {

// Whether two pages hold the same images: sizes, hotspots and every pixel, at every size.
bool SamePage(const AnimationPage& a, const AnimationPage& b) {
    if (a.image.width != b.image.width || a.image.height != b.image.height ||
        a.nHotspotX != b.nHotspotX || a.nHotspotY != b.nHotspotY ||
        a.otherSizes.size() != b.otherSizes.size() || a.image.pixels != b.image.pixels) {
        return false;
    }
    for (size_t k = 0; k < a.otherSizes.size(); ++k) {
        if (!SamePage(a.otherSizes[k], b.otherSizes[k])) return false;
    }
    return true;
}

}  // namespace

void ShareIdenticalPages(CursorAnimation& animation) {
    const auto digest = [](const AnimationPage& page) {
        uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(uint64_t(page.image.width) << 32 | uint32_t(page.image.height));
        mix(uint64_t(page.nHotspotX) << 32 | uint32_t(page.nHotspotY));
        mix(page.otherSizes.size());
        for (const uint8_t b : page.image.pixels) mix(b);
        return h;
    };
    std::multimap<uint64_t, int32_t> seen;  // digest: a kept page
    std::vector<AnimationPage> pages;
    std::vector<int32_t> renumbered(animation.pages.size());
    for (size_t i = 0; i < animation.pages.size(); ++i) {
        AnimationPage& page = animation.pages[i];
        const uint64_t h = digest(page);
        int32_t nFound = -1;
        for (auto [at, end] = seen.equal_range(h); at != end; ++at) {
            if (SamePage(pages[size_t(at->second)], page)) {
                nFound = at->second;
                break;
            }
        }
        if (nFound >= 0) {
            renumbered[i] = nFound;
            continue;
        }
        renumbered[i] = int32_t(pages.size());
        seen.emplace(h, renumbered[i]);
        pages.push_back(std::move(page));
    }
    for (AnimationStep& step : animation.steps) step.nPage = renumbered[size_t(step.nPage)];
    animation.pages = std::move(pages);
}

}  // namespace anitool
