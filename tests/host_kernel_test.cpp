// The reference bitmap kernel: descriptions, pixel memory, rows, palettes, regions and masks.
#include <gtest/gtest.h>

#include <vector>

#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel {
namespace {

// Exercises the bitmap kernel through functions that work on a BitmapHandle, which carries the
// size, palette, pixel block and region from one call to the next. The order is N_InitBitmap to
// describe, N_AllocateBitmap to obtain zeroed rows, then row calls; palettes and regions need just
// the description, so several tests skip the allocation. Refusals are checked by their 0 result
// and by what the handle still holds afterwards. N_LiveAllocations is read at the start of a test
// and compared as a difference, so blocks held elsewhere do not disturb the result.
struct DescribeCase {
    int32_t width, height, bits;
    int32_t result;
    uint32_t bytesPerLine;
    int32_t colors;
};

// Strides are rounded up to a multiple of 4 bytes: 33 pixels of 1 bit need 5 bytes and get 8, and
// 5 pixels of 24 bits need 15 and get 16. INT32_MAX pixels of 32 bits are refused because the
// stride would not fit in 32 bits, while the same width at 1 bit gives 268435456 and passes.
TEST(HostKernel, InitBitmapDescribesStrideAndPaletteSize) {
    const DescribeCase cases[] = {
        {1, 1, 1, 1, 4, 2},
        {31, 2, 1, 1, 4, 2},
        {32, 1, 1, 1, 4, 2},
        {33, 1, 1, 1, 8, 2},
        {32, 1, 4, 1, 16, 16},
        {30, 1, 8, 1, 32, 256},
        {3, 1, 16, 1, 8, 0},
        {5, 1, 24, 1, 16, 0},
        {255, 1, 24, 1, 768, 0},
        {2, 1, 32, 1, 8, 0},
        {0, 1, 8, 0, 0, 0},
        {-1, 1, 8, 0, 0, 0},
        {1, 0, 8, 0, 0, 0},
        {1, -5, 8, 0, 0, 0},
        {8, 1, 2, 0, 0, 0},
        {8, 1, 0, 0, 0, 0},
        {8, 1, 64, 0, 0, 0},
        {INT32_MAX, 1, 32, 0, 0, 0},
        {INT32_MAX, 1, 1, 1, 268435456, 2},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bits);
        BitmapHandle bitmap;
        EXPECT_EQ(N_InitBitmap(&bitmap, 0, c.width, c.height, c.bits), c.result);
        EXPECT_EQ(bitmap.BytesPerLine, c.bytesPerLine);
        // Depths up to 8 bits have 2 to the power of the depth entries and deeper ones have none;
        // a refused description must report 0 colours and hold an empty palette too.
        EXPECT_EQ(bitmap.nColors, c.colors);
        EXPECT_EQ(bitmap.aPalette.size(), static_cast<size_t>(c.colors));
        EXPECT_FALSE(bitmap.Flags.Allocated);
        // Sizes are compared for accepted descriptions only, since a refused one does not keep the
        // values it was given.
        if (c.result == 1) {
            EXPECT_EQ(bitmap.Width, c.width);
            EXPECT_EQ(bitmap.Height, c.height);
            EXPECT_EQ(bitmap.BitsPerPixel, c.bits);
            EXPECT_EQ(N_BytesPerLine(c.width, c.bits), c.bytesPerLine);
        }
    }
}

