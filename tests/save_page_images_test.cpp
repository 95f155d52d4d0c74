// Pages of several images and PNG-compressed images (SAVE_OPTION_MORE_IMAGES,
// SAVE_OPTION_PNG_IMAGE): the resource's bytes, every image read back in every mode, the
// refusals before any host call, a conversion or a stream failing half-way, and the map.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codec/file_map.h"
#include "codec/result_codes.h"
#include "format/png_header.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "host/row_sink.h"
#include "read/page_loading.h"
#include "tests/support/ani_builder.h"
#include "tests/support/png_fixture.h"
#include "tests/support/save_harness.h"
#include "write/save_driver.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::ReadU16;
using anitest::ReadU32;
using anitest::SaveSetup;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kModern = SAVE_OPTION_MODERN_FRAMES;
constexpr uint32_t kMore = SAVE_OPTION_MORE_IMAGES;
constexpr uint32_t kPng = SAVE_OPTION_PNG_IMAGE;

// One image of a page as a test asks for it.
struct ImageShape {
    int32_t width, height, bits;
    int32_t hotX, hotY;
    bool png;
};

// The further images of a fake save: their source bitmaps (the test region) and records.
struct FakeMore {
    std::deque<BitmapHandle> sources;  // stable addresses
    std::vector<SAVEPAGEIMAGE> records;
    explicit FakeMore(const std::vector<ImageShape>& shapes) {
        for (const ImageShape& s : shapes) {
            sources.emplace_back();
            anitest::PrepareSource(sources.back(), s.width, s.height, VIEW_BOTTOM_LEFT);
            SAVEPAGEIMAGE record;
            record.pBitmap = &sources.back();
            record.nBits = s.bits;
            record.HotspotX = s.hotX;
            record.HotspotY = s.hotY;
            record.Flags = s.png ? SAVE_IMAGE_PNG : 0;
            records.push_back(record);
        }
    }
    ~FakeMore() {
        for (BitmapHandle& b : sources) N_FreeBitmap(&b);
    }
    void Attach(SAVEFILEOPTION& option) {
        option.Flags |= kMore;
        option.pMoreImages = records.data();
        option.nMoreImages = static_cast<int32_t>(records.size());
    }
};

// The page of the fake tests: 9 x 6 at 4 bits with hotspot 2, 3, and four more images: 1 and 24
// bits, 256 wide (stored as 0), and a PNG one.
const ImageShape kFakePage{9, 6, 4, 2, 3, false};
const std::vector<ImageShape> kFakeMore = {{3, 2, 1, 1, 1, false},
                                           {17, 5, 24, 0, 4, false},
                                           {256, 1, 8, 255, 0, false},
                                           {5, 3, 32, 4, 2, true}};

void PrepareFake(SaveSetup& setup, FakeMore& more) {
    setup.option.Flags = kModern | SAVE_OPTION_HOTSPOT;
    setup.option.HotspotX = kFakePage.hotX;
    setup.option.HotspotY = kFakePage.hotY;
    more.Attach(setup.option);
}

