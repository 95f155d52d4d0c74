// Row strides and frame sizes.
#include <gtest/gtest.h>

#include <utility>

#include "format/frame_image.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;

TEST(FrameImage, ColourStride) {
    struct Case {
        int32_t nWidth, nBits;
        uint32_t uStride;
    };
    // Rows are padded to 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8. Zero or negative
    // widths and the depths 3 and 0 give 0. So does a stride past INT32_MAX: at 32 bits, 536870911
    // pixels still fit and one more makes 2^31.
    const Case cases[] = {
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {32, 4, 16},
        {30, 8, 32},
        {3, 16, 8},
        {5, 24, 16},
        {255, 24, 768},
        {7, 32, 28},
        {0, 8, 0},
        {-1, 8, 0},
        {5, 3, 0},
        {5, 0, 0},  // no row to speak of
        {536870911, 32, 2147483644u},
        {536870912, 32, 0},
        {0x7FFFFFFF, 24, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColourStride(c.nWidth, c.nBits), c.uStride) << c.nWidth << " x " << c.nBits;
    }
}

// The loader's per-depth rounding and the general formula agree for every width.
TEST(FrameImage, ColourStrideMatchesPerDepthRounding) {
    for (int32_t w = 1; w <= 600; ++w) {
        // Unpadded bytes per row for each depth, rounded up below by adding 3 and clearing the low
        // two bits: width 5 at 24 bits is 15, then 18, then 16.
        const int64_t bytes[][2] = {
            {1, (w + 7) / 8}, {4, (w + 1) / 2}, {8, w}, {16, 2 * w}, {24, 3 * w}};
        for (const auto& depth : bytes) {
            ASSERT_EQ(ColourStride(w, static_cast<int32_t>(depth[0])),
                      static_cast<uint32_t>((depth[1] + 3) & ~int64_t{3}))
                << w << " x " << depth[0];
        }
    }
}

TEST(FrameImage, MaskStrideAndPaletteBytes) {
    // One bit per pixel, padded to 4 bytes. The largest width must not wrap when it is rounded up:
    // in 32 bits, adding 31 would leave 30.
    const std::pair<uint32_t, uint32_t> masks[] = {
        {0, 0}, {1, 4}, {32, 4}, {33, 8}, {48, 8}, {255, 32}, {0xFFFFFFFFu, 0x20000000u}};
    for (const auto& [w, stride] : masks) EXPECT_EQ(MaskStride(w), stride) << w;
    // Four bytes per colour for 1, 4 and 8 bits, so 4 bits give 16 * 4 = 64; the other depths
    // listed give 0.
    const std::pair<int32_t, uint32_t> palettes[] = {{1, 8},  {4, 64}, {8, 1024}, {16, 0}, {24, 0},
                                                     {32, 0}, {0, 0},  {-1, 0},   {9, 0}};
    for (const auto& [bits, bytes] : palettes) EXPECT_EQ(PaletteBytes(bits), bytes) << bits;
}

TEST(FrameImage, FrameSizes) {
    struct Case {
        uint32_t w, h, bpl;
        int32_t bits;
        FrameSizes sizes;
    };
    // The first row adds up as 16 * 32 = 512 colour bytes, 4 * 32 = 128 mask bytes, and 64 + 512 +
    // 128 + 40 = 744; the last two sizes add 22 and then 8 more. In the oversized case even the
    // palette is 0, though 8 bits alone would give 1024.
    const Case cases[] = {
        {32, 32, 16, 4, {64, 512, 128, 744, 766, 774}},
        {255, 255, 768, 24, {0, 195840, 8160, 204040, 204062, 204070}},
        {1, 1, 4, 1, {8, 4, 4, 56, 78, 86}},
        {33, 2, 8, 1, {8, 16, 16, 80, 102, 110}},
        // Sizes that a chunk could not state come back as zeros rather than wrapped.
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu, 8, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.bits);
        const FrameSizes s = ComputeFrameSizes(c.w, c.h, c.bpl, c.bits);
        EXPECT_EQ(s.uPaletteBytes, c.sizes.uPaletteBytes);
        EXPECT_EQ(s.uColourBytes, c.sizes.uColourBytes);
        EXPECT_EQ(s.uMaskBytes, c.sizes.uMaskBytes);
        EXPECT_EQ(s.uBytesInRes, c.sizes.uBytesInRes);
        EXPECT_EQ(s.uChunkSize, c.sizes.uChunkSize);
        EXPECT_EQ(s.uWholeChunk, c.sizes.uWholeChunk);
    }
}

}  // namespace
