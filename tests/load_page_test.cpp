// Page loading over files built in memory: pixels, masks, the row callback, the image search,
// bitmap properties, every failure and injected stream faults.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/rgba_export.h"
#include "host/row_sink.h"
#include "read/page_loading.h"
#include "tests/support/ani_builder.h"
#include "tests/support/load_harness.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::Frame;
using anitest::Image;
using anitest::MakeImage;

// A load through the reference host's own row callback, which puts each row into the bitmap.
struct HostLoad {
    // Kept beside the bitmap so that a test can set a fault before the load and read the calls,
    // opens and closes after it.
    MemoryRedirects redirects;
    BitmapHandle bitmap;
    int32_t nResult = 0;
};

// The caller must have prepared load.bitmap, since its size and depth steer the load and it
// receives the rows. The result is both returned and stored, so a test may ignore the return value
// and look at nResult later.
int32_t LoadIntoBitmap(HostLoad& load, const std::vector<uint8_t>& bytes, int32_t nPage,
                       uint32_t uNominalBufSize = 4096) {
    load.redirects.files[anitest::kAniName] = bytes;
    // A fresh FILEINFO that no query has filled, so these loads have to manage without anything
    // learned beforehand.
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &load.redirects;
    dispatch.pszFile = anitest::kAniName;
    dispatch.pBitmap = &load.bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &PutRowCallback;
    dispatch.uNominalBufSize = uNominalBufSize;
    // A fault set by the caller has to survive this reset: FaultAtEveryCall sets one before it
    // calls this function and then expects it to have struck.
    load.redirects.ResetRecording();
    load.nResult = fltLoad(dispatch);
    return load.nResult;
}

AniFile OnePage(const Image& image) {
    AniFile file;
    Frame frame;
    frame.images.push_back(image);
    file.frames.push_back(frame);
    return file;
}

// Pixels, rows and masks of every depth at widths that end on, before and after byte and
// word boundaries, in images that are not square.
TEST(PageLoading, DecodesEveryDepthAndWidth) {
    for (int32_t bits : {1, 4, 8, 16, 24}) {
        for (int32_t width : {1, 5, 31, 33, 255}) {
            // Heights of 3, 7, 5, 7 and 5 for the five widths: not one equals its width, so
            // swapped dimensions cannot go unnoticed.
            const int32_t height = width % 7 + 2;
            SCOPED_TRACE(testing::Message() << width << " x " << height << " x " << bits);
            const Image image = MakeImage(width, height, bits, static_cast<uint32_t>(width));
            HostLoad load;
            ASSERT_TRUE(PrepareBitmapForPage(load.bitmap, width, height, bits));
            // Counted after the bitmap was prepared, so its own memory is part of both counts and
            // only what the load leaves behind can make them differ.
            const int64_t live = N_LiveAllocations();
            ASSERT_EQ(LoadIntoBitmap(load, OnePage(image).Build(), 1), RESULT_SUCCESS);
            EXPECT_EQ(load.bitmap.ViewPerspective, VIEW_BOTTOM_LEFT);
            EXPECT_EQ(load.bitmap.Order, bits > 8 ? ORDER_BGR : ORDER_PALETTE);
            // Each bitmap row holds the file's row exactly.
            const auto rows = anitest::EncodedColourRows(image);
            // A bitmap row may be longer than the file's row, so the buffer takes BytesPerLine and
            // the comparison covers only the bytes the file has. Row r needs no flip, as both
            // sides begin with the bottom row.
            std::vector<uint8_t> row(load.bitmap.BytesPerLine);
            for (int32_t r = 0; r < height; ++r) {
                N_GetBitmapRow(&load.bitmap, row.data(), r, load.bitmap.BytesPerLine);
                ASSERT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + rows[r].size()), rows[r])
                    << "row " << r;
            }
            // And the picture, palette and region included, is the one that was encoded.
            std::vector<uint8_t> rgba;
            ASSERT_TRUE(BitmapToRgba(load.bitmap, rgba));
            EXPECT_EQ(rgba, anitest::ExpectedRgba(image));
            EXPECT_EQ(load.redirects.nOpens, 1);
            EXPECT_EQ(load.redirects.nCloses, 1);
            EXPECT_EQ(N_LiveAllocations(), live);
        }
    }
}