// The resource of a page of several images: one entry per image with its own size, colour
// count and hotspot, offsets and sizes true, each bitmap image byte for byte the image of a
// one-image page, the PNG one an RGBA stream of its size, a zero byte making the chunk even;
// every conversion started and cleaned once, one after the other.
TEST(SavePageImages, WritesOneResourceWithAnEntryPerImage) {
    SaveSetup setup(kFakePage.width, kFakePage.height, kFakePage.bits);
    FakeMore more(kFakeMore);
    PrepareFake(setup, more);
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    const Bytes& file = setup.File();
    const anitest::ParsedAni parsed = anitest::ParseAni(file);
    ASSERT_TRUE(parsed.bValid);
    ASSERT_EQ(parsed.icons.size(), 1u);
    EXPECT_EQ(parsed.uRiffSize + 8, file.size());
    const size_t chunk = parsed.icons[0].uPos;
    const uint32_t ckSize = parsed.icons[0].uSize;
    EXPECT_EQ(chunk + 8 + ckSize, file.size());
    EXPECT_EQ(ckSize % 2, 0u);
    const size_t res = chunk + 8;
    EXPECT_EQ(ReadU16(file, res), 0);
    EXPECT_EQ(ReadU16(file, res + 2), 2);
    ASSERT_EQ(ReadU16(file, res + 4), 1 + kFakeMore.size());

    std::vector<ImageShape> all{kFakePage};
    all.insert(all.end(), kFakeMore.begin(), kFakeMore.end());
    uint32_t expectedOffset = 6 + 16 * static_cast<uint32_t>(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        const ImageShape& s = all[k];
        const size_t entry = res + 6 + 16 * k;
        SCOPED_TRACE("image " + std::to_string(k + 1));
        EXPECT_EQ(file[entry], s.width & 0xFF);
        EXPECT_EQ(file[entry + 1], s.height & 0xFF);
        EXPECT_EQ(file[entry + 2], s.bits < 8 ? 1 << s.bits : 0);
        EXPECT_EQ(file[entry + 3], 0);
        EXPECT_EQ(ReadU16(file, entry + 4), s.hotX);
        EXPECT_EQ(ReadU16(file, entry + 6), s.hotY);
        const uint32_t bytes = ReadU32(file, entry + 8);
        EXPECT_EQ(ReadU32(file, entry + 12), expectedOffset);
        const size_t at = res + expectedOffset;
        ASSERT_LE(at + bytes, res + ckSize);
        if (s.png) {
            PngHeader header;
            ASSERT_TRUE(ReadPngHeader(file.data() + at, bytes, header));
            EXPECT_EQ(header.uWidth, uint32_t(s.width));
            EXPECT_EQ(header.uHeight, uint32_t(s.height));
            EXPECT_EQ(header.uBitDepth, 8);
            EXPECT_EQ(header.uColourType, 6);
            EXPECT_EQ(ReadU32(file, at + bytes - 12), 0u);  // IEND: its length, type and CRC
            EXPECT_EQ(
                Bytes(file.begin() + long(at + bytes - 8), file.begin() + long(at + bytes - 4)),
                (Bytes{'I', 'E', 'N', 'D'}));
        } else {
            const Bytes page = anitest::ExpectedPage(s.width, s.height, s.bits, VIEW_BOTTOM_LEFT);
            const Bytes image(page.begin() + 30, page.end());
            EXPECT_EQ(bytes, image.size());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + long(at)));
        }
        expectedOffset += bytes;
    }
    EXPECT_EQ(ckSize, expectedOffset + (expectedOffset & 1));
    if (expectedOffset & 1) {
        EXPECT_EQ(file.back(), 0);
    }
    EXPECT_EQ(setup.conversion.nInits, 5);
    EXPECT_EQ(setup.conversion.nCleans, 5);
    EXPECT_EQ(setup.conversion.nOpenStreamsAtClean, 0);  // every conversion before the file
    EXPECT_EQ(setup.redirects.nOpens, setup.redirects.nCloses);
}

// Without SAVE_OPTION_MORE_IMAGES, a list in the record is not looked at: the classic page.
TEST(SavePageImages, AListWithoutItsBitIsIgnored) {
    SaveSetup setup(9, 6, 4);
    FakeMore more(kFakeMore);
    more.Attach(setup.option);
    setup.option.Flags &= ~kMore;
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    EXPECT_EQ(setup.File(), anitest::ExpectedNewFile(9, 6, 4, VIEW_BOTTOM_LEFT));
}

