// The page index and the checked page position, with the one-entry delay read: a host that asks
// for them gets, page for page, what the classic query and load give, on sound files, on files
// with broken chunks and on the real-world corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "host/bitmap_kernel.h"
#include "host/buffered_file_stream.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"
#include "host/row_sink.h"
#include "read/info_query.h"
#include "read/page_loading.h"
#include "tests/support/ani_builder.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::Frame;
using anitest::MakeAni;
using anitest::MakeImage;
namespace fs = std::filesystem;

// MemoryRedirects looks files up by name, so each in-memory test stores its bytes under this key
// and opens them by it. The corpus test passes real paths instead.
constexpr const char* kName = "test.ani";
// The two bits of the fast way, always set together here. The classic way passes 0, and then the
// hint handed to ViewPage must have no effect.
constexpr uint32_t kFastFlags = LOAD_OPTION_PAGE_POSITION | LOAD_OPTION_ONE_DELAY;

// Compares field by field, so a field of FILEINFO that is not listed here can differ without
// failing a test. A new field that hosts can see has to be added by hand.
bool SameInfo(const FILEINFO& a, const FILEINFO& b) {
    return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height &&
           a.BitsPerPixel == b.BitsPerPixel && a.XResolution == b.XResolution &&
           a.YResolution == b.YResolution && a.Flags == b.Flags && a.GlobalLoop == b.GlobalLoop &&
           a.GlobalWidth == b.GlobalWidth && a.GlobalHeight == b.GlobalHeight &&
           a.PageNumber == b.PageNumber && a.TotalPages == b.TotalPages &&
           a.HotspotX == b.HotspotX && a.HotspotY == b.HotspotY && a.bCursor == b.bCursor;
}

// Everything a host can see of one page: the query's record and the loaded bitmap.
struct PageView {
    // The result of the query. It is compared like the rest, so a page that the classic way
    // refuses must be refused by the fast way with the same code.
    int32_t nInfo = 0;
    FILEINFO info;
    // The page number as the query leaves it in the option, taken before ViewPage sets it back for
    // the load. A query that changes the number asked for must change it alike both ways.
    int32_t nOptionPage = 0;
    int32_t nLoad = 0;
    int32_t nWidth = 0, nHeight = 0, nBits = 0, nOrder = 0, nView = 0, nColors = 0;
    uint32_t uDelay = 0;
    int32_t nXRes = 0, nYRes = 0;
    // The bitmap's buffers as plain bytes, so that the vectors' own == compares size and content
    // together.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> region;
    bool bRegion = false;

    bool operator==(const PageView& o) const {
        // Every member takes part. One added to the struct but not to this chain would be recorded
        // and never checked.
        return nInfo == o.nInfo && SameInfo(info, o.info) && nOptionPage == o.nOptionPage &&
               nLoad == o.nLoad && nWidth == o.nWidth && nHeight == o.nHeight && nBits == o.nBits &&
               nOrder == o.nOrder && nView == o.nView && nColors == o.nColors &&
               uDelay == o.uDelay && nXRes == o.nXRes && nYRes == o.nYRes && pixels == o.pixels &&
               palette == o.palette && region == o.region && bRegion == o.bRegion;
    }
};