TEST(PageLoading, RowCallbackFlagsAndTheMaskBeforeTheLastRow) {
    struct Case {
        int32_t height;
        uint32_t uNominal;
    };
    // A buffer of 0 makes the load read directly, 4096 lets it read ahead and 64 is a small
    // buffer. With a height of 1 the same row is first and last, which must combine both flags.
    for (const Case& c : {Case{32, 0}, Case{32, 4096}, Case{1, 0}, Case{2, 64}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " buffer " << c.uNominal);
        const Image image = MakeImage(8, c.height, 4);
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 8, c.height, 4);
        MemoryRedirects redirects;
        const anitest::LoadRun run =
            anitest::RunLoad(redirects, OnePage(image).Build(), bitmap, 1, 4, c.uNominal);
        // Must hold before the rows are indexed below; after a failed load there may be none.
        ASSERT_EQ(run.nResult, RESULT_SUCCESS);
        const auto& rows = run.recorder.rows;
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.height));
        EXPECT_FALSE(run.recorder.bWrongInfo);
        const auto expected = anitest::EncodedColourRows(image);
        for (int32_t r = 0; r < c.height; ++r) {
            SCOPED_TRACE(r);
            // Each row carries 3, the first adds 4 and the last adds 8. With 32 rows that gives 7,
            // then 3 for the rows between, then 11; a single row gets 3 + 4 + 8 = 15.
            const uint32_t uFlags = 3u | (r == 0 ? 4u : 0u) | (r == c.height - 1 ? 8u : 0u);
            EXPECT_EQ(rows[r].uFlags, uFlags);
            EXPECT_EQ(rows[r].nRow, r);
            EXPECT_EQ(rows[r].nLines, 1);
            EXPECT_EQ(rows[r].bytes, expected[r]);
            // The region exists when, and only when, the last row arrives.
            EXPECT_EQ(rows[r].bRegionSet, r == c.height - 1);
        }
        // Of the cases above only height 32 without a buffer gets in here. With a buffer, reads
        // and rows no longer match one to one, and with a height of 1 the index height - 2 would
        // be negative.
        if (c.uNominal == 0 && c.height > 1) {
            // Reading directly, the last row's read and one read per mask row come between the
            // previous callback and the last one.
            const size_t between = rows.back().uCallsBefore - rows[c.height - 2].uCallsBefore;
            // For 32 rows this is 33: one read for the last colour row and 32 for the mask. The
            // mask must be read that early because the region has to be in place when the last row
            // is handed over.
            EXPECT_EQ(between, 1u + static_cast<size_t>(c.height));
        }
    }
}

TEST(PageLoading, CallbackResultEndsTheLoad) {
    // The callback answers nResult at row nStopAt, counted from 0, and that value must come back
    // from the load unchanged. Only 1 means go on: a 7 stops the load just as 0 or -77 does. In
    // the last case, row 9 of 10, the region is already set although the load ends with 0.
    struct Case {
        int32_t nStopAt;
        int32_t nResult;
        bool bRegion;
    };
    for (const Case& c :
         {Case{5, 0, false}, Case{5, -77, false}, Case{0, 7, false}, Case{9, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "stop at " << c.nStopAt << " with " << c.nResult);
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 8, 10, 8);
        MemoryRedirects redirects;
        const int64_t live = N_LiveAllocations();
        const anitest::LoadRun run = anitest::RunLoad(
            redirects, OnePage(MakeImage(8, 10, 8)).Build(), bitmap, 1, 8, 0, c.nStopAt, c.nResult);
        EXPECT_EQ(run.nResult, c.nResult);
        // Stopping at row 5 means that rows 0 to 5 arrived, which are six.
        ASSERT_EQ(run.recorder.rows.size(), static_cast<size_t>(c.nStopAt + 1));
        // Nothing is read after the stopping row: only the stream's close follows.
        EXPECT_EQ(redirects.calls.size(), run.recorder.rows.back().uCallsBefore + 1);
        EXPECT_EQ(redirects.calls.back().op, StreamOp::Close);
        EXPECT_EQ(bitmap.bHasRegion, c.bRegion);
        EXPECT_EQ(N_LiveAllocations(), live);
    }
}