// Every wrong use is refused before the first host call: no conversion, no stream opened.
TEST(SavePageImages, RefusesWrongUseBeforeAnyHostCall) {
    struct Case {
        const char* name;
        std::function<void(SaveSetup&, FakeMore&)> spoil;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"PNG without the modern frames", [](SaveSetup& s, FakeMore&) { s.option.Flags = kPng; },
         RESULT_BAD_BITS_PER_PIXEL},
        {"PNG at 24 bits",
         [](SaveSetup& s, FakeMore&) {
             s.option.Flags = kPng | kModern;
             s.dispatch.nBits = 24;
         },
         RESULT_BAD_BITS_PER_PIXEL},
        {"a further PNG image at 8 bits",
         [](SaveSetup&, FakeMore& m) { m.records[2].Flags = SAVE_IMAGE_PNG; },
         RESULT_BAD_BITS_PER_PIXEL},
        {"a further 32-bit image without the modern frames",
         [](SaveSetup& s, FakeMore& m) {
             s.option.Flags &= ~kModern;
             m.records[3].Flags = 0;
             m.records[2].nBits = 24;  // 256 wide would be refused first otherwise
             m.records[2].pBitmap->Width = 255;
             m.records[2].HotspotX = 0;
         },
         RESULT_BAD_BITS_PER_PIXEL},
        {"a further image at 16 bits", [](SaveSetup&, FakeMore& m) { m.records[1].nBits = 16; },
         RESULT_BAD_BITS_PER_PIXEL},
        {"a further image 256 wide without the modern frames",
         [](SaveSetup& s, FakeMore& m) {
             s.option.Flags &= ~kModern;
             m.records[3].nBits = 24;
             m.records[3].Flags = 0;
         },
         RESULT_IMAGE_TOO_LARGE},
        {"a further image 257 high",
         [](SaveSetup&, FakeMore& m) { m.records[0].pBitmap->Height = 257; },
         RESULT_IMAGE_TOO_LARGE},
        {"a further image without pixels",
         [](SaveSetup&, FakeMore& m) { m.records[0].pBitmap->Width = 0; }, RESULT_IMAGE_TOO_LARGE},
        {"a hotspot right of its image",
         [](SaveSetup&, FakeMore& m) { m.records[1].HotspotX = 17; }, RESULT_BAD_HOTSPOT},
        {"a hotspot above its image", [](SaveSetup&, FakeMore& m) { m.records[3].HotspotY = -1; },
         RESULT_BAD_HOTSPOT},
        {"the page's own hotspot outside it",
         [](SaveSetup& s, FakeMore&) { s.option.HotspotY = 6; }, RESULT_BAD_HOTSPOT},
        {"more images than a page takes",
         [](SaveSetup& s, FakeMore&) { s.option.nMoreImages = SAVE_MAX_MORE_IMAGES + 1; },
         RESULT_FAILURE},
        {"a count below 0", [](SaveSetup& s, FakeMore&) { s.option.nMoreImages = -1; },
         RESULT_FAILURE},
        {"no list", [](SaveSetup& s, FakeMore&) { s.option.pMoreImages = nullptr; },
         RESULT_FAILURE},
        {"an image without a bitmap",
         [](SaveSetup&, FakeMore& m) { m.records[3].pBitmap = nullptr; }, RESULT_FAILURE},
    };
    const Bytes old = anitest::MakeAni(2, 8, 4, 4).Build();
    for (const bool existing : {false, true}) {
        for (const Case& c : cases) {
            SaveSetup setup(kFakePage.width, kFakePage.height, kFakePage.bits);
            FakeMore more(kFakeMore);
            PrepareFake(setup, more);
            if (existing) {
                setup.redirects.files[anitest::kSaveName] = old;
                setup.option.Flags |= SAVE_OPTION_INSERT_PAGE;
            }
            c.spoil(setup, more);
            EXPECT_EQ(setup.Run(), c.expected) << c.name;
            EXPECT_EQ(setup.conversion.nInits, 0) << c.name;
            EXPECT_EQ(setup.conversion.nCleans, 0) << c.name;
            EXPECT_EQ(setup.redirects.nOpens, 0) << c.name;
            EXPECT_EQ(setup.redirects.files.count(anitest::kSaveName), existing ? 1u : 0u);
            if (existing) {
                EXPECT_EQ(setup.File(), old) << c.name;
            }
        }
    }
}

