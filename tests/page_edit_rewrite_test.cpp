// Page edits and a new sequence as one streaming copy: for fixtures with and without rate and seq
// tables, with an INFO list and with odd-sized pages, the rewrite with a page edit gives the very
// bytes that the road it replaces gives (the form for the in-place edits, the codec's classic
// save, deletion or sequence edit on it, then the finish), and the same result code where the
// classic edit refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/layout_rewrite.h"
#include "codec/result_codes.h"
#include "format/display_time.h"
#include "host/memory_stream.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/page_deletion.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using namespace anitest;
using Bytes = std::vector<uint8_t>;
using PageEdit = LayoutChanges::PageEdit;

constexpr uint32_t kFlags = LOAD_OPTION_MODERN_FRAMES;
constexpr int32_t kHotspotX = 2;
constexpr int32_t kHotspotY = 1;
constexpr int32_t kDelayMs = 150;

struct Fixture {
    const char* pszName;
    AniFile file;
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    fixtures.push_back({"rate, no seq", MakeAni(4, 8, 8, 4)});
    {
        AniFile file = MakeAni(4, 8, 8, 4);
        file.rate.reset();
        fixtures.push_back({"no tables", file});
    }
    {
        AniFile file = MakeAni(4, 8, 8, 4);
        file.rate = std::vector<uint32_t>{5, 6, 7, 8, 9};
        file.seq = std::vector<int32_t>{0, 2, 1, 2, 3};
        file.bfAttributes = 3;
        fixtures.push_back({"rate and seq, a page shown twice", file});
    }
    {
        AniFile file = MakeAni(4, 8, 8, 4);
        file.rate.reset();
        file.seq = std::vector<int32_t>{3, 0, 0, 1};  // page 3 never shown
        file.bfAttributes = 3;
        fixtures.push_back({"seq only", file});
    }
    {
        AniFile file = MakeAni(3, 8, 8, 4);
        for (Frame& frame : file.frames) {
            frame.payloadTail = {0xAB};  // odd chunks with their pad bytes
            frame.padByte = true;
        }
        file.infoList = std::vector<uint8_t>{'I', 'N', 'A', 'M', 4, 0, 0, 0, 'S', 'p', 'n', 0};
        file.rate = std::vector<uint32_t>{3, 4};  // fewer steps than pages
        file.seq = std::vector<int32_t>{2, 0};
        file.bfAttributes = 3;
        fixtures.push_back({"INFO, odd pages, two steps", file});
    }
    {
        AniFile file = MakeAni(3, 8, 8, 4);
        file.frames[1].payloadTail = {1, 2, 3};
        file.frames[1].padByte = false;  // not canonical: the rewrite adds it
        fixtures.push_back({"an odd page without its pad", file});
    }
    {
        AniFile file = MakeAni(3, 8, 8, 4);
        file.nFrames = 2;  // a page the header does not count: nothing may go after it
        file.rate = std::vector<uint32_t>{6, 7};
        fixtures.push_back({"a page past nFrames", file});
    }
    fixtures.push_back({"one page", MakeAni(1, 8, 8, 4)});
    return fixtures;
}

// One edit, given both ways.
struct EditCase {
    std::string name;
    PageEdit edit = PageEdit::None;
    int32_t nPage = 0;       ///< the option's page number (insert, replace, delete)
    bool bAppend = false;    ///< SAVE_FLAG_APPEND rather than an insert
    bool bDelay = true;      ///< the save is given the page's time
    bool bSequence = false;  ///< a new sequence (pages from 0)
    std::vector<int32_t> sequence;
};

