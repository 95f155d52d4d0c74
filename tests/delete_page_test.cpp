// Deleting a page in place: the result codes in their order, the file afterwards, refusals and
// faults.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/edit_precheck.h"
#include "write/file_shifting.h"
#include "write/page_deletion.h"
#include "write/step_tables.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::ParseAni;
using anitest::ParsedAni;
using Bytes = std::vector<uint8_t>;

constexpr const char* kName = "del.ani";

struct DeleteRun {
    int32_t result = 0;
    Bytes after;
    MemoryRedirects redirects;
};

// Deletes page nPage of `bytes` (no file at all when `bytes` is null).
void Delete(DeleteRun& run, const Bytes* bytes, int32_t nPage, FaultKind kind = FaultKind::None,
            int64_t at = 0) {
    if (bytes != nullptr) run.redirects.files[kName] = *bytes;
    run.redirects.faultKind = kind;
    run.redirects.nFaultAt = at;
    SAVEFILEOPTION option;
    DELETEPAGEDISPATCH dispatch;
    dispatch.pRedirects = &run.redirects;
    dispatch.pszFile = kName;
    dispatch.nPage = nPage;
    dispatch.pSaveFileOption = &option;
    run.result = fltDeletePage(dispatch);
    run.after = run.redirects.files[kName];
}

Bytes ThreePages() {
    return anitest::MakeAni(3, 8, 4, 4).Build();
}

// A deleted page takes its own steps with it. (Classic deletion dropped the last step entries
// whichever page went; these cases hold the mended results.)
TEST(DeletePage, RemovesTheChunkItsOwnStepsAndFixesTheSizes) {
    struct Case {
        std::string name;
        int32_t page;
        bool infoList;
        std::vector<uint32_t> rate;
        std::optional<std::vector<int32_t>> seq;
        std::vector<uint32_t> rateAfter;
        std::vector<int32_t> seqAfter;
    };
    const std::vector<Case> cases = {
        {"middle page, no seq", 2, false, {6, 7, 8}, std::nullopt, {6, 8}, {}},
        {"last page, no seq", 3, false, {6, 7, 8}, std::nullopt, {6, 7}, {}},
        {"first page behind an info list, with seq",
         1,
         true,
         {6, 7, 8},
         {{2, 0, 1}},
         {6, 8},
         {1, 0}},
        {"page shown by several steps", 2, false, {5, 6, 7, 8}, {{0, 1, 2, 1}}, {5, 7}, {0, 1}},
        // Entries naming no page stay as they were, whichever side of the deleted page their
        // value lies (they used to be dropped: {6} and {0}; {5, 6} and {0}; {5, 6, 7} and
        // {0, 1}).
        {"a step naming no page stays", 1, false, {5, 6, 7}, {{0, 1, 5}}, {6, 7}, {0, 5}},
        {"a step naming the page count stays unlowered",
         1,
         false,
         {5, 6, 7},
         {{3, 2, 0}},
         {5, 6},
         {3, 1}},
        {"a negative step stays", 2, false, {5, 6, 7}, {{0, -1, 2}}, {5, 6, 7}, {0, -1, 1}},
        {"the last remaining step stays, showing page 1", 2, false, {5, 9}, {{1, 1}}, {5}, {0}},
        {"fewer steps than pages: the last step would go, and stays",
         2,
         false,
         {9},
         std::nullopt,
         {9},
         {}},
    };
    for (const Case& c : cases) {
        anitest::AniFile file = anitest::MakeAni(c.seq && c.seq->size() == 2 ? 2 : 3, 8, 4, 4);
        file.frames[0].images[0] = anitest::MakeImage(5, 3, 8);  // pages of different sizes
        if (c.infoList) file.infoList = Bytes{'i', 'n', 'f', 'o', '!'};
        file.rate = c.rate;
        file.seq = c.seq;
        const size_t pages = file.frames.size();
        const Bytes before = file.Build();
        const ParsedAni old = ParseAni(before);
        DeleteRun run;
        Delete(run, &before, c.page);
        ASSERT_EQ(run.result, RESULT_SUCCESS) << c.name;

        const ParsedAni parsed = ParseAni(run.after);
        ASSERT_TRUE(parsed.bValid) << c.name;
        const size_t tables = c.seq ? 2 : 1;
        const size_t removed = c.rate.size() - c.rateAfter.size();
        EXPECT_EQ(run.after.size(),
                  before.size() - 4 * tables * removed - 8 - old.icons[c.page - 1].uSize)
            << c.name;
        EXPECT_EQ(parsed.nFrames, int32_t(pages) - 1) << c.name;
        EXPECT_EQ(parsed.nSteps, int32_t(c.rateAfter.size())) << c.name;
        EXPECT_EQ(parsed.rate, c.rateAfter) << c.name;
        EXPECT_EQ(parsed.seq, c.seqAfter) << c.name;
        EXPECT_EQ(parsed.uRiffSize, run.after.size() - 8);
        EXPECT_EQ(parsed.uListSize, run.after.size() - parsed.uListPos - 8);
        // The pages that stay are the old ones, in order; an info list stays as it was.
        std::vector<size_t> kept;
        for (size_t k = 1; k <= pages; ++k) {
            if (k != static_cast<size_t>(c.page)) kept.push_back(k);
        }
        ASSERT_EQ(parsed.icons.size(), pages - 1);
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(parsed.Page(run.after, i + 1), old.Page(before, kept[i])) << c.name;
        }
        EXPECT_EQ(Bytes(run.after.begin() + 8, run.after.begin() + old.uAnihPos),
                  Bytes(before.begin() + 8, before.begin() + old.uAnihPos));
        EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses);
    }
}

