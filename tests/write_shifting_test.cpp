// Moving a file's tail in place, and the fix-up of the RIFF and frame list sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/file_shifting.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::ReadU32;

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    // The period of 251 does not divide the block size of 1024, so a block that lands one block
    // off is noticed: byte 1024 holds 1024 % 251 = 20, where byte 0 holds 0.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}

// What one move of the tail did to a stream holding `bytes`.
struct SplitRun {
    int32_t result = 0;
    std::vector<uint8_t> after;
    std::vector<int64_t> reads;   ///< counts delivered
    // For a write the count asked is kept, so that a write of no bytes shows up in the list as 0.
    std::vector<int64_t> writes;  ///< counts asked
    std::vector<int64_t> readAt;  ///< position of each read (from the seek before it)
    size_t calls = 0;
    std::vector<StreamCall> recorded;
};

// Runs MoveFileTail once on a fresh stream. With the default arguments no fault is set; otherwise
// `at` counts from 1 and only over the calls that this kind of fault can hit.
SplitRun Split(const std::vector<uint8_t>& bytes, uint32_t oldPos, uint32_t newPos,
               FaultKind fault = FaultKind::None, int64_t at = 0, bool sticky = false) {
    MemoryRedirects redirects;
    redirects.files["f"] = bytes;
    FileHandle fd = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
    // Drops whatever opening the file recorded, so that the call list holds the calls of the move
    // alone. EqualPositionsMakeNoCall depends on this when it expects exactly 0.
    redirects.ResetRecording();
    redirects.faultKind = fault;
    redirects.nFaultAt = at;
    redirects.bFaultSticky = sticky;
    DUMMYDISPATCH dummy(&redirects);
    SplitRun run;
    run.result = MoveFileTail(dummy, fd, oldPos, newPos);
    // The calls are copied before the stream is closed, which keeps the close out of the count.
    run.calls = redirects.calls.size();
    run.recorded = redirects.calls;
    // Stays -1 until the first seek and does not advance with reads or writes. A position in
    // readAt is therefore exact only for a read that directly follows its seek.
    int64_t lastSeek = -1;
    for (const StreamCall& call : redirects.calls) {
        if (call.op == StreamOp::Seek) lastSeek = call.nResult;
        if (call.op == StreamOp::Read) {
            run.reads.push_back(call.nResult);
            run.readAt.push_back(lastSeek);
        }
        if (call.op == StreamOp::Write) run.writes.push_back(call.nArg1);
    }
    redirects.Close(fd);
    run.after = redirects.files["f"];
    return run;
}

struct SplitCase {
    std::string name;
    size_t length;
    uint32_t oldPos, newPos;
    std::vector<int64_t> reads, writes;
};

// Short names in test listings.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitFileTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFileTest, MovesTheTailIntactInBlocksOf1024) {
    const SplitCase& c = GetParam();
    const std::vector<uint8_t> before = Pattern(c.length);
    const SplitRun run = Split(before, c.oldPos, c.newPos);
    EXPECT_EQ(run.result, RESULT_SUCCESS);
    EXPECT_EQ(run.reads, c.reads);
    EXPECT_EQ(run.writes, c.writes);

    // Bytes in front of both positions stay; the tail now starts at newPos.
    const size_t keep = std::min<size_t>({c.oldPos, c.newPos, c.length});
    const size_t tail = c.oldPos < c.length ? c.length - c.oldPos : 0;
    ASSERT_EQ(run.after.size(), std::max<size_t>(keep, c.newPos) + tail);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + keep, run.after.begin()));
    EXPECT_TRUE(std::equal(before.end() - tail, before.end(), run.after.begin() + c.newPos));
}