// A resource of a 4-bit and an 8-bit image: the first of the bitmap's depth, else the last.
TEST(PageLoading, ImageSearchByTheBitmapsDepth) {
    // The two images differ in size as well as in depth, so delivering the wrong one changes both
    // the number of rows and their bytes.
    const Image four = MakeImage(6, 3, 4, 11), eight = MakeImage(9, 2, 8, 12);
    struct Case {
        std::vector<Image> images;
        int32_t nBitmapBits;
        const Image* pExpected;
    };
    // With the images of 4 and 8 bits, a 4-bit bitmap takes the first. Bitmaps of 24 or 1 bits
    // match neither, so the last one is taken, even though it is deeper than the 1-bit bitmap. A
    // page with a single image gives that image at any of the depths tried.
    const Case cases[] = {
        {{four, eight}, 8, &eight}, {{four, eight}, 4, &four},  {{four, eight}, 24, &eight},
        {{four, eight}, 1, &eight}, {{eight, four}, 8, &eight}, {{four}, 24, &four},
        {{four}, 1, &four},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.images.size() << " images, bitmap " << c.nBitmapBits << " bits");
        AniFile file;
        Frame frame;
        frame.images = c.images;
        file.frames.push_back(frame);
        BitmapHandle bitmap;
        // The bitmap has the size of the expected image but keeps the depth of the case, so the
        // depth alone drives the search.
        anitest::PrepareTarget(bitmap, c.pExpected->width, c.pExpected->height, c.nBitmapBits);
        MemoryRedirects redirects;
        // The row length follows the image found, not the bitmap: 6 pixels of 4 bits fill 3 bytes
        // and are padded to 4, while 9 pixels of 8 bits are padded to 12.
        const uint32_t uStride = anitest::Stride(c.pExpected->width, c.pExpected->bits);
        const anitest::LoadRun run = anitest::RunLoad(redirects, file.Build(), bitmap, 1, uStride);
        ASSERT_EQ(run.nResult, RESULT_SUCCESS);
        const auto expected = anitest::EncodedColourRows(*c.pExpected);
        ASSERT_EQ(run.recorder.rows.size(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r)
            EXPECT_EQ(run.recorder.rows[r].bytes, expected[r]);
    }
}

// Three pages with rates 6, 7, 8: the delay names the page chosen, the rows the chunk loaded.
TEST(PageLoading, PageSelectionAndDelay) {
    // The delay and the rows are checked separately because they come from different places: the
    // delay from the rate table or iDispRate, the rows from the frame list.
    struct Case {
        const char* name;
        std::function<void(AniFile&)> change;
        int32_t nPage;
        uint32_t uDelay;
        int32_t nLoaded;  ///< the page whose rows arrive
    };
    const Case cases[] = {
        {"page 2", [](AniFile&) {}, 2, 16 * 7, 2},
        {"page 0 loads the last", [](AniFile&) {}, 0, 16 * 8, 3},
        {"page -1 loads the last", [](AniFile&) {}, -1, 16 * 8, 3},
        {"page 4 loads the last", [](AniFile&) {}, 4, 16 * 8, 3},
        {"nFrames 0 loads page 1", [](AniFile& f) { f.nFrames = 0; }, 3, 16 * 6, 1},
        {"no rate table", [](AniFile& f) { f.rate.reset(); }, 2, 16 * 10, 2},
        {"seq orders the steps, the rate entry is still page - 1",
         [](AniFile& f) {
             // For page 3 the rate is entry 2, which is 8, and the rows are those of the third
             // chunk. Following seq would lead to its last value, 1, and so to the second chunk.
             f.seq = std::vector<int32_t>{2, 0, 1};
         },
         3, 16 * 8, 3},
        {"info list before anih", [](AniFile& f) { f.infoList = std::vector<uint8_t>(5, 1); }, 2,
         16 * 7, 2},
        // Entries the file does not deliver give iDispRate.
        {"rate shorter than nSteps",
         [](AniFile& f) {
             // Page 3 needs entry 2, but the table ends after entry 1. The delay falls back to the
             // 10 of iDispRate, giving 160.
             f.rate = std::vector<uint32_t>{6, 7};
         },
         3, 16 * 10, 3},
        {"nSteps 0 reads no rates", [](AniFile& f) { f.nSteps = 0; }, 1, 16 * 10, 1},
        {"nSteps negative reads no rates", [](AniFile& f) { f.nSteps = -1; }, 1, 16 * 10, 1},
        {"nSteps 0x7FFFFFFF reads the chunk", [](AniFile& f) { f.nSteps = 0x7FFFFFFF; }, 2, 16 * 7,
         2},
        // A table longer than nSteps is read as far as nSteps, and the rest skipped.
        {"rate longer than nSteps",
         [](AniFile& f) {
             f.rate = std::vector<uint32_t>{6, 7, 8, 9, 10};
             // Three of the five entries are read, so page 3 still gets its rate of 8. The
             // remaining 8 bytes have to be skipped, or the search for the frame list would start
             // in the middle of the table.
             f.nSteps = 3;
         },
         3, 16 * 8, 3},
        {"rate longer than nSteps, page past nSteps",
         [](AniFile& f) {
             f.rate = std::vector<uint32_t>{6, 7, 8, 9, 10};
             // The table does hold a rate for page 3, but entry 2 is not below nSteps, so
             // iDispRate counts instead.
             f.nSteps = 2;
         },
         3, 16 * 10, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = anitest::MakeAni(3, 7, 3, 8);
        c.change(file);
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 7, 3, 8);
        MemoryRedirects redirects;
        const anitest::LoadRun run = anitest::RunLoad(redirects, file.Build(), bitmap, c.nPage, 8);
        ASSERT_EQ(run.nResult, RESULT_SUCCESS);
        EXPECT_EQ(bitmap.Delay, c.uDelay);
        // Taken from the file after the change was made, with nLoaded counted from 1. One row is
        // enough here, as the question is only which page's picture arrived.
        const auto expected = anitest::EncodedColourRows(file.frames[c.nLoaded - 1].images[0]);
        ASSERT_EQ(run.recorder.rows.size(), 3u);
        EXPECT_EQ(run.recorder.rows[0].bytes, expected[0]);
    }
}

