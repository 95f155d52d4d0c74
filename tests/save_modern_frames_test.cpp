// Saving with SAVE_OPTION_MODERN_FRAMES: 32-bit frames whose mask follows their alpha, frames of
// 256 x 256, and the plain refusals when the switch is off.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/save_driver.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::FakeConversion;
using anitest::ReadU16;
using anitest::ReadU32;
using anitest::SaveSetup;
using Bytes = std::vector<uint8_t>;

// Offsets in a new one-page file: the page's chunk at 80, its directory entry at 94, its bitmap
// header at 110, its colour rows at 150 (a 32-bit page has no palette).
constexpr size_t kIconAt = 80, kEntryAt = 94, kHeaderAt = 110, kRowsAt = 150;

// The alpha byte of pixel x in row r of the fake conversion's 32-bit output.
uint8_t FakeAlpha(int32_t nRow, int32_t x) {
    return FakeConversion::RowByte(nRow, static_cast<uint32_t>(4 * x + 3));
}

// The file's mask rows (bottom row first) for the fake rows: a set bit for a pixel outside the
// test region or with alpha below 128, pad bits set.
Bytes ExpectedAlphaMask(int32_t width, int32_t height, int32_t view) {
    const uint32_t maskStride = anitest::Stride(width, 1);
    Bytes out;
    for (int32_t i = 0; i < height; ++i) {
        const int32_t row = view == VIEW_BOTTOM_LEFT ? i : height - 1 - i;
        Bytes bits(maskStride, 0xFF);
        for (int32_t x = 0; x < width; ++x) {
            if (anitest::InTestRegion(x, row) && FakeAlpha(row, x) >= 128) {
                bits[static_cast<size_t>(x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            }
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

struct ModernCase {
    int32_t width, height, view;
};

void PrintTo(const ModernCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " view " << c.view;
}

class SaveModernFileTest : public ::testing::TestWithParam<ModernCase> {};

// The whole file: the classic page layout at 32 bits (no palette, bColorCount 0, 4 bytes a
// pixel), the rows as the conversion gave them, and the mask hiding what alpha hides.
TEST_P(SaveModernFileTest, Writes32BitPagesWhoseMaskFollowsTheAlpha) {
    const ModernCase& c = GetParam();
    SaveSetup setup(c.width, c.height, 32, c.view);
    setup.option.Flags = SAVE_OPTION_MODERN_FRAMES;
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    Bytes expected = anitest::ExpectedNewFile(c.width, c.height, 32, c.view);
    const size_t maskAt = kRowsAt + 4 * size_t(c.width) * size_t(c.height);
    const Bytes mask = ExpectedAlphaMask(c.width, c.height, c.view);
    ASSERT_EQ(expected.size(), maskAt + mask.size());
    std::copy(mask.begin(), mask.end(), expected.begin() + std::ptrdiff_t(maskAt));
    EXPECT_EQ(setup.File(), expected);
    EXPECT_EQ(setup.redirects.nOpens, setup.redirects.nCloses);
    EXPECT_EQ(setup.conversion.nCleans, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SaveModernFileTest,
    ::testing::Values(ModernCase{1, 1, VIEW_BOTTOM_LEFT}, ModernCase{31, 3, VIEW_TOP_LEFT},
                      ModernCase{33, 2, VIEW_BOTTOM_LEFT}, ModernCase{256, 256, VIEW_TOP_LEFT},
                      ModernCase{256, 1, VIEW_BOTTOM_LEFT}, ModernCase{1, 256, VIEW_TOP_LEFT}));

// The fields that tell a reader what the page is, one by one.
TEST(SaveModernFrames, HeaderFieldsDescribeThe32BitPage) {
    struct Field {
        const char* name;
        size_t offset;
        int size;  // 1, 2 or 4 bytes
        uint32_t w32x16, w256;
    };
    // 32 x 16: 2048 colour bytes, 64 mask bytes; 256 x 256: 262144 and 8192.
    const Field fields[] = {
        {"anih iBitCount", 40, 4, 32, 32},
        {"icon ckSize", kIconAt + 4, 4, 40 + 2048 + 64 + 22, 40 + 262144 + 8192 + 22},
        {"bWidth", kEntryAt, 1, 32, 0},
        {"bHeight", kEntryAt + 1, 1, 16, 0},
        {"bColorCount", kEntryAt + 2, 1, 0, 0},
        {"dwBytesInRes", kEntryAt + 8, 4, 40 + 2048 + 64, 40 + 262144 + 8192},
        {"dwImageOffset", kEntryAt + 12, 4, 22, 22},
        {"biWidth", kHeaderAt + 4, 4, 32, 256},
        {"biHeight", kHeaderAt + 8, 4, 32, 512},
        {"biBitCount", kHeaderAt + 14, 2, 32, 32},
        {"biCompression", kHeaderAt + 16, 4, 0, 0},
        {"biSizeImage", kHeaderAt + 20, 4, 2048, 262144},
        {"biClrUsed", kHeaderAt + 32, 4, 0, 0},
    };
    for (const bool bLarge : {false, true}) {
        const int32_t width = bLarge ? 256 : 32, height = bLarge ? 256 : 16;
        SaveSetup setup(width, height, 32);
        setup.option.Flags = SAVE_OPTION_MODERN_FRAMES;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
        const Bytes& file = setup.File();
        for (const Field& f : fields) {
            const uint32_t value = f.size == 4   ? ReadU32(file, f.offset)
                                   : f.size == 2 ? ReadU16(file, f.offset)
                                                 : file[f.offset];
            EXPECT_EQ(value, bLarge ? f.w256 : f.w32x16) << f.name << " at " << width;
        }
        EXPECT_EQ(file.size(), 80 + 8 + ReadU32(file, kIconAt + 4));
    }
}

// 256 x 256 at the classic depths too, the directory storing 0; only 32 bits has no palette.
TEST(SaveModernFrames, Saves256PixelSidesAtEveryDepth) {
    for (const int32_t bits : {1, 4, 8, 24}) {
        SaveSetup setup(256, 200, bits);
        setup.option.Flags = SAVE_OPTION_MODERN_FRAMES;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS) << bits;
        EXPECT_EQ(setup.File(), anitest::ExpectedNewFile(256, 200, bits, VIEW_BOTTOM_LEFT));
        EXPECT_EQ(setup.File()[kEntryAt], 0) << bits;
    }
}

// Without the switch (or without an option record to carry it), 32 bits and 256 pixels are
// refused exactly as before: before any host call, uFlags untouched. With it, 257 pixels and the
// other unknown depths still are.
TEST(SaveModernFrames, RefusesWhatTheSwitchDoesNotAllow) {
    struct Refusal {
        const char* name;
        int32_t width, height, bits;
        bool bSwitch, bRecord;
        int32_t result;
    };
    const Refusal refusals[] = {
        {"32 bits, switch off", 8, 8, 32, false, true, RESULT_BAD_BITS_PER_PIXEL},
        {"32 bits, no record", 8, 8, 32, true, false, RESULT_BAD_BITS_PER_PIXEL},
        {"256 wide, switch off", 256, 8, 24, false, true, RESULT_IMAGE_TOO_LARGE},
        {"256 high, no record", 8, 256, 24, true, false, RESULT_IMAGE_TOO_LARGE},
        {"256 at 32, switch off", 256, 256, 32, false, true, RESULT_BAD_BITS_PER_PIXEL},
        {"257 wide, switch on", 257, 8, 32, true, true, RESULT_IMAGE_TOO_LARGE},
        {"257 high, switch on", 8, 257, 24, true, true, RESULT_IMAGE_TOO_LARGE},
        {"16 bits, switch on", 8, 8, 16, true, true, RESULT_BAD_BITS_PER_PIXEL},
        {"2 bits, switch on", 8, 8, 2, true, true, RESULT_BAD_BITS_PER_PIXEL},
    };
    for (const Refusal& r : refusals) {
        SaveSetup setup(r.width, r.height, r.bits);
        setup.option.Flags = r.bSwitch ? SAVE_OPTION_MODERN_FRAMES : 0;
        if (!r.bRecord) setup.dispatch.pSaveFileOption = nullptr;
        setup.dispatch.uFlags = 0x20;
        EXPECT_EQ(setup.Run(), r.result) << r.name;
        EXPECT_EQ(setup.conversion.nInits, 0) << r.name;
        EXPECT_TRUE(setup.redirects.calls.empty()) << r.name;
        EXPECT_EQ(setup.dispatch.uFlags, 0x20u) << r.name;
    }
}

// A conversion whose 32-bit rows are shorter than the page's pixels cannot give every alpha.
TEST(SaveModernFrames, RefusesA32BitConversionWithShortRows) {
    SaveSetup setup(9, 4, 32);
    setup.option.Flags = SAVE_OPTION_MODERN_FRAMES;
    struct ShortRows {
        static int32_t Init(BitmapHandle* pBitmap, BitmapHandle** ppOut, int32_t nBits,
                            uint32_t* puFlags, uint8_t** ppRow, int32_t nLines,
                            FILESAVECALLBACK pfn, void* pUser, SAVEFILESTRUCT** ppStruct) {
            const int32_t result = anitest::FakeSaveFileInit(pBitmap, ppOut, nBits, puFlags, ppRow,
                                                             nLines, pfn, pUser, ppStruct);
            if (*ppOut != nullptr) (*ppOut)->BytesPerLine = 24;  // 6 of the 9 pixels
            return result;
        }
    };
    setup.dispatch.SaveFileInit = ShortRows::Init;
    EXPECT_EQ(setup.Run(), RESULT_FAILURE);
    EXPECT_EQ(setup.conversion.nCleans, 1);
    EXPECT_TRUE(setup.redirects.files.find(anitest::kSaveName) == setup.redirects.files.end());
}

// Files of 32-bit frames are edited like any others: the frames not saved stay byte for byte,
// whatever depth the new page has.
TEST(SaveModernFrames, EditsFilesOf32BitFrames) {
    const anitest::AniFile source = anitest::MakeAni(3, 8, 4, 32);
    const Bytes old = source.Build();
    const anitest::ParsedAni before = anitest::ParseAni(old);
    ASSERT_TRUE(before.bValid);
    struct Edit {
        const char* name;
        uint32_t flags, optionFlags;
        int32_t page, bits;
        std::vector<int32_t> kept;  ///< the old page at each new page, 0 for the saved one
    };
    const Edit edits[] = {
        {"insert 32", 0, SAVE_OPTION_INSERT_PAGE, 2, 32, {1, 0, 2, 3}},
        {"replace 32", 0, SAVE_OPTION_REPLACE_PAGE, 1, 32, {0, 2, 3}},
        {"append 4", SAVE_FLAG_APPEND, 0, 1, 4, {1, 2, 3, 0}},
        {"replace 24", 0, SAVE_OPTION_REPLACE_PAGE, 3, 24, {1, 2, 0}},
    };
    for (const Edit& e : edits) {
        SaveSetup setup(5, 3, e.bits);
        setup.redirects.files[anitest::kSaveName] = old;
        setup.dispatch.uFlags = e.flags;
        setup.option.Flags = e.optionFlags | SAVE_OPTION_MODERN_FRAMES;
        setup.option.PageNumber = e.page;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS) << e.name;
        const anitest::ParsedAni after = anitest::ParseAni(setup.File());
        ASSERT_TRUE(after.bValid) << e.name;
        ASSERT_EQ(after.icons.size(), e.kept.size()) << e.name;
        for (size_t k = 0; k < e.kept.size(); ++k) {
            const Bytes page = after.Page(setup.File(), k + 1);
            if (e.kept[k] == 0) {
                EXPECT_EQ(page.size(), anitest::ExpectedPage(5, 3, e.bits, VIEW_BOTTOM_LEFT).size())
                    << e.name;
                EXPECT_EQ(ReadU16(page, 8 + 22 + 14), e.bits) << e.name;
                continue;
            }
            EXPECT_EQ(page, before.Page(old, size_t(e.kept[k]))) << e.name << ", page " << k + 1;
        }
    }
}

// The edit check judges the layout, not the frames: with the switch on, a file an edit would
// corrupt is still refused before anything is written.
TEST(SaveModernFrames, StillRefusesFilesAnEditWouldCorrupt) {
    for (const anitest::Damage& damage : anitest::EditDamages()) {
        const Bytes old = damage.Build();
        SaveSetup setup(6, 5, 32);
        setup.redirects.files[anitest::kSaveName] = old;
        setup.option.Flags = SAVE_OPTION_INSERT_PAGE | SAVE_OPTION_MODERN_FRAMES;
        setup.option.PageNumber = 2;
        EXPECT_EQ(setup.Run(), RESULT_BAD_FORMAT) << damage.name;
        EXPECT_EQ(setup.File(), old) << damage.name;
        EXPECT_EQ(setup.conversion.nCleans, 1) << damage.name;
    }
}

// A fault at every stream call of a 32-bit save, new and into an existing file: a codec code,
// everything given back, a refused edit leaving the file as it was.
TEST(SaveModernFrames, SurvivesAFaultAtEveryStreamCall) {
    const std::set<int32_t> codes = {RESULT_SUCCESS,      RESULT_NO_MEMORY,   RESULT_SEEK_FAILED,
                                     RESULT_WRITE_FAILED, RESULT_READ_FAILED, RESULT_BAD_FORMAT,
                                     RESULT_OPEN_FAILED};
    const Bytes old = anitest::MakeAni(3, 8, 4, 4).Build();
    struct Scenario {
        const char* name;
        bool existing;
        uint32_t optionFlags;
        int32_t page;
    };
    for (const Scenario& s :
         {Scenario{"new file", false, 0, 1}, Scenario{"insert", true, SAVE_OPTION_INSERT_PAGE, 2},
          Scenario{"replace", true, SAVE_OPTION_REPLACE_PAGE, 3}}) {
        auto prepare = [&](SaveSetup& setup) {
            if (s.existing) setup.redirects.files[anitest::kSaveName] = old;
            setup.option.Flags = s.optionFlags | SAVE_OPTION_MODERN_FRAMES;
            setup.option.PageNumber = s.page;
        };
        for (const FaultKind kind :
             {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
              FaultKind::FailedSeek, FaultKind::FailedOpen}) {
            SaveSetup clean(7, 5, 32, VIEW_TOP_LEFT);
            prepare(clean);
            ASSERT_EQ(clean.Run(), RESULT_SUCCESS) << s.name;
            anitest::SweepFaults(
                kind, clean.redirects.CountFaultable(kind), [&](FaultKind k, int64_t at) {
                    SaveSetup setup(7, 5, 32, VIEW_TOP_LEFT);
                    prepare(setup);
                    setup.redirects.faultKind = k;
                    setup.redirects.nFaultAt = at;
                    const int64_t live = N_LiveAllocations();
                    const int32_t result = setup.Run();
                    EXPECT_TRUE(codes.count(result)) << s.name << ", call " << at << ": " << result;
                    if (result == RESULT_BAD_FORMAT) {
                        EXPECT_EQ(setup.File(), old) << s.name;
                    }
                    if (result == RESULT_SUCCESS && !setup.redirects.bFaultHit) {
                        EXPECT_EQ(setup.File(), clean.File()) << s.name;
                    }
                    EXPECT_EQ(setup.redirects.nOpens, setup.redirects.nCloses) << s.name;
                    EXPECT_EQ(N_LiveAllocations(), live) << s.name;
                    EXPECT_EQ(setup.conversion.nCleans, setup.conversion.nInits) << s.name;
                });
        }
    }
}

// The reference conversion's 32-bit rows: a 32-bit ORDER_BGRA source gives its own alpha (the
// region does not change it); other sources, and a BGRA source whose alpha is all 0, give 255
// inside the region and 0 outside.
TEST(SaveModernFrames, ReferenceConversionMakesBgraRows) {
    const uint8_t rgba[] = {10, 20, 30, 0,   40, 50, 60, 127, 70, 80, 90, 128,
                            1,  2,  3,  255, 4,  5,  6,  200, 7,  8,  9,  1};
    struct Source {
        const char* name;
        bool bKeepAlpha;
        bool bZeroAlpha;
        uint8_t alpha[6];
    };
    for (const Source& s : {Source{"BGRA", true, false, {0, 127, 128, 255, 200, 1}},
                            Source{"BGR", false, false, {0, 0, 255, 255, 255, 0}},
                            Source{"BGRA, all alpha 0", true, true, {0, 0, 255, 255, 255, 0}}}) {
        BitmapHandle source;
        ASSERT_TRUE(RgbaToBitmap(rgba, 3, 2, source, s.bKeepAlpha));
        if (s.bZeroAlpha) {
            for (size_t row = 0; row < 2; ++row) {
                for (size_t x = 0; x < 3; ++x)
                    source.aPixels[row * source.BytesPerLine + 4 * x + 3] = 0;
            }
        }
        BitmapHandle* pOut = nullptr;
        uint8_t* pRow = nullptr;
        SAVEFILESTRUCT* pStruct = nullptr;
        uint32_t flags = 0;
        ASSERT_EQ(
            ReferenceSaveFileInit(&source, &pOut, 32, &flags, &pRow, 1, nullptr, nullptr, &pStruct),
            1);
        EXPECT_EQ(pOut->Order, ORDER_BGRA);
        EXPECT_EQ(pOut->BytesPerLine, 12u);
        for (int32_t row = 0; row < 2; ++row) {
            ASSERT_EQ(ReferenceSaveFileGetRows(&source, pOut, pRow, row, 1, flags, nullptr, nullptr,
                                               pStruct),
                      1);
            for (int32_t x = 0; x < 3; ++x) {
                const uint8_t* pIn = rgba + 4 * (3 * row + x);
                const uint8_t* p = pRow + 4 * x;
                EXPECT_EQ(Bytes(p, p + 4), (Bytes{pIn[2], pIn[1], pIn[0], s.alpha[3 * row + x]}))
                    << s.name << " pixel " << x << ", " << row;
            }
        }
        ReferenceSaveFileClean(&source, &pOut, &flags, &pRow, &pStruct);
        N_FreeBitmap(&source);
    }
    EXPECT_EQ(ReferenceLiveConversions(), 0);
}

}  // namespace
