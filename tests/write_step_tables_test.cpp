// The page and step counts and the rate and seq tables, rewritten for a page added or removed.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/step_tables.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;

struct StepCase {
    std::string name;
    int32_t pages;
    std::optional<std::vector<uint32_t>> rate;
    std::optional<std::vector<int32_t>> seq;
    bool add;
    int32_t pageNumber;
    std::vector<uint32_t> rateAfter;
    std::vector<int32_t> seqAfter;
    int32_t stepsAfter;
    bool infoList = false;
    std::optional<int32_t> steps = std::nullopt;
};

AniFile FileFor(const StepCase& c) {
    AniFile file = anitest::MakeAni(c.pages, 4, 2, 1);
    file.rate = c.rate;
    file.seq = c.seq;
    file.nSteps = c.steps;
    if (c.infoList) file.infoList = std::vector<uint8_t>{'a', 'b', 'c'};
    return file;
}

// Short names in test listings.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class ReWriteANIHeaderTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(ReWriteANIHeaderTest, RewritesCountsAndTablesAndMovesTheRest) {
    const StepCase& c = GetParam();
    const AniFile file = FileFor(c);
    const std::vector<uint8_t> before = file.Build();
    MemoryRedirects redirects;
    redirects.files["f"] = before;
    FileHandle fd = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
    DUMMYDISPATCH dummy(&redirects);
    ASSERT_EQ(ReWriteANIHeader(dummy, fd, c.add, c.pageNumber), RESULT_SUCCESS);
    const int64_t position = redirects.Seek(fd, 0, SEEK_ORIGIN_CURRENT);
    redirects.Close(fd);

    const std::vector<uint8_t>& after = redirects.files["f"];
    const anitest::ParsedAni parsed = anitest::ParseAni(after);
    ASSERT_TRUE(parsed.bValid);
    EXPECT_EQ(parsed.nFrames, c.pages + (c.add ? 1 : -1));
    EXPECT_EQ(parsed.nSteps, c.stepsAfter);
    EXPECT_EQ(parsed.rate, c.rateAfter);
    EXPECT_EQ(parsed.seq, c.seqAfter);
    EXPECT_EQ(parsed.bRate, c.rate.has_value());
    EXPECT_EQ(parsed.bSeq, c.seq.has_value());
    // The stream is left at the frame list, and the list and everything after it moved intact.
    EXPECT_EQ(position, parsed.uListPos);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + parsed.uListPos, after.end()),
              std::vector<uint8_t>(before.begin() + file.frameListOffset, before.end()));
    // Only the two counts of the animation header change; an info list before it stays.
    for (size_t i = 0; i < parsed.uAnihPos + 44; ++i) {
        if (i >= parsed.uAnihPos + 12 && i < parsed.uAnihPos + 20) continue;
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReWriteANIHeaderTest,
    ::testing::Values(
        StepCase{"AddAtPageOne", 3, {{5, 6, 7}}, std::nullopt, true, 1, {0, 5, 6, 7}, {}, 4},
        StepCase{
            "AddBeyondTheLastPage", 3, {{5, 6, 7}}, std::nullopt, true, 9, {5, 6, 7, 0}, {}, 4},
        StepCase{
            "AddBeforeTheLastPage", 3, {{5, 6, 7}}, std::nullopt, true, 3, {5, 6, 0, 7}, {}, 4},
        StepCase{"AddWithPositionBelowOneGoesLast",
                 3,
                 {{5, 6, 7}},
                 std::nullopt,
                 true,
                 0,
                 {5, 6, 7, 0},
                 {},
                 4},
        StepCase{"AddRenumbersTheSequence",
                 3,
                 {{5, 6, 7, 8}},
                 {{0, 1, 2, 1}},
                 true,
                 2,
                 {5, 0, 6, 7, 8},
                 {0, 1, 2, 3, 2},
                 5},
        StepCase{
            "AddWithOnlyASequence", 3, std::nullopt, {{0, 1, 2}}, true, 1, {}, {0, 1, 2, 3}, 4},
        StepCase{"AddWithoutTables", 3, std::nullopt, std::nullopt, true, 2, {}, {}, 4},
        StepCase{"AddBehindAnInfoList", 2, {{5, 6}}, std::nullopt, true, 2, {5, 0, 6}, {}, 3, true},
        // Removal takes the removed page's own steps (classically the last entries went,
        // whichever page was removed: {5, 6} and {0, 1} here).
        StepCase{"RemoveTakesThePagesOwnSteps",
                 3,
                 {{5, 6, 7}},
                 {{0, 1, 2}},
                 false,
                 1,
                 {6, 7},
                 {0, 1},
                 2},
        StepCase{"RemoveWithoutSeqTakesTheStepOfThePage",
                 3,
                 {{5, 6, 7}},
                 std::nullopt,
                 false,
                 2,
                 {5, 7},
                 {},
                 2},
        StepCase{
            "RemoveBehindAnInfoList", 3, {{5, 6, 7}}, std::nullopt, false, 3, {5, 6}, {}, 2, true},
        StepCase{"RemoveWithoutStepsKeepsZero",
                 2,
                 std::nullopt,
                 std::nullopt,
                 false,
                 1,
                 {},
                 {},
                 0,
                 false,
                 0}),
    [](const auto& info) { return info.param.name; });

