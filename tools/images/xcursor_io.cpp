// Xcursor files in and out, through libXcursor.
#include "tools/images/xcursor_io.h"

#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <memory>

namespace anitool {

namespace {

struct ImagesOwner {
    void operator()(XcursorImages* pImages) const { XcursorImagesDestroy(pImages); }
};

// Xcursor pixels are ARGB with the colour premultiplied by alpha, rounded.
XcursorPixel Premultiplied(const uint8_t* p) {
    const uint32_t a = p[3];
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale(p[0]) << 16) | (scale(p[1]) << 8) | scale(p[2]);
}

}  // namespace

bool WriteXcursor(const std::string& path, const CursorAnimation& animation, std::string& error,
                  Durability durability) {
    int32_t nNominal = 0;
    for (const AnimationPage& page : animation.pages) {
        nNominal = std::max({nNominal, page.image.width, page.image.height});
    }
    const int nImages = static_cast<int>(animation.steps.size());
    std::unique_ptr<XcursorImages, ImagesOwner> images(XcursorImagesCreate(nImages));
    if (!images) {
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    for (const AnimationStep& step : animation.steps) {
        const AnimationPage& page = animation.pages[size_t(step.nPage)];
        XcursorImage* pImage = XcursorImageCreate(page.image.width, page.image.height);
        if (pImage == nullptr) {
            error = "cannot write " + path + ": out of memory";
            return false;
        }
        images->images[images->nimage++] = pImage;
        pImage->size = static_cast<XcursorDim>(nNominal);
        pImage->xhot = static_cast<XcursorDim>(page.nHotspotX);
        pImage->yhot = static_cast<XcursorDim>(page.nHotspotY);
        pImage->delay = StepMs(step);
        const size_t nPixels = size_t(page.image.width) * size_t(page.image.height);
        for (size_t i = 0; i < nPixels; ++i) {
            pImage->pixels[i] = Premultiplied(&page.image.pixels[i * 4]);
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

}  // namespace anitool
