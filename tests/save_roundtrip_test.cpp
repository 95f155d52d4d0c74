// Saved and edited files read back through the loader: the same pixels and the same region,
// with the reference host's row conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "host/row_sink.h"
#include "read/page_loading.h"
#include "tests/support/save_harness.h"
#include "write/page_deletion.h"
#include "write/save_driver.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using Rgba = std::vector<uint8_t>;

// Round-trip tests that generate RGBA pixels, save them as a page with fltSave and compare every
// byte with what the loader gives back. Save and Load work on the MemoryRedirects the test passes
// in, which holds the file under this one name, so successive saves edit the same file. A test
// must therefore save before it loads, and takes a fresh MemoryRedirects to start from nothing.
// Opens are compared with closes, and two of the tests also check that no allocation or row
// conversion is left.
constexpr const char* kFile = "round.ani";

// W x H pixels of at most 2^bits colours (bits <= 8) with a transparency pattern; `seed` tells
// images apart.
Rgba MakeRgba(int32_t width, int32_t height, int32_t bits, uint32_t seed) {
    const uint32_t colours = bits <= 8 ? (1u << bits) : 1u << 24;
    Rgba rgba;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The unsigned arithmetic wraps modulo 2^32, which scatters the colours over the
            // image. With bits 1 and seed 1, pixel (0, 0) gets 40503 % 2 = 1 and pixel (1, 0), a
            // sum of two odd numbers, gets 0.
            const uint32_t c = ((x * 7 + y * 13) * 2654435761u + seed * 40503u) % colours;
            // Multiplying by 0x10305 spreads a small index over the three channels. The low byte
            // is c * 5 modulo 256, so different indices stay different colours. Index 1 with seed
            // 1 gives 0x100305: red 16, green 3, blue 5.
            const uint32_t v = bits <= 8 ? c * 0x10305u + seed * 0x0F0000u : c;
            // Alpha is only 0 or 255, in diagonal stripes: with seed 1, (0, 0) is opaque and (2,
            // 0) transparent. Transparent pixels keep their colour, and the comparison after
            // loading includes it.
            rgba.insert(rgba.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                     static_cast<uint8_t>(v),
                                     static_cast<uint8_t>((x + y + seed) % 3 == 0 ? 0 : 255)});
        }
    }
    return rgba;
}

// `flags` goes to the dispatch (append), while `optionFlags` goes to the save option (insert,
// replace, modern frames). A result of -1000 means the source bitmap could not be built and
// fltSave was not called.
int32_t Save(MemoryRedirects& redirects, const Rgba& rgba, int32_t width, int32_t height,
             int32_t bits, uint32_t flags, uint32_t optionFlags, int32_t page) {
    BitmapHandle source;
    // 32-bit pages from a bitmap that keeps the alpha.
    if (!RgbaToBitmap(rgba.data(), width, height, source, bits == 32)) return -1000;
    SAVEFILEOPTION option;
    option.Flags = optionFlags;
    option.PageNumber = page;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kFile;
    dispatch.pBitmap = &source;
    dispatch.nBits = bits;
    dispatch.uFlags = flags;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    const int32_t result = fltSave(dispatch);
    // The source is freed whether or not the save succeeded, because the tests compare
    // N_LiveAllocations() afterwards.
    N_FreeBitmap(&source);
    return result;
}

// The caller states the size and depth it expects of the page; pages count from 1.
Rgba Load(MemoryRedirects& redirects, int32_t page, int32_t width, int32_t height, int32_t bits,
          uint32_t loadFlags = 0) {
    return anitest::LoadBack(redirects, kFile, page, width, height, bits, loadFlags);
}

TEST(SaveRoundTrip, EveryDepthLoadsBackWithItsPixelsAndRegion) {
    const int64_t live = N_LiveAllocations();
    for (const int32_t bits : {1, 4, 8, 24}) {
        // Rows of an icon bitmap are padded to 4 bytes. At 1 bit, 32 pixels fill 4 bytes exactly
        // while 33 need 5 and take 8; at 24 bits, 255 pixels take 765 bytes, padded to 768.
        for (const auto& [width, height] :
             std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {32, 32}, {33, 7}, {255, 3}}) {
            MemoryRedirects redirects;
            const Rgba rgba = MakeRgba(width, height, bits, 1);
            ASSERT_EQ(Save(redirects, rgba, width, height, bits, 0, 0, 1), RESULT_SUCCESS);
            EXPECT_EQ(Load(redirects, 1, width, height, bits), rgba)
                << width << "x" << height << "x" << bits;
            EXPECT_EQ(redirects.nOpens, redirects.nCloses);
        }
    }
    EXPECT_EQ(N_LiveAllocations(), live);
    EXPECT_EQ(ReferenceLiveConversions(), 0);
}