// Without tables only the counts change: both drop by one, a step count of 0 stays 0. A file of
// one step and more pages used to keep its one step; it now drops to 0 like any other count
// (readers take 0 steps without a seq table as one step per page).
TEST(DeletePage, WithoutTablesBothCountsDropByOne) {
    struct Case {
        int32_t pages, steps, stepsAfter;
    };
    for (const Case& c : {Case{3, 3, 2}, Case{3, 1, 0}, Case{2, 1, 0}, Case{3, 2, 1}, Case{2, 0, 0},
                          Case{2, 5, 4}}) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.steps << " steps");
        anitest::AniFile file = anitest::MakeAni(c.pages, 4, 4, 1);
        file.rate.reset();
        file.nSteps = c.steps;
        const Bytes before = file.Build();
        const ParsedAni old = ParseAni(before);
        DeleteRun run;
        Delete(run, &before, 1);
        ASSERT_EQ(run.result, RESULT_SUCCESS);
        const ParsedAni parsed = ParseAni(run.after);
        EXPECT_TRUE(parsed.bValid);
        EXPECT_EQ(parsed.nFrames, c.pages - 1);
        EXPECT_EQ(parsed.nSteps, c.stepsAfter);
        EXPECT_EQ(run.after.size(), before.size() - 8 - old.icons[0].uSize);
    }
}

std::string Call(const StreamCall& call) {
    static const char* const kOps[] = {"Open", "Close",    "Read",     "Write",
                                       "Seek", "FastRead", "FastWrite"};
    std::string text = kOps[static_cast<int>(call.op)];
    if (call.op == StreamOp::Close) return text;
    text += "(" + std::to_string(call.nArg1);
    if (call.op == StreamOp::Seek || call.op == StreamOp::Open) {
        text += ", " + std::to_string(call.nArg2);
    }
    return text + ")";
}

std::vector<std::string> Calls(const std::vector<StreamCall>& calls, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i) out.push_back(Call(calls[i]));
    return out;
}