// A shrink copies forward until a read delivers less than 1024, then ends with a write of 0 bytes.
// A tail of exactly 2048 bytes thus needs a third read that delivers 0, and that 0 is written too,
// before the closing one. A growth first lengthens the stream by the distance, in pieces of at
// most 1024 (1025 gives 1024 and 1), then copies the blocks, and has no closing write.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFileTest,
    ::testing::Values(
        SplitCase{"Equal", 100, 40, 40, {}, {}},
        SplitCase{"RemoveAChunkFromTheMiddle", 900, 500, 400, {400}, {400, 0}},
        SplitCase{
            "ShrinkATailOfWholeBlocks", 100 + 2048, 100, 50, {1024, 1024, 0}, {1024, 1024, 0, 0}},
        SplitCase{"ShrinkFromBeyondTheEnd", 100, 150, 60, {0}, {0, 0}},
        SplitCase{"ShrinkByOneAcrossBlocks", 3000, 1, 0, {1024, 1024, 951}, {1024, 1024, 951, 0}},
        SplitCase{"GrowAnEmptyTail", 100, 100, 104, {}, {4}},
        SplitCase{"GrowByOne", 300, 100, 101, {200}, {1, 200}},
        SplitCase{"GrowByOneBlock", 300, 100, 1124, {200}, {1024, 200}},
        SplitCase{"GrowByOneBlockAndOne", 300, 100, 1125, {200}, {1024, 1, 200}},
        SplitCase{"GrowInFrontOfTwoBlocksAnd52",
                  100 + 2100,
                  100,
                  104,
                  {1024, 1024, 52},
                  {4, 1024, 1024, 52}}),
    [](const auto& info) { return info.param.name; });

TEST(SplitFile, EqualPositionsMakeNoCall) {
    EXPECT_EQ(Split(Pattern(64), 10, 10).calls, 0u);
}

TEST(SplitFile, GrowingMovesTheLastBlockFirst) {
    const SplitRun run = Split(Pattern(2200), 100, 104);
    // Going from back to front, the reads start at 1176 and 152, and the remaining 52 bytes are
    // read at 100. Starting at the front would write 100..1123 to 104..1127 and destroy the bytes
    // at 1124..1127 before they were read.
    EXPECT_EQ(run.readAt, (std::vector<int64_t>{2200 - 1024, 2200 - 2048, 100}));
}

// The unchecked form makes the very same move.
TEST(SplitFile, MakesTheMoveOfTheCheckedForm) {
    const std::vector<uint8_t> before = Pattern(2500);
    // One shrink and one growth, since the two copy in opposite directions. The result of
    // SplitFile is not used: the number of calls and the bytes left behind have to match those of
    // MoveFileTail.
    for (const auto& [oldPos, newPos] :
         std::vector<std::pair<uint32_t, uint32_t>>{{1500, 30}, {30, 1500}}) {
        MemoryRedirects redirects;
        redirects.files["f"] = before;
        FileHandle fd = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
        redirects.ResetRecording();
        DUMMYDISPATCH dummy(&redirects);
        SplitFile(dummy, fd, oldPos, newPos);
        const SplitRun checked = Split(before, oldPos, newPos);
        EXPECT_EQ(redirects.calls.size(), checked.calls);
        EXPECT_EQ(redirects.files["f"], checked.after);
    }
}

TEST(SplitFile, GrowingFromBeyondTheEndDoesNothing) {
    const std::vector<uint8_t> before = Pattern(100);
    // Unlike a shrink from beyond the end, which succeeds and cuts the stream at the new position,
    // a growth from there is refused before anything is written.
    const SplitRun run = Split(before, 200, 300);
    EXPECT_EQ(run.result, RESULT_READ_FAILED);  // there is no tail: the file ends too soon
    EXPECT_EQ(run.after, before);
    EXPECT_TRUE(run.writes.empty());
}

// A stream that fails cannot stop the move from ending, nor make it grow the file without end.
TEST(SplitFile, EndsOnAFailingStream) {
    const std::vector<uint8_t> before = Pattern(5000);
    int64_t points = 0;
    for (const FaultKind kind : {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
                                 FaultKind::FailedSeek}) {
        for (const bool sticky : {false, true}) {
            for (const auto& [oldPos, newPos] :
                 std::vector<std::pair<uint32_t, uint32_t>>{{1000, 10}, {10, 1100}}) {
                // The sweep makes 4 * 2 * 2 * 30 = 480 runs. Where k is larger than the number of
                // calls a kind can hit, the fault does not strike and the move simply completes,
                // so no result is checked here, only the limits.
                for (int64_t k = 1; k <= 30; ++k, ++points) {
                    const SplitRun run = Split(before, oldPos, newPos, kind, k, sticky);
                    EXPECT_LT(run.calls, 60u);
                    // 1090 is the distance of the growth from 10 to 1100. Even a failing move may
                    // lengthen the stream by no more than a complete one does.
                    EXPECT_LE(run.after.size(), before.size() + 1090);
                }
            }
        }
    }
    std::cout << "SplitFile: " << points << " fault points swept\n";
}