TEST(HostKernel, InitBitmapDropsMemoryAndRegionAndAFailedOneLeavesNothingToAllocate) {
    const int64_t before = N_LiveAllocations();
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 4, 4, 8), 1);
    ASSERT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);
    bitmap.bHasRegion = true;
    // One region byte per pixel: 4 x 4 gives 16.
    bitmap.aRegion.assign(16, 1);
    EXPECT_EQ(N_LiveAllocations(), before + 1);

    // Describing again without N_FreeBitmap in between must give the old block back itself;
    // otherwise the count checked below would stay at before + 1.
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 8, 2, 24), 1);
    EXPECT_FALSE(bitmap.Flags.Allocated);
    EXPECT_TRUE(bitmap.aPixels.empty());
    EXPECT_FALSE(bitmap.bHasRegion);
    EXPECT_TRUE(bitmap.aRegion.empty());
    EXPECT_EQ(N_LiveAllocations(), before);

    // The size described before must not survive a failed description.
    EXPECT_EQ(N_InitBitmap(&bitmap, 0, 8, 2, 3), 0);
    EXPECT_EQ(bitmap.Width, 0);
    EXPECT_EQ(bitmap.BytesPerLine, 0u);
    // With the size reset to 0 there is nothing to allocate, so the old 8 x 2 size cannot slip
    // into a new block.
    EXPECT_EQ(N_AllocateBitmap(&bitmap, 0x800), 0);
    EXPECT_EQ(N_LiveAllocations(), before);
}

TEST(HostKernel, AllocationIsZeroedCountedAndGivenBackOnEveryPath) {
    const int64_t before = N_LiveAllocations();
    {
        BitmapHandle bitmap;
        ASSERT_EQ(N_InitBitmap(&bitmap, 0, 5, 3, 24), 1);
        ASSERT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);
        EXPECT_TRUE(bitmap.Flags.Allocated);
        // 5 pixels of 24 bits take 15 bytes, padded to a stride of 16, so three rows make 48 zero
        // bytes, padding included.
        EXPECT_EQ(bitmap.aPixels, std::vector<uint8_t>(3 * 16, 0));
        // A second allocation replaces the block rather than adding one.
        bitmap.aPixels[7] = 9;
        ASSERT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);
        EXPECT_EQ(bitmap.aPixels[7], 0);
        EXPECT_EQ(N_LiveAllocations(), before + 1);
        N_FreeBitmap(&bitmap);
        EXPECT_FALSE(bitmap.Flags.Allocated);
        EXPECT_EQ(N_LiveAllocations(), before);
        N_FreeBitmap(&bitmap);  // freeing twice is harmless
        // Leaves the handle allocated on purpose, so that the end of the scope has a block to
        // free.
        ASSERT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);
    }
    EXPECT_EQ(N_LiveAllocations(), before);  // the destructor freed it

    // Copies and moves of handles (a growing vector of them) keep the count honest.
    {
        // The vector relocates its handles as it grows, so each element may be copied or moved
        // several times while it owns pixels. A block counted twice or dropped from the count on
        // the way would show once the vector is gone.
        std::vector<BitmapHandle> bitmaps;
        for (int i = 0; i < 5; ++i) {
            bitmaps.emplace_back();
            ASSERT_EQ(N_InitBitmap(&bitmaps.back(), 0, 4, 4, 8), 1);
            ASSERT_EQ(N_AllocateBitmap(&bitmaps.back(), 0x800), 1);
        }
        // While the vector lives the count is only bounded, between none and one block per handle;
        // the exact comparison follows after the scope.
        EXPECT_GE(N_LiveAllocations(), before);
        EXPECT_LE(N_LiveAllocations(), before + 5);
    }
    EXPECT_EQ(N_LiveAllocations(), before);

    EXPECT_EQ(N_AllocateBitmap(nullptr, 0), 0);
    BitmapHandle undescribed;
    EXPECT_EQ(N_AllocateBitmap(&undescribed, 0x800), 0);
    BitmapHandle huge;  // 4 GB of pixels is refused, not attempted
    // The stride of 400000 bytes is valid, so the description succeeds; 10000 such rows make
    // 4000000000 bytes, and it is the allocation that has to refuse.
    ASSERT_EQ(N_InitBitmap(&huge, 0, 100000, 10000, 32), 1);
    EXPECT_EQ(N_AllocateBitmap(&huge, 0x800), 0);
    EXPECT_FALSE(huge.Flags.Allocated);
    EXPECT_EQ(N_LiveAllocations(), before);
}