// A file without tables: after its check of the whole file the deletion makes the calls of the
// counts' rewrite as they always were (read the header, seek back over it, write it, probe for
// each table and step back), then the tail's move and the size fix-up, and nothing between them.
// It used to probe first, seek to the header, write it, seek to the tables' end and ask for the
// position (SeekBy(0)): two seeks more.
TEST(DeletePage, WithoutTablesMakesNoCallBeyondItsParts) {
    anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
    file.rate.reset();
    const Bytes before = file.Build();
    DeleteRun run;
    Delete(run, &before, 2);
    ASSERT_EQ(run.result, RESULT_SUCCESS);

    // The parts, one after the other on one stream.
    MemoryRedirects parts;
    parts.files[kName] = before;
    const FileHandle fd = parts.OpenDirect(kName);
    DUMMYDISPATCH dummy(&parts);
    EditLayout layout;
    ASSERT_EQ(CheckEditableFile(dummy, fd, 2, layout), EditCheck::Editable);
    ASSERT_FALSE(layout.bRate || layout.bSeq);
    const size_t nCheckCalls = parts.calls.size();
    ASSERT_EQ(ReWriteANIHeaderOnRemoval(dummy, fd, 2, false), RESULT_SUCCESS);
    const std::vector<std::string> rewrite = {
        "Seek(0, 0)", "Read(12)", "Read(8)",     "Seek(-8, 1)", "Read(44)",   "Seek(-44, 1)",
        "Write(44)",  "Read(8)",  "Seek(-8, 1)", "Read(8)",     "Seek(-8, 1)"};
    EXPECT_EQ(Calls(parts.calls, nCheckCalls), rewrite);
    ASSERT_EQ(MoveFileTail(dummy, fd, layout.uPagePos + 8 + layout.uPageSize, layout.uPagePos),
              RESULT_SUCCESS);
    ASSERT_EQ(WriteSizeOfMajorChunks(dummy, fd), RESULT_SUCCESS);
    EXPECT_EQ(parts.files[kName], run.after);

    std::vector<std::string> expected = {"Open(3, 3)", "Seek(0, 0)"};
    for (const std::string& call : Calls(parts.calls)) expected.push_back(call);
    expected.push_back("Close");
    EXPECT_EQ(Calls(run.redirects.calls), expected);
    EXPECT_EQ(run.redirects.CountFaultable(FaultKind::FailedSeek), 24);

    // A failed seek ends the deletion at that call with RESULT_SEEK_FAILED; before the counts'
    // write (the first write) the file is untouched.
    const std::vector<std::string> clean = Calls(run.redirects.calls);
    size_t nSeek = 0;
    bool bWritten = false;
    for (size_t i = 0; i < clean.size(); ++i) {
        if (clean[i].rfind("Write", 0) == 0) bWritten = true;
        if (clean[i].rfind("Seek", 0) != 0) continue;
        ++nSeek;
        SCOPED_TRACE(testing::Message() << "seek " << nSeek << ", call " << i + 1);
        DeleteRun faulty;
        Delete(faulty, &before, 2, FaultKind::FailedSeek, static_cast<int64_t>(nSeek));
        EXPECT_EQ(faulty.result, RESULT_SEEK_FAILED);
        std::vector<std::string> prefix(clean.begin(), clean.begin() + i + 1);
        prefix.push_back("Close");
        EXPECT_EQ(Calls(faulty.redirects.calls), prefix);
        if (!bWritten) {
            EXPECT_EQ(faulty.after, before);
        }
    }
}

// Each refusal, in the order the checks are made, leaves the file as it was.
TEST(DeletePage, AnswersEachRefusalInOrderAndLeavesTheFileUntouched) {
    const Bytes three = ThreePages();
    const Bytes one = anitest::MakeAni(1, 4, 4, 4).Build();
    Bytes noAnih = three;
    noAnih[12] = 'x';
    anitest::AniFile badList = anitest::MakeAni(1, 4, 4, 4);
    badList.listType = 0x6F666E69;  // the page checks come before the frame list check
    const Bytes badListBytes = badList.Build();
    anitest::AniFile emptySteps = anitest::MakeAni(2, 4, 4, 4);
    emptySteps.rate = std::vector<uint32_t>{};
    emptySteps.nSteps = 0;  // a table with no entry left to drop
    const Bytes emptyStepsBytes = emptySteps.Build();
    anitest::AniFile shortList = anitest::MakeAni(3, 4, 4, 4);
    shortList.nFrames = 4;
    const Bytes shortListBytes = shortList.Build();
    struct Case {
        std::string name;
        const Bytes* bytes;
        int32_t page;
        int32_t result;
    };
    for (const Case& c :
         {Case{"no such file", nullptr, 1, RESULT_OPEN_FAILED},
          Case{"no anih", &noAnih, 1, RESULT_BAD_FORMAT},
          Case{"the only page", &one, 1, RESULT_ONLY_PAGE},
          Case{"page 2 of one", &one, 2, RESULT_PAGE_NOT_FOUND},
          Case{"page 0", &three, 0, RESULT_PAGE_NOT_FOUND},
          Case{"page -1", &three, -1, RESULT_PAGE_NOT_FOUND},
          Case{"page 4 of three", &three, 4, RESULT_PAGE_NOT_FOUND},
          Case{"only page before a bad list", &badListBytes, 1, RESULT_ONLY_PAGE},
          Case{"page 0 before a bad list", &badListBytes, 0, RESULT_PAGE_NOT_FOUND},
          Case{"a table with no step", &emptyStepsBytes, 1, RESULT_BAD_FORMAT},
          Case{"page beyond the chunks there are", &shortListBytes, 4, RESULT_BAD_FORMAT}}) {
        DeleteRun run;
        Delete(run, c.bytes, c.page);
        EXPECT_EQ(run.result, c.result) << c.name;
        if (c.bytes != nullptr) {
            EXPECT_EQ(run.after, *c.bytes) << c.name;
        }
        EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses) << c.name;
    }
    for (const anitest::Damage& damage : anitest::EditDamages()) {
        const Bytes bytes = damage.Build();
        DeleteRun run;
        Delete(run, &bytes, 2);
        EXPECT_EQ(run.result, damage.nDeleteResult) << damage.name;
        EXPECT_EQ(run.after, bytes) << damage.name;
    }
}