// A query of nPage, then a load into a bitmap described from it, as the tool makes them.
PageView ViewPage(KernelCodecsRedirects& redirects, const std::string& name, int32_t nPage,
                  uint32_t uFlags, int32_t nHint, uint32_t uBufSize) {
    // The same option serves the query and the load, so both get the same flags and hint. A failed
    // query does not end the view: the load still runs, and its result is compared too.
    PageView view;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = uFlags;
    option.PagePosition = nHint;
    const FileHandle fd =
        redirects.Open(name.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    EXPECT_NE(fd, nullptr);
    // A file that does not open gives a view of defaults. Two such views would be equal, so it is
    // the EXPECT_NE above that makes the test fail.
    if (fd == nullptr) return view;
    INFODISPATCH info;
    info.pRedirects = &redirects;
    info.fd = fd;
    info.pInfo = &view.info;
    info.pLoadFileOption = &option;
    view.nInfo = fltInfo(info);
    // The query works on this handle, while the load below is given the file's name. The handle is
    // closed first, so the two do not overlap.
    redirects.Close(fd);
    // Must come before the load's setup, which overwrites PageNumber with nPage.
    view.nOptionPage = option.PageNumber;

    BitmapHandle bitmap;
    const FILEINFO& i = view.info;
    // Sizes from a damaged file can be anything, so only 1 to 1024 in each direction is allocated.
    // The tests run left to right: a failed query or a width of 0 never reaches
    // PrepareBitmapForPage.
    const bool bHeld = view.nInfo == RESULT_SUCCESS && i.Width > 0 && i.Width <= 1024 &&
                       i.Height > 0 && i.Height <= 1024 &&
                       PrepareBitmapForPage(bitmap, i.Width, i.Height, i.BitsPerPixel);
    // Without a usable description the load still gets a real bitmap, 8 x 8 at 24 bits. Both ways
    // fall back to the same one, so what the load does with it stays comparable.
    if (!bHeld) PrepareBitmapForPage(bitmap, 8, 8, 24);
    // The query may have changed the number. The load has to start from the page that was asked
    // for, not from the query's answer.
    option.PageNumber = nPage;
    // The load gets a copy, so nothing it writes there can reach view.info, which must stay the
    // query's own record.
    FILEINFO loadInfo = view.info;
    LOADDISPATCH load;
    load.pRedirects = &redirects;
    load.pszFile = name.c_str();
    load.pBitmap = &bitmap;
    load.pFileInfo = &loadInfo;
    load.pLoadFileOption = &option;
    load.pfnCallback = &PutRowCallback;
    load.uNominalBufSize = uBufSize;
    view.nLoad = fltLoad(load);
    view.nWidth = bitmap.Width;
    view.nHeight = bitmap.Height;
    view.nBits = bitmap.BitsPerPixel;
    view.nOrder = bitmap.Order;
    view.nView = bitmap.ViewPerspective;
    view.nColors = bitmap.nColors;
    view.uDelay = bitmap.Delay;
    view.nXRes = bitmap.XResolution;
    view.nYRes = bitmap.YResolution;
    view.pixels = bitmap.aPixels;
    // Flattens each entry to four bytes in the order red, green, blue, reserved, so a palette of
    // 16 entries becomes 64 bytes that == can compare.
    for (const RgbQuad& q : bitmap.aPalette) {
        view.palette.insert(view.palette.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved});
    }
    view.region = bitmap.aRegion;
    view.bRegion = bitmap.bHasRegion;
    return view;
}