TEST(HostKernel, RowsMoveAtMostOneStrideAndOnlyInsideTheBitmap) {
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 3, 2, 8), 1);  // stride 4
    std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(N_PutBitmapRow(&bitmap, row.data(), 0, 4), 0) << "no pixel memory yet";
    ASSERT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);

    // Six bytes are offered but the stride is 4, so 1, 2, 3, 4 are stored and 4 is returned. A
    // copy of all six would run past the end of the last row.
    EXPECT_EQ(N_PutBitmapRow(&bitmap, row.data(), 1, 6), 4);
    EXPECT_EQ(N_PutBitmapRow(&bitmap, row.data() + 4, 0, 2), 2);
    // Row 0 comes first in memory. Its bytes 2 and 3 keep their initial zeros because a short put
    // writes just the bytes it was given.
    EXPECT_EQ(bitmap.aPixels, (std::vector<uint8_t>{5, 6, 0, 0, 1, 2, 3, 4}));
    std::vector<uint8_t> out(6, 0xEE);
    // The count of 100 exceeds both the stride and the 6-byte buffer; the 0xEE bytes after the
    // fourth prove that the copy stopped at the stride.
    EXPECT_EQ(N_GetBitmapRow(&bitmap, out.data(), 1, 100), 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE}));
    EXPECT_EQ(N_GetBitmapRow(&bitmap, out.data(), 0, 1), 1);
    EXPECT_EQ(out[0], 5);

    // 2 is the first row past the end, and the two extremes would overflow a row offset calculated
    // in 32 bits before any range check.
    for (int32_t outside : {-1, 2, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(N_PutBitmapRow(&bitmap, row.data(), outside, 4), 0) << outside;
        EXPECT_EQ(N_GetBitmapRow(&bitmap, out.data(), outside, 4), 0) << outside;
    }
    EXPECT_EQ(N_GetBitmapRow(&bitmap, nullptr, 0, 4), 0);
    EXPECT_EQ(N_PutBitmapRow(nullptr, row.data(), 0, 4), 0);
    // Fields changed behind the kernel's back cannot make it run past the block.
    bitmap.Height = 50;
    // Row 40 passes a check against the raised Height, but it would start at byte 160 of an 8-byte
    // block, so the size of the block has to be checked as well.
    EXPECT_EQ(N_GetBitmapRow(&bitmap, out.data(), 40, 4), 0);
}

TEST(HostKernel, Palettes) {
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 2, 2, 4), 1);
    ASSERT_EQ(bitmap.aPalette.size(), 16u);
    EXPECT_EQ(bitmap.aPalette[15].rgbGreen, 255);  // described with the default grey ramp

    RgbQuad palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = RgbQuad{uint8_t(i), uint8_t(255 - i), 7, 9};
    // The entry count is not tied to the depth: a 4-bit bitmap accepts 256 entries, and the next
    // call shrinks the palette to 2. Each accepted call replaces the whole palette.
    EXPECT_EQ(N_SetBitmapNewPalette(&bitmap, palette, 256), 1);
    ASSERT_EQ(bitmap.aPalette.size(), 256u);
    EXPECT_EQ(bitmap.aPalette[200].rgbRed, 200);
    EXPECT_EQ(bitmap.aPalette[200].rgbReserved, 9);
    EXPECT_EQ(N_SetBitmapNewPalette(&bitmap, palette, 2), 1);
    EXPECT_EQ(bitmap.aPalette.size(), 2u);
    for (int32_t count : {0, -1, 257}) {
        EXPECT_EQ(N_SetBitmapNewPalette(&bitmap, palette, count), 0) << count;
    }
    EXPECT_EQ(N_SetBitmapNewPalette(&bitmap, nullptr, 2), 0);
    // The refused counts and the null pointer must leave the palette of the last accepted call in
    // place.
    EXPECT_EQ(bitmap.aPalette.size(), 2u);

    // Filled with other values first, so that the zeros and the cleared reserved bytes can only
    // come from the call.
    RgbQuad fixed[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    ASSERT_EQ(N_GetFixedPalette(fixed, 1), 1);
    EXPECT_EQ(fixed[0].rgbRed + fixed[0].rgbGreen + fixed[0].rgbBlue + fixed[0].rgbReserved, 0);
    // The bitwise AND is 255 only if all three channels are 255, so one comparison proves white.
    EXPECT_EQ(fixed[1].rgbRed & fixed[1].rgbGreen & fixed[1].rgbBlue, 255);
    EXPECT_EQ(fixed[1].rgbReserved, 0);
    EXPECT_EQ(N_GetFixedPalette(fixed, 8), 0);
}

