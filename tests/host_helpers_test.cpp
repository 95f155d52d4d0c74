// The host helpers: RGBA export and import, the load's row callback and page bitmap.
#include <gtest/gtest.h>

#include <vector>

#include "host/rgba_export.h"
#include "host/row_sink.h"

namespace Nimbrel::Kernel {
namespace {

using Pixel = std::vector<uint8_t>;  // r, g, b

struct DepthCase {
    int32_t bits;
    int32_t width;
    std::vector<uint8_t> row;  // row bytes as stored, without padding
    std::vector<RgbQuad> palette;
    std::vector<Pixel> expected;
};

std::vector<RgbQuad> Ramp(int count) {
    std::vector<RgbQuad> palette;
    for (int i = 0; i < count; ++i) palette.push_back(RgbQuad{uint8_t(i), uint8_t(2 * i), 77, 5});
    return palette;
}

std::vector<DepthCase> DepthCases() {
    const RgbQuad red{255, 0, 0, 0}, blue{0, 0, 255, 0};
    return {
        // Bits from the most significant end; the ninth pixel starts the second byte.
        {1,
         9,
         {0xA0, 0x80},
         {red, blue},
         {{0, 0, 255},
          {255, 0, 0},
          {0, 0, 255},
          {255, 0, 0},
          {255, 0, 0},
          {255, 0, 0},
          {255, 0, 0},
          {255, 0, 0},
          {0, 0, 255}}},
        {4, 3, {0x1F, 0x20}, Ramp(16), {{1, 2, 77}, {15, 30, 77}, {2, 4, 77}}},
        // Index 255 lies beyond the 201 entries installed: black.
        {8, 3, {0, 200, 255}, Ramp(201), {{0, 0, 77}, {200, 144, 77}, {0, 0, 0}}},
        // 5-5-5 little-endian, the top bit ignored; 1 widens to 8, 31 to 255.
        {16,
         4,
         {0x00, 0x7C, 0xE0, 0x03, 0x01, 0x80, 0x21, 0x04},
         {},
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 8}, {8, 8, 8}}},
        {24, 2, {1, 2, 3, 4, 5, 6}, {}, {{3, 2, 1}, {6, 5, 4}}},
        {32, 2, {1, 2, 3, 99, 4, 5, 6, 99}, {}, {{3, 2, 1}, {6, 5, 4}}},
    };
}

// A two-row bitmap whose row `row` holds the case's bytes and the other row zeros.
BitmapHandle MakeBitmap(const DepthCase& c, int32_t row) {
    BitmapHandle bitmap;
    EXPECT_EQ(N_InitBitmap(&bitmap, 0, c.width, 2, c.bits), 1);
    EXPECT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);
    if (!c.palette.empty()) {
        N_SetBitmapNewPalette(&bitmap, c.palette.data(), static_cast<int32_t>(c.palette.size()));
    }
    N_PutBitmapRow(&bitmap, c.row.data(), row, static_cast<uint32_t>(c.row.size()));
    return bitmap;
}

