// Resampling through stb_image_resize (Debian's libstb), in linear 8-bit RGBA with the alpha
// channel named so that colours are weighted by alpha.
#include "tools/images/resampler.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace anitool {

namespace {

// Only Cursor looks at bSmaller. Resample sets it by pixel count, so 64 x 16 to 32 x 32 (1024
// pixels each) is not smaller and takes Catmull-Rom.
stbir_filter StbFilter(ResampleFilter filter, bool bSmaller) {
    switch (filter) {
        case ResampleFilter::Cursor:
            return bSmaller ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
        case ResampleFilter::Box:
            return STBIR_FILTER_BOX;
        case ResampleFilter::Triangle:
            return STBIR_FILTER_TRIANGLE;
        case ResampleFilter::CatmullRom:
            return STBIR_FILTER_CATMULLROM;
        case ResampleFilter::Mitchell:
            break;
    }
    return STBIR_FILTER_MITCHELL;
}

}  // namespace

bool Resample(const RgbaImage& source, int32_t width, int32_t height, RgbaImage& out,
              ResampleFilter filter) {
    // stb gets bare pointers without lengths, so the buffer must match its stated size exactly;
    // the sign checks come first because a negative side would wrap in size_t.
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0 ||
        source.pixels.size() != size_t(source.width) * size_t(source.height) * 4) {
        return false;
    }
    // Built apart from out, which therefore keeps its old picture on failure and may be the source
    // itself.
    RgbaImage result;
    try {
        result.pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    result.width = width;
    result.height = height;
    result.xDpi = source.xDpi;
    result.yDpi = source.yDpi;
    // Edges clamp: a cursor's border pixels are not repeated from the opposite side.
    const stbir_filter stb =
        StbFilter(filter, int64_t(width) * height < int64_t(source.width) * source.height);
    // Strides of 0 mean packed rows; of 4 channels, index 3 is alpha. The linear colour space
    // filters values as stored, without sRGB conversion.
    if (stbir_resize_uint8_generic(source.pixels.data(), source.width, source.height, 0,
                                   result.pixels.data(), width, height, 0, 4, 3, 0,
                                   STBIR_EDGE_CLAMP, stb, STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
        return false;
    }
    out = std::move(result);
    return true;
}

int32_t ScalePoint(int32_t value, int32_t fromSide, int32_t toSide) {
    // Also keeps the clamp's upper bound from falling below 0.
    if (fromSide <= 0 || toSide <= 0) return 0;
    const int32_t scaled = int32_t(std::lround(double(value) * double(toSide) / double(fromSide)));
    // Rounding can reach toSide: 31 of 32 scaled to 16 gives 15.5, rounds to 16 and becomes 15.
    return std::clamp(scaled, 0, toSide - 1);
}

}  // namespace anitool