// Insert, append, replace and delete on one file; every page loads back as it was saved.
TEST(SaveRoundTrip, EditsKeepEveryPageIntact) {
    MemoryRedirects redirects;
    struct Saved {
        Rgba rgba;
        int32_t width, height, bits;
    };
    // The four images differ in size, depth and seed, so a page that lands in the wrong place
    // cannot pass for another.
    const Saved a{MakeRgba(9, 5, 4, 1), 9, 5, 4}, b{MakeRgba(16, 16, 8, 2), 16, 16, 8},
        c{MakeRgba(3, 40, 24, 3), 3, 40, 24}, d{MakeRgba(40, 2, 1, 4), 40, 2, 1};
    auto save = [&](const Saved& s, uint32_t flags, uint32_t optionFlags, int32_t page) {
        return Save(redirects, s.rgba, s.width, s.height, s.bits, flags, optionFlags, page);
    };
    // Takes the pages in the order the file should now have them; entry k is page k + 1. The raw
    // file is parsed as well, since the frame count and the rate table, one entry per page, must
    // follow each edit.
    auto expectPages = [&](const std::vector<const Saved*>& pages, const std::string& step) {
        for (size_t k = 0; k < pages.size(); ++k) {
            const Saved& s = *pages[k];
            EXPECT_EQ(Load(redirects, static_cast<int32_t>(k + 1), s.width, s.height, s.bits),
                      s.rgba)
                << step << ", page " << k + 1;
        }
        const anitest::ParsedAni parsed = anitest::ParseAni(redirects.files[kFile]);
        EXPECT_TRUE(parsed.bValid) << step;
        EXPECT_EQ(parsed.nFrames, static_cast<int32_t>(pages.size())) << step;
        EXPECT_EQ(parsed.rate.size(), pages.size()) << step;
    };

    ASSERT_EQ(save(a, 0, 0, 1), RESULT_SUCCESS);
    ASSERT_EQ(save(b, 0, SAVE_OPTION_INSERT_PAGE, 1), RESULT_SUCCESS);
    expectPages({&b, &a}, "insert");
    // The page number passed is 1, yet an append puts c after the last page: b, a becomes b, a, c.
    ASSERT_EQ(save(c, SAVE_FLAG_APPEND, 0, 1), RESULT_SUCCESS);
    expectPages({&b, &a, &c}, "append");
    ASSERT_EQ(save(d, 0, SAVE_OPTION_REPLACE_PAGE, 2), RESULT_SUCCESS);
    expectPages({&b, &d, &c}, "replace");

    SAVEFILEOPTION option;
    DELETEPAGEDISPATCH del;
    del.pRedirects = &redirects;
    del.pszFile = kFile;
    // Page 1 is b at this point, so d and c move up to pages 1 and 2.
    del.nPage = 1;
    del.pSaveFileOption = &option;
    ASSERT_EQ(fltDeletePage(del), RESULT_SUCCESS);
    expectPages({&d, &c}, "delete");
    EXPECT_EQ(redirects.nOpens, redirects.nCloses);
}

// With the modern frames: 32-bit pages give back every pixel exactly, alpha and the colour under
// a transparent pixel included, also at 256 x 256 and among pages of other depths; the region of
// the loaded page is where alpha is 128 or more.
TEST(SaveRoundTrip, ThirtyTwoBitPagesLoadBackWithTheirAlpha) {
    const int64_t live = N_LiveAllocations();
    auto softRgba = [](int32_t width, int32_t height, uint32_t seed) {
        Rgba rgba;
        for (int32_t i = 0; i < width * height; ++i) {
            const uint32_t v = (uint32_t(i) + seed) * 2654435761u;
            // The first 256 pixels take alpha 0 to 255 in turn, so every alpha value occurs in the
            // large image; later pixels use the low byte of the hash.
            rgba.insert(rgba.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                     uint8_t(i < 256 ? i : v)});
        }
        return rgba;
    };
    MemoryRedirects redirects;
    const uint32_t modern = SAVE_OPTION_MODERN_FRAMES;
    const Rgba large = softRgba(256, 256, 1), small = softRgba(33, 7, 2);
    const Rgba classic = MakeRgba(9, 5, 4, 3);
    ASSERT_EQ(Save(redirects, large, 256, 256, 32, 0, modern, 1), RESULT_SUCCESS);
    ASSERT_EQ(Save(redirects, classic, 9, 5, 4, SAVE_FLAG_APPEND, modern, 1), RESULT_SUCCESS);
    // Inserting at page 2 puts the small image between the other two, so the order is large,
    // small, classic.
    ASSERT_EQ(Save(redirects, small, 33, 7, 32, 0, modern | SAVE_OPTION_INSERT_PAGE, 2),
              RESULT_SUCCESS);
    EXPECT_EQ(Load(redirects, 1, 256, 256, 32, LOAD_OPTION_MODERN_FRAMES), large);
    EXPECT_EQ(Load(redirects, 2, 33, 7, 32, LOAD_OPTION_MODERN_FRAMES), small);
    EXPECT_EQ(Load(redirects, 3, 9, 5, 4, LOAD_OPTION_MODERN_FRAMES), classic);
    // The 4-bit page must read the same with and without the modern load flag.
    EXPECT_EQ(Load(redirects, 3, 9, 5, 4), classic);

    // fltLoad is called directly here because Load returns only pixels, and the region can be
    // checked only on the loaded bitmap. The target is prepared with the page's size and depth
    // before the load.
    BitmapHandle target;
    ASSERT_TRUE(PrepareBitmapForPage(target, 33, 7, 32));
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = 2;
    option.Flags = LOAD_OPTION_MODERN_FRAMES;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kFile;
    dispatch.pBitmap = &target;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = PutRowCallback;
    ASSERT_EQ(fltLoad(dispatch), RESULT_SUCCESS);
    for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 33; ++x) {
            // The small image has 231 pixels, so each alpha equals its pixel index. The region
            // therefore begins at index 128, which is column 29 of row 3 (3 * 33 + 29); column 28
            // is still outside.
            const bool bOpaque = small[size_t(4 * (33 * y + x) + 3)] >= 128;
            // The expected pixels run from the top row down. With a bottom-left view the region is
            // asked with the row flipped, so row 0 becomes 6.
            EXPECT_EQ(
                N_IsInRegion(&target, x, target.ViewPerspective == VIEW_BOTTOM_LEFT ? 6 - y : y),
                bOpaque)
                << x << ", " << y;
        }
    }
    N_FreeBitmap(&target);
    EXPECT_EQ(redirects.nOpens, redirects.nCloses);
    EXPECT_EQ(N_LiveAllocations(), live);
    EXPECT_EQ(ReferenceLiveConversions(), 0);
}

}  // namespace