// The level of an entry is index * 255 / (count - 1): with 16 entries, index 1 gives 17 and index
// 15 gives 255. A count of 1 has no step to divide by and must give 0.
TEST(HostKernel, DefaultAlphaValuesAreAGreyRampWithReservedZero) {
    struct Case {
        int32_t count, index;
        uint8_t level;
    };
    const Case cases[] = {{1, 0, 0},     {2, 0, 0},   {2, 1, 255},     {16, 1, 17},
                          {16, 15, 255}, {256, 0, 0}, {256, 128, 128}, {256, 255, 255}};
    for (const Case& c : cases) {
        // The 9s make an entry or a reserved byte that the call skipped visible.
        std::vector<RgbQuad> palette(static_cast<size_t>(c.count), RgbQuad{9, 9, 9, 9});
        N_SetDefaultAlphaValues(palette.data(), c.count);
        const RgbQuad& entry = palette[static_cast<size_t>(c.index)];
        EXPECT_EQ(entry.rgbRed, c.level) << c.count << "/" << c.index;
        EXPECT_EQ(entry.rgbGreen, c.level);
        EXPECT_EQ(entry.rgbBlue, c.level);
        EXPECT_EQ(entry.rgbReserved, 0);
    }
    RgbQuad fixedSize[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    // Without a count, the length comes from the array type, here 2, so the last entry is full
    // white.
    N_SetDefaultAlphaValues(fixedSize);
    EXPECT_EQ(fixedSize[1].rgbBlue, 255);
    N_SetDefaultAlphaValues(nullptr, 4);  // nothing to prepare
}

// A 1-bit mask bitmap whose rows are given as bytes (stride 4 for masks up to 32 wide).
BitmapHandle MakeMask(int32_t width, const std::vector<std::vector<uint8_t>>& rows) {
    BitmapHandle mask;
    // EXPECT is used here because the ASSERT macros of GoogleTest return without a value and
    // cannot stand in a function that returns a handle.
    EXPECT_EQ(N_InitBitmap(&mask, 0, width, static_cast<int32_t>(rows.size()), 1), 1);
    EXPECT_EQ(N_AllocateBitmap(&mask, 0x800), 1);
    // Bytes that a row does not supply stay 0 from the allocation. Clear bits count as inside in
    // mode 6, so a short row leaves its tail inside.
    for (size_t r = 0; r < rows.size(); ++r) {
        N_PutBitmapRow(&mask, rows[r].data(), static_cast<int32_t>(r),
                       static_cast<uint32_t>(rows[r].size()));
    }
    return mask;
}

// Asks N_IsInRegion for each pixel, row by row from the left, and returns one 0 or 1 per pixel.
// This shows what callers see, whereas aRegion also reveals leftover bytes and the stored length.
std::vector<uint8_t> RegionOf(const BitmapHandle& bitmap) {
    std::vector<uint8_t> inside;
    for (int32_t row = 0; row < bitmap.Height; ++row) {
        for (int32_t x = 0; x < bitmap.Width; ++x) inside.push_back(N_IsInRegion(&bitmap, x, row));
    }
    return inside;
}

TEST(HostKernel, RegionFromMaskTakesClearBitsRowForRow) {
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 10, 3, 8), 1);
    // Row 0: bits 1000 0000 01..: pixels 0 and 9 outside. Row 1: all set. Row 2: all clear.
    BitmapHandle mask = MakeMask(10, {{0x80, 0x40}, {0xFF, 0xFF}, {0x00, 0x00}});
    // An earlier, larger region's bytes must neither survive nor lengthen the new one.
    bitmap.aRegion.assign(64, 1);
    ASSERT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &mask, 6), 1);
    EXPECT_TRUE(bitmap.bHasRegion);
    const std::vector<uint8_t> expected = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0,  // row 0
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 1
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(RegionOf(bitmap), expected);
    // The stored bytes are compared as well, because the queries alone would not notice if the 64
    // bytes from before had not been cut to 30.
    EXPECT_EQ(bitmap.aRegion, expected);

    // A mask smaller than the bitmap leaves the uncovered pixels outside; one larger is cut.
    BitmapHandle small = MakeMask(4, {{0x00}, {0x00}});
    ASSERT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &small, 6), 1);
    EXPECT_EQ(RegionOf(bitmap), (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                                      1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // In row 0 the byte 0x3F sets bits 10 to 15, just past the ten pixels, so the whole row is
    // inside. The fourth mask row has no counterpart in the bitmap and is dropped.
    BitmapHandle large =
        MakeMask(32, {{0, 0x3F, 0, 0}, {0, 0, 0, 0}, {0xFF, 0xFF, 0, 0}, {0, 0, 0, 0}});
    ASSERT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &large, 6), 1);
    EXPECT_EQ(RegionOf(bitmap), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A mask whose Width was raised past the bits its rows hold is read no further than them.
    BitmapHandle wide;
    ASSERT_EQ(N_InitBitmap(&wide, 0, 40, 1, 8), 1);
    BitmapHandle lying = MakeMask(8, {{0x00, 0x00, 0x00, 0x00}});  // stride 4: 32 bits
    lying.Width = 1000;
    ASSERT_EQ(N_SetBitmapRgnFromMask(&wide, nullptr, &lying, 6), 1);
    // The four clear bytes of the row cover 32 pixels as inside; the remaining 8 of the 40 have no
    // mask bit and stay outside.
    std::vector<uint8_t> covered(32, 1);
    covered.resize(40, 0);
    EXPECT_EQ(wide.aRegion, covered);
}