// A conversion failing in a later image (at Init or at a row) ends the save with its result
// before anything is written: the existing file as it was, no new file; each image started is
// cleaned once.
TEST(SavePageImages, AConversionFailingHalfWayWritesNothing) {
    const Bytes old = anitest::MakeAni(2, 8, 4, 4).Build();
    // The page has 6 rows, the 1-bit image 2, the 24-bit one 5: row 10 is the 24-bit image's.
    for (const bool existing : {false, true}) {
        for (const int32_t failAt : {7, 10, 14}) {
            SaveSetup setup(kFakePage.width, kFakePage.height, kFakePage.bits);
            FakeMore more(kFakeMore);
            PrepareFake(setup, more);
            if (existing) {
                setup.redirects.files[anitest::kSaveName] = old;
                setup.option.Flags |= SAVE_OPTION_REPLACE_PAGE;
            }
            setup.conversion.nFailAtGetRow = failAt;
            setup.conversion.nFailResult = -77;
            EXPECT_EQ(setup.Run(), -77) << failAt;
            EXPECT_EQ(setup.conversion.nInits, setup.conversion.nCleans);
            EXPECT_EQ(setup.conversion.nInits, failAt == 7 ? 2 : failAt == 10 ? 3 : 4);
            EXPECT_EQ(setup.redirects.nOpens, 0);
            if (existing)
                EXPECT_EQ(setup.File(), old);
            else
                EXPECT_EQ(setup.redirects.files.count(anitest::kSaveName), 0u);
        }
    }
}

// A fault at every stream call of a save of such a page, new and into an existing file: a code
// of the codec every time, everything given back, a refused edit leaving the file as it was, and
// a successful run a file whose frames follow each other.
TEST(SavePageImages, SurvivesAFaultAtEveryStreamCall) {
    const std::set<int32_t> codes = {RESULT_SUCCESS,     RESULT_SEEK_FAILED, RESULT_WRITE_FAILED,
                                     RESULT_READ_FAILED, RESULT_BAD_FORMAT,  RESULT_OPEN_FAILED};
    const Bytes old = anitest::MakeAni(3, 8, 4, 4).Build();
    struct Scenario {
        const char* name;
        bool existing;
        uint32_t flags, optionFlags;
        int32_t page;
    };
    for (const Scenario& s : {Scenario{"new file", false, 0, 0, 1},
                              Scenario{"insert", true, 0, SAVE_OPTION_INSERT_PAGE, 2},
                              Scenario{"append", true, SAVE_FLAG_APPEND, 0, 1},
                              Scenario{"replace", true, 0, SAVE_OPTION_REPLACE_PAGE, 2}}) {
        auto run = [&](FaultKind kind, int64_t at) {
            SaveSetup setup(kFakePage.width, kFakePage.height, kFakePage.bits);
            FakeMore more(kFakeMore);
            PrepareFake(setup, more);
            if (s.existing) setup.redirects.files[anitest::kSaveName] = old;
            setup.dispatch.uFlags = s.flags;
            setup.option.Flags |= s.optionFlags;
            setup.option.PageNumber = s.page;
            setup.redirects.faultKind = kind;
            setup.redirects.nFaultAt = at;
            const int64_t live = N_LiveAllocations();
            const int32_t result = setup.Run();
            EXPECT_TRUE(codes.count(result)) << s.name << ", call " << at << ": " << result;
            if (result == RESULT_BAD_FORMAT) {
                EXPECT_EQ(setup.File(), old) << s.name;
            }
            if (result == RESULT_SUCCESS && kind == FaultKind::None) {
                const anitest::ParsedAni parsed = anitest::ParseAni(setup.File());
                EXPECT_TRUE(parsed.bValid) << s.name;
                EXPECT_EQ(parsed.nFrames,
                          s.existing ? (s.optionFlags & SAVE_OPTION_REPLACE_PAGE ? 3 : 4) : 1)
                    << s.name;
            }
            EXPECT_EQ(setup.redirects.nOpens, setup.redirects.nCloses);
            EXPECT_EQ(N_LiveAllocations(), live);
            EXPECT_EQ(setup.conversion.nInits, setup.conversion.nCleans);
        };
        run(FaultKind::None, 0);
        for (const FaultKind kind :
             {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
              FaultKind::FailedSeek, FaultKind::FailedOpen}) {
            SaveSetup clean(kFakePage.width, kFakePage.height, kFakePage.bits);
            FakeMore more(kFakeMore);
            PrepareFake(clean, more);
            if (s.existing) clean.redirects.files[anitest::kSaveName] = old;
            clean.dispatch.uFlags = s.flags;
            clean.option.Flags |= s.optionFlags;
            clean.option.PageNumber = s.page;
            ASSERT_EQ(clean.Run(), RESULT_SUCCESS) << s.name;
            anitest::SweepFaults(kind, clean.redirects.CountFaultable(kind), run);
        }
    }
}