// A fault at any call of a move fails it with the fault's own code: only the last read of a shrink,
// at the true end of the stream, may deliver less than a block. A fault that changes nothing (half
// of a read that delivers at most half of what it asks, or of a count of 0) leaves the move whole.
// A shrink that fails never cuts the stream: cut to where it stopped, the file would lose its tail
// and still look whole once its sizes were fixed up.
TEST(MoveFileTail, FailsWithTheCodeOfAFaultAtAnyCall) {
    struct MoveCase {
        const char* name;
        size_t length;
        uint32_t oldPos, newPos;
    };
    struct Fault {
        FaultKind kind;
        int32_t result;
    };
    int64_t points = 0;
    // The lengths choose how a move ends. The first shrink has a tail of 4000 bytes, three blocks
    // and 928, while the second has exactly two blocks and so ends on a read that delivers 0. The
    // growths open gaps of 1090 bytes, which takes two writes, and of 50, which takes one.
    for (const MoveCase& c : {MoveCase{"shrink ending in a part block", 5000, 1000, 10},
                              MoveCase{"shrink of whole blocks", 100 + 2048, 100, 50},
                              MoveCase{"grow by more than a block", 5000, 10, 1100},
                              MoveCase{"grow by less than a block", 3000, 700, 750}}) {
        const std::vector<uint8_t> before = Pattern(c.length);
        const SplitRun clean = Split(before, c.oldPos, c.newPos);
        ASSERT_EQ(clean.result, RESULT_SUCCESS) << c.name;
        for (const Fault& f : {Fault{FaultKind::FailedRead, RESULT_READ_FAILED},
                               Fault{FaultKind::ShortRead, RESULT_READ_FAILED},
                               Fault{FaultKind::ShortWrite, RESULT_WRITE_FAILED},
                               Fault{FaultKind::FailedSeek, RESULT_SEEK_FAILED}}) {
            // The calls of the clean move that this fault can hit, in order.
            std::vector<StreamCall> hittable;
            // The fault counter counts only calls of its own kind, so the clean run is filtered in
            // the same way: entry k - 1 is then the call that a fault at k strikes. This holds
            // because both runs make the same calls up to that point.
            for (const StreamCall& call : clean.recorded) {
                const bool read = call.op == StreamOp::Read;
                const bool write = call.op == StreamOp::Write;
                const bool seek = call.op == StreamOp::Seek;
                if ((read && (f.kind == FaultKind::FailedRead || f.kind == FaultKind::ShortRead)) ||
                    (write && f.kind == FaultKind::ShortWrite) ||
                    (seek && f.kind == FaultKind::FailedSeek)) {
                    hittable.push_back(call);
                }
            }
            // Without any call to hit, the loop below would check nothing and the test would still
            // pass.
            ASSERT_FALSE(hittable.empty());
            for (size_t k = 1; k <= hittable.size(); ++k, ++points) {
                const StreamCall& hit = hittable[k - 1];
                // A short read of a 1024-byte request delivers at most 512. The last read of the
                // 4000-byte tail normally delivers 928, so it loses bytes and must fail the move;
                // a read that delivers 0 at the end loses nothing. Half of a write of 0 is still
                // 0.
                const bool harmless =
                    (f.kind == FaultKind::ShortRead && hit.nResult <= hit.nArg1 / 2) ||
                    (f.kind == FaultKind::ShortWrite && hit.nArg1 == 0);
                const SplitRun run =
                    Split(before, c.oldPos, c.newPos, f.kind, static_cast<int64_t>(k));
                const std::string where = std::string(c.name) + ", call " + std::to_string(k);
                if (harmless) {
                    EXPECT_EQ(run.result, RESULT_SUCCESS) << where;
                    EXPECT_EQ(run.after, clean.after) << where;
                    continue;
                }
                EXPECT_EQ(run.result, f.result) << where;
                // Only a shrink must keep its old length on failure. A growth lengthens the stream
                // before it copies, so a fault later in the move can leave it longer.
                if (c.oldPos > c.newPos) {
                    EXPECT_EQ(run.after.size(), before.size()) << where;
                }
            }
        }
    }
    std::cout << "MoveFileTail: " << points << " fault points swept\n";
}

// A frame list at `listPos` of a stream of `length` bytes, reached over the given chunks.
std::vector<uint8_t> SizedStream() {
    // RIFF header, anih, a rate table of 9 entries: the frame list starts at 100.
    anitest::AniFile file;
    file.rate = std::vector<uint32_t>(9, 6);
    file.frames.resize(1);
    // The list starts at 100 and its header takes 12 bytes, the chunk header another 8, so a
    // payload of 780 bytes brings the stream to exactly 900.
    file.frames[0].rawPayload = std::vector<uint8_t>(900 - 112 - 8, 0);
    std::vector<uint8_t> bytes = file.Build();
    // Both size fields are cleared, so they can only be right afterwards if the fix-up wrote them.
    anitest::WriteU32(bytes, 4, 0);
    anitest::WriteU32(bytes, 104, 0);
    return bytes;
}