TEST(HostKernel, RegionFromMaskRefusesWhatItCannotUseAndKeepsTheOldRegion) {
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 8, 1, 8), 1);
    BitmapHandle mask = MakeMask(8, {{0x0F}});
    ASSERT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &mask, 6), 1);
    // A copy taken before the refusals; the single comparison at the end shows that none of them
    // touched the region.
    const std::vector<uint8_t> region = bitmap.aRegion;

    BitmapHandle unallocated;
    ASSERT_EQ(N_InitBitmap(&unallocated, 0, 8, 1, 1), 1);
    // Has pixel memory but 8 bits per pixel, so it is the depth that gets it refused; the handle
    // before it has the right depth and no memory.
    BitmapHandle deep;
    ASSERT_EQ(N_InitBitmap(&deep, 0, 8, 1, 8), 1);
    ASSERT_EQ(N_AllocateBitmap(&deep, 0), 1);
    // Its value does not matter: passing any transform at all is what must be refused, as the
    // other arguments are those of the accepted call above.
    const int transform = 0;
    EXPECT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &mask, 0), 0);
    EXPECT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &mask, 5), 0);
    EXPECT_EQ(N_SetBitmapRgnFromMask(&bitmap, &transform, &mask, 6), 0);
    EXPECT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, nullptr, 6), 0);
    EXPECT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &unallocated, 6), 0);
    EXPECT_EQ(N_SetBitmapRgnFromMask(&bitmap, nullptr, &deep, 6), 0);
    EXPECT_EQ(N_SetBitmapRgnFromMask(nullptr, nullptr, &mask, 6), 0);
    EXPECT_EQ(bitmap.aRegion, region);
}

