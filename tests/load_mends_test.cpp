// Reading faults mended for every host (no option bit): pad bytes after odd chunks, pages the
// search cannot reach, palettes of biClrUsed entries, the row bound after the palette and a
// page cut short whichever page it is, and the row buffer bounded by the file. Each case names
// the classic result it replaces.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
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

struct Loaded {
    int32_t nResult = 0;
    std::vector<uint8_t> rgba;
};

Loaded Load(const std::vector<uint8_t>& bytes, int32_t nPage, int32_t nWidth, int32_t nHeight,
            int32_t nBits) {
    MemoryRedirects redirects;
    redirects.files[anitest::kAniName] = bytes;
    BitmapHandle bitmap;
    EXPECT_TRUE(PrepareBitmapForPage(bitmap, nWidth, nHeight, nBits));
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = anitest::kAniName;
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &PutRowCallback;
    dispatch.uNominalBufSize = 4096;
    Loaded out;
    out.nResult = fltLoad(dispatch);
    if (out.nResult == RESULT_SUCCESS) BitmapToRgba(bitmap, out.rgba);
    return out;
}

// Three 6 x 4 pages of 8 bits, distinct pictures.
AniFile ThreePages() {
    return anitest::MakeAni(3, 6, 4, 8);
}

// After an odd chunk the walk skips the RIFF pad byte when the next frame stands behind it.
// Classic: page 2 and 3 silently loaded page 1's picture.
TEST(ReadingMends, PadByteAfterAnOddChunk) {
    struct Case {
        const char* name;
        bool bPad;
    };
    for (const Case& c : {Case{"with the pad byte", true}, Case{"without it", false}}) {
        SCOPED_TRACE(c.name);
        AniFile file = ThreePages();
        file.frames[0].payloadTail = {0xAB};  // page 1's chunk becomes odd
        file.frames[0].padByte = c.bPad;
        file.frames[1].payloadTail = {0xCD, 0xEF, 0x01};
        file.frames[1].padByte = c.bPad;
        const std::vector<uint8_t> bytes = file.Build();
        for (int32_t nPage : {1, 2, 3}) {
            SCOPED_TRACE(nPage);
            const Loaded loaded = Load(bytes, nPage, 6, 4, 8);
            ASSERT_EQ(loaded.nResult, RESULT_SUCCESS);
            EXPECT_EQ(loaded.rgba, anitest::ExpectedRgba(file.frames[nPage - 1].images[0]));
            MemoryRedirects redirects;
            const anitest::InfoRun info = anitest::RunInfo(redirects, bytes, nPage);
            EXPECT_EQ(info.nResult, RESULT_SUCCESS);
        }
    }
}

// A page beyond page 1 that cannot be reached is refused. Classic: page 1's picture, success.
TEST(ReadingMends, UnreachablePageIsRefused) {
    AniFile file = ThreePages();
    const std::vector<uint8_t> whole = file.Build();
    // Cut inside page 2's chunk: page 3 is not there (`head -c` of a real cursor).
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + file.frameOffsets[2] - 10);
    AniFile damaged = ThreePages();
    damaged.frames[1].ckID = 0x6B6E756A;  // "junk"
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t nPage;
        int32_t nResult;
    };
    const Case cases[] = {
        {"cut file, page 3", cut, 3, RESULT_BAD_FORMAT},
        {"cut file, page 2 (present, cut short)", cut, 2, RESULT_SUCCESS},
        {"cut file, page 1", cut, 1, RESULT_SUCCESS},
        {"chunk on the way not a frame, page 3", damaged.Build(), 3, RESULT_BAD_FORMAT},
        {"page 1 keeps the fallback when its own chunk is damaged", damaged.Build(), 1,
         RESULT_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes, c.nPage, 6, 4, 8).nResult, c.nResult);
        MemoryRedirects redirects;
        const anitest::InfoRun info = anitest::RunInfo(redirects, c.bytes, c.nPage);
        EXPECT_EQ(info.nResult, c.nResult);
        EXPECT_EQ(info.info.TotalPages, 3);  // set before the page search, as classic
    }
}