// The index of a stream opened on name, with room for nCapacity pages.
std::vector<int32_t> IndexPages(KernelCodecsRedirects& redirects, const std::string& name,
                                int32_t nCapacity, int32_t* pResult = nullptr) {
    // There is at least one slot even for a capacity of 0, so data() points at real storage. The
    // -1 marks a slot the codec left alone, which a comparison with expected positions would show.
    std::vector<int32_t> positions(static_cast<size_t>(std::max(nCapacity, 1)), -1);
    const FileHandle fd =
        redirects.Open(name.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    PAGEINDEXDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = fd;
    dispatch.aPositions = positions.data();
    dispatch.nCapacity = static_cast<int32_t>(positions.size());
    Codec codec;
    const int32_t nResult = codec.fltPageIndex(&dispatch);
    // The codec is called even when the open failed, so only the close needs the check for null.
    if (fd != nullptr) redirects.Close(fd);
    if (pResult != nullptr) *pResult = nResult;
    // After a failure each position becomes 0, whatever the codec had written. Zeros alone
    // therefore do not prove success; a caller that cares has to look at *pResult.
    if (nResult != RESULT_SUCCESS) positions.assign(positions.size(), 0);
    return positions;
}

// Every page, and the out-of-range numbers around them, the classic way on `classic` and with
// the index on `fast`; each page the fast way is told the index's position for the number asked.
void ExpectSameEveryPage(KernelCodecsRedirects& classic, KernelCodecsRedirects& fast,
                         const std::string& name, uint32_t uBufSize, int32_t nMaxPages = 2000) {
    // Page 1, read the classic way, supplies the page count, so the number of pages compared does
    // not depend on the code under test.
    FILEINFO first;
    {
        const PageView view = ViewPage(classic, name, 1, 0, 0, uBufSize);
        first = view.info;
    }
    // At least one page is tried even when the query failed and left no count, and at most
    // nMaxPages, which bounds the time for long files. With TotalPages 9 and the default limit
    // this gives 9.
    const int32_t nTotal = std::min(std::max(first.TotalPages, 1), nMaxPages);
    const std::vector<int32_t> positions = IndexPages(fast, name, nTotal);
    // For nTotal 9 the list is 0, -1, 10 and then 1 to 9. How the numbers around the range are
    // treated is compared just like the pages themselves.
    std::vector<int32_t> pages = {0, -1, nTotal + 1};
    for (int32_t p = 1; p <= nTotal; ++p) pages.push_back(p);
    for (int32_t nPage : pages) {
        SCOPED_TRACE("page " + std::to_string(nPage));
        // Out of range, the page asked for is told page 1's position: it must not be taken.
        const size_t i = nPage >= 1 && nPage <= nTotal ? static_cast<size_t>(nPage - 1) : 0;
        const PageView expected = ViewPage(classic, name, nPage, 0, 0, uBufSize);
        // The position goes in unfiltered. Where the index holds 0 because the search could not
        // reach the page, that 0 is the hint, and the result must still match.
        const PageView got = ViewPage(fast, name, nPage, kFastFlags, positions[i], uBufSize);
        EXPECT_TRUE(got == expected)
            << "query " << got.nInfo << " / " << expected.nInfo << ", load " << got.nLoad << " / "
            << expected.nLoad << ", delay " << got.uDelay << " / " << expected.uDelay;
    }
}

// Pages alternate in depth: p = 0 gives 4 bits, p = 1 gives 8, and so on. Neighbours thus differ,
// and a position that is off by one page shows in the record and not only in the pixels.
AniFile Plain(int32_t nPages) {
    AniFile file = MakeAni(nPages, 8, 6, 4);
    for (int32_t p = 0; p < nPages; ++p) {
        file.frames[static_cast<size_t>(p)].images[0] = MakeImage(8, 6, p % 2 ? 8 : 4, p + 1);
    }
    return file;
}

// One named change to a builder file, applied before Build so that it ends up in the bytes. The
// entries index frames up to 4, so they need a file of at least five pages.
struct Damage {
    const char* name;
    std::function<void(AniFile&)> apply;
};

// Files whose page search falls back, runs off the chunks or meets odd tables.
const std::vector<Damage>& Damages() {
    // Built once and kept for the whole run, which is what makes returning a reference valid.
    static const std::vector<Damage> damages = {
        {"sound", [](AniFile&) {}},
        {"page 3 not an icon chunk", [](AniFile& f) { f.frames[2].ckID = 0x6B6E756A; }},
        {"page 2 of type 3", [](AniFile& f) { f.frames[1].idType = 3; }},
        {"page 4 reserved 1", [](AniFile& f) { f.frames[3].idReserved = 1; }},
        {"page 3 size runs past the end", [](AniFile& f) { f.frames[2].ckSize = 0x7FFFFF00; }},
        {"page 2 size 4 short",
         [](AniFile& f) {
             // The chunk claims four bytes fewer than its payload has, so a search that steps by
             // the claimed size lands inside page 2's own data instead of on page 3.
             f.frames[1].ckSize = static_cast<uint32_t>(f.frames[1].Payload().size() - 4);
         }},
        {"page 2 odd size",
         [](AniFile& f) {
             // One more than the payload's length, so the claimed end falls past the real one.
             f.frames[1].ckSize = static_cast<uint32_t>(f.frames[1].Payload().size() + 1);
         }},
        {"more pages claimed than chunks", [](AniFile& f) { f.nFrames = 9; }},
        {"no page count", [](AniFile& f) { f.nFrames = 0; }},
        {"rate shorter than its steps", [](AniFile& f) { f.rateCkSize = 8; }},
        {"rate longer than its steps", [](AniFile& f) { f.nSteps = 2; }},
        {"rate size past the end", [](AniFile& f) { f.rateCkSize = 0x10000000; }},
        {"no rate", [](AniFile& f) { f.rate.reset(); }},
        {"seq and an info list",
         [](AniFile& f) {
             // The steps show the pages in reverse, step 0 showing page index 4. Step number and
             // page number agree only in the middle, so code that mixes them up reads another
             // entry.
             f.seq = std::vector<int32_t>{4, 3, 2, 1, 0};
             f.infoList = std::vector<uint8_t>(9, 'x');
         }},
        {"two images on page 2",
         [](AniFile& f) { f.frames[1].images.push_back(MakeImage(8, 6, 24, 9)); }},
        {"page 5 truncated", [](AniFile& f) { f.frames[4].images[0].truncateTo = 70; }},
        {"frame list not fram", [](AniFile& f) { f.listType = 0x78787878; }},
        {"32-bit page", [](AniFile& f) { f.frames[2].images[0].biBitCount = 32; }},
    };
    return damages;
}

TEST(PageIndexIdentity, FixturesGiveTheClassicResultsPageForPage) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        AniFile file = Plain(5);
        damage.apply(file);
        const std::vector<uint8_t> bytes = file.Build();
        // The nominal buffer size is varied because it must not affect the match: none given, one
        // of 100 bytes, and one of 4096.
        for (uint32_t uBufSize : {0u, 100u, 4096u}) {
            SCOPED_TRACE("buffer " + std::to_string(uBufSize));
            MemoryRedirects classic;
            MemoryRedirects fast;
            // Each way has redirects of its own, so no stream state or recorded call is shared
            // between them.
            classic.files[kName] = bytes;
            fast.files[kName] = bytes;
            ExpectSameEveryPage(classic, fast, kName, uBufSize);
        }
    }
}