// Complements the pixel bits of every mask row, as the file's mask stores them.
void InvertMaskRows(BitmapHandle& mask) {
    // Whole bytes are flipped, so the padding bits turn from 0 to 1 as well. That does no harm on
    // the way back, since they lie beyond the width of the bitmap.
    for (uint8_t& byte : mask.aPixels) byte = static_cast<uint8_t>(~byte);
}

TEST(HostKernel, RegionToMaskToRegionRoundTripsWithPadBitsClear) {
    // The widths lie on and around the byte and 4-byte limits: 32 fills its stride of 4 exactly,
    // while 33 needs 8 bytes and leaves 31 padding bits.
    for (int32_t width : {1, 7, 8, 31, 32, 33, 255}) {
        SCOPED_TRACE(width);
        const int32_t height = 3;
        BitmapHandle bitmap;
        ASSERT_EQ(N_InitBitmap(&bitmap, 0, width, height, 24), 1);
        bitmap.ViewPerspective = VIEW_BOTTOM_LEFT;
        bitmap.bHasRegion = true;
        std::vector<uint8_t> region;  // 1 inside
        for (int32_t i = 0; i < width * height; ++i) {
            // An irregular pattern: pixel 0 is outside and pixels 1, 2 and 3 are inside. The
            // bitmap's own bytes for the inside pixels vary between 0x80, 1 and 2.
            region.push_back((i * 7 + i / 3) % 3 != 0);
            // Any byte but 0 counts as inside.
            bitmap.aRegion.push_back(region.back() == 0 ? 0 : (i % 4 == 0 ? 0x80 : 1 + i % 2));
        }

        BitmapHandle mask;
        ASSERT_EQ(N_CreateMaskFromBitmapRgn(&bitmap, &mask, 0), 1);
        EXPECT_EQ(mask.BitsPerPixel, 1);
        EXPECT_EQ(mask.Width, width);
        EXPECT_EQ(mask.Height, height);
        EXPECT_EQ(mask.BytesPerLine, N_BytesPerLine(width, 1));
        EXPECT_EQ(mask.ViewPerspective, VIEW_BOTTOM_LEFT);
        for (int32_t row = 0; row < height; ++row) {
            std::vector<uint8_t> bits(mask.BytesPerLine);
            ASSERT_EQ(N_GetBitmapRow(&mask, bits.data(), row, mask.BytesPerLine),
                      static_cast<int32_t>(mask.BytesPerLine));
            // Runs over the full stride, not just the width, so that the padding bits are checked
            // for 0 too. Bit 0 of a row is the top bit of its first byte.
            for (uint32_t bit = 0; bit < mask.BytesPerLine * 8; ++bit) {
                const int on = (bits[bit / 8] >> (7 - bit % 8)) & 1;
                const int want = static_cast<int32_t>(bit) < width ? region[row * width + bit] : 0;
                ASSERT_EQ(on, want) << "row " << row << " bit " << bit;
            }
        }

        // Back through mode 6 (inside where clear) once the rows are complemented.
        InvertMaskRows(mask);
        BitmapHandle restored;
        ASSERT_EQ(N_InitBitmap(&restored, 0, width, height, 24), 1);
        ASSERT_EQ(N_SetBitmapRgnFromMask(&restored, nullptr, &mask, 6), 1);
        // The restored bytes are 0 or 1 even where the source held 0x80 or 2, so the comparison is
        // with the plain pattern and not with bitmap.aRegion.
        EXPECT_EQ(restored.aRegion, region);
    }
}

