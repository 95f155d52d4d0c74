// The map of a file: its steps against the codec's load and the fixture's own tables for each
// layout, its findings, the corpus, and the host reads of its one pass.
#include "codec/file_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/result_codes.h"
#include "host/file_stream.h"
#include "read/page_loading.h"
#include "tests/support/load_harness.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using namespace anitest;
namespace fs = std::filesystem;

// Opens pszName through the redirects, maps it in one call and closes the handle before returning,
// so a later LoadDelay on the same redirects opens the file afresh. The map comes back whatever
// the result was; a caller that must tell failure from an empty map passes pResult.
FileMap Map(KernelCodecsRedirects& redirects, const char* pszName,
            uint32_t uFlags = LOAD_OPTION_MODERN_FRAMES, int32_t* pResult = nullptr) {
    FileMap map;
    const FileHandle fd =
        redirects.Open(pszName, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    const int32_t nResult = fltMapFile(&redirects, fd, uFlags, map);
    if (pResult) *pResult = nResult;
    redirects.Close(fd);
    return map;
}

// Row callback for LoadDelay, which wants the Delay and not the pixels: it touches none of its
// arguments and gives the same answer for each row.
int32_t IgnoreRow(FILEINFO*, BitmapHandle*, uint8_t*, uint32_t, int32_t, int32_t, void*) {
    return 1;
}

// The Delay a load with the tool's flags gives page nPage; -1 when it does not load.
int64_t LoadDelay(KernelCodecsRedirects& redirects, const char* pszName, int32_t nPage,
                  const FileMap& map) {
    // nPage counts from 1 and must lie within map.pages; the index is not checked here, so callers
    // bound it first.
    const MapPage& page = map.pages[static_cast<size_t>(nPage - 1)];
    if (page.images.empty()) return -1;
    const MapImage& image = page.images[0];
    BitmapHandle bitmap;
    // The target is shaped from the page's first mapped image, which is why a page without images
    // returns early. A PNG image gets a 32-bit target whatever its nBits says.
    PrepareTarget(bitmap, image.nWidth, image.nHeight, image.bPng ? 32 : image.nBits);
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    // The same flag that Map uses by default. Load and map must agree on it, because it decides
    // whether a rate table after the list counts.
    option.Flags = LOAD_OPTION_MODERN_FRAMES;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = pszName;
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &IgnoreRow;
    dispatch.uNominalBufSize = 4096;
    return fltLoad(dispatch) == RESULT_SUCCESS ? int64_t{bitmap.Delay} : -1;
}

// Builds a RIFF chunk of 32-bit words: id, byte size, then the words, all little-endian. The array
// type takes exactly four characters plus the terminator, which is not copied. Chunk("rate", {20,
// 21, 22}) states a size of 12 and is 20 bytes long; the size is a multiple of 4, so no pad byte
// is needed.
std::vector<uint8_t> Chunk(const char (&id)[5], const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(id, id + 4);
    const uint32_t uSize = static_cast<uint32_t>(4 * words.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uSize >> (8 * i)));
    for (const uint32_t w : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

// An INAM sub-chunk: the payload of the builder's INFO list.
std::vector<uint8_t> InfoList(const std::string& title) {
    std::vector<uint8_t> payload = {'I', 'N', 'A', 'M'};
    // The stated size counts the terminating zero but not the pad byte. "Before" gives 7, which is
    // odd, so one pad byte follows and the payload is 16 bytes; "After" gives 6 and needs none,
    // for 14 bytes.
    const uint32_t uSize = static_cast<uint32_t>(title.size() + 1);
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(uSize >> (8 * i)));
    payload.insert(payload.end(), title.begin(), title.end());
    payload.push_back(0);
    if (uSize & 1) payload.push_back(0);
    return payload;
}

// A LIST INFO chunk around INFO sub-chunks.
std::vector<uint8_t> ListChunk(std::vector<uint8_t> payload) {
    // The list type goes in before the size is taken, since a LIST size covers it. For "After"
    // that is 14 + 4 = 18, and the whole chunk is 26 bytes. InfoList returns an even length, so no
    // pad is added here.
    payload.insert(payload.begin(), {'I', 'N', 'F', 'O'});
    std::vector<uint8_t> bytes = {'L', 'I', 'S', 'T'};
    const uint32_t uSize = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uSize >> (8 * i)));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Compares the text of the code, not the pointer, because one side is a std::string.
bool HasFinding(const FileMap& map, const std::string& code) {
    return std::any_of(map.findings.begin(), map.findings.end(),
                       [&](const MapFinding& f) { return code == f.pszCode; });
}