// An image with only biClrUsed palette entries, its size saying so, is read with that many.
// Classic: 2^bits entries, rows read from inside the palette (wrong colours), or -7 when the
// file ends before 2^bits entries.
TEST(ReadingMends, ShortPaletteOfBiClrUsedEntries) {
    struct Case {
        const char* name;
        int32_t nWidth, nHeight, nBits;
        uint32_t uClrUsed;
        bool bSizeAgrees;  ///< dwBytesInRes is that of the short image
        int32_t nResult;
        bool bRightColours;
    };
    const Case cases[] = {
        {"8 bits, 16 entries", 16, 8, 8, 16, true, RESULT_SUCCESS, true},
        {"4 bits, 3 entries", 9, 5, 4, 3, true, RESULT_SUCCESS, true},
        // A 1 x 1 frame: 2^8 entries would run past the end of the file.
        {"1 x 1 at 8 bits, 2 entries", 1, 1, 8, 2, true, RESULT_SUCCESS, true},
        // The size is off by 4, and only the short image fits in the chunk. Before: 2^bits
        // entries read, -7 as the file ends inside them.
        {"size disagrees, the chunk decides", 1, 1, 8, 2, false, RESULT_SUCCESS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = anitest::MakeImage(c.nWidth, c.nHeight, c.nBits);
        for (uint32_t& v : image.pixels) v %= c.uClrUsed;
        image.clrUsed = c.uClrUsed;
        if (!c.bSizeAgrees) image.bytesInRes = static_cast<uint32_t>(image.Encode().size() + 4);
        AniFile file;
        Frame frame;
        frame.images.push_back(image);
        file.frames.push_back(frame);
        const Loaded loaded = Load(file.Build(), 1, c.nWidth, c.nHeight, c.nBits);
        ASSERT_EQ(loaded.nResult, c.nResult);
        if (c.bRightColours) {
            EXPECT_EQ(loaded.rgba, anitest::ExpectedRgba(image));
        }
    }
}

// A byte count off by a few bytes fits neither palette size; the short palette is taken when
// only it keeps the image inside the page's chunk. Classic (and before this mend): 2^bits
// entries, the rows read from 960 bytes further on, past the chunk and into page 2, success
// with the wrong pixels. A chunk that holds the full image too keeps the 2^bits entries.
TEST(ReadingMends, ShortPaletteChosenByTheChunk) {
    struct Case {
        const char* name;
        int32_t nOff;  ///< added to the short image's size in dwBytesInRes
        size_t uTail;  ///< bytes after the image inside its chunk
        bool bRightColours;
    };
    const Case cases[] = {
        {"size + 1", 1, 0, true},
        {"size - 1", -1, 0, true},
        {"size + 2", 2, 0, true},
        {"size - 2", -2, 0, true},
        {"size + 4", 4, 0, true},
        {"size - 4", -4, 0, true},
        {"size + 4, odd chunk tail", 4, 3, true},
        {"the chunk holds the full image too", 4, 4 * 240, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = anitest::MakeAni(2, 16, 16, 8);
        Image& image = file.frames[0].images[0];
        for (uint32_t& v : image.pixels) v %= 16;
        image.clrUsed = 16;
        image.bytesInRes =
            static_cast<uint32_t>(static_cast<int64_t>(image.Encode().size()) + c.nOff);
        file.frames[0].payloadTail.assign(c.uTail, 0x5A);
        const Loaded loaded = Load(file.Build(), 1, 16, 16, 8);
        ASSERT_EQ(loaded.nResult, RESULT_SUCCESS);
        EXPECT_EQ(loaded.rgba == anitest::ExpectedRgba(image), c.bRightColours);
        // Page 2 behind it is untouched by the choice.
        EXPECT_EQ(Load(file.Build(), 2, 16, 16, 8).rgba,
                  anitest::ExpectedRgba(file.frames[1].images[0]));
    }
}

// The bound on colour rows comes after the palette read, so a file cut inside its palette gets
// the palette read's -7. Classic: -9 from the bound, which ran first.
TEST(ReadingMends, FileCutInsideThePalette) {
    AniFile file = anitest::MakeAni(1, 32, 32, 8);
    std::vector<uint8_t> bytes = file.Build();
    bytes.resize(file.frameOffsets[0] + 8 + 22 + 40 + 300);
    EXPECT_EQ(Load(bytes, 1, 32, 32, 8).nResult, RESULT_READ_FAILED);
}

// A page cut short loads whichever page it is (short rows are no failure); rows that could never
// fit, neither in the file nor in the page's own chunk, are refused whichever page it is.
// Classic: the bound compared a page's rows with the whole file, so a cut page 1 gave -9 while
// the same cut page 2 loaded.
TEST(ReadingMends, CutPageLoadsWhicheverPageItIs) {
    for (int32_t nPage : {1, 2}) {
        SCOPED_TRACE(nPage);
        AniFile file = anitest::MakeAni(nPage, 32, 32, 24);
        std::vector<uint8_t> bytes = file.Build();
        // Keep the headers and 500 bytes of the last page's 3072 bytes of rows.
        bytes.resize(file.frameOffsets[nPage - 1] + 8 + 22 + 40 + 500);
        EXPECT_EQ(Load(bytes, nPage, 32, 32, 24).nResult, RESULT_SUCCESS);

        AniFile hostile = anitest::MakeAni(nPage, 32, 32, 24);
        hostile.frames[nPage - 1].images[0].biHeight = 0x7FFFFFFF;
        EXPECT_EQ(Load(hostile.Build(), nPage, 32, 32, 24).nResult, RESULT_BAD_FORMAT);
        // Rows beyond the chunk's claim but within the file still load, as classic.
        AniFile shortClaim = anitest::MakeAni(nPage, 32, 32, 24);
        shortClaim.frames[nPage - 1].ckSize = 100;
        EXPECT_EQ(Load(shortClaim.Build(), nPage, 32, 32, 24).nResult, RESULT_SUCCESS);
    }
}

// Rows that fit only in the chunk a page claims, not in the file, keep their first row in the
// file: else a claimed chunk size alone sized the row buffer (fuzz_load: a 742-byte file made
// the load ask for 2 GB). A page cut inside its first row has no whole row to show.
TEST(ReadingMends, RowBufferIsBoundedByTheFile) {
    AniFile wide = anitest::MakeAni(1, 32, 32, 1);
    wide.frames[0].images[0].biWidth = 0x1FFFFFF0;  // 1 bit: 64 MB rows
    wide.frames[0].images[0].biHeight = 2;
    wide.frames[0].ckSize = 0xFFFFFFF0;
    EXPECT_EQ(Load(wide.Build(), 1, 32, 32, 1).nResult, RESULT_BAD_FORMAT);

    AniFile file = anitest::MakeAni(1, 32, 32, 24);
    const std::vector<uint8_t> whole = file.Build();
    const size_t nRows = file.frameOffsets[0] + 8 + 22 + 40;
    const std::vector<uint8_t> oneRow(whole.begin(), whole.begin() + nRows + 96);
    const std::vector<uint8_t> partRow(whole.begin(), whole.begin() + nRows + 95);
    EXPECT_EQ(Load(oneRow, 1, 32, 32, 24).nResult, RESULT_SUCCESS);
    EXPECT_EQ(Load(partRow, 1, 32, 32, 24).nResult, RESULT_BAD_FORMAT);
}

// The query's rate probe whose read fails returns -7 at once. Classic: after a seek back.
TEST(ReadingMends, FailedRateProbeReadEndsTheQueryAtOnce) {
    MemoryRedirects redirects;
    redirects.faultKind = FaultKind::FailedRead;
    redirects.nFaultAt = 4;  // RIFF, info probe, anih, rate probe
    const anitest::InfoRun run = anitest::RunInfo(redirects, ThreePages().Build(), 1);
    EXPECT_EQ(run.nResult, RESULT_READ_FAILED);
    ASSERT_FALSE(redirects.calls.empty());
    EXPECT_EQ(redirects.calls.back().op, StreamOp::Read);
}

}  // namespace