TEST(HostKernel, BitmapWithoutRegionGivesAnAllOnesMask) {
    for (int32_t width : {1, 31, 33}) {
        BitmapHandle bitmap;
        ASSERT_EQ(N_InitBitmap(&bitmap, 0, width, 2, 8), 1);
        BitmapHandle mask;
        ASSERT_EQ(N_CreateMaskFromBitmapRgn(&bitmap, &mask, 0), 1);
        std::vector<uint8_t> row(mask.BytesPerLine);
        for (int32_t r = 0; r < 2; ++r) {
            ASSERT_GT(N_GetBitmapRow(&mask, row.data(), r, mask.BytesPerLine), 0);
            std::vector<uint8_t> want(mask.BytesPerLine, 0);
            // Sets exactly one bit per pixel: width 31 gives FF FF FF FE, and width 33 gives FF FF
            // FF FF 80 followed by three zero bytes.
            for (int32_t x = 0; x < width; ++x) want[x / 8] |= uint8_t(0x80 >> (x % 8));
            EXPECT_EQ(row, want) << "width " << width << " row " << r;
        }
    }
}

TEST(HostKernel, MaskFromRegionRefusals) {
    BitmapHandle mask;
    EXPECT_EQ(N_CreateMaskFromBitmapRgn(nullptr, &mask, 0), 0);
    BitmapHandle empty;
    EXPECT_EQ(N_CreateMaskFromBitmapRgn(&empty, &mask, 0), 0);
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 4, 4, 8), 1);
    EXPECT_EQ(N_CreateMaskFromBitmapRgn(&bitmap, nullptr, 0), 0);
    bitmap.bHasRegion = true;
    bitmap.aRegion.assign(5, 1);  // does not cover the 16 pixels
    EXPECT_EQ(N_CreateMaskFromBitmapRgn(&bitmap, &mask, 0), 0);
    // Pixel (3, 3) has index 15, beyond the 5 region bytes, so the query must answer false instead
    // of reading past them.
    EXPECT_FALSE(N_IsInRegion(&bitmap, 3, 3));
}

TEST(HostKernel, IsInRegionOutsideTheBitmapIsFalse) {
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 2, 2, 8), 1);
    // A bitmap without a region counts as wholly inside, so the false results below come from the
    // position alone.
    EXPECT_TRUE(N_IsInRegion(&bitmap, 1, 1));
    for (auto [x, row] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        EXPECT_FALSE(N_IsInRegion(&bitmap, x, row)) << x << "," << row;
    }
    EXPECT_FALSE(N_IsInRegion(nullptr, 0, 0));
}

TEST(HostKernel, MemoryServicesAcceptEmptyCounts) {
    Memory::Set(nullptr, 0, 0);
    Memory::Copy(nullptr, nullptr, 0);
    uint8_t bytes[4] = {1, 2, 3, 4};
    Memory::Set(bytes, 0xAB, 2);
    EXPECT_EQ(bytes[1], 0xAB);
    EXPECT_EQ(bytes[2], 3);
    // The bytes are AB AB 3 4 before the copy and AB AB AB 3 after it. A plain forward byte loop
    // would overwrite the 3 before reading it and leave AB at the end.
    Memory::Copy(bytes + 1, bytes, 3);  // overlapping copies move the old bytes
    EXPECT_EQ(bytes[2], 0xAB);
    EXPECT_EQ(bytes[3], 3);
}

TEST(HostKernel, AccessBracketsNest) {
    BitmapHandle bitmap;
    EXPECT_EQ(N_AccessBitmap(&bitmap), 1);
    EXPECT_EQ(N_AccessBitmap(&bitmap), 1);
    EXPECT_EQ(N_ReleaseBitmap(&bitmap), 1);
    EXPECT_EQ(N_ReleaseBitmap(&bitmap), 1);
    // One release more than there were accesses is refused and must not take the count below 0.
    EXPECT_EQ(N_ReleaseBitmap(&bitmap), 0);
    EXPECT_EQ(bitmap.nAccessCount, 0);
}

}  // namespace
}  // namespace Nimbrel::Kernel