std::vector<EditCase> Edits(int32_t nFrames) {
    std::vector<EditCase> cases;
    const auto add = [&](std::string name, PageEdit edit, int32_t nPage) {
        EditCase c;
        c.name = std::move(name) + " " + std::to_string(nPage);
        c.edit = edit;
        c.nPage = nPage;
        cases.push_back(c);
    };
    for (const int32_t nPage : {1, 2, nFrames, nFrames + 1, nFrames + 3}) {
        add("insert", PageEdit::Insert, nPage);
    }
    {
        EditCase c;
        c.name = "append";
        c.edit = PageEdit::Insert;
        c.bAppend = true;
        cases.push_back(c);
        c.name = "append without a time";
        c.bDelay = false;
        cases.push_back(c);
    }
    for (const int32_t nPage : {1, nFrames, nFrames + 1}) add("replace", PageEdit::Replace, nPage);
    for (const int32_t nPage : {1, 2, nFrames, nFrames + 1, 0})
        add("delete", PageEdit::Delete, nPage);
    for (const std::vector<int32_t>& sequence :
         {std::vector<int32_t>{}, std::vector<int32_t>{0},
          std::vector<int32_t>{nFrames - 1, 0, 0, nFrames - 1}, std::vector<int32_t>{nFrames}}) {
        EditCase c;
        c.name = "sequence of " + std::to_string(sequence.size());
        c.bSequence = true;
        c.sequence = sequence;
        cases.push_back(c);
    }
    return cases;
}