// One fixture file with what its map must show. Codes in findings must be present, though others
// may be too, and an empty title means that the INFO text is not checked.
struct Layout {
    const char* pszName;
    AniFile file;
    std::vector<MapStep> expected;  ///< the fixture's own tables
    std::vector<std::string> findings;
    std::string title;
};

// With the rate table removed, iDispRate is the one source of time, so layouts that add no table
// expect 5 jiffies for each step.
AniFile ThreePages() {
    AniFile file = MakeAni(3, 8, 8, 4);
    file.rate.reset();
    file.iDispRate = 5;
    return file;
}

std::vector<Layout> Layouts() {
    std::vector<Layout> layouts;
    {
        AniFile file = ThreePages();
        file.rate = std::vector<uint32_t>{7, 8, 9, 10};
        // Entries of seq count from 0 while MapStep pages count from 1, so {0, 1, 2, 1} becomes
        // pages 1, 2, 3, 2. Times go by step and not by page: page 2 has 8 in step 2 and 10 in
        // step 4.
        file.seq = std::vector<int32_t>{0, 1, 2, 1};
        layouts.push_back(
            {"tables before the list", file, {{1, 7}, {2, 8}, {3, 9}, {2, 10}}, {}, ""});
    }
    {
        // Was: the tool took iDispRate for every step and warned of bytes after the frames.
        AniFile file = ThreePages();
        file.trailing = Chunk("rate", {20, 21, 22});
        layouts.push_back({"rate after the list", file, {{1, 20}, {2, 21}, {3, 22}}, {}, ""});
    }
    {
        AniFile file = ThreePages();
        // The tables below are raw trailing bytes, so the step count is set by hand to match their
        // four entries.
        file.nSteps = 4;
        file.trailing = Chunk("rate", {3, 4, 5, 6});
        const std::vector<uint8_t> seq = Chunk("seq ", {2, 1, 0, 1});
        file.trailing.insert(file.trailing.end(), seq.begin(), seq.end());
        layouts.push_back(
            {"rate and seq after the list", file, {{3, 3}, {2, 4}, {1, 5}, {2, 6}}, {}, ""});
    }
    {
        // The load takes the table behind the header; the second is never read.
        AniFile file = ThreePages();
        file.rate = std::vector<uint32_t>{1, 2, 3};
        file.trailing = Chunk("rate", {30, 31, 32});
        layouts.push_back(
            {"two rate tables", file, {{1, 1}, {2, 2}, {3, 3}}, {"table-unused"}, ""});
    }
    {
        AniFile file = ThreePages();
        // A one-byte tail with its pad byte written must be reported as skipped. The next layout
        // has the same tail without setting padByte and must report it missing. The steps are the
        // same in both.
        for (Frame& frame : file.frames) {
            frame.payloadTail = {0};
            frame.padByte = true;
        }
        layouts.push_back(
            {"pad bytes present", file, {{1, 5}, {2, 5}, {3, 5}}, {"pad-skipped"}, ""});
    }
    {
        AniFile file = ThreePages();
        for (Frame& frame : file.frames) frame.payloadTail = {0};
        layouts.push_back(
            {"pad bytes missing", file, {{1, 5}, {2, 5}, {3, 5}}, {"pad-missing"}, ""});
    }
    {
        AniFile file = ThreePages();
        // Five bytes are fewer than the eight of a chunk header, so they cannot be taken for a
        // table or a list.
        file.trailing = {1, 2, 3, 4, 5};
        layouts.push_back(
            {"bytes after the list", file, {{1, 5}, {2, 5}, {3, 5}}, {"bytes-after-list"}, ""});
    }
    {
        AniFile file = ThreePages();
        file.infoList = InfoList("Before");
        layouts.push_back({"INFO before anih", file, {{1, 5}, {2, 5}, {3, 5}}, {}, "Before"});
    }
    {
        AniFile file = ThreePages();
        file.trailing = ListChunk(InfoList("After"));
        layouts.push_back({"INFO after the list", file, {{1, 5}, {2, 5}, {3, 5}}, {}, "After"});
    }
    {
        AniFile file = ThreePages();
        // Four frames are stored while the header claims three; the steps must follow the header.
        file.frames.push_back(file.frames[0]);
        file.nFrames = 3;
        file.nSteps = 3;
        layouts.push_back(
            {"surplus frames", file, {{1, 5}, {2, 5}, {3, 5}}, {"surplus-frames"}, ""});
    }
    {
        AniFile file = ThreePages();
        // Index 7 would be page 8 of three. The step stays in the list with page 0 and keeps its
        // time, so the later steps do not shift.
        file.seq = std::vector<int32_t>{0, 7, 2};
        layouts.push_back(
            {"seq entry naming no page", file, {{1, 5}, {0, 5}, {3, 5}}, {"seq-page-missing"}, ""});
    }
    return layouts;
}