TEST(PageLoading, OrderAndResolution) {
    // The wanted values go in and nOrder, nX and nY must be on the bitmap afterwards. A wanted
    // order of 0 or 1 is kept at any depth, 1 even for an 8-bit image. Another value is replaced
    // according to the depth: 0 up to 8 bits, 1 above.
    struct Case {
        int32_t nBits;
        int32_t nWantedOrder;
        int32_t nXPels, nYPels;
        int32_t nOrder, nX, nY;
    };
    const Case cases[] = {
        {24, 0, 3780, 0, 0, 96, -5}, {24, 2, 0, 3780, 1, -4, 96}, {8, 2, 2835, 2835, 0, 72, 72},
        {8, 1, 0, 0, 1, -4, -5},     {16, -1, 0, 0, 1, -4, -5},   {1, 0, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBits << " bits, wanted order " << c.nWantedOrder);
        Image image = MakeImage(4, 2, c.nBits);
        // Pixels per metre become dots per inch by a factor of 0.0254: 3780 gives 96 and 2835
        // gives 72, while 1 rounds to 0. A 0 in the file leaves the bitmap's value alone,
        // separately for each direction.
        image.xPelsPerMeter = c.nXPels;
        image.yPelsPerMeter = c.nYPels;
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 4, 2, c.nBits);
        bitmap.Order = c.nWantedOrder;
        // Two different negative markers, so that a value left alone can be told from one that was
        // set, and the two directions from each other.
        bitmap.XResolution = -4;
        bitmap.YResolution = -5;
        MemoryRedirects redirects;
        ASSERT_EQ(anitest::RunLoad(redirects, OnePage(image).Build(), bitmap, 1, 4).nResult,
                  RESULT_SUCCESS);
        EXPECT_EQ(bitmap.Order, c.nOrder);
        EXPECT_EQ(bitmap.XResolution, c.nX);
        EXPECT_EQ(bitmap.YResolution, c.nY);
    }
}

// The bitmap's own count is installed: the file's entries with the reserved byte cleared, then
// the prepared defaults; never more than 256.
TEST(PageLoading, PaletteInstall) {
    RgbQuad defaults[256];
    // The colours expected in the slots beyond the file's own palette.
    N_SetDefaultAlphaValues(defaults);
    struct Case {
        int32_t nImageBits;
        int32_t nColors;
        size_t uInstalled;
    };
    // A 4-bit image in a bitmap of 256 colours gives 16 entries from the file and 240 defaults.
    // The count of 1000 is cut to 256, the count of 0 installs nothing, and neither does a 24-bit
    // image, which has no palette.
    for (const Case& c : {Case{4, 256, 256}, Case{4, 16, 16}, Case{1, 2, 2}, Case{8, 1000, 256},
                          Case{8, 0, 0}, Case{24, 256, 0}}) {
        SCOPED_TRACE(testing::Message() << c.nImageBits << " bits, nColors " << c.nColors);
        const Image image = MakeImage(3, 2, c.nImageBits, 5);
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 3, 2, 8);
        bitmap.nColors = c.nColors;
        // Emptied so that the size found afterwards is what the load installed.
        bitmap.aPalette.clear();
        MemoryRedirects redirects;
        ASSERT_EQ(anitest::RunLoad(redirects, OnePage(image).Build(), bitmap, 1, 12).nResult,
                  RESULT_SUCCESS);
        ASSERT_EQ(bitmap.aPalette.size(), c.uInstalled);
        // An image of b bits has 2^b entries in the file: 2, 16 or 256. For 24 bits it is 0.
        const size_t uFile = c.nImageBits <= 8 ? size_t{1} << c.nImageBits : 0;
        for (size_t i = 0; i < c.uInstalled; ++i) {
            SCOPED_TRACE(i);
            const RgbQuad& entry = bitmap.aPalette[i];
            const RgbQuad want = i < uFile ? RgbQuad{static_cast<uint8_t>(image.palette[i] >> 16),
                                                     static_cast<uint8_t>(image.palette[i] >> 8),
                                                     static_cast<uint8_t>(image.palette[i]), 0}
                                           : defaults[i];
            ASSERT_EQ(entry.rgbRed, want.rgbRed);
            ASSERT_EQ(entry.rgbGreen, want.rgbGreen);
            ASSERT_EQ(entry.rgbBlue, want.rgbBlue);
            ASSERT_EQ(entry.rgbReserved, want.rgbReserved);
        }
    }
}