// ---- Read back with the reference host's conversion ----

constexpr const char* kFile = "images.ani";
using Rgba = std::vector<uint8_t>;

// Soft alpha, alpha 0 over colours that must survive, and alpha 255, for 32-bit images; for
// 8 bits and fewer, at most 2^bits colours and alpha 0 or 255 (the region).
Rgba Picture(const ImageShape& s, uint32_t seed) {
    if (s.bits == 32) return anitest::SoftAlphaPicture(s.width, s.height, seed);
    Rgba rgba;
    const uint32_t colours = s.bits <= 8 ? (1u << s.bits) : 1u << 24;
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t c = ((x * 7 + y * 13) * 2654435761u + seed * 40503u) % colours;
            const uint32_t v = s.bits <= 8 ? c * 0x10305u + seed * 0x0F0000u : c;
            rgba.insert(rgba.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v),
                                     uint8_t((x + y + seed) % 3 == 0 ? 0 : 255)});
        }
    }
    return rgba;
}

struct RealImages {
    std::vector<Rgba> pictures;
    std::deque<BitmapHandle> bitmaps;
    std::vector<SAVEPAGEIMAGE> records;
    ~RealImages() {
        for (BitmapHandle& b : bitmaps) N_FreeBitmap(&b);
    }
};

// Saves the page's images (the first is the page's own) with the reference conversion.
int32_t SavePage(MemoryRedirects& redirects, const std::vector<ImageShape>& shapes,
                 RealImages& images, uint32_t flags, uint32_t optionFlags, int32_t page,
                 uint32_t seed) {
    for (size_t k = 0; k < shapes.size(); ++k) {
        const ImageShape& s = shapes[k];
        images.pictures.push_back(Picture(s, seed + uint32_t(k)));
        images.bitmaps.emplace_back();
        if (!RgbaToBitmap(images.pictures.back().data(), s.width, s.height, images.bitmaps.back(),
                          s.bits == 32)) {
            return -1000;
        }
        if (k == 0) continue;
        SAVEPAGEIMAGE record;
        record.pBitmap = &images.bitmaps.back();
        record.nBits = s.bits;
        record.HotspotX = s.hotX;
        record.HotspotY = s.hotY;
        record.Flags = s.png ? SAVE_IMAGE_PNG : 0;
        images.records.push_back(record);
    }
    SAVEFILEOPTION option;
    option.Flags = optionFlags | SAVE_OPTION_HOTSPOT | (shapes[0].png ? kPng : 0);
    option.PageNumber = page;
    option.HotspotX = shapes[0].hotX;
    option.HotspotY = shapes[0].hotY;
    if (shapes.size() > 1) {
        option.Flags |= kMore;
        option.pMoreImages = images.records.data();
        option.nMoreImages = static_cast<int32_t>(images.records.size());
    }
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kFile;
    dispatch.pBitmap = &images.bitmaps.front();
    dispatch.nBits = shapes[0].bits;
    dispatch.uFlags = flags;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    return fltSave(dispatch);
}

