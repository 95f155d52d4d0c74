// Loading with LOAD_OPTION_MODERN_FRAMES: 32-bit frames with alpha (BI_RGB and standard
// BI_BITFIELDS), PNG frames, rate tables after the frame list; each also without the switch.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
#include "host/rgba_export.h"
#include "host/row_sink.h"
#include "read/info_query.h"
#include "read/page_loading.h"
#include "tests/support/ani_builder.h"
#include "tests/support/load_harness.h"
#include "tests/support/png_fixture.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::Frame;
using anitest::Image;

// Passing this to Load turns the modern paths on; the same call with 0 is the classic load that
// most of these tests set beside it.
constexpr uint32_t kModern = LOAD_OPTION_MODERN_FRAMES;

struct Loaded {
    // A failed load leaves rgba empty but keeps the row count, so a test must look at nResult
    // before it compares pixels, while nRows can be checked after either outcome.
    int32_t nResult = 0;
    BitmapHandle bitmap;
    std::vector<uint8_t> rgba;  ///< top row first, when loaded
    int64_t nRows = 0;          ///< rows the callback received
};

// The counter goes up before the row is forwarded, so a row that the host's callback refuses is
// counted too. pUserData is the counter and means nothing to PutRowCallback, which therefore gets
// a null pointer. Its result is passed back unchanged, so a refusal still ends the load.
int32_t CountingPutRow(FILEINFO* pInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                       int32_t nRow, int32_t nLines, void* pUserData) {
    ++*static_cast<int64_t*>(pUserData);
    return PutRowCallback(pInfo, pBitmap, pRow, uFlags, nRow, nLines, nullptr);
}

// A host's load: the query's size and depth make the bitmap, then the load fills it.
Loaded Load(const std::vector<uint8_t>& bytes, uint32_t uFlags, int32_t nPage = 1,
            int32_t nBits = 0, MemoryRedirects* pRedirects = nullptr, int32_t nImage = 1,
            FILEINFO* pInfo = nullptr, int32_t* pInfoResult = nullptr) {
    // Used when the caller brings no redirects. A test that sets a fault beforehand, or reads the
    // open and close counts afterwards, has to pass its own, because this one dies with the
    // function.
    MemoryRedirects own;
    MemoryRedirects& redirects = pRedirects != nullptr ? *pRedirects : own;
    redirects.files[anitest::kAniName] = bytes;
    Loaded out;
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = uFlags;
    option.ImageNumber = nImage;
    INFODISPATCH query;
    query.pRedirects = &redirects;
    query.fd = redirects.OpenDirect(anitest::kAniName);
    query.pInfo = &info;
    query.pLoadFileOption = &option;
    // The query works on a handle opened here, and this function closes it again. The load further
    // down opens the file by name, so the two share only the redirects, info and option.
    const int32_t nInfo = fltInfo(query);
    redirects.Close(query.fd);
    if (pInfo != nullptr) *pInfo = info;
    if (pInfoResult != nullptr) *pInfoResult = nInfo;
    // A failed query does not end the function: a 4 x 4 bitmap stands in, so that the load's own
    // result can be tested as well. The classic load of a PNG page takes this way, since its query
    // already fails.
    const int32_t nWidth = nInfo == RESULT_SUCCESS ? info.Width : 4;
    const int32_t nHeight = nInfo == RESULT_SUCCESS ? info.Height : 4;
    // The depth is the caller's, with 0 meaning 32; it is not taken from info. It matters because,
    // without LOAD_OPTION_IMAGE, the image of a page is chosen by the bitmap's depth.
    PrepareBitmapForPage(out.bitmap, nWidth, nHeight, nBits != 0 ? nBits : 32);
    // A marker that no test file gives as a display time: those are multiples of 16. If it is
    // still 99 after a load, the load ended before it set the bitmap's properties.
    out.bitmap.Delay = 99;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = anitest::kAniName;
    dispatch.pBitmap = &out.bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &CountingPutRow;
    dispatch.pUserData = &out.nRows;
    dispatch.uNominalBufSize = 4096;
    // Stands between the query and the load, so that what the redirects record from here on
    // belongs to the load. Moving it below fltLoad would throw away what the caller wants to
    // inspect.
    redirects.ResetRecording();
    out.nResult = fltLoad(dispatch);
    if (out.nResult == RESULT_SUCCESS) BitmapToRgba(out.bitmap, out.rgba);
    return out;
}

AniFile OnePage(const Image& image) {
    AniFile file;
    Frame frame;
    frame.images.push_back(image);
    file.frames.push_back(frame);
    return file;
}