// `bytes` is both input and output: it is put into the stream first and replaced by the stream's
// content at the end, also after a failure. A caller sets its fault on `redirects` beforehand.
int32_t FixSizes(MemoryRedirects& redirects, std::vector<uint8_t>& bytes) {
    redirects.files["f"] = bytes;
    FileHandle fd = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
    DUMMYDISPATCH dummy(&redirects);
    const int32_t result = WriteSizeOfMajorChunks(dummy, fd);
    redirects.Close(fd);
    bytes = redirects.files["f"];
    return result;
}

TEST(WriteSizeOfMajorChunks, SetsBothSizesFromTheStreamLength) {
    std::vector<uint8_t> bytes = SizedStream();
    ASSERT_EQ(bytes.size(), 900u);
    std::vector<uint8_t> expected = bytes;
    // Each size counts what follows its own field up to the end of the stream: 900 - 8 = 892 for
    // the RIFF chunk at 0, and 900 - 108 = 792 for the frame list at 100.
    anitest::WriteU32(expected, 4, 892);
    anitest::WriteU32(expected, 104, 792);
    MemoryRedirects redirects;
    ASSERT_EQ(FixSizes(redirects, bytes), RESULT_SUCCESS);
    EXPECT_EQ(bytes, expected);
}

TEST(WriteSizeOfMajorChunks, ReachesTheFrameListOverAnyHeadLayout) {
    struct Layout {
        const char* name;
        bool info, rate, seq;
    };
    for (const Layout& l :
         {Layout{"info list", true, true, false}, Layout{"no tables", false, false, false},
          Layout{"seq only", false, false, true}, Layout{"everything", true, true, true}}) {
        anitest::AniFile file = anitest::MakeAni(2, 8, 8, 4);
        if (l.info) file.infoList = std::vector<uint8_t>(13, 'x');  // odd sizes are not padded
        if (!l.rate) file.rate.reset();
        if (l.seq) file.seq = std::vector<int32_t>{1, 0};
        std::vector<uint8_t> bytes = file.Build();
        // The built file already carries the right sizes, so it serves as the expected result:
        // clearing both fields and fixing them up must give back the same bytes, with nothing else
        // touched.
        const std::vector<uint8_t> expected = bytes;
        anitest::WriteU32(bytes, 4, 0);
        anitest::WriteU32(bytes, file.frameListOffset + 4, 0);
        MemoryRedirects redirects;
        ASSERT_EQ(FixSizes(redirects, bytes), RESULT_SUCCESS) << l.name;
        EXPECT_EQ(bytes, expected) << l.name;
    }
}

TEST(WriteSizeOfMajorChunks, ReportsEveryFailingCall) {
    struct Fault {
        FaultKind kind;
        int32_t result;
    };
    int64_t points = 0;
    for (const Fault& f : {Fault{FaultKind::FailedRead, RESULT_READ_FAILED},
                           Fault{FaultKind::ShortRead, RESULT_READ_FAILED},
                           Fault{FaultKind::ShortWrite, RESULT_WRITE_FAILED},
                           Fault{FaultKind::FailedSeek, RESULT_SEEK_FAILED}}) {
        MemoryRedirects clean;
        std::vector<uint8_t> bytes = SizedStream();
        ASSERT_EQ(FixSizes(clean, bytes), RESULT_SUCCESS);
        // Taken from a run without a fault, so that k reaches every call of this kind. Unlike in
        // the tail moves there is no harmless case here: each of these faults has to come back as
        // its own code.
        const int64_t calls = clean.CountFaultable(f.kind);
        ASSERT_GT(calls, 0);
        for (int64_t k = 1; k <= calls; ++k, ++points) {
            MemoryRedirects redirects;
            redirects.faultKind = f.kind;
            redirects.nFaultAt = k;
            // Built anew for each k, because FixSizes overwrites the vector it is given.
            std::vector<uint8_t> faulty = SizedStream();
            EXPECT_EQ(FixSizes(redirects, faulty), f.result) << "call " << k;
        }
    }
    std::cout << "WriteSizeOfMajorChunks: " << points << " fault points swept\n";
}

}  // namespace