// Image nImage (from 1) of page nPage, as the load gives it.
Rgba LoadImage(MemoryRedirects& redirects, int32_t nPage, int32_t nImage, const ImageShape& s) {
    return anitest::LoadBack(redirects, kFile, nPage, s.width, s.height, s.bits,
                             LOAD_OPTION_MODERN_FRAMES, nImage);
}

FileMap MapOf(MemoryRedirects& redirects) {
    FileMap map;
    FileHandle fd = redirects.Open(kFile, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_WRITE);
    EXPECT_NE(fd, nullptr);
    EXPECT_EQ(fltMapFile(&redirects, fd, LOAD_OPTION_MODERN_FRAMES, map), RESULT_SUCCESS);
    redirects.Close(fd);
    return map;
}

// A page of a 256 x 256 PNG image, a 48 x 48 PNG one, a 32-bit and an 8-bit bitmap, saved as a
// new file and into a file of two classic pages by append, insert and replace: each image loads
// back exactly (soft alpha, and the colour under alpha 0, of the PNG images included), the other
// pages stay as they were, and the map lists every image with its size, depth, form and hotspot,
// without a finding.
TEST(SavePageImages, EveryImageLoadsBackInEveryMode) {
    const std::vector<ImageShape> shapes = {{256, 256, 32, 200, 10, true},
                                            {48, 48, 32, 37, 0, true},
                                            {32, 32, 32, 31, 31, false},
                                            {24, 24, 8, 0, 23, false}};
    const ImageShape classic{9, 5, 4, 0, 0, false};
    struct Mode {
        const char* name;
        bool existing;
        uint32_t flags, optionFlags;
        int32_t page;   // the option record's
        int32_t at;     // where the page lands
        int32_t pages;  // pages afterwards
    };
    const int64_t live = N_LiveAllocations();
    for (const Mode& m : {Mode{"new file", false, 0, 0, 1, 1, 1},
                          Mode{"append", true, SAVE_FLAG_APPEND, 0, 1, 3, 3},
                          Mode{"insert", true, 0, SAVE_OPTION_INSERT_PAGE, 1, 1, 3},
                          Mode{"replace", true, 0, SAVE_OPTION_REPLACE_PAGE, 2, 2, 2}}) {
        SCOPED_TRACE(m.name);
        MemoryRedirects redirects;
        RealImages first, second, page;
        if (m.existing) {
            ASSERT_EQ(SavePage(redirects, {classic}, first, 0, kModern, 1, 1), RESULT_SUCCESS);
            ASSERT_EQ(SavePage(redirects, {classic}, second, SAVE_FLAG_APPEND, kModern, 1, 2),
                      RESULT_SUCCESS);
        }
        ASSERT_EQ(SavePage(redirects, shapes, page, m.flags, kModern | m.optionFlags, m.page, 5),
                  RESULT_SUCCESS);
        for (size_t k = 0; k < shapes.size(); ++k) {
            EXPECT_EQ(LoadImage(redirects, m.at, int32_t(k + 1), shapes[k]), page.pictures[k])
                << "image " << k + 1;
        }
        // The classic pages around it.
        std::vector<const RealImages*> others;
        if (m.existing)
            others = m.optionFlags & SAVE_OPTION_REPLACE_PAGE
                         ? std::vector<const RealImages*>{&first}
                         : std::vector<const RealImages*>{&first, &second};
        for (size_t i = 0, p = 1; i < others.size(); ++p) {
            if (int32_t(p) == m.at) continue;
            EXPECT_EQ(LoadImage(redirects, int32_t(p), 1, classic), others[i]->pictures[0])
                << "page " << p;
            ++i;
        }

        const FileMap map = MapOf(redirects);
        EXPECT_EQ(map.findings.size(), 0u) << (map.findings.empty() ? "" : map.findings[0].text);
        ASSERT_EQ(int32_t(map.pages.size()), m.pages);
        const MapPage& mapped = map.pages[size_t(m.at - 1)];
        ASSERT_EQ(mapped.images.size(), shapes.size());
        for (size_t k = 0; k < shapes.size(); ++k) {
            const MapImage& image = mapped.images[k];
            EXPECT_TRUE(image.bKnown);
            EXPECT_EQ(image.nWidth, shapes[k].width);
            EXPECT_EQ(image.nHeight, shapes[k].height);
            EXPECT_EQ(image.nBits, shapes[k].bits);
            EXPECT_EQ(image.bPng, shapes[k].png);
            EXPECT_EQ(image.uHotspotX, shapes[k].hotX);
            EXPECT_EQ(image.uHotspotY, shapes[k].hotY);
        }
        EXPECT_EQ(redirects.nOpens, redirects.nCloses);
    }
    EXPECT_EQ(N_LiveAllocations(), live);
    EXPECT_EQ(ReferenceLiveConversions(), 0);
}