Pixel At(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// How a bitmap's region is set for a conversion, and the alpha it gives each pixel.
enum class RegionKind { None, Pattern, Short };

TEST(HostRgba, EachDepthDecodesItsRowFormat) {
    for (const DepthCase& c : DepthCases()) {
        SCOPED_TRACE(c.bits);
        for (int32_t view : {VIEW_TOP_LEFT, VIEW_BOTTOM_LEFT}) {
            for (RegionKind kind : {RegionKind::None, RegionKind::Pattern, RegionKind::Short}) {
                // Row 0 is the top row for view 1 and the bottom row for view 4.
                BitmapHandle bitmap = MakeBitmap(c, 0);
                bitmap.ViewPerspective = view;
                const size_t pixels = static_cast<size_t>(c.width) * 2;
                if (kind != RegionKind::None) {
                    // Any byte but 0 is inside; a region that does not cover the bitmap leaves
                    // every pixel outside.
                    bitmap.bHasRegion = true;
                    for (size_t i = 0; i < pixels; ++i)
                        bitmap.aRegion.push_back(i % 3 == 1 ? 0 : (i % 2 ? 1 : 0x80));
                    if (kind == RegionKind::Short) bitmap.aRegion.pop_back();
                }
                // A vector left from an earlier, larger conversion comes back exactly sized.
                std::vector<uint8_t> rgba(1000, 0xEE);
                ASSERT_TRUE(BitmapToRgba(bitmap, rgba));
                ASSERT_EQ(rgba.size(), pixels * 4);
                const int32_t y = view == VIEW_BOTTOM_LEFT ? 1 : 0;
                for (int32_t x = 0; x < c.width; ++x) {
                    EXPECT_EQ(At(rgba, c.width, x, y), c.expected[static_cast<size_t>(x)])
                        << "view " << view << " x " << x;
                }
                for (int32_t row = 0; row < 2; ++row) {
                    const int32_t top = view == VIEW_BOTTOM_LEFT ? 1 - row : row;
                    for (int32_t x = 0; x < c.width; ++x) {
                        const size_t i = static_cast<size_t>(row) * c.width + x;
                        const uint8_t want = kind == RegionKind::None    ? 255
                                             : kind == RegionKind::Short ? 0
                                             : bitmap.aRegion[i] != 0    ? 255
                                                                         : 0;
                        EXPECT_EQ(rgba[(static_cast<size_t>(top) * c.width + x) * 4 + 3], want)
                            << "view " << view << " row " << row << " x " << x << " region "
                            << static_cast<int>(kind);
                    }
                }
            }
        }
    }
}

TEST(HostRgba, AlphaFollowsTheRegionAndColourIsKept) {
    const DepthCase c = DepthCases()[4];  // 24 bits, 2 wide
    BitmapHandle bitmap = MakeBitmap(c, 1);
    bitmap.ViewPerspective = VIEW_BOTTOM_LEFT;  // row 1 is the top row
    bitmap.bHasRegion = true;
    bitmap.aRegion = {1, 1,   // row 0, the bottom
                      0, 1};  // row 1, the top
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(BitmapToRgba(bitmap, rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 255,  //
                                          0, 0, 0, 255, 0, 0, 0, 255}));

    // A region that does not cover the bitmap leaves every pixel outside.
    bitmap.aRegion.resize(3);
    ASSERT_TRUE(BitmapToRgba(bitmap, rgba));
    for (size_t i = 3; i < rgba.size(); i += 4) EXPECT_EQ(rgba[i], 0);
}

// A 32-bit bitmap of ORDER_BGRA carries its own alpha, whatever its region says; of any other
// order its fourth byte is unused and the region gives the alpha.
TEST(HostRgba, BgraBitmapsKeepTheirOwnAlpha) {
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 2, 1, 32), 1);
    ASSERT_EQ(N_AllocateBitmap(&bitmap, 0), 1);
    const uint8_t row[] = {10, 20, 30, 0, 40, 50, 60, 128};  // blue, green, red, alpha
    N_PutBitmapRow(&bitmap, row, 0, sizeof(row));
    bitmap.bHasRegion = true;
    bitmap.aRegion = {1, 0};
    std::vector<uint8_t> rgba;
    bitmap.Order = ORDER_BGRA;
    ASSERT_TRUE(BitmapToRgba(bitmap, rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 20, 10, 0, 60, 50, 40, 128}));
    bitmap.Order = ORDER_BGR;
    ASSERT_TRUE(BitmapToRgba(bitmap, rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 0}));
}

TEST(HostRgba, RefusesBitmapsItCannotRead) {
    std::vector<uint8_t> rgba = {1, 2, 3};
    BitmapHandle unallocated;
    ASSERT_EQ(N_InitBitmap(&unallocated, 0, 2, 2, 8), 1);
    EXPECT_FALSE(BitmapToRgba(unallocated, rgba));
    EXPECT_TRUE(rgba.empty());

    BitmapHandle odd = MakeBitmap(DepthCases()[2], 0);
    odd.BitsPerPixel = 2;
    EXPECT_FALSE(BitmapToRgba(odd, rgba));
    BitmapHandle narrow = MakeBitmap(DepthCases()[4], 0);
    narrow.Width = 100;  // the stride no longer holds a row
    EXPECT_FALSE(BitmapToRgba(narrow, rgba));
}