TEST(FileMap, StepsEqualTheTablesAndTheLoadForEachLayout) {
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.pszName);
        MemoryRedirects redirects;
        const std::vector<uint8_t> bytes = layout.file.Build();
        redirects.files[kAniName] = bytes;
        const FileMap map = Map(redirects, kAniName);
        ASSERT_TRUE(map.bAnih);
        // Fatal on a mismatch, because the loop below indexes layout.expected by the map's own
        // step count.
        ASSERT_EQ(map.steps.size(), layout.expected.size());
        for (size_t i = 0; i < map.steps.size(); ++i) {
            EXPECT_EQ(map.steps[i].nPage, layout.expected[i].nPage) << "step " << i;
            EXPECT_EQ(map.steps[i].uJiffies, layout.expected[i].uJiffies) << "step " << i;
        }
        EXPECT_TRUE(map.bStepsKnown);
        const int32_t nFrames = map.anih.nFrames;
        // At least, not equal: the surplus-frames layout maps more pages than the header claims.
        // It also keeps the page index below, and the one in LoadDelay, in range.
        ASSERT_GE(static_cast<int32_t>(map.pages.size()), nFrames);
        for (int32_t p = 1; p <= nFrames; ++p) {
            // A jiffy is 16 units of Delay, so 5 jiffies must load as 80. A failed load gives -1,
            // which is no multiple of 16 and so fails here too.
            EXPECT_EQ(LoadDelay(redirects, kAniName, p, map),
                      16 * int64_t{map.pages[size_t(p - 1)].uLoadJiffies})
                << "page " << p;
            EXPECT_EQ(map.pages[size_t(p - 1)].nChunkOffset,
                      layout.file.frameOffsets[size_t(p - 1)]);
        }
        for (const std::string& code : layout.findings) EXPECT_TRUE(HasFinding(map, code)) << code;
        // A table the steps take is never a finding.
        EXPECT_FALSE(HasFinding(map, "bytes-after-list") && layout.findings.empty());
        if (!layout.title.empty()) {
            ASSERT_EQ(map.info.size(), 1u);
            EXPECT_EQ(map.info[0].text, layout.title);
        }
        // Neither the mapping nor the loads may change the stored file.
        EXPECT_EQ(redirects.files[kAniName], bytes);
    }
}

// The bytes of the "rate after the list" layout, mapped without the modern flag: the first step
// falls back to iDispRate, 5 instead of 20, and the table is reported as unused.
TEST(FileMap, PlainLoadFlagsIgnoreATableAfterTheList) {
    AniFile file = ThreePages();
    file.trailing = Chunk("rate", {20, 21, 22});
    MemoryRedirects redirects;
    redirects.files[kAniName] = file.Build();
    const FileMap map = Map(redirects, kAniName, 0);
    EXPECT_FALSE(map.rate.bPresent);
    EXPECT_EQ(map.steps.at(0).uJiffies, 5u);
    EXPECT_TRUE(HasFinding(map, "table-unused"));
}