// A page of one PNG image (the form the tool writes for 32-bit pages of 64 px and up) in every
// size class, also 1 x 1 and 256 x 256, loads back as straight RGBA byte for byte; its entry is a
// PNG cursor image's.
TEST(SavePageImages, OnePngImagePagesLoadBackExactly) {
    for (const auto& [w, h] :
         std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {64, 64}, {256, 256}, {255, 7}}) {
        MemoryRedirects redirects;
        RealImages images;
        const ImageShape shape{w, h, 32, w - 1, h / 2, true};
        ASSERT_EQ(SavePage(redirects, {shape}, images, 0, kModern, 1, 9), RESULT_SUCCESS);
        EXPECT_EQ(LoadImage(redirects, 1, 1, shape), images.pictures[0]) << w << "x" << h;
        const Bytes& file = redirects.files[kFile];
        const size_t entry = 80 + 8 + 6;
        EXPECT_EQ(file[entry], w & 0xFF);
        EXPECT_EQ(file[entry + 1], h & 0xFF);
        EXPECT_EQ(file[entry + 2], 0);
        EXPECT_EQ(ReadU16(file, entry + 4), w - 1);
        EXPECT_EQ(ReadU16(file, entry + 6), h / 2);
        EXPECT_EQ(ReadU32(file, entry + 12), 22u);
        EXPECT_TRUE(StartsWithPngSignature(file.data() + entry + 16, 8));
        EXPECT_EQ(ReadU32(file, entry + 8) + 22 + (ReadU32(file, entry + 8) & 1),
                  ReadU32(file, 84));
    }
}

}  // namespace

namespace {

// A PNG image has no mask: a pixel the bitmap's region leaves out, of alpha 128 or more, is
// written with alpha 0 (as the mask would hide it); one below 128 keeps its alpha, and every
// colour stays.
TEST(SavePageImages, APngImageTakesTheRegionIntoItsAlpha) {
    const int32_t w = 8, h = 4;
    Rgba rgba;
    for (int32_t i = 0; i < w * h; ++i) {
        rgba.insert(rgba.end(), {uint8_t(i * 7), uint8_t(i * 3 + 1), uint8_t(255 - i),
                                 uint8_t(i == 10 ? 50 : 200)});
    }
    BitmapHandle bitmap;
    ASSERT_TRUE(RgbaToBitmap(rgba.data(), w, h, bitmap, true));
    ASSERT_EQ(bitmap.aRegion.size(), size_t(w * h));
    bitmap.aRegion[size_t(1 * w + 3)] = 0;  // pixel 3, 1: opaque, left out
    bitmap.aRegion[10] = 0;                 // pixel 2, 1: alpha 50, left out
    SAVEFILEOPTION option;
    option.Flags = kModern | kPng;
    MemoryRedirects redirects;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kFile;
    dispatch.pBitmap = &bitmap;
    dispatch.nBits = 32;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    ASSERT_EQ(fltSave(dispatch), RESULT_SUCCESS);
    N_FreeBitmap(&bitmap);
    Rgba expected = rgba;
    expected[4 * (1 * w + 3) + 3] = 0;
    EXPECT_EQ(LoadImage(redirects, 1, 1, ImageShape{w, h, 32, 0, 0, true}), expected);
}

}  // namespace
