// The cursor shadow: the picture's alpha blurred (separable Gaussian), moved down-right, black
// under the picture.
#include "tools/conversions/cursor_shadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/cursors/icon_resource.h"

namespace anitool {

namespace {

void AddShadow(AnimationPage& page) {
    RgbaImage& image = page.image;
    const int32_t w = image.width;
    const int32_t h = image.height;
    if (w <= 0 || h <= 0) return;
    const ShadowShape shape = ShadowFor(LargestSide(page));
    const int32_t nRadius = int32_t(std::ceil(shape.dSigma * 3));
    std::vector<double> kernel(size_t(2 * nRadius + 1));
    double dSum = 0;
    for (int32_t k = -nRadius; k <= nRadius; ++k) {
        kernel[size_t(k + nRadius)] = std::exp(-double(k * k) / (2 * shape.dSigma * shape.dSigma));
        dSum += kernel[size_t(k + nRadius)];
    }
    for (double& d : kernel) d /= dSum;
    // The alpha moved by the offset (what lies above and left of the picture is clear), then
    // blurred across and down.
    std::vector<double> alpha(size_t(w) * h, 0.0);
    for (int32_t y = shape.nOffset; y < h; ++y) {
        for (int32_t x = shape.nOffset; x < w; ++x) {
            alpha[size_t(y) * w + x] =
                image.pixels[(size_t(y - shape.nOffset) * w + (x - shape.nOffset)) * 4 + 3] / 255.0;
        }
    }
    std::vector<double> across(alpha.size(), 0.0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            double d = 0;
            for (int32_t k = -nRadius; k <= nRadius; ++k) {
                const int32_t sx = x + k;
                if (sx >= 0 && sx < w) d += kernel[size_t(k + nRadius)] * alpha[size_t(y) * w + sx];
            }
            across[size_t(y) * w + x] = d;
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            double d = 0;
            for (int32_t k = -nRadius; k <= nRadius; ++k) {
                const int32_t sy = y + k;
                if (sy >= 0 && sy < h)
                    d += kernel[size_t(k + nRadius)] * across[size_t(sy) * w + x];
            }
            // The picture over its black shadow, in straight alpha: the colour keeps its value
            // where the picture covers, and darkens to black where only the shadow does.
            uint8_t* p = &image.pixels[(size_t(y) * w + x) * 4];
            const double a = p[3] / 255.0;
            const double s = std::min(1.0, d) * shape.dOpacity;
            const double out = a + s * (1 - a);
            if (out <= 0) continue;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(p[c] * a / out));
            p[3] = uint8_t(std::lround(out * 255));
        }
    }
}

}  // namespace

ShadowShape ShadowFor(int32_t nLargestSide) {
    ShadowShape shape;
    shape.nOffset = std::max<int32_t>(1, int32_t(std::lround(nLargestSide / 16.0)));
    shape.dSigma = std::max(0.5, nLargestSide / 32.0);
    shape.dOpacity = 0.5;
    return shape;
}

void AddShadows(CursorAnimation& animation) {
    for (AnimationPage& page : animation.pages) {
        AddShadow(page);
        for (AnimationPage& other : page.otherSizes) AddShadow(other);
    }
}

}  // namespace anitool