TEST(PageIndexIdentity, TruncatedAnywhereGivesTheClassicResults) {
    const std::vector<uint8_t> whole = Plain(4).Build();
    // The cuts fall at 0, 37, 74 and so on, starting with an empty file. As 37 is odd, they land
    // on odd and even offsets in turn, within headers, tables and pixels alike.
    for (size_t uCut = 0; uCut < whole.size(); uCut += 37) {
        SCOPED_TRACE("cut at " + std::to_string(uCut));
        MemoryRedirects classic;
        MemoryRedirects fast;
        classic.files[kName].assign(whole.begin(), whole.begin() + static_cast<long>(uCut));
        fast.files[kName] = classic.files[kName];
        ExpectSameEveryPage(classic, fast, kName, 4096);
    }
}

TEST(PageIndex, ListsTheChunksTheSearchReachesAndZeroBehindABrokenOne) {
    AniFile file = Plain(5);
    // Index 3 is page 4, so a sound page 5 lies behind the broken chunk.
    file.frames[3].idType = 7;
    file.Build();
    MemoryRedirects redirects;
    redirects.files[kName] = file.Build();
    int32_t nResult = 0;
    // Room for six in a file of five pages, so the last slot shows what the index writes where
    // there is no page.
    const std::vector<int32_t> positions = IndexPages(redirects, kName, 6, &nResult);
    // Needed beside the comparison below, because IndexPages fills in zeros itself when the call
    // fails.
    EXPECT_EQ(nResult, RESULT_SUCCESS);
    // Page 4's chunk fails the search's checks: page 3 cannot be stepped past either.
    const std::vector<int32_t> expected = {static_cast<int32_t>(file.frameOffsets[0]),
                                           static_cast<int32_t>(file.frameOffsets[1]),
                                           static_cast<int32_t>(file.frameOffsets[2]),
                                           0,
                                           0,
                                           0};
    EXPECT_EQ(positions, expected);
    // The index call must leave the stream's open and close counts balanced; IndexPages closes the
    // one handle it opened.
    EXPECT_EQ(redirects.nOpens, redirects.nCloses);
}

TEST(PageIndex, RefusesWhatTheQueryRefuses) {
    struct Case {
        const char* name;
        std::function<void(AniFile&)> apply;
        int32_t nResult;
    };
    const std::vector<Case> cases = {
        {"not ACON", [](AniFile& f) { f.formType = 0x45564157; }, RESULT_BAD_FORMAT},
        {"not fram", [](AniFile& f) { f.listType = 0x4F464E49; }, RESULT_BAD_FORMAT},
    };
    // Each case damages one header field of an otherwise sound file, so the code returned can be
    // put down to that field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = Plain(2);
        c.apply(file);
        MemoryRedirects redirects;
        redirects.files[kName] = file.Build();
        int32_t nResult = 0;
        const std::vector<int32_t> positions = IndexPages(redirects, kName, 2, &nResult);
        EXPECT_EQ(nResult, c.nResult);
    }
    // An empty file has no header to judge, so the expected result is a failed read and not a bad
    // format.
    MemoryRedirects empty;
    empty.files[kName] = {};
    int32_t nResult = 0;
    IndexPages(empty, kName, 1, &nResult);
    EXPECT_EQ(nResult, RESULT_READ_FAILED);
}

