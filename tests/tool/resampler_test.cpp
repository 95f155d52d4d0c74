// The resampler behind `create --sizes`: a flat colour stays flat at every size and filter, the
// colour under alpha 0 never shows, and hotspots scale inside the picture.
#include "tools/images/resampler.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using anitool::Resample;
using anitool::ResampleFilter;
using anitool::RgbaImage;

RgbaImage Flat(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int32_t i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

constexpr ResampleFilter kFilters[] = {ResampleFilter::Cursor, ResampleFilter::Box,
                                       ResampleFilter::Triangle, ResampleFilter::CatmullRom,
                                       ResampleFilter::Mitchell};

TEST(Resampler, FlatColourStaysFlatAtEverySizeAndFilter) {
    // Soft alpha too: the colour under it must come back whole, not darkened by the weighting.
    const RgbaImage source = Flat(256, 200, 200, 90, 30, 128);
    for (const ResampleFilter filter : kFilters) {
        for (const auto& [width, height] : {std::pair{32, 25}, std::pair{48, 48}, std::pair{97, 3},
                                            std::pair{256, 200}, std::pair{300, 320}}) {
            RgbaImage out;
            ASSERT_TRUE(Resample(source, width, height, out, filter));
            ASSERT_EQ(out.pixels.size(), size_t(width) * height * 4);
            for (size_t i = 0; i < out.pixels.size(); i += 4) {
                ASSERT_EQ(std::make_tuple(out.pixels[i], out.pixels[i + 1], out.pixels[i + 2],
                                          out.pixels[i + 3]),
                          std::make_tuple(200, 90, 30, 128))
                    << "filter " << int(filter) << " at " << width << " x " << height << ", pixel "
                    << i / 4;
            }
        }
    }
}

TEST(Resampler, ColourUnderAlphaZeroDoesNotBleed) {
    // Left half opaque red, right half transparent with green under it; stripes of one pixel
    // the other way too, so that every output pixel mixes both.
    RgbaImage source = Flat(64, 64, 0, 0, 0, 0);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t* p = &source.pixels[size_t(y * 64 + x) * 4];
            const bool bOpaque = x < 32 || (x + y) % 2 == 0;
            p[0] = bOpaque ? 255 : 0;
            p[1] = bOpaque ? 0 : 255;
            p[3] = bOpaque ? 255 : 0;
        }
    }
    for (const ResampleFilter filter : kFilters) {
        for (const int32_t side : {7, 24, 48, 100}) {
            RgbaImage out;
            ASSERT_TRUE(Resample(source, side, side, out, filter));
            for (size_t i = 0; i < out.pixels.size(); i += 4) {
                if (out.pixels[i + 3] == 0) continue;
                // Within a step of rounding: a bled-in green would be far above it.
                EXPECT_LE(out.pixels[i + 1], 1) << "filter " << int(filter) << " at " << side;
                EXPECT_GE(out.pixels[i], 254) << "filter " << int(filter) << " at " << side;
            }
        }
    }
}

TEST(Resampler, RefusesEmptySizesAndShortPixels) {
    const RgbaImage source = Flat(4, 4, 1, 2, 3, 4);
    RgbaImage out;
    EXPECT_FALSE(Resample(source, 0, 4, out));
    EXPECT_FALSE(Resample(source, 4, -1, out));
    RgbaImage shortPixels = source;
    shortPixels.pixels.pop_back();
    EXPECT_FALSE(Resample(shortPixels, 2, 2, out));
    EXPECT_FALSE(Resample(RgbaImage{}, 2, 2, out));
}

TEST(Resampler, ScalePointRoundsAndStaysInside) {
    // (value, from, to, expected)
    const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
        {0, 96, 32, 0},     {47, 96, 32, 16}, {95, 96, 32, 31}, {95, 96, 64, 63},  {1, 96, 48, 1},
        {31, 32, 256, 248}, {31, 32, 16, 15}, {5, 0, 32, 0},    {200, 96, 32, 31},
    };
    for (const auto& [value, from, to, expected] : cases) {
        EXPECT_EQ(anitool::ScalePoint(value, from, to), expected)
            << value << " of " << from << " at " << to;
    }
}

}  // namespace