// Every failing stream call ends the rewrite with the code of its failure, also inside the moves
// of the tables' tails, the shifting of the rate entries and the rewrite of the seq table: never
// a success that hides a missed read, seek or write. Only a fault that changes nothing (a short
// read that still delivers all there is, a short write of nothing) may leave a success, with the
// file of the run without it.
TEST(ReWriteANIHeader, ReportsEveryFailingCall) {
    struct Fault {
        FaultKind kind;
        int32_t result;
        StreamOp op;
    };
    AniFile file = anitest::MakeAni(3, 4, 2, 1);
    file.seq = std::vector<int32_t>{0, 1, 2};
    const std::vector<uint8_t> bytes = file.Build();
    int64_t points = 0;
    for (const bool add : {true, false}) {
        for (const Fault& f : {Fault{FaultKind::FailedRead, RESULT_READ_FAILED, StreamOp::Read},
                               Fault{FaultKind::ShortRead, RESULT_READ_FAILED, StreamOp::Read},
                               Fault{FaultKind::ShortWrite, RESULT_WRITE_FAILED, StreamOp::Write},
                               Fault{FaultKind::FailedSeek, RESULT_SEEK_FAILED, StreamOp::Seek}}) {
            MemoryRedirects clean;
            clean.files["f"] = bytes;
            FileHandle fd = clean.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
            DUMMYDISPATCH cleanDummy(&clean);
            ASSERT_EQ(ReWriteANIHeader(cleanDummy, fd, add, 2), RESULT_SUCCESS);
            std::vector<StreamCall> hittable;
            for (const StreamCall& call : clean.calls) {
                if (call.op == f.op) hittable.push_back(call);
            }
            for (size_t k = 1; k <= hittable.size(); ++k, ++points) {
                MemoryRedirects redirects;
                redirects.files["f"] = bytes;
                FileHandle faulty = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
                redirects.faultKind = f.kind;
                redirects.nFaultAt = static_cast<int64_t>(k);
                DUMMYDISPATCH dummy(&redirects);
                const int32_t result = ReWriteANIHeader(dummy, faulty, add, 2);
                const StreamCall& hit = hittable[k - 1];
                const bool harmless =
                    (f.kind == FaultKind::ShortRead && hit.nResult <= hit.nArg1 / 2) ||
                    (f.kind == FaultKind::ShortWrite && hit.nArg1 == 0);
                if (harmless) {
                    EXPECT_EQ(result, RESULT_SUCCESS) << "fault at call " << k;
                    EXPECT_EQ(redirects.files["f"], clean.files["f"]) << "fault at call " << k;
                } else {
                    EXPECT_EQ(result, f.result) << "fault at call " << k;
                }
            }
        }
    }
    std::cout << "ReWriteANIHeader: " << points << " fault points swept\n";
}

}  // namespace