int32_t Rewrite(MemoryRedirects& redirects, const char* pszFrom, const char* pszTo,
                uint32_t uRewriteFlags, const LayoutChanges* pChanges) {
    redirects.files[pszTo] = {};
    const FileHandle from =
        redirects.Open(pszFrom, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    const FileHandle to =
        redirects.Open(pszTo, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    LayoutPlan plan;
    const int32_t nResult =
        fltRewriteLayout(&redirects, from, to, kFlags, uRewriteFlags, plan, pChanges);
    redirects.Close(to);
    redirects.Close(from);
    return nResult;
}

void Hotspot(SaveSetup& setup, bool bDelay) {
    setup.option.Flags |= SAVE_OPTION_HOTSPOT | (bDelay ? SAVE_OPTION_PAGE_DELAY : 0);
    setup.option.HotspotX = kHotspotX;
    setup.option.HotspotY = kHotspotY;
    setup.source.Delay = kDelayMs;
}

// The road the tool took: the form for the in-place edits, the classic edit, the finish.
int32_t Classic(const Bytes& original, const EditCase& c, Bytes& out) {
    SaveSetup setup(5, 3, 24);  // a page of another size than the file's
    MemoryRedirects& redirects = setup.redirects;
    redirects.files["in"] = original;
    int32_t nResult = Rewrite(redirects, "in", kSaveName, REWRITE_FLAG_FOR_EDIT, nullptr);
    if (nResult != RESULT_SUCCESS) return nResult;
    if (c.bSequence) {
        SEQUENCEDISPATCH d;
        d.pRedirects = &redirects;
        d.pszFile = kSaveName;
        d.pSequence = c.sequence.data();
        d.nEntries = static_cast<int32_t>(c.sequence.size());
        nResult = Codec().fltSetSequence(&d);
    } else if (c.edit == PageEdit::Delete) {
        SAVEFILEOPTION option;
        DELETEPAGEDISPATCH d;
        d.pRedirects = &redirects;
        d.pszFile = kSaveName;
        d.nPage = c.nPage;
        d.pSaveFileOption = &option;
        nResult = fltDeletePage(d);
    } else {
        Hotspot(setup, c.bDelay);
        setup.option.PageNumber = c.nPage;
        if (c.bAppend) {
            setup.dispatch.uFlags = SAVE_FLAG_APPEND;
        } else {
            setup.option.Flags |=
                c.edit == PageEdit::Insert ? SAVE_OPTION_INSERT_PAGE : SAVE_OPTION_REPLACE_PAGE;
        }
        nResult = setup.Run();
    }
    if (nResult != RESULT_SUCCESS) return nResult;
    const FileHandle from = redirects.Open("in", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    const FileHandle to =
        redirects.Open(kSaveName, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    nResult = fltFinishEdit(&redirects, from, to, kFlags);
    redirects.Close(to);
    redirects.Close(from);
    out = redirects.files[kSaveName];
    return nResult;
}

// The new road: the page saved as a file of its own, its chunk copied into one rewrite.
// With a fault planned in the stream calls of the rewrite (of the original, the page and the
// copy alike), counted from the rewrite's first call; pnCalls gets the calls it may fault.
int32_t Streaming(const Bytes& original, const EditCase& c, Bytes& out,
                  FaultKind kind = FaultKind::None, int64_t nAt = 0, int64_t* pnCalls = nullptr) {
    MemoryRedirects redirects;
    redirects.files["in"] = original;
    LayoutChanges changes;
    changes.pageEdit = c.edit;
    changes.nEditPage = c.bAppend ? 0 : c.nPage;
    changes.bSequence = c.bSequence;
    changes.sequence = c.sequence;
    FileHandle page = nullptr;
    if (c.edit == PageEdit::Insert || c.edit == PageEdit::Replace) {
        SaveSetup setup(5, 3, 24);
        Hotspot(setup, c.bDelay);
        const int32_t nSaved = setup.Run();
        if (nSaved != RESULT_SUCCESS) return nSaved;
        redirects.files["page"] = setup.File();
        page = redirects.Open("page", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        changes.pPageRedirects = &redirects;
        changes.pageSource = page;
        changes.uAddedJiffies = c.bDelay ? DelayToJiffies(kDelayMs) : 0;
    }
    redirects.files["out"] = {};
    const int64_t nBefore =
        redirects.CountFaultable(kind == FaultKind::None ? FaultKind::ShortRead : kind);
    redirects.faultKind = kind;
    redirects.nFaultAt = nAt + nBefore;
    const int32_t nResult = Rewrite(redirects, "in", "out", 0, &changes);
    if (pnCalls != nullptr) *pnCalls = redirects.CountFaultable(kind) - nBefore;
    if (page != nullptr) redirects.Close(page);
    out = redirects.files["out"];
    EXPECT_EQ(redirects.files["in"], original);
    return nResult;
}

TEST(PageEditRewrite, GivesTheBytesOfTheClassicEditOnTheEditForm) {
    for (const Fixture& fixture : Fixtures()) {
        const Bytes original = fixture.file.Build();
        const int32_t nFrames = static_cast<int32_t>(fixture.file.frames.size());
        for (const EditCase& c : Edits(nFrames)) {
            SCOPED_TRACE(std::string(fixture.pszName) + ": " + c.name);
            Bytes classic, streamed;
            const int32_t nClassic = Classic(original, c, classic);
            const int32_t nStreamed = Streaming(original, c, streamed);
            ASSERT_EQ(nStreamed, nClassic);
            if (std::string(fixture.pszName) == "a page past nFrames" && c.name == "append") {
                EXPECT_EQ(nClassic, RESULT_BAD_FORMAT);  // the case is met
            }
            if (nClassic != RESULT_SUCCESS) continue;
            EXPECT_EQ(streamed, classic);
            // The result is canonical: a second rewrite leaves it as it is.
            MemoryRedirects redirects;
            redirects.files["in"] = streamed;
            FileMap map;
            const FileHandle fd =
                redirects.Open("in", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
            ASSERT_EQ(fltMapFile(&redirects, fd, kFlags, map), RESULT_SUCCESS);
            redirects.Close(fd);
            LayoutPlan plan;
            fltPlanLayout(map, plan);
            EXPECT_TRUE(plan.bCanonical);
        }
    }
}

TEST(PageEditRewrite, AFailingStreamIsReportedNeverAWrongFile) {
    AniFile file = MakeAni(4, 8, 8, 4);
    file.rate = std::vector<uint32_t>{5, 6, 7, 8, 9};
    file.seq = std::vector<int32_t>{0, 2, 1, 2, 3};
    const Bytes original = file.Build();
    for (const EditCase& c : Edits(4)) {
        if (c.name != "insert 2" && c.name != "delete 2" && c.name != "sequence of 4") continue;
        Bytes clean;
        ASSERT_EQ(Streaming(original, c, clean), RESULT_SUCCESS);
        for (const FaultKind kind : {FaultKind::ShortWrite, FaultKind::ShortRead,
                                     FaultKind::FailedRead, FaultKind::FailedSeek}) {
            int64_t nCalls = 0;
            Bytes ignored;
            Streaming(original, c, ignored, kind, 1 << 20, &nCalls);
            ASSERT_GT(nCalls, 0);
            for (int64_t k = 1; k <= nCalls; ++k) {
                SCOPED_TRACE(c.name + ", fault " + std::to_string(int(kind)) + " at " +
                             std::to_string(k));
                Bytes out;
                const int32_t nResult = Streaming(original, c, out, kind, k);
                // A fault the map reads around changes nothing; any other is told.
                if (nResult == RESULT_SUCCESS) {
                    EXPECT_EQ(out, clean);
                } else {
                    EXPECT_TRUE(nResult == RESULT_READ_FAILED || nResult == RESULT_WRITE_FAILED ||
                                nResult == RESULT_SEEK_FAILED || nResult == RESULT_BAD_FORMAT ||
                                nResult == RESULT_FAILURE)
                        << nResult;
                }
            }
        }
    }
}

// Every real file the rewrite takes: both roads alike, also for pages of several images and PNG
// frames, each in whatever layout the file has.
TEST(PageEditRewrite, EveryCorpusFileGivesTheClassicBytes) {
    const std::filesystem::path dir = std::filesystem::path(ANI_SHARED_DIR) / "corpus" / "real";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
    int nEdited = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".ani") continue;
        std::ifstream stream(entry.path(), std::ios::binary);
        const Bytes original{std::istreambuf_iterator<char>(stream), {}};
        std::vector<EditCase> cases;
        for (const EditCase& c : Edits(2)) {
            if (c.name == "insert 1" || c.name == "append" || c.name == "replace 1" ||
                c.name == "delete 1" || c.name == "sequence of 1") {
                cases.push_back(c);
            }
        }
        for (const EditCase& c : cases) {
            SCOPED_TRACE(entry.path().filename().string() + ": " + c.name);
            Bytes classic, streamed;
            const int32_t nClassic = Classic(original, c, classic);
            const int32_t nStreamed = Streaming(original, c, streamed);
            // A file the rewrite refuses is refused by both roads, before the edit.
            ASSERT_EQ(nStreamed, nClassic);
            if (nClassic != RESULT_SUCCESS) continue;
            EXPECT_EQ(streamed, classic);
            ++nEdited;
        }
    }
    EXPECT_GT(nEdited, 0);
    RecordProperty("edited", nEdited);
}

TEST(PageEditRewrite, RefusesWithoutAPageStreamOrWithAFileThatDoesNotRead) {
    MemoryRedirects redirects;
    redirects.files["in"] = MakeAni(3, 8, 8, 4).Build();
    redirects.files["out"] = {7};
    LayoutChanges changes;
    changes.pageEdit = PageEdit::Insert;
    changes.nEditPage = 1;
    EXPECT_EQ(Rewrite(redirects, "in", "out", 0, &changes), RESULT_FAILURE);
    // A page stream that holds no page.
    redirects.files["page"] = redirects.files["in"];
    const FileHandle page =
        redirects.Open("page", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    changes.pPageRedirects = &redirects;
    changes.pageSource = page;
    EXPECT_EQ(Rewrite(redirects, "in", "out", 0, &changes), RESULT_FAILURE);
    redirects.Close(page);
    // A step time beyond the steps a new sequence leaves.
    LayoutChanges steps;
    steps.bSequence = true;
    steps.sequence = {0, 1};
    steps.stepJiffies = {{2, 5}};
    EXPECT_EQ(Rewrite(redirects, "in", "out", 0, &steps), RESULT_STEP_NOT_FOUND);
    steps.stepJiffies = {{1, 5}};
    ASSERT_EQ(Rewrite(redirects, "in", "out", 0, &steps), RESULT_SUCCESS);
}

}  // namespace