// The failures of the stream calls that the design names: the first seek, the rewrite of the
// counts, and the size fix-up at the end.
TEST(DeletePage, PassesStreamFailuresOn) {
    const Bytes three = ThreePages();
    DeleteRun clean;
    Delete(clean, &three, 2);
    ASSERT_EQ(clean.result, RESULT_SUCCESS);
    const int64_t reads = clean.redirects.CountFaultable(FaultKind::FailedRead);
    const int64_t writes = clean.redirects.CountFaultable(FaultKind::ShortWrite);
    struct Case {
        std::string name;
        FaultKind kind;
        int64_t at;
        int32_t result;
        bool untouched;
    };
    for (const Case& c :
         {Case{"first seek", FaultKind::FailedSeek, 1, RESULT_SEEK_FAILED, true},
          Case{"counts written short", FaultKind::ShortWrite, 1, RESULT_WRITE_FAILED, false},
          Case{"fix-up read fails", FaultKind::FailedRead, reads, RESULT_READ_FAILED, false},
          Case{"fix-up written short", FaultKind::ShortWrite, writes, RESULT_WRITE_FAILED,
               false}}) {
        DeleteRun run;
        Delete(run, &three, 2, c.kind, c.at);
        EXPECT_EQ(run.result, c.result) << c.name;
        if (c.untouched) {
            EXPECT_EQ(run.after, three) << c.name;
        }
        EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses) << c.name;
    }
}

TEST(DeletePage, SurvivesAFaultAtEveryStreamCall) {
    const std::set<int32_t> codes = {RESULT_SUCCESS,     RESULT_SEEK_FAILED, RESULT_WRITE_FAILED,
                                     RESULT_READ_FAILED, RESULT_BAD_FORMAT,  RESULT_OPEN_FAILED};
    anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
    file.infoList = Bytes{'i', 'n', 'f', 'o'};
    file.seq = std::vector<int32_t>{0, 2, 1};
    const Bytes bytes = file.Build();
    int64_t points = 0;
    for (const FaultKind kind : {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
                                 FaultKind::FailedSeek, FaultKind::FailedOpen}) {
        DeleteRun clean;
        Delete(clean, &bytes, 2);
        ASSERT_EQ(clean.result, RESULT_SUCCESS);
        points += anitest::SweepFaults(
            kind, clean.redirects.CountFaultable(kind), [&](FaultKind k, int64_t at) {
                DeleteRun run;
                Delete(run, &bytes, 2, k, at);
                EXPECT_TRUE(codes.count(run.result)) << "call " << at << ": " << run.result;
                if (run.result == RESULT_BAD_FORMAT || run.result == RESULT_OPEN_FAILED) {
                    EXPECT_EQ(run.after, bytes);
                }
                EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses);
            });
    }
    std::cout << "fltDeletePage: " << points << " fault points swept\n";
    ::testing::Test::RecordProperty("fault_points_delete", std::to_string(points));
}

}  // namespace