// A 32-bit image whose pixels carry alpha from the picture (0xAARRGGBB), with the builder's mask.
Image AlphaImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    // Only the pixels are replaced; the transparency mask from MakeImage stays, so alpha and mask
    // are independent and a test can tell which one a result came from. rgba needs four bytes for
    // each pixel, in the order of image.pixels. The bytes 10 20 30 80 (hex) become 0x80102030.
    Image image = anitest::MakeImage(width, height, 32);
    image.pixelAlpha = true;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* p = &rgba[4 * i];
        image.pixels[i] =
            (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return image;
}

// Width, height and bits describe the image to the directory, while the PNG carries its own size.
// Changing width or height afterwards therefore makes the entry contradict the PNG, which is how
// the broken files below are built. The pixels member stays unset, so WithOwnAlpha cannot be used
// on such an image.
Image PngImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 32;
    image.png = anitest::EncodePng(width, height, rgba);
    return image;
}

// The RGBA of a 32-bit image whose own alpha is the opacity.
std::vector<uint8_t> WithOwnAlpha(const Image& image) {
    // Reverses the packing of AlphaImage: 0x80102030 gives the bytes 10 20 30 80 (hex). The mask
    // plays no part here.
    std::vector<uint8_t> rgba;
    for (uint32_t v : image.pixels) {
        rgba.insert(rgba.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                 static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 24)});
    }
    return rgba;
}

// The outside table has one entry per pixel, top row first, nonzero where the pixel lies out of
// the region. In a 7 x 5 bitmap the point x 2, y 0 is looked up at (5 - 1 - 0) * 7 + 2 = 30, in
// the last row of the table. A failed ASSERT leaves only this helper, and the calling test goes
// on.
void ExpectRegion(const BitmapHandle& bitmap, const std::vector<uint8_t>& outside) {
    const int32_t nWidth = bitmap.Width, nHeight = bitmap.Height;
    ASSERT_TRUE(bitmap.bHasRegion);
    for (int32_t y = 0; y < nHeight; ++y) {
        for (int32_t x = 0; x < nWidth; ++x) {
            // Bitmap row 0 is the bottom row (ViewPerspective 4).
            const size_t at = static_cast<size_t>(nHeight - 1 - y) * nWidth + x;
            ASSERT_EQ(N_IsInRegion(&bitmap, x, y), outside[at] == 0) << x << "," << y;
        }
    }
}