TEST(FileMap, FindingsOfDamagedHeads) {
    struct Case {
        const char* pszName;
        std::vector<uint8_t> bytes;
        int32_t nResult;
        std::vector<std::string> findings;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'A', 'C', 'O', 'N'}, RESULT_BAD_FORMAT, {}});
    std::vector<uint8_t> riffOff = MakeAni(2, 8, 8, 4).Build();
    // Overwrites the RIFF size at offset 4 with a value that does not match the file; the map must
    // still succeed.
    WriteU32(riffOff, 4, 7);
    cases.push_back({"RIFF size off", riffOff, RESULT_SUCCESS, {"riff-size-off"}});
    AniFile sizes = MakeAni(2, 8, 8, 4);
    // A size of 4 covers one entry, while the header asks for two steps.
    sizes.rateCkSize = 4;
    sizes.nSteps = 2;
    cases.push_back({"rate table size", sizes.Build(), RESULT_SUCCESS, {"table-size-off"}});
    std::vector<uint8_t> cut = MakeAni(2, 8, 8, 4).Build();
    // Takes the last ten bytes, so the data ends inside the last page.
    cut.resize(cut.size() - 10);
    cases.push_back({"page cut short", cut, RESULT_SUCCESS, {"page-cut-short"}});
    AniFile noList = MakeAni(2, 8, 8, 4);
    noList.listType = 0x4F464E49;  // INFO
    cases.push_back({"no frame list", noList.Build(), RESULT_SUCCESS, {"no-frame-list"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        MemoryRedirects redirects;
        redirects.files[kAniName] = c.bytes;
        int32_t nResult = 0;
        const FileMap map = Map(redirects, kAniName, LOAD_OPTION_MODERN_FRAMES, &nResult);
        EXPECT_EQ(nResult, c.nResult);
        for (const std::string& code : c.findings) EXPECT_TRUE(HasFinding(map, code)) << code;
        // An offset equal to the file size is allowed, so a finding may point at the end of the
        // file but not past it.
        for (const MapFinding& f : map.findings) EXPECT_LE(f.nOffset, int64_t(c.bytes.size()));
    }
}

TEST(FileMap, HostReadsGrowWithTheFileNotTheFields) {
    for (const int32_t nPages : {10, 2000}) {
        MemoryRedirects redirects;
        redirects.files[kAniName] = MakeAni(nPages, 8, 8, 4).Build();
        // Clears the recorded calls so that the count below holds the reads of this map alone.
        redirects.ResetRecording();
        const FileMap map = Map(redirects, kAniName);
        ASSERT_EQ(map.pages.size(), size_t(nPages));
        const int64_t nReads =
            std::count_if(redirects.calls.begin(), redirects.calls.end(),
                          [](const StreamCall& c) { return c.op == StreamOp::Read; });
        EXPECT_EQ(nReads, int64_t{map.uHostReads});
        // One read per window of the file, a few more where the pass looks back.
        EXPECT_LE(nReads, map.nLength / 65536 + 4) << nPages << " pages";
    }
}

// A claimed count or size inflates nothing: a header that says 2^31 pages and steps over a file
// of a few bytes gives lists no longer than the file.
TEST(FileMap, ClaimsDoNotInflateTheLists) {
    AniFile file = MakeAni(1, 8, 8, 4);
    file.nFrames = INT32_MAX;
    file.nSteps = INT32_MAX;
    // Without a rate table, nothing in the file backs the claimed step count.
    file.rate.reset();
    MemoryRedirects redirects;
    redirects.files[kAniName] = file.Build();
    const FileMap map = Map(redirects, kAniName);
    EXPECT_EQ(map.pages.size(), 1u);
    EXPECT_LE(map.steps.size(), 1u);
    EXPECT_FALSE(map.bStepsKnown);
    EXPECT_TRUE(HasFinding(map, "pages-missing"));
}

TEST(FileMap, CorpusStepsEqualTheLoad) {
    const fs::path dir = fs::path(ANI_SHARED_DIR) / "corpus" / "real";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus";
    FileRedirects redirects;
    int nFiles = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        int32_t nResult = 0;
        const FileMap map = Map(redirects, path.c_str(), LOAD_OPTION_MODERN_FRAMES, &nResult);
        // Files that do not map, or have no header, are passed over and not counted in nFiles.
        if (nResult != RESULT_SUCCESS || !map.bAnih) continue;
        ++nFiles;
        // A real file may claim more pages than it holds, so the smaller number bounds the index.
        const int32_t nFrames =
            std::min<int32_t>(int32_t{map.anih.nFrames}, int32_t(map.pages.size()));
        for (int32_t p = 1; p <= nFrames; ++p) {
            const int64_t nDelay = LoadDelay(redirects, path.c_str(), p, map);
            // Unlike in the layout test, a page that does not load is skipped here rather than
            // failed.
            if (nDelay < 0 || map.pages[size_t(p - 1)].images.empty()) continue;
            EXPECT_EQ(nDelay, 16 * int64_t{map.pages[size_t(p - 1)].uLoadJiffies}) << "page " << p;
        }
        // The steps are the tables: step i's time is rate entry i.
        if (map.rate.bPresent && map.bStepsKnown) {
            for (size_t i = 0; i < map.steps.size(); ++i) {
                EXPECT_EQ(map.steps[i].uJiffies, map.rate.entries[i]);
            }
        }
        // A table the map uses is no finding.
        EXPECT_FALSE(HasFinding(map, "bytes-after-list") && map.rate.bAfterList);
    }
    // A corpus directory from which no file was checked fails instead of passing in silence.
    EXPECT_GT(nFiles, 0);
}

}  // namespace