TEST(HostRgba, RgbaToBitmapMakesTopDownBgrRowsAndARegionFromAlpha) {
    const std::vector<uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 128,  // top row
                                       70, 80, 90, 127, 1,  2,  3,  0};   // bottom row
    BitmapHandle bitmap;
    ASSERT_TRUE(RgbaToBitmap(rgba.data(), 2, 2, bitmap));
    EXPECT_EQ(bitmap.BitsPerPixel, 24);
    EXPECT_EQ(bitmap.Order, ORDER_BGR);
    EXPECT_EQ(bitmap.ViewPerspective, VIEW_TOP_LEFT);
    EXPECT_EQ(bitmap.aPixels, (std::vector<uint8_t>{30, 20, 10, 60, 50, 40, 0, 0,  //
                                                    90, 80, 70, 3, 2, 1, 0, 0}));
    EXPECT_EQ(bitmap.aRegion, (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_FALSE(RgbaToBitmap(nullptr, 2, 2, bitmap));
    EXPECT_FALSE(RgbaToBitmap(rgba.data(), 0, 2, bitmap));

    // Keeping the alpha: 32-bit blue-green-red-alpha, the same region.
    ASSERT_TRUE(RgbaToBitmap(rgba.data(), 2, 2, bitmap, true));
    EXPECT_EQ(bitmap.BitsPerPixel, 32);
    EXPECT_EQ(bitmap.Order, ORDER_BGRA);
    EXPECT_EQ(bitmap.ViewPerspective, VIEW_TOP_LEFT);
    EXPECT_EQ(bitmap.aPixels, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 128,  //
                                                    90, 80, 70, 127, 3, 2, 1, 0}));
    EXPECT_EQ(bitmap.aRegion, (std::vector<uint8_t>{1, 1, 0, 0}));
}

TEST(HostRgba, RoundTripThroughRgbaKeepsEveryDepthsPixels) {
    for (const DepthCase& c : DepthCases()) {
        SCOPED_TRACE(c.bits);
        BitmapHandle bitmap = MakeBitmap(c, 1);
        bitmap.ViewPerspective = VIEW_BOTTOM_LEFT;
        bitmap.bHasRegion = true;
        for (int32_t i = 0; i < c.width * 2; ++i) bitmap.aRegion.push_back(i % 3 != 1);
        std::vector<uint8_t> first, second;
        ASSERT_TRUE(BitmapToRgba(bitmap, first));
        BitmapHandle copy;
        ASSERT_TRUE(RgbaToBitmap(first.data(), c.width, 2, copy));
        ASSERT_TRUE(BitmapToRgba(copy, second));
        EXPECT_EQ(first, second);
    }
}

}  // namespace

namespace Codecs {
namespace {

TEST(HostRowSink, PrepareBitmapForPageLetsTheLoadChooseTheOrder) {
    const int64_t before = N_LiveAllocations();
    {
        for (auto [bits, colors] : {std::pair{1, 2}, {4, 16}, {8, 256}, {16, 0}, {24, 0}}) {
            BitmapHandle bitmap;
            ASSERT_TRUE(PrepareBitmapForPage(bitmap, 7, 3, bits));
            EXPECT_TRUE(bitmap.Flags.Allocated);
            EXPECT_EQ(bitmap.nColors, colors);
            EXPECT_EQ(bitmap.Order, 2);
            EXPECT_EQ(bitmap.BytesPerLine, N_BytesPerLine(7, bits));
        }
        BitmapHandle bitmap;
        EXPECT_FALSE(PrepareBitmapForPage(bitmap, 0, 3, 8));
        EXPECT_FALSE(PrepareBitmapForPage(bitmap, 3, 3, 2));
    }
    EXPECT_EQ(N_LiveAllocations(), before);
}

TEST(HostRowSink, PutRowCallbackStoresOneStrideAtTheDeliveredRow) {
    BitmapHandle bitmap;
    ASSERT_TRUE(PrepareBitmapForPage(bitmap, 3, 2, 8));  // stride 4
    // The loader's row buffer is longer than the stride; only the stride is taken.
    std::vector<uint8_t> row = {1, 2, 3, 0, 9, 9, 9, 9};
    EXPECT_EQ(PutRowCallback(nullptr, &bitmap, row.data(), 7, 1, 1, nullptr), 1);
    EXPECT_EQ(bitmap.aPixels, (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 3, 0}));
    EXPECT_EQ(PutRowCallback(nullptr, &bitmap, row.data(), 3, 2, 1, nullptr), 0);
    EXPECT_EQ(PutRowCallback(nullptr, &bitmap, row.data(), 3, -1, 1, nullptr), 0);
    EXPECT_EQ(PutRowCallback(nullptr, nullptr, row.data(), 3, 0, 1, nullptr), 0);
    BitmapHandle unallocated;
    ASSERT_EQ(N_InitBitmap(&unallocated, 0, 3, 2, 8), 1);
    EXPECT_EQ(PutRowCallback(nullptr, &unallocated, row.data(), 3, 0, 1, nullptr), 0);
}

}  // namespace
}  // namespace Codecs
}  // namespace Nimbrel::Kernel