// A hint at something that is not a page's chunk (the rate table, the frame list header, past
// the end) is checked and the page is searched for as without it.
TEST(PagePosition, AHintAtNoIconChunkIsSearchedForInstead) {
    AniFile file = Plain(4);
    const std::vector<uint8_t> bytes = file.Build();
    // The third hint is the closest miss: it lies 8 bytes into the chunk of page 3, the very page
    // asked for. The last is negative, so the check has to hold at both ends of the range.
    for (int32_t nHint : {12, static_cast<int32_t>(file.frameListOffset),
                          static_cast<int32_t>(file.frameOffsets[2]) + 8,
                          static_cast<int32_t>(bytes.size()) + 100, -5}) {
        SCOPED_TRACE("hint " + std::to_string(nHint));
        MemoryRedirects classic;
        MemoryRedirects fast;
        classic.files[kName] = bytes;
        fast.files[kName] = bytes;
        const PageView expected = ViewPage(classic, kName, 3, 0, 0, 4096);
        const PageView got = ViewPage(fast, kName, 3, kFastFlags, nHint, 4096);
        EXPECT_TRUE(got == expected);
        // The delay is also checked by value, 128, since two views with the same wrong delay would
        // pass the comparison above.
        EXPECT_EQ(got.uDelay, 16u * 8u);
    }
}

// Without the bits the position field is not looked at.
TEST(PagePosition, IgnoredWithoutItsBit) {
    AniFile file = Plain(4);
    const std::vector<uint8_t> bytes = file.Build();
    MemoryRedirects classic;
    MemoryRedirects hinted;
    classic.files[kName] = bytes;
    hinted.files[kName] = bytes;
    const PageView expected = ViewPage(classic, kName, 2, 0, 0, 4096);
    // The hint is a real position, that of page 4, while page 2 is asked for. Taking it would load
    // a sound but wrong page, which a hint at rubbish could not show.
    const PageView got =
        ViewPage(hinted, kName, 2, 0, static_cast<int32_t>(file.frameOffsets[3]), 4096);
    EXPECT_TRUE(got == expected);
    // The same number of stream calls as without a hint, so the field does not even cost a read
    // that is then thrown away.
    ASSERT_EQ(hinted.calls.size(), classic.calls.size());
}

// A load told its page's position reads a fixed number of header bytes, however far the page
// lies: no read per page passed, and one rate entry instead of the table.
TEST(PagePosition, ALoadsReadsDoNotGrowWithThePageNumber) {
    AniFile file = Plain(300);
    const std::vector<uint8_t> bytes = file.Build();
    std::vector<size_t> reads;
    // One page near the start and one near the end. At 8 x 6 their rows take 48 bytes (page 2, 8
    // bits) and 24 bytes (page 299, 4 bits), both far below the 4096-byte buffer.
    for (int32_t nPage : {2, 299}) {
        MemoryRedirects fast;
        fast.files[kName] = bytes;
        const std::vector<int32_t> positions = IndexPages(fast, kName, 300);
        // Drops the calls made by IndexPages, which does walk the pages. Without this the count
        // would cover more than the query and the load.
        fast.ResetRecording();
        ViewPage(fast, kName, nPage, kFastFlags, positions[static_cast<size_t>(nPage - 1)], 4096);
        reads.push_back(fast.calls.size());
    }
    EXPECT_EQ(reads[0], reads[1]);
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ANI_SHARED_DIR) / "corpus" / "real";
    std::error_code error;
    // The error_code form reports a missing directory as false instead of throwing, so the caller
    // gets an empty list and can skip.
    if (!fs::is_directory(dir, error)) return files;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        // The comparison is exact, so a file ending in .ANI is left out.
        if (entry.path().extension() == ".ani") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes runs go through the files in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// The real-world files, the classic way on the plain file stream against the index on the
// buffered stream that holds the file open: the tool's two roads.
TEST(PageIndexIdentity, CorpusGivesTheClassicResultsPageForPage) {
    const std::vector<fs::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " ANI_SHARED_DIR "/corpus/real";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        FileRedirects classic;
        BufferedFileRedirects fast;
        // Hold has to succeed before any page is viewed through fast. ASSERT ends the whole test
        // at the first file that cannot be held, so later files are not tried.
        ASSERT_TRUE(fast.Hold(file.string().c_str()));
        // The limit of 300 pages per file replaces the default of 2000, as each page is queried
        // and loaded twice from disk files.
        ExpectSameEveryPage(classic, fast, file.string(), 65536, 300);
    }
}

}  // namespace
