// Xcursor files in and out, through libXcursor.
#include "tools/images/xcursor_io.h"

#include <X11/Xcursor/Xcursor.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "tools/cursors/ani_structure.h"
#include "tools/cursors/icon_resource.h"

namespace anitool {

namespace {

struct ImagesOwner {
    void operator()(XcursorImages* pImages) const { XcursorImagesDestroy(pImages); }
};
using ImagesPtr = std::unique_ptr<XcursorImages, ImagesOwner>;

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
constexpr uint64_t kMaxTocEntries = 0x10000;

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
};

// Walks the table of contents and the head of every image chunk it lists, checking each against
// the file's length: what libXcursor allocates for an image (its pixels) is then no larger than
// what the file holds for it.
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
    uint64_t uImageBytes = 0;
    for (uint64_t i = 0; i < uEntries; ++i) {
        uint8_t entry[kTocEntryBytes];
        if (!ReadAt(pFile, uHeader + i * kTocEntryBytes, entry, sizeof entry)) {
            reason = "cannot read its table of contents";
            return false;
        }
        if (Le32(entry) != XCURSOR_IMAGE_TYPE) continue;  // comments
        const uint64_t uPosition = Le32(entry + 8);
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
        // Entries that name one chunk many times would have it allocated as often.
        uImageBytes += uChunkBytes;
        if (uImageBytes > uFileBytes) {
            reason = "its images overlap";
            return false;
        }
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

// One Xcursor image of PAGE's picture under nominal size nSize, or null when out of memory.
XcursorImage* MakeImage(const AnimationPage& page, int32_t nSize, XcursorUInt uDelay) {
    XcursorImage* pImage = XcursorImageCreate(page.image.width, page.image.height);
    if (pImage == nullptr) return nullptr;
    pImage->size = static_cast<XcursorDim>(nSize);
    pImage->xhot = static_cast<XcursorDim>(page.nHotspotX);
    pImage->yhot = static_cast<XcursorDim>(page.nHotspotY);
    pImage->delay = uDelay;
    const size_t nPixels = size_t(page.image.width) * size_t(page.image.height);
    for (size_t i = 0; i < nPixels; ++i) {
        pImage->pixels[i] = Premultiplied(&page.image.pixels[i * 4]);
    }
    return pImage;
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
    ImagesPtr images(XcursorImagesCreate(static_cast<int>(steps.size() * (1 + further.size()))));
    if (!images) {
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    // The main size first, as before any further size was written; then each further size's
    // images, one per step, with their own hotspots and the same delays.
    for (size_t nSize = 0; nSize <= further.size(); ++nSize) {
        for (const AnimationStep& step : steps) {
            const AnimationPage& page = animation.pages[size_t(step.nPage)];
            const AnimationPage* pPicture =
                nSize == 0 ? &page : ImageOfSide(page, further[nSize - 1]);
            XcursorImage* pImage = MakeImage(*pPicture, nSize == 0 ? nNominal : further[nSize - 1],
                                             bStill ? 0 : StepMs(step));
            if (pImage == nullptr) {
                error = "cannot write " + path + ": out of memory";
                return false;
            }
            images->images[images->nimage++] = pImage;
        }
    }
    return WriteWholeFile(
        path,
        [&](FILE* pFile, std::string& message) {
            if (!XcursorFileSaveImages(pFile, images.get())) {
                message = "cannot write " + path;
                return false;
            }
            return true;
        },
        error, durability);
}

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
    std::set<uint32_t> sizes;
    for (const ImageHead& head : heads) sizes.insert(head.uSize);
    choice.sizes.assign(sizes.begin(), sizes.end());
    if (nSize > 0) {
        if (sizes.count(uint32_t(nSize)) == 0) {
            error = path + ": has no images of size " + std::to_string(nSize) +
                    " (its sizes: " + SizeList(choice.sizes) + ")";
            return false;
        }
        choice.uSize = uint32_t(nSize);
    } else {
        // Ascending, so that of two sizes as near to 32 the later, larger one wins.
        const auto distance = [](uint32_t uSize) { return uSize > 32 ? uSize - 32 : 32 - uSize; };
        for (const uint32_t uSize : choice.sizes) {
            if (choice.uSize == 0 || distance(uSize) <= distance(choice.uSize)) {
                choice.uSize = uSize;
            }
        }
    }
    size_t uImages = 0;
    for (const ImageHead& head : heads) {
        if (head.uSize != choice.uSize) continue;
        if (++uImages > kMaxXcursorImages) {
            error = path + ": size " + std::to_string(choice.uSize) + " has more than " +
                    std::to_string(kMaxXcursorImages) + " images";
            return false;
        }
        if (head.uWidth > uint32_t(nMaxSide) || head.uHeight > uint32_t(nMaxSide)) {
            const std::string side = std::to_string(nMaxSide);
            error = path + ": size " + std::to_string(choice.uSize) + " has an image of " +
                    std::to_string(head.uWidth) + " x " + std::to_string(head.uHeight) +
                    " pixels; ANI frames are at most " + side + " x " + side +
                    (choice.sizes.size() > 1
                         ? " (choose another with --size: " + SizeList(choice.sizes) + ")"
                         : "");
            return false;
        }
    }

    std::rewind(file.get());
    const ImagesPtr images(XcursorFileLoadImages(file.get(), int(choice.uSize)));
    if (!images || images->nimage <= 0 || size_t(images->nimage) != uImages) {
        error =
            path + ": libXcursor cannot read its images of size " + std::to_string(choice.uSize);
        return false;
    }
    for (int i = 0; i < images->nimage; ++i) {
        const XcursorImage& image = *images->images[i];
        if (image.size != choice.uSize || image.width == 0 || image.height == 0 ||
            image.width > uint32_t(nMaxSide) || image.height > uint32_t(nMaxSide)) {
            error = path + ": libXcursor reads its images of size " + std::to_string(choice.uSize) +
                    " differently than their heads say";
            return false;
        }
        AnimationPage page;
        page.image.width = int32_t(image.width);
        page.image.height = int32_t(image.height);
        page.image.pixels.resize(size_t(image.width) * image.height * 4);
        for (size_t k = 0; k < size_t(image.width) * image.height; ++k) {
            Straight(image.pixels[k], &page.image.pixels[k * 4]);
        }
        // libXcursor lets a hotspot lie on the far edge; a frame's must be inside it.
        page.nHotspotX = int32_t(std::min(image.xhot, image.width - 1));
        page.nHotspotY = int32_t(std::min(image.yhot, image.height - 1));
        AnimationStep step;
        step.nPage = i;
        step.uJiffies = std::max<uint32_t>(MsToJiffies(image.delay), 1);
        animation.pages.push_back(std::move(page));
        animation.steps.push_back(step);
    }
    return true;
}

}  // namespace anitool
