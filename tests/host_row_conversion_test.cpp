// The reference row conversion of saving and its quantizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/color_quantizer.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"

namespace Nimbrel::Kernel::Codecs {
namespace {

// Checks the conversion of a bitmap to the rows and palette of a 1, 4, 8 or 24-bit file, and the
// quantizer behind it. MakeSource builds a bitmap from plain numbers, Convert runs it through
// Init, GetRows for each row and Clean, and the delivered rows are rebuilt as a second bitmap so
// that both can be compared as RGBA. Colours that fit must come back exactly; with too many, each
// pixel must get a nearest palette entry. Colours are handled as 0xRRGGBB numbers throughout,
// which is the packing done here. Init and Clean must be paired, and ReferenceLiveConversions
// shows whether they were.
uint32_t Rgb(const RgbQuad& q) {
    return (uint32_t{q.rgbRed} << 16) | (q.rgbGreen << 8) | q.rgbBlue;
}

// Squared distance over the three channels, so 0x0A0A0A and 0x0B0B0B are 3 apart. The bytes are
// made signed before subtracting, as a negative difference would wrap otherwise. The largest
// result, 3 * 255 * 255 = 195075, fits easily.
int32_t Distance(uint32_t a, uint32_t b) {
    int32_t sum = 0;
    for (int shift : {16, 8, 0}) {
        const int32_t d = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

// A source bitmap of any kernel depth. Pixel values: palette indices for 1, 4 and 8 bits, raw
// 5-5-5 values for 16 bits, 0xRRGGBB for 24 and 32 bits.
BitmapHandle MakeSource(int32_t width, int32_t height, int32_t bits,
                        const std::vector<uint32_t>& pixels,
                        const std::vector<uint32_t>& palette = {}) {
    BitmapHandle bitmap;
    EXPECT_EQ(N_InitBitmap(&bitmap, 0, width, height, bits), 1);
    EXPECT_EQ(N_AllocateBitmap(&bitmap, 0x800), 1);
    std::vector<RgbQuad> entries;
    for (uint32_t rgb : palette) {
        // The reserved byte is set to 0x55 so that a conversion copying source entries unchanged
        // is caught where the output palette must have 0 there.
        entries.push_back(RgbQuad{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0x55});
    }
    // Without a palette argument the bitmap keeps the default one from its description.
    if (!entries.empty()) {
        N_SetBitmapNewPalette(&bitmap, entries.data(), static_cast<int32_t>(entries.size()));
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.aPixels.data() + size_t(y) * bitmap.BytesPerLine;
        for (int32_t x = 0; x < width; ++x) {
            // The pixels are given from row 0 on without padding, so the list must hold at least
            // width * height values.
            const uint32_t v = pixels[size_t(y) * width + x];
            switch (bits) {
                case 1:
                    // Pixel 0 lands in the top bit. The OR relies on the zeroed allocation and on
                    // v being 0 or 1; a larger value would spill into the neighbouring pixels.
                    row[x / 8] |= uint8_t(v << (7 - x % 8));
                    break;
                case 4:
                    // Even pixels take the high nibble: values 1 and 2 make the byte 0x12.
                    row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
                    break;
                case 8:
                    row[x] = uint8_t(v);
                    break;
                case 16:
                    // The low byte comes first.
                    row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
                    break;
                default:
                    // The step is 3 or 4 bytes, with blue first. At 32 bits the fourth byte is not
                    // written and stays 0.
                    uint8_t* p = row + (bits / 8) * x;
                    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
            }
        }
    }
    return bitmap;
}

// One whole conversion: Init, every row through GetRows into a bitmap of the output depth
// carrying the output palette, Clean.
struct Converted {
    int32_t initResult = 0;
    std::vector<std::vector<uint8_t>> rows;  // as delivered, BytesPerLine long
    std::vector<RgbQuad> palette;            // all 256 entries of aOutPalette
    BitmapHandle decoded;                    // the rows again, as a bitmap
};

// Runs a conversion to its end and returns copies, since the row buffer and the structure are gone
// after Clean. If Init refuses, the rows, palette and decoded bitmap stay empty and the caller
// sees it from initResult.
Converted Convert(BitmapHandle& source, int32_t nBits) {
    Converted out;
    BitmapHandle* pOut = nullptr;
    uint8_t* pRow = nullptr;
    SAVEFILESTRUCT* pStruct = nullptr;
    uint32_t flags = 0;
    out.initResult =
        ReferenceSaveFileInit(&source, &pOut, nBits, &flags, &pRow, 1, nullptr, nullptr, &pStruct);
    if (out.initResult >= 1) {
        EXPECT_EQ(pOut->BitsPerPixel, nBits);
        EXPECT_EQ(pOut->Width, source.Width);
        EXPECT_EQ(pOut->Height, source.Height);
        EXPECT_EQ(pOut->BytesPerLine, N_BytesPerLine(source.Width, nBits));
        // All 256 entries are taken whatever the depth, so that tests can also check the unused
        // ones.
        out.palette.assign(pStruct->aOutPalette, pStruct->aOutPalette + 256);
        EXPECT_EQ(N_InitBitmap(&out.decoded, 0, source.Width, source.Height, nBits), 1);
        EXPECT_EQ(N_AllocateBitmap(&out.decoded, 0x800), 1);
        // Gives the rebuilt bitmap the orientation of the source, so that the two are exported
        // alike when compared.
        out.decoded.ViewPerspective = source.ViewPerspective;
        // The entry count follows the depth: 2, 16 or 256. A 24-bit output has no palette to set.
        if (nBits <= 8) N_SetBitmapNewPalette(&out.decoded, pStruct->aOutPalette, 1 << nBits);
        for (int32_t row = 0; row < source.Height; ++row) {
            std::memset(pRow, 0xEE, pOut->BytesPerLine);  // pad bytes must be written, not left
            EXPECT_EQ(ReferenceSaveFileGetRows(&source, pOut, pRow, row, 1, flags, nullptr, nullptr,
                                               pStruct),
                      1);
            // The same buffer receives every row, so each one is copied before the next call
            // overwrites it.
            out.rows.emplace_back(pRow, pRow + pOut->BytesPerLine);
            N_PutBitmapRow(&out.decoded, pRow, row, pOut->BytesPerLine);
        }
    }
    // Called after a refused Init too, which is allowed; in either case the three pointers must be
    // null afterwards.
    ReferenceSaveFileClean(&source, &pOut, &flags, &pRow, &pStruct);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(pRow, nullptr);
    EXPECT_EQ(pStruct, nullptr);
    return out;
}

// Four bytes per pixel without row padding, so bitmaps of different depths can be compared byte by
// byte.
std::vector<uint8_t> Rgba(const BitmapHandle& bitmap) {
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(BitmapToRgba(bitmap, rgba));
    return rgba;
}

// Pseudo-random values in [0, limit).
std::vector<uint32_t> Noise(size_t count, uint32_t limit, uint32_t seed) {
    std::vector<uint32_t> values;
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential step that relies on unsigned wrap-around. The same seed gives the
        // same values in each run, and the low 8 bits, which repeat with a short period, are
        // shifted out. A limit of 0 would divide by zero.
        seed = seed * 1664525u + 1013904223u;
        values.push_back((seed >> 8) % limit);
    }
    return values;
}

// count distinct colours spread over the cube, indexed 0..count-1.
std::vector<uint32_t> DistinctColors(uint32_t count) {
    std::vector<uint32_t> colors;
    // Multiplying by an odd number modulo 2 to the power of 24 maps no two values of i below that
    // power to the same colour, so the results are distinct. Index 0 is black.
    for (uint32_t i = 0; i < count; ++i) colors.push_back((i * 2654435761u) & 0xFFFFFF);
    return colors;
}

// For 8-bit sources, colors is how many of the 256 indices are drawn from. For 16-bit sources it
// is an upper limit, since the colours come from Noise and may repeat.
struct ExactCase {
    const char* name;
    int32_t sourceBits, nBits, colors, width, height;
};

TEST(HostRowConversion, ColoursThatFitConvertLosslessly) {
    const ExactCase cases[] = {
        {"24 bits, 2 colours into 1 bit", 24, 1, 2, 33, 3},
        {"24 bits, 16 colours into 4 bits", 24, 4, 16, 31, 4},
        {"24 bits, 256 colours into 8 bits", 24, 8, 256, 30, 20},
        {"32 bits, 200 colours into 8 bits", 32, 8, 200, 17, 15},
        {"16 bits, 100 colours into 8 bits", 16, 8, 100, 13, 10},
        {"24 bits, any colours into 24 bits", 24, 24, 1000, 37, 30},
        {"16 bits into 24 bits", 16, 24, 32768, 5, 7},
        {"1 bit into 1 bit", 1, 1, 2, 9, 2},
        {"4 bits into 8 bits", 4, 8, 16, 7, 5},
        {"8 bits using 16 colours into 4 bits", 8, 4, 16, 12, 6},
        {"8 bits using 2 colours into 1 bit", 8, 1, 2, 40, 2},
        {"8 bits into 24 bits", 8, 24, 256, 9, 9},
        {"4 bits into 24 bits", 4, 24, 16, 3, 2},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t count = size_t(c.width) * c.height;
        std::vector<uint32_t> pixels, palette;
        if (c.sourceBits <= 8) {
            // An 8-bit source uses only `colors` of its 256 indices, scattered.
            palette = DistinctColors(1u << c.sourceBits);
            for (uint32_t v : Noise(count, uint32_t(c.colors), 7)) {
                // 37 is odd, so different v give different indices: 0 becomes 3, 1 becomes 40, 2
                // becomes 77. The used entries are thus spread out, and a conversion to fewer bits
                // has to renumber them instead of cutting off the index.
                pixels.push_back(c.sourceBits == 8 ? (v * 37 + 3) % 256 : v);
            }
        } else {
            const std::vector<uint32_t> colors = c.sourceBits == 16
                                                     ? Noise(size_t(c.colors), 0x8000, 3)
                                                     : DistinctColors(uint32_t(c.colors));
            // Every colour at least once, then noise.
            for (size_t i = 0; i < count; ++i) {
                // The index i doubles as the seed, so each later pixel gets its own repeatable
                // choice among the colours.
                pixels.push_back(colors[i < colors.size() ? i : Noise(1, colors.size(), i)[0]]);
            }
        }
        BitmapHandle source = MakeSource(c.width, c.height, c.sourceBits, pixels, palette);
        // The row order must survive the conversion for a bottom-up source as well.
        source.ViewPerspective = VIEW_BOTTOM_LEFT;
        Converted out = Convert(source, c.nBits);
        ASSERT_EQ(out.initResult, 1);
        EXPECT_EQ(Rgba(out.decoded), Rgba(source));
        // Bytes that hold pixels: 33 pixels of 1 bit need (33 + 7) / 8 = 5 of the 8 in the stride,
        // so bytes 5 to 7 must be 0.
        const uint32_t rowBytes = (uint32_t(c.width) * c.nBits + 7) / 8;
        for (const std::vector<uint8_t>& row : out.rows) {
            for (size_t i = rowBytes; i < row.size(); ++i) ASSERT_EQ(row[i], 0) << "pad byte " << i;
        }
        for (const RgbQuad& entry : out.palette) ASSERT_EQ(entry.rgbReserved, 0);
    }
}

TEST(HostRowConversion, PaletteOrderAndPackingFromTheMostSignificantBit) {
    // Black and white from a deep source: index 0 black, 1 white, bit 1 for white.
    {
        const uint32_t W = 0xFFFFFF, K = 0;
        // As bits the pixels read 1011 0000 10, which gives 0xB0 and 0x80. The first pixel is
        // white yet gets index 1, so the order is not that of appearance.
        BitmapHandle source = MakeSource(10, 1, 24, {W, K, W, W, K, K, K, K, W, K});
        Converted out = Convert(source, 1);
        ASSERT_EQ(out.initResult, 1);
        EXPECT_EQ(Rgb(out.palette[0]), 0u);
        EXPECT_EQ(Rgb(out.palette[1]), 0xFFFFFFu);
        EXPECT_EQ(out.rows[0], (std::vector<uint8_t>{0xB0, 0x80, 0, 0}));
    }
    // A palette source that fits keeps its palette order and its indices, even white first.
    {
        BitmapHandle source =
            MakeSource(10, 1, 1, {0, 1, 1, 0, 0, 0, 0, 0, 0, 1}, {0xFFFFFF, 0x000000});
        Converted out = Convert(source, 1);
        ASSERT_EQ(out.initResult, 1);
        EXPECT_EQ(Rgb(out.palette[0]), 0xFFFFFFu);
        EXPECT_EQ(out.rows[0], (std::vector<uint8_t>{0x60, 0x40, 0, 0}));
        // At 4 bits the same indices 0 1 1 0 0 0 0 0 0 1 become the bytes 01 10 00 00 01, padded
        // from 5 to 8 bytes.
        Converted wider = Convert(source, 4);
        EXPECT_EQ(wider.rows[0], (std::vector<uint8_t>{0x01, 0x10, 0x00, 0x00, 0x01, 0, 0, 0}));
        for (int i = 2; i < 256; ++i) ASSERT_EQ(Rgb(wider.palette[size_t(i)]), 0u) << i;
    }
    // 4 bits: the first pixel in the high nibble; unused entries are 0.
    {
        // In pixel order the indices are 0, 2, 1, so the nibbles 0 2 1 and an empty one give the
        // bytes 0x02 and 0x10.
        BitmapHandle source = MakeSource(3, 1, 24, {0x0000FF, 0xFF0000, 0x00FF00});
        Converted out = Convert(source, 4);
        ASSERT_EQ(out.initResult, 1);
        // Sorted colours: blue 0x0000FF, green 0x00FF00, red 0xFF0000.
        EXPECT_EQ(out.rows[0], (std::vector<uint8_t>{0x02, 0x10, 0, 0}));
        for (int i = 3; i < 256; ++i) ASSERT_EQ(Rgb(out.palette[size_t(i)]), 0u) << i;
    }
}

TEST(HostRowConversion, TwentyFourBitRowsAreBlueGreenRed) {
    // The second row uses the palette in reverse. Three pixels take 9 bytes and are padded to 12.
    BitmapHandle source = MakeSource(3, 2, 8, {0, 1, 2, 2, 1, 0}, {0x102030, 0x405060, 0x708090});
    Converted out = Convert(source, 24);
    ASSERT_EQ(out.initResult, 1);
    EXPECT_EQ(out.rows[0], (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80,
                                                 0x70, 0, 0, 0}));
    BitmapHandle deep = MakeSource(1, 1, 32, {0xA1B2C3});
    EXPECT_EQ(Convert(deep, 24).rows[0], (std::vector<uint8_t>{0xC3, 0xB2, 0xA1, 0}));

    // 24 bits to 24 bits keeps each row's pixels; the source's pad bytes do not reach the file.
    BitmapHandle same =
        MakeSource(3, 2, 24, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112});
    for (int32_t row = 0; row < 2; ++row) {
        // Starts at 9, just after the three pixels, so only padding is dirtied.
        for (uint32_t i = 9; i < same.BytesPerLine; ++i)
            same.aPixels[row * same.BytesPerLine + i] = 0xAB;
    }
    const Converted copied = Convert(same, 24);
    ASSERT_EQ(copied.initResult, 1);
    EXPECT_EQ(copied.rows[0], (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
    EXPECT_EQ(copied.rows[1], (std::vector<uint8_t>{0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11,
                                                    0x10, 0, 0, 0}));
}

// Checks that every pixel got its nearest palette entry and returns the total squared error.
int64_t CheckNearest(const BitmapHandle& source, const Converted& out, int32_t nBits) {
    // Compares the exported pixels of the source and the result, then looks through the whole
    // output palette for the smallest possible distance of each. Distances are compared and not
    // indices, so either of two equally near entries is accepted.
    const std::vector<uint8_t> src = Rgba(source), dst = Rgba(out.decoded);
    const int32_t entries = 1 << nBits;
    // 64 bits are needed: 255 x 255 pixels with an error of up to 195075 each can exceed the range
    // of int32_t.
    int64_t error = 0;
    for (size_t i = 0; i < src.size(); i += 4) {
        const uint32_t want = (uint32_t{src[i]} << 16) | (src[i + 1] << 8) | src[i + 2];
        const uint32_t got = (uint32_t{dst[i]} << 16) | (dst[i + 1] << 8) | dst[i + 2];
        int32_t best = INT32_MAX;
        for (int32_t e = 0; e < entries; ++e)
            best = std::min(best, Distance(want, Rgb(out.palette[size_t(e)])));
        EXPECT_EQ(Distance(want, got), best) << "pixel " << i / 4;
        // Stops at the first wrong pixel, so that a faulty mapping does not report thousands of
        // failures; -1 cannot be a sum of squares.
        if (Distance(want, got) != best) return -1;
        error += best;
    }
    return error;
}

// The error of the same pixels mapped to a 256-level grey ramp: the nearest grey of a colour is
// one of the two levels around the mean of its channels.
int64_t GreyRampError(const BitmapHandle& source) {
    const std::vector<uint8_t> src = Rgba(source);
    int64_t error = 0;
    for (size_t i = 0; i < src.size(); i += 4) {
        const uint32_t rgb = (uint32_t{src[i]} << 16) | (src[i + 1] << 8) | src[i + 2];
        // The mean is rounded down, and the level above it is tried as well, capped at 255. Pure
        // blue has the mean 85: grey 85 gives 43350 and grey 86 gives 43353, so the lower one
        // counts. Multiplying by 0x010101 puts the level into all three channels.
        const uint32_t low = (uint32_t{src[i]} + src[i + 1] + src[i + 2]) / 3;
        error += std::min(Distance(rgb, low * 0x010101u),
                          Distance(rgb, std::min(low + 1, 255u) * 0x010101u));
    }
    return error;
}

// Each case has more colours than entries and at least as many pixels as colours, so taking the
// colours in turn makes every one of them appear.
TEST(HostRowConversion, TooManyColoursAreQuantizedToTheNearestEntry) {
    struct Case {
        const char* name;
        int32_t sourceBits, nBits, width, height, colors;
    };
    const Case cases[] = {
        {"301 colours into 8 bits", 24, 8, 43, 7, 301},
        {"255 x 255 distinct colours into 8 bits", 24, 8, 255, 255, 255 * 255},
        {"17 colours into 4 bits", 24, 4, 17, 3, 17},
        {"many colours into 1 bit", 32, 1, 20, 20, 400},
        {"8-bit source of 256 colours into 4 bits", 8, 4, 32, 16, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t count = size_t(c.width) * c.height;
        std::vector<uint32_t> pixels, palette;
        if (c.sourceBits == 8) {
            palette = DistinctColors(256);
            for (size_t i = 0; i < count; ++i) pixels.push_back(uint32_t(i % 256));
        } else {
            const std::vector<uint32_t> colors = DistinctColors(uint32_t(c.colors));
            for (size_t i = 0; i < count; ++i) pixels.push_back(colors[i % colors.size()]);
        }
        BitmapHandle source = MakeSource(c.width, c.height, c.sourceBits, pixels, palette);
        Converted out = Convert(source, c.nBits);
        ASSERT_EQ(out.initResult, 1);
        // Every entry is used by the median cut: with more colours than entries, all differ.
        std::vector<uint32_t> entries;
        for (int32_t e = 0; e < (1 << c.nBits); ++e) entries.push_back(Rgb(out.palette[size_t(e)]));
        std::sort(entries.begin(), entries.end());
        // One entry may coincide with another: at least 255 of 256, 15 of 16 or 1 of 2 must be
        // different.
        EXPECT_GE(std::unique(entries.begin(), entries.end()) - entries.begin(),
                  (1 << c.nBits) - 1);
        const int64_t error = CheckNearest(source, out, c.nBits);
        ASSERT_GE(error, 0);
        if (c.nBits == 8) {
            // The palette must do clearly better than plain grey: its error has to be below a
            // quarter of the grey ramp's.
            EXPECT_LT(error * 4, GreyRampError(source)) << "error " << error;
        }
    }
}

TEST(HostQuantizer, MedianCutGivesOneEntryPerBoxAndWeighsByPixels) {
    // Fewer colours than entries give a palette of just the colours there are, not one filled up
    // to 16.
    std::vector<ColorCount> few = {{0x000000, 5}, {0xFFFFFF, 1}};
    std::vector<RgbQuad> palette = MedianCutPalette(few, 16);
    ASSERT_EQ(palette.size(), 2u);
    // Two colours into one entry: the mean leans towards the more frequent.
    palette = MedianCutPalette({{0x000000, 3}, {0xFFFFFF, 1}}, 1);
    ASSERT_EQ(palette.size(), 1u);
    // The weighted mean is (3 * 0 + 1 * 255) / 4 = 63.75, which rounds to 64 = 0x40; cutting it
    // off would give 0x3F.
    EXPECT_EQ(Rgb(palette[0]), 0x404040u);
    std::vector<ColorCount> many;
    for (uint32_t rgb : DistinctColors(1000)) many.push_back({rgb, 1});
    EXPECT_EQ(MedianCutPalette(many, 256).size(), 256u);
    EXPECT_TRUE(MedianCutPalette({}, 256).empty());
    EXPECT_TRUE(MedianCutPalette(many, 0).empty());

    const RgbQuad entries[] = {{10, 10, 10, 0}, {200, 0, 0, 0}, {10, 10, 10, 0}, {0, 0, 250, 0}};
    const NearestEntry nearest(entries, 4);
    EXPECT_EQ(nearest.Find(0x0B0B0B), 0);  // a tie between 0 and 2: the lower index
    // Red 255 is 55 * 55 = 3025 away from entry 1, while the two grey entries are more than 60000
    // away.
    EXPECT_EQ(nearest.Find(0xFF0000), 1);
    EXPECT_EQ(nearest.Find(0x0000FF), 3);
    // With no entries there is nothing to search, and the answer is index 0.
    EXPECT_EQ(NearestEntry(nullptr, 0).Find(0x123456), 0);
}

TEST(HostRowConversion, InitRefusesWhatItCannotConvertAndLeavesTheOutsNull) {
    const int64_t live = ReferenceLiveConversions();
    BitmapHandle good = MakeSource(4, 4, 24, std::vector<uint32_t>(16, 0x123456));
    BitmapHandle unallocated;
    ASSERT_EQ(N_InitBitmap(&unallocated, 0, 4, 4, 24), 1);
    // Described and allocated at 8 bits and changed afterwards, because N_InitBitmap itself would
    // refuse 2 bits.
    BitmapHandle odd = MakeSource(4, 4, 8, std::vector<uint32_t>(16, 1));
    odd.BitsPerPixel = 2;
    struct Case {
        const char* name;
        BitmapHandle* source;
        int32_t nBits, nLines;
    };
    const Case cases[] = {
        {"2 bits out", &good, 2, 1},       {"16 bits out", &good, 16, 1},
        {"48 bits out", &good, 48, 1},     {"0 bits out", &good, 0, 1},
        {"no pixels", &unallocated, 8, 1}, {"depth the kernel lacks", &odd, 8, 1},
        {"no source", nullptr, 8, 1},      {"two lines", &good, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapHandle* pOut = reinterpret_cast<BitmapHandle*>(&good);  // must be cleared
        uint8_t* pRow = reinterpret_cast<uint8_t*>(&good);
        SAVEFILESTRUCT* pStruct = reinterpret_cast<SAVEFILESTRUCT*>(&good);
        // A recognisable value: a refused Init must leave the flags as they were, unlike the
        // pointers, which it clears.
        uint32_t flags = 0x1004;
        EXPECT_LT(ReferenceSaveFileInit(c.source, &pOut, c.nBits, &flags, &pRow, c.nLines, nullptr,
                                        nullptr, &pStruct),
                  1);
        EXPECT_EQ(pOut, nullptr);
        EXPECT_EQ(pRow, nullptr);
        EXPECT_EQ(pStruct, nullptr);
        EXPECT_EQ(flags, 0x1004u);
        ReferenceSaveFileClean(c.source, &pOut, &flags, &pRow, &pStruct);  // safe after a failure
        EXPECT_EQ(ReferenceLiveConversions(), live);
    }
    // Each of the out pointers is missing here, so Init must answer 0 without storing through any
    // of them, and Clean must accept the same.
    EXPECT_EQ(
        ReferenceSaveFileInit(&good, nullptr, 8, nullptr, nullptr, 1, nullptr, nullptr, nullptr),
        0);
    ReferenceSaveFileClean(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ReferenceLiveConversions(), live);
}

// Records the row before deciding, so the row that stops the conversion is in the list too.
// pUserData must point to a vector of int32_t.
int32_t StopAtRow2(BitmapHandle*, int32_t nRow, int32_t, void* pUserData) {
    static_cast<std::vector<int32_t>*>(pUserData)->push_back(nRow);
    return nRow == 2 ? 0 : 1;
}

TEST(HostRowConversion, GetRowsRefusesRowsOutsideAndPassesOnTheProgressCallback) {
    const int64_t live = ReferenceLiveConversions();
    BitmapHandle source = MakeSource(5, 4, 24, std::vector<uint32_t>(20, 0xABCDEF));
    // Differs from the source in width only, which is enough for GetRows to refuse it together
    // with the structure made for the other bitmap.
    BitmapHandle other = MakeSource(6, 4, 24, std::vector<uint32_t>(24, 0));
    const int64_t blocks = N_LiveAllocations();  // the conversion itself holds no pixel memory
    BitmapHandle* pOut = nullptr;
    uint8_t* pRow = nullptr;
    SAVEFILESTRUCT* pStruct = nullptr;
    uint32_t flags = 0;
    std::vector<int32_t> seen;
    ASSERT_EQ(
        ReferenceSaveFileInit(&source, &pOut, 8, &flags, &pRow, 1, StopAtRow2, &seen, &pStruct), 1);
    EXPECT_EQ(ReferenceLiveConversions(), live + 1);
    EXPECT_TRUE(seen.empty());  // Init reports no progress
    // 4 is the height and so the first row past the end. The structure stays usable after each of
    // these refusals, as the later calls show.
    for (int32_t row : {-1, 4, INT32_MIN}) {
        EXPECT_EQ(
            ReferenceSaveFileGetRows(&source, pOut, pRow, row, 1, flags, nullptr, nullptr, pStruct),
            0)
            << row;
    }
    EXPECT_EQ(ReferenceSaveFileGetRows(&source, pOut, pRow, 0, 2, flags, nullptr, nullptr, pStruct),
              0);
    EXPECT_EQ(ReferenceSaveFileGetRows(&source, pOut, pRow, 0, 1, flags, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ReferenceSaveFileGetRows(&other, pOut, pRow, 0, 1, flags, nullptr, nullptr, pStruct),
              0);

    // Rows may be asked for in any order, here 3 before 2. The result of the callback becomes the
    // result of GetRows: 1 goes on, 0 stops.
    EXPECT_EQ(
        ReferenceSaveFileGetRows(&source, pOut, pRow, 3, 1, flags, StopAtRow2, &seen, pStruct), 1);
    EXPECT_EQ(
        ReferenceSaveFileGetRows(&source, pOut, pRow, 2, 1, flags, StopAtRow2, &seen, pStruct), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 2}));

    // A colour that appeared after Init still finds its nearest entry.
    source.aPixels[0] = 0xEE;
    EXPECT_EQ(ReferenceSaveFileGetRows(&source, pOut, pRow, 0, 1, flags, nullptr, nullptr, pStruct),
              1);
    // The first byte is the blue channel, so the pixel became 0xABCDEE, at distance 1 from entry
    // 0. The source had a single colour when Init built the palette.
    EXPECT_EQ(pRow[0], 0);

    ReferenceSaveFileClean(&source, &pOut, &flags, &pRow, &pStruct);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(pStruct, nullptr);
    EXPECT_EQ(ReferenceLiveConversions(), live);
    // The first Clean set the pointers to null, so this one finds nothing to free and the count
    // must not drop again.
    ReferenceSaveFileClean(&source, &pOut, &flags, &pRow, &pStruct);  // a second Clean: nothing
    EXPECT_EQ(ReferenceLiveConversions(), live);
    EXPECT_EQ(N_LiveAllocations(), blocks);
}

}  // namespace
}  // namespace Nimbrel::Kernel::Codecs