// Images without rows set the bitmap's properties and return 1 without a row, a mask or a
// buffer.
TEST(PageLoading, NoRowsBelowABiHeightOfTwo) {
    for (int32_t biHeight : {1, 0, -4, -0x7FFFFFFF}) {
        SCOPED_TRACE(biHeight);
        // In an icon, biHeight counts the colour rows and the mask rows together, so the picture
        // has half as many. For 1 that is 0 after the division, and the values below it give no
        // rows either.
        Image image = MakeImage(4, 2, 8);
        image.biHeight = biHeight;
        AniFile file = OnePage(image);
        // No rate table is set, so the delay must come from here: 16 * 3 = 48. That proves the
        // properties are set even when no row follows.
        file.iDispRate = 3;
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 4, 2, 8);
        MemoryRedirects redirects;
        const anitest::LoadRun run = anitest::RunLoad(redirects, file.Build(), bitmap, 1, 4);
        EXPECT_EQ(run.nResult, RESULT_SUCCESS);
        EXPECT_TRUE(run.recorder.rows.empty());
        EXPECT_FALSE(bitmap.bHasRegion);
        EXPECT_EQ(bitmap.ViewPerspective, VIEW_BOTTOM_LEFT);
        EXPECT_EQ(bitmap.Delay, 48u);
        EXPECT_EQ(redirects.nCloses, 1);
    }
}