TEST(ModernFrames, ThirtyTwoBitFramesLoadWithAlpha) {
    const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(7, 5);
    // The expected picture is computed from the image that make returned, after its changes. The
    // third case needs this: its pixels have lost their alpha and the opacity has to come from the
    // mask.
    struct Case {
        const char* name;
        std::function<Image()> make;
        std::function<std::vector<uint8_t>(const Image&)> expected;
    };
    const Case cases[] = {
        {"BI_RGB with alpha", [&] { return AlphaImage(7, 5, picture); }, WithOwnAlpha},
        {"BI_BITFIELDS, standard masks",
         [&] {
             Image image = AlphaImage(7, 5, picture);
             image.biCompression = 3;
             // Red, green and blue in the places that the 0xAARRGGBB pixels already use. The three
             // masks say nothing about the top byte, yet it is expected to arrive as alpha,
             // exactly as with BI_RGB.
             image.bitfieldMasks = {0x00FF0000, 0x0000FF00, 0x000000FF};
             return image;
         },
         WithOwnAlpha},
        // All alpha bytes 0: an old-style image, opaque where the mask bit is clear.
        {"alpha all 0, opacity from the mask",
         [&] {
             Image image = AlphaImage(7, 5, picture);
             for (uint32_t& v : image.pixels) v &= 0x00FFFFFF;
             return image;
         },
         anitest::ExpectedRgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = c.make();
        const std::vector<uint8_t> bytes = OnePage(image).Build();
        // Counted before the inner block and compared after it. Both Loaded objects, with their
        // bitmaps, are gone by then, so a difference means that a load left something allocated.
        const int64_t live = N_LiveAllocations();
        {
            const Loaded loaded = Load(bytes, kModern);
            ASSERT_EQ(loaded.nResult, RESULT_SUCCESS);
            EXPECT_EQ(loaded.bitmap.Order, ORDER_BGRA);
            EXPECT_EQ(loaded.bitmap.ViewPerspective, VIEW_BOTTOM_LEFT);
            EXPECT_EQ(loaded.nRows, 5);
            EXPECT_EQ(loaded.rgba, c.expected(image));
            ExpectRegion(loaded.bitmap, image.transparent);  // the AND mask, as for every frame
            // Without the switch the classic load refuses the depth, before touching the bitmap.
            const Loaded strict = Load(bytes, 0);
            EXPECT_EQ(strict.nResult, RESULT_BAD_FORMAT);
            EXPECT_EQ(strict.bitmap.Delay, 99u);
            EXPECT_EQ(strict.nRows, 0);
        }
        EXPECT_EQ(N_LiveAllocations(), live);
    }
}

TEST(ModernFrames, ThirtyTwoBitLayoutsOtherThanTheStandardOnesAreRefused) {
    const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(4, 4);
    const std::function<void(Image&)> changes[] = {
        [](Image& i) {
            i.biCompression = 3;
            i.bitfieldMasks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red and blue swapped
        },
        [](Image& i) { i.biCompression = 3; },  // masks missing: the rows are read as masks
        [](Image& i) { i.biCompression = 1; },  // RLE8 on a 32-bit image
    };
    for (const auto& change : changes) {
        // Built anew for each change, so that one change does not carry over into the next case.
        Image image = AlphaImage(4, 4, picture);
        change(image);
        const Loaded loaded = Load(OnePage(image).Build(), kModern);
        EXPECT_EQ(loaded.nResult, RESULT_BAD_FORMAT);
        EXPECT_EQ(loaded.nRows, 0);
    }
}

TEST(ModernFrames, PngFramesLoadPixelForPixel) {
    // 256 is the edge case of the icon directory, which has one byte for each dimension and writes
    // 256 as 0. The size 1 gives a single row that is both first and last.
    for (int32_t nSide : {1, 32, 256}) {
        SCOPED_TRACE(nSide);
        const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(nSide, nSide, 3);
        const std::vector<uint8_t> bytes = OnePage(PngImage(nSide, nSide, picture)).Build();

        MemoryRedirects redirects;
        const anitest::InfoRun strictInfo = anitest::RunInfo(redirects, bytes, 1);
        EXPECT_EQ(strictInfo.nResult, RESULT_FAILURE);  // classic: not a 40-byte header

        const int64_t live = N_LiveAllocations();
        {
            const Loaded loaded = Load(bytes, kModern);
            ASSERT_EQ(loaded.nResult, RESULT_SUCCESS);
            EXPECT_EQ(loaded.bitmap.Width, nSide);
            EXPECT_EQ(loaded.bitmap.Height, nSide);
            EXPECT_EQ(loaded.bitmap.BitsPerPixel, 32);
            EXPECT_EQ(loaded.bitmap.Order, ORDER_BGRA);
            EXPECT_EQ(loaded.nRows, nSide);
            EXPECT_EQ(loaded.rgba, picture);
            // A PNG has no AND mask: the region is where alpha is 128 or more.
            std::vector<uint8_t> outside;
            // Index 3 is the alpha of the first pixel and each step of 4 goes to the next one. An
            // alpha of 127 gives 1, outside; 128 gives 0, inside.
            for (size_t i = 3; i < picture.size(); i += 4) outside.push_back(picture[i] < 128);
            ExpectRegion(loaded.bitmap, outside);

            const Loaded strict = Load(bytes, 0, 1, 32);
            EXPECT_EQ(strict.nResult, RESULT_BAD_FORMAT);
            EXPECT_EQ(strict.nRows, 0);
        }
        EXPECT_EQ(N_LiveAllocations(), live);
    }
}

TEST(ModernFrames, InfoDescribesPngFrames) {
    const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(48, 20);
    AniFile file = OnePage(PngImage(48, 20, picture));
    // Page 2 starts as a copy of page 1 and then gets a 9 x 3 image of 8 bits. With two sizes, two
    // depths and no square image, an answer about the wrong page or with swapped dimensions shows
    // up.
    file.frames.push_back(file.frames[0]);
    file.frames[1].images[0] = anitest::MakeImage(9, 3, 8);
    const std::vector<uint8_t> bytes = file.Build();
    MemoryRedirects redirects;
    redirects.files[anitest::kAniName] = bytes;
    for (int32_t nPage : {1, 2}) {
        FILEINFO info;
        LOADFILEOPTION option;
        option.PageNumber = nPage;
        option.Flags = kModern;
        INFODISPATCH query;
        query.pRedirects = &redirects;
        query.fd = redirects.OpenDirect(anitest::kAniName);
        query.pInfo = &info;
        query.pLoadFileOption = &option;
        EXPECT_EQ(fltInfo(query), RESULT_SUCCESS);
        redirects.Close(query.fd);
        EXPECT_EQ(info.Width, nPage == 1 ? 48 : 9);
        EXPECT_EQ(info.Height, nPage == 1 ? 20 : 3);
        EXPECT_EQ(info.BitsPerPixel, nPage == 1 ? 32 : 8);
        EXPECT_EQ(info.TotalPages, 2);
    }
}

// Every broken PNG frame is refused whole: no row, no property set, nothing left allocated.
TEST(ModernFrames, BrokenPngFramesAreRefused) {
    const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(32, 32, 5);
    // The intact image that the cases copy and then damage in one place, so that each refusal can
    // be traced to that damage.
    const Image good = PngImage(32, 32, picture);
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
    };
    const Case cases[] = {
        {"entry says 16 x 16",
         [&] {
             Image image = good;
             image.width = 16;
             image.height = 16;
             return OnePage(image).Build();
         }},
        {"entry says 32 x 31",
         [&] {
             Image image = good;
             // One row too few in the entry is enough for a refusal; the width still agrees with
             // the PNG.
             image.height = 31;
             return OnePage(image).Build();
         }},
        {"PNG cut short in its chunk",
         [&] {
             Image image = good;
             // A PNG ends with an IEND chunk of 12 bytes. Cutting 20 removes it, the 4 CRC bytes
             // of the chunk before it and 4 more bytes in front of those.
             image.truncateTo = good.png.size() - 20;
             return OnePage(image).Build();
         }},
        {"file ends inside the PNG",
         [&] {
             std::vector<uint8_t> bytes = OnePage(good).Build();
             // The file is cut after it was built, so the sizes in its headers still describe the
             // whole PNG. In the case above, the image itself was shortened before the build.
             bytes.resize(bytes.size() - 30);
             return bytes;
         }},
        {"entry claims more bytes than the file has",
         [&] {
             Image image = good;
             image.bytesInRes = static_cast<uint32_t>(good.png.size() + 100);
             return OnePage(image).Build();
         }},
        {"a damaged byte in the image data (CRC)",
         [&] {
             Image image = good;
             // XOR with a nonzero value changes the byte whatever it was, and a CRC-32 notices a
             // change within a single byte.
             image.png[image.png.size() / 2] ^= 0x55;
             return OnePage(image).Build();
         }},
        {"IHDR claims 2^31 - 1 columns, the entry agrees",
         [&] {
             Image image = good;
             // The width follows 8 bytes of signature, 4 of chunk length and 4 of chunk type, so
             // it sits at 16 to 19, high byte first. 7F FF FF FF is 2^31 - 1, the largest width
             // PNG allows.
             for (size_t i = 16; i < 20; ++i) image.png[i] = i == 16 ? 0x7F : 0xFF;
             // A directory entry has one byte for the width, and the low byte of 0x7FFFFFFF is
             // 0xFF. Comparing the entry with the PNG can therefore not be what catches this size.
             image.width = 0xFF;
             return OnePage(image).Build();
         }},
        {"signature without an IHDR",
         [&] {
             Image image = good;
             // Offset 12 is the first letter of the first chunk's type, so the signature stays
             // valid while no IHDR follows it.
             image.png[12] = 'X';
             return OnePage(image).Build();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t live = N_LiveAllocations();
        {
            const Loaded loaded = Load(c.bytes(), kModern, 1, 32);
            EXPECT_EQ(loaded.nResult, RESULT_BAD_FORMAT);
            EXPECT_EQ(loaded.nRows, 0);
            EXPECT_EQ(loaded.bitmap.Delay, 99u);
            EXPECT_FALSE(loaded.bitmap.bHasRegion);
        }
        EXPECT_EQ(N_LiveAllocations(), live);
    }
}

// The image search keeps choosing by depth; a PNG image counts as 32 bits.
TEST(ModernFrames, ImageSearchTreatsPngAsThirtyTwoBits) {
    const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(16, 16);
    AniFile file;
    Frame frame;
    // Both images are 16 x 16, which leaves the depth as the only thing to choose by. The 32-bit
    // bitmap must get the second image and the 8-bit bitmap the first.
    Image small = anitest::MakeImage(16, 16, 8);
    frame.images = {small, PngImage(16, 16, picture)};
    file.frames.push_back(frame);
    const std::vector<uint8_t> bytes = file.Build();
    const Loaded png = Load(bytes, kModern, 1, 32);
    ASSERT_EQ(png.nResult, RESULT_SUCCESS);
    EXPECT_EQ(png.rgba, picture);
    const Loaded indexed = Load(bytes, kModern, 1, 8);
    ASSERT_EQ(indexed.nResult, RESULT_SUCCESS);
    EXPECT_EQ(indexed.rgba, anitest::ExpectedRgba(small));
}

// LOAD_OPTION_IMAGE takes image K of a page by its directory entry: its size, depth, hotspot and
// pixels, whatever the bitmap's depth; an image the page lacks is no page.
TEST(ModernFrames, ImageOptionTakesImageK) {
    // The three images differ in size, depth, hotspot and picture, so that a value taken from the
    // wrong directory entry is noticed. The hotspot 47, 39 of the deep image is its last column
    // and row.
    Image small = anitest::MakeImage(16, 16, 8, 3);
    small.hotspotX = 2;
    small.hotspotY = 3;
    Image png = PngImage(32, 32, anitest::SoftAlphaPicture(32, 32, 7));
    png.hotspotX = 4;
    png.hotspotY = 6;
    Image deep = anitest::MakeImage(48, 40, 24, 5);
    deep.hotspotX = 47;
    deep.hotspotY = 39;
    AniFile file;
    Frame frame;
    frame.images = {small, png, deep};
    // Both pages hold the same frame, so image K must give the same answer on either one. That
    // shows the directory is found relative to the page and not to the first frame.
    file.frames = {frame, frame};
    const std::vector<uint8_t> bytes = file.Build();
    const std::vector<std::vector<uint8_t>> expected = {anitest::ExpectedRgba(small),
                                                        anitest::SoftAlphaPicture(32, 32, 7),
                                                        anitest::ExpectedRgba(deep)};
    const Image* images[] = {&small, &png, &deep};
    for (int32_t nPage : {1, 2}) {
        for (int32_t nImage = 1; nImage <= 3; ++nImage) {
            SCOPED_TRACE(std::to_string(nPage) + "/" + std::to_string(nImage));
            FILEINFO info;
            int32_t nInfo = 0;
            // The host makes the bitmap of the image's depth; the classic search would keep
            // image 1 for an 8-bit bitmap and image 2 for a 32-bit one, every time.
            const Loaded loaded = Load(bytes, kModern | LOAD_OPTION_IMAGE, nPage,
                                       images[nImage - 1]->bits, nullptr, nImage, &info, &nInfo);
            // Checked before the rest because Load falls back to a 4 x 4 bitmap when the query
            // fails, and the later comparisons would then only hide the cause.
            ASSERT_EQ(nInfo, RESULT_SUCCESS);
            EXPECT_EQ(info.Width, images[nImage - 1]->width);
            EXPECT_EQ(info.Height, images[nImage - 1]->height);
            EXPECT_EQ(info.BitsPerPixel, nImage == 2 ? 32 : images[nImage - 1]->bits);
            EXPECT_EQ(info.HotspotX, images[nImage - 1]->hotspotX);
            EXPECT_EQ(info.HotspotY, images[nImage - 1]->hotspotY);
            ASSERT_EQ(loaded.nResult, RESULT_SUCCESS);
            EXPECT_EQ(loaded.rgba, expected[size_t(nImage - 1)]);
        }
    }
    // Images count from 1, so 0 and -1 lie before the first and 4 lies just past the third. The
    // query and the load have to agree on the same code.
    for (int32_t nImage : {0, -1, 4}) {
        FILEINFO info;
        int32_t nInfo = 0;
        const Loaded loaded =
            Load(bytes, kModern | LOAD_OPTION_IMAGE, 1, 8, nullptr, nImage, &info, &nInfo);
        EXPECT_EQ(nInfo, RESULT_PAGE_NOT_FOUND) << nImage;
        EXPECT_EQ(loaded.nResult, RESULT_PAGE_NOT_FOUND) << nImage;
        EXPECT_EQ(loaded.nRows, 0);
    }
    // An entry whose offset leads outside the page is refused, nothing delivered.
    AniFile bad = file;
    // An empty entry keeps the offset that the builder works out; only image 2 is moved. The value
    // lies so close to 2^32 that a sum in 32 bits would wrap: with 0x200 added it becomes 0x100, a
    // position inside the file.
    bad.frames[0].imageOffsets = {std::nullopt, 0xFFFFFF00u, std::nullopt};
    const Loaded outside = Load(bad.Build(), kModern | LOAD_OPTION_IMAGE, 1, 32, nullptr, 2);
    EXPECT_NE(outside.nResult, RESULT_SUCCESS);
    EXPECT_EQ(outside.nRows, 0);
}

// A rate table after the frame list gives the display times with the switch; without it the
// classic load does not look there.
TEST(ModernFrames, RateTableAfterTheFrameList) {
    auto trailer = [](std::vector<uint8_t> chunks) {
        // The table that MakeAni puts in front of the frame list is taken out and the given chunks
        // go behind it. iDispRate 9 is the fallback, so a delay of 16 * 9 = 144 shows that no
        // table was used.
        AniFile file = anitest::MakeAni(3, 4, 4, 8);
        file.rate.reset();
        file.iDispRate = 9;
        file.trailing = std::move(chunks);
        return file.Build();
    };
    // A chunk size of 12, low byte first, then the three 32-bit rates 3, 4 and 5.
    const std::vector<uint8_t> rate = {'r', 'a', 't', 'e', 12, 0, 0, 0, 3, 0,
                                       0,   0,   4,   0,   0,  0, 5, 0, 0, 0};
    // A seq chunk of the steps 0, 1 and 2 comes first, so the search has to step over it to reach
    // the rates.
    std::vector<uint8_t> seqThenRate = {'s', 'e', 'q', ' ', 12, 0, 0, 0, 0, 0,
                                        0,   0,   1,   0,   0,  0, 2, 0, 0, 0};
    seqThenRate.insert(seqThenRate.end(), rate.begin(), rate.end());
    for (const auto& bytes : {trailer(rate), trailer(seqThenRate)}) {
        for (int32_t nPage : {1, 3}) {
            // Page 1 has the rate 3 and page 3 the rate 5, which is 2 + nPage, so the delays are
            // 48 and 80.
            EXPECT_EQ(Load(bytes, kModern, nPage, 8).bitmap.Delay, 16u * (2 + nPage));
            EXPECT_EQ(Load(bytes, 0, nPage, 8).bitmap.Delay, 16u * 9);
        }
    }
    // A table in front of the frame list wins; nothing after it is looked for.
    AniFile both = anitest::MakeAni(2, 4, 4, 8);
    both.trailing = rate;
    // The front table gives page 2 the rate 7, hence 112. The trailing one would give 4, hence 64.
    EXPECT_EQ(Load(both.Build(), kModern, 2, 8).bitmap.Delay, 16u * 7);
}

// Host faults at every read of a modern load end it with a code, nothing left behind.
TEST(ModernFrames, ReadFaultsAnywhereEndCleanly) {
    const std::vector<uint8_t> picture = anitest::SoftAlphaPicture(9, 6);
    // The two pages carry the same picture in the two modern forms, 32-bit rows on page 1 and PNG
    // on page 2, so the same loops put faults into both ways of reading.
    AniFile file = OnePage(AlphaImage(9, 6, picture));
    file.frames.push_back(OnePage(PngImage(9, 6, picture)).frames[0]);
    const std::vector<uint8_t> bytes = file.Build();
    for (int32_t nPage : {1, 2}) {
        for (FaultKind kind :
             {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::FailedSeek}) {
            for (int64_t k = 1; k < 40; ++k) {
                SCOPED_TRACE(testing::Message() << "page " << nPage << " fault at " << k);
                const int64_t live = N_LiveAllocations();
                MemoryRedirects redirects;
                redirects.faultKind = kind;
                redirects.nFaultAt = k;
                const Loaded loaded = Load(bytes, kModern, nPage, 32, &redirects);
                EXPECT_EQ(redirects.nOpens, redirects.nCloses);
                // Success is allowed: a k past the last call of its kind hits nothing, and a short
                // read in the mask is no failure. The picture must then be complete, 9 * 6 * 4 =
                // 216 bytes.
                if (loaded.nResult == RESULT_SUCCESS) {
                    EXPECT_EQ(loaded.rgba.size(), 9u * 6 * 4);
                }
                // Unlike a broken PNG, a failing read may come after some rows were delivered, so
                // the test sets only an upper limit, the height of 6.
                EXPECT_LE(loaded.nRows, 6);
                // The Loaded object is still alive here, unlike in the tests with an inner block,
                // so its bitmap's own allocation is added to the count when there is one.
                EXPECT_EQ(N_LiveAllocations(), live + (loaded.bitmap.Flags.Allocated ? 1 : 0));
            }
        }
    }
}

}  // namespace