// The row buffer and the mask follow the bitmap's size, the rows the file's: neither may leave
// its buffer when the two differ (the sanitizer builds check the bytes).
TEST(PageLoading, BitmapOfAnotherSizeOrDepth) {
    struct Case {
        const char* name;
        int32_t imageWidth, imageHeight, imageBits;
        int32_t width, height, bits;
        int32_t nResult;
    };
    // In the second case a file row takes 8 bytes (33 bits padded to 64), while a bitmap row of 2
    // pixels needs only one 4-byte unit. The fourth case asks for 100 mask rows of a file that has
    // 2; the reads come back short, which is not an error.
    const Case cases[] = {
        {"wider bitmap", 8, 3, 24, 40, 3, 24, RESULT_SUCCESS},
        {"narrower bitmap", 33, 3, 1, 2, 3, 1, RESULT_SUCCESS},
        {"deeper bitmap of the same width", 10, 3, 8, 10, 3, 32, RESULT_SUCCESS},
        {"taller bitmap: the mask reads past the file", 5, 2, 4, 5, 100, 4, RESULT_SUCCESS},
        // The host's callback refuses a row beyond its bitmap, which ends the load.
        {"shorter bitmap", 5, 6, 4, 5, 2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostLoad load;
        ASSERT_TRUE(PrepareBitmapForPage(load.bitmap, c.width, c.height, c.bits));
        const Image image = MakeImage(c.imageWidth, c.imageHeight, c.imageBits);
        EXPECT_EQ(LoadIntoBitmap(load, OnePage(image).Build(), 1), c.nResult);
        EXPECT_EQ(load.redirects.nOpens, load.redirects.nCloses);
    }
}

// Each failure's code; before the palette is read the bitmap is untouched.
TEST(PageLoading, Failures) {
    // The defaults describe a case without a fault on an 8-bit bitmap, so most entries name only
    // the bytes and the code. nFaultAt counts from 1.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        int32_t nResult;
        FaultKind fault = FaultKind::None;
        int64_t nFaultAt = 0;
        int32_t nBitmapBits = 8;
    };
    // Returns a function that builds a fresh two-page file on each call. The change is captured by
    // value, because the returned function outlives this call's parameter.
    auto built = [](std::function<void(AniFile&)> change) {
        return [change] {
            AniFile file = anitest::MakeAni(2, 4, 4, 8);
            change(file);
            return file.Build();
        };
    };
    // The same for a change to one image, the first of page 1, which is the page this test loads.
    auto image = [built](std::function<void(Image&)> change) {
        return built([change](AniFile& f) { change(f.frames[0].images[0]); });
    };
    auto truncated = [](size_t size) {
        return [size] {
            std::vector<uint8_t> bytes = anitest::MakeAni(2, 4, 4, 8).Build();
            bytes.resize(size);
            return bytes;
        };
    };
    // Built only to learn where the frames lie; the bytes are dropped. The cut files come from the
    // same MakeAni arguments, so the offsets fit them.
    AniFile layout = anitest::MakeAni(2, 4, 4, 8);
    layout.Build();
    // The frame's offset plus 8 bytes of chunk header, 6 of resource header and a directory entry
    // of 16 gives the start of the bitmap header. A cut at image1 + 30 leaves 30 of its 40 bytes,
    // and one at image1 + 40 + 100 leaves 100 of the 1024 palette bytes.
    const size_t image1 = layout.frameOffsets[0] + 8 + 22;
    const Case cases[] = {
        {"empty file", truncated(0), RESULT_FAILURE},
        {"not RIFF", built([](AniFile& f) { f.riffId = 0x58464952; }), RESULT_BAD_FORMAT},
        {"RIFF of another form", built([](AniFile& f) { f.formType = 0x45564157; }),
         RESULT_BAD_FORMAT},
        {"nothing after the RIFF header", truncated(12), RESULT_BAD_FORMAT},
        {"info list skips past the end",
         [] {
             AniFile file = anitest::MakeAni(2, 4, 4, 8);
             file.infoList = std::vector<uint8_t>(4, 0);
             std::vector<uint8_t> bytes = file.Build();
             // The info list follows the 12-byte RIFF header, with its id at 12 and its size at
             // 16. The huge size sends the skip far past the end of the file.
             anitest::WriteU32(bytes, 16, 0xFFFFFFF0u);
             return bytes;
         },
         RESULT_FAILURE},
        {"not anih",
         [] {
             std::vector<uint8_t> bytes = anitest::MakeAni(2, 4, 4, 8).Build();
             // Without an info list the first chunk's id stands at 12, and ids are compared with
             // their case.
             bytes[12] = 'A';
             return bytes;
         },
         RESULT_BAD_FORMAT},
        // Host read failures (reads counted from 1: RIFF, info probe, anih, rate probe, rate
        // table, seq probe, frame list, page search (icon, header), icon, resource header,
        // entry, bitmap header, palette).
        {"RIFF header read fails", built([](AniFile&) {}), RESULT_FAILURE, FaultKind::FailedRead,
         1},
        {"info list probe read fails", built([](AniFile&) {}), RESULT_BAD_FORMAT,
         FaultKind::FailedRead, 2},
        {"anih read fails", built([](AniFile&) {}), RESULT_FAILURE, FaultKind::FailedRead, 3},
        {"rate probe read fails", built([](AniFile&) {}), RESULT_READ_FAILED, FaultKind::FailedRead,
         4},
        {"bitmap header read short", built([](AniFile&) {}), RESULT_BAD_FORMAT,
         FaultKind::ShortRead, 13},
        {"palette read fails", built([](AniFile&) {}), RESULT_READ_FAILED, FaultKind::FailedRead,
         14},
        {"frame list of another type", built([](AniFile& f) { f.listType = 0x4F464E49; }),
         RESULT_READ_FAILED},
        {"chunk before the frame list",
         built([](AniFile& f) { f.extraBeforeFrameList = {'j', 'u', 'n', 'k', 0, 0, 0, 0}; }),
         RESULT_READ_FAILED},
        {"page chunk not icon", built([](AniFile& f) { f.frames[0].ckID = 0x6E6F6349; }),
         RESULT_BAD_FORMAT},
        {"bitmap header cut short", truncated(image1 + 30), RESULT_BAD_FORMAT},
        {"biSize 12", image([](Image& i) { i.biSize = 12; }), RESULT_BAD_FORMAT},
        {"2 bits", image([](Image& i) { i.biBitCount = 2; }), RESULT_BAD_FORMAT},
        {"32 bits", image([](Image& i) { i.biBitCount = 32; }), RESULT_BAD_FORMAT},
        {"bitmap of 0 bits", built([](AniFile&) {}), RESULT_BAD_FORMAT, FaultKind::None, 0, 0},
        {"image offset back into the directory", built([](AniFile& f) {
             f.frames[0].images.push_back(MakeImage(4, 4, 4));
             // Offset 6 is just behind the resource header, where the directory entries lie, so
             // these would be read as a bitmap header. The 4-bit depth given with this case makes
             // the search pick the second image.
             f.frames[0].imageOffsets = {std::nullopt, 6};
         }),
         RESULT_BAD_FORMAT, FaultKind::None, 0, 4},
        {"palette cut short", truncated(image1 + 40 + 100), RESULT_READ_FAILED},
        {"biWidth 0", image([](Image& i) { i.biWidth = 0; }), RESULT_BAD_FORMAT},
        {"biWidth negative", image([](Image& i) { i.biWidth = -4; }), RESULT_BAD_FORMAT},
        {"stride beyond 31 bits", image([](Image& i) { i.biWidth = 0x7FFFFFFF; }),
         RESULT_BAD_FORMAT},
        // A billion rows of nothing would be a billion callbacks: the rows must fit the file.
        {"biHeight 0x7FFFFFFF", image([](Image& i) { i.biHeight = 0x7FFFFFFF; }),
         RESULT_BAD_FORMAT},
        {"colour rows longer than the file", image([](Image& i) { i.biWidth = 4000; }),
         RESULT_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 4, 4, 8);
        // Set after the preparation, because one case needs a depth of 0, for which no real bitmap
        // could be made.
        bitmap.BitsPerPixel = c.nBitmapBits;
        bitmap.Delay = 99;
        MemoryRedirects redirects;
        redirects.faultKind = c.fault;
        redirects.nFaultAt = c.nFaultAt;
        const int64_t live = N_LiveAllocations();
        const anitest::LoadRun run = anitest::RunLoad(redirects, c.bytes(), bitmap, 1, 4);
        EXPECT_EQ(run.nResult, c.nResult);
        EXPECT_TRUE(run.recorder.rows.empty());
        // A file that was opened must be closed again on each of these failing paths, the earliest
        // ones included.
        EXPECT_EQ(redirects.nOpens, 1);
        EXPECT_EQ(redirects.nCloses, 1);
        EXPECT_EQ(N_LiveAllocations(), live);
        // Nothing was set on the bitmap.
        EXPECT_EQ(bitmap.Delay, 99u);
        // The order of 2 and the top-left view are what PrepareTarget left there. A load that gets
        // as far as setting properties would replace both.
        EXPECT_EQ(bitmap.Order, 2);
        EXPECT_EQ(bitmap.ViewPerspective, VIEW_TOP_LEFT);
        EXPECT_FALSE(bitmap.bHasRegion);
    }
}

TEST(PageLoading, OpenFailure) {
    // No file is added, so the open has nothing to find. The dispatch gets no pFileInfo either;
    // the load ends at the open, before it could matter.
    MemoryRedirects redirects;
    BitmapHandle bitmap;
    anitest::PrepareTarget(bitmap, 4, 4, 8);
    LOADFILEOPTION option;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = "missing.ani";
    dispatch.pBitmap = &bitmap;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &anitest::RecordRow;
    EXPECT_EQ(fltLoad(dispatch), RESULT_OPEN_FOR_READ_FAILED);
    ASSERT_EQ(redirects.calls.size(), 1u);  // the open, and nothing to close
    EXPECT_EQ(redirects.calls[0].op, StreamOp::Open);
    EXPECT_EQ(redirects.calls[0].nArg1, OPEN_MODE_OPEN);
    EXPECT_EQ(redirects.calls[0].nArg2, OPEN_ACCESS_READ);
}

// Damage that does not stop a load: a file cut inside its mask, a rate table or icon size of
// 0xFFFFFFFF; each ends after a bounded number of calls.
TEST(PageLoading, HostileHeaders) {
    struct Case {
        const char* name;
        std::function<void(AniFile&)> change;
        int32_t nPage;
        int32_t nResult;
    };
    // The first case keeps 40 bytes of header, 1024 of palette, 32 of colour rows (4 rows of 8)
    // and 6 of the mask. Its mask rows take 4 bytes, so the cut falls in the second one. The frame
    // count of 0x7FFFFFFF is tried with page 0, which stands for the last page and so for a page
    // far beyond the file.
    const Case cases[] = {
        // Short reads of mask rows are no failure.
        {"cut inside the mask",
         [](AniFile& f) { f.frames[1].images[0].truncateTo = 40 + 1024 + 32 + 6; }, 2,
         RESULT_SUCCESS},
        {"rate ckSize 0xFFFFFFFF", [](AniFile& f) { f.rateCkSize = 0xFFFFFFFFu; }, 1,
         RESULT_READ_FAILED},
        {"rate ckSize 0xFFFFFFFF, nSteps 0x7FFFFFFF",
         [](AniFile& f) {
             f.rateCkSize = 0xFFFFFFFFu;
             // With this step count the limit by nSteps no longer holds the table down, so the
             // chunk size has to be refused by itself.
             f.nSteps = 0x7FFFFFFF;
         },
         1, RESULT_READ_FAILED},
        // Page 2 cannot be reached: refused (the classic load gave page 1's picture).
        {"icon ckSize 0xFFFFFFFF", [](AniFile& f) { f.frames[0].ckSize = 0xFFFFFFFFu; }, 2,
         RESULT_BAD_FORMAT},
        {"nFrames 0x7FFFFFFF", [](AniFile& f) { f.nFrames = 0x7FFFFFFF; }, 0, RESULT_BAD_FORMAT},
        {"idCount 0xFFFF", [](AniFile& f) { f.frames[0].idCount = 0xFFFF; }, 1, RESULT_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = anitest::MakeAni(2, 5, 4, 8);
        c.change(file);
        HostLoad load;
        // Without a match the search must go through the directory to its end, which is what makes
        // the idCount of 0xFFFF count.
        ASSERT_TRUE(PrepareBitmapForPage(load.bitmap, 5, 4, 24));  // no image of this depth
        const int64_t live = N_LiveAllocations();
        EXPECT_EQ(LoadIntoBitmap(load, file.Build(), c.nPage), c.nResult);
        // The counts and sizes in these headers run into the billions, so a loop that trusted them
        // would go far beyond this limit.
        EXPECT_LT(load.redirects.calls.size(), 100u);
        EXPECT_EQ(load.redirects.nOpens, load.redirects.nCloses);
        EXPECT_EQ(N_LiveAllocations(), live);
    }
}

// A fault at any one stream call: the load ends with a code, closes what it opened and leaves
// no bitmap behind.
TEST(PageLoading, FaultAtEveryCall) {
    // The info list and seq join the rate table of MakeAni, so the optional chunks are all present
    // and a fault can strike in the reading of each.
    AniFile file = anitest::MakeAni(3, 13, 9, 8);
    file.infoList = std::vector<uint8_t>(6, 'i');
    file.seq = std::vector<int32_t>{0, 1, 2};
    const std::vector<uint8_t> bytes = file.Build();
    // The colour rows take 9 * 16 = 144 bytes, as 13 pixels are padded to 16. A buffer of 64
    // cannot hold them at once and 4096 can, while 0 reads without one.
    for (uint32_t uNominal : {0u, 64u, 4096u}) {
        // A load without a fault comes first; its recording tells how many calls of each kind
        // there are to break.
        HostLoad clean;
        ASSERT_TRUE(PrepareBitmapForPage(clean.bitmap, 13, 9, 8));
        ASSERT_EQ(LoadIntoBitmap(clean, bytes, 2, uNominal), RESULT_SUCCESS);
        for (FaultKind kind : {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::FailedSeek,
                               FaultKind::FailedOpen}) {
            const int64_t nCalls = clean.redirects.CountFaultable(kind);
            // Up to call k the load does the same as the clean one, so the fault is sure to be
            // reached. The check of bFaultHit relies on that.
            for (int64_t k = 1; k <= nCalls; ++k) {
                SCOPED_TRACE(testing::Message() << "buffer " << uNominal << " kind "
                                                << static_cast<int>(kind) << " call " << k);
                // A new bitmap and new redirects for each fault, so that nothing from the last
                // attempt helps or hinders this one.
                HostLoad load;
                ASSERT_TRUE(PrepareBitmapForPage(load.bitmap, 13, 9, 8));
                load.redirects.faultKind = kind;
                load.redirects.nFaultAt = k;
                const int64_t live = N_LiveAllocations();
                // The result is not compared with a fixed code, because some faults, such as a
                // short read of a mask row, still end in success. It only has to be a code that
                // ResultName knows.
                LoadIntoBitmap(load, bytes, 2, uNominal);
                EXPECT_TRUE(load.redirects.bFaultHit);
                EXPECT_NE(ResultName(load.nResult), nullptr) << load.nResult;
                EXPECT_EQ(load.redirects.nOpens, load.redirects.nCloses);
                EXPECT_EQ(N_LiveAllocations(), live);
            }
        }
    }
}

}  // namespace
