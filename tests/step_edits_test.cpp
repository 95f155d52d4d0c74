// The in-place edits of timing, sequence and hotspot: what each changes, what each refuses
// untouched, and what a stream fault at any call leaves.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/support/ani_builder.h"
#include "tests/support/load_harness.h"
#include "tests/support/save_harness.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::ParseAni;
using anitest::ParsedAni;
using Bytes = std::vector<uint8_t>;

// Each test builds an ANI file in memory, applies one edit through the codec and examines the
// resulting bytes. The helpers StepRate, DefaultRate, Sequence and Hotspot pack an edit into a
// callable, which RunEdit applies to a file placed under this name, optionally with a stream fault
// armed. Because an edit is a plain value, the same kind of table can drive the success, refusal
// and fault tests. Results are judged from the bytes by ParseAni, and for hotspots also by reading
// the page information back.
constexpr const char* kName = "edit.ani";

// One edit of `bytes` in a fresh memory file system; the record is filled by `fill`.
struct EditRun {
    int32_t result = 0;
    Bytes after;
    // Kept after the run so that a test can compare opens with closes and count the calls a fault
    // could hit.
    MemoryRedirects redirects;
};
using Edit = std::function<int32_t(KernelCodecsRedirects*, const char*)>;

// The file and the fault must be in place before the edit runs. The sticky setting is not touched
// here, so a caller that wants it sets it on `run` first.
void RunEdit(EditRun& run, const Bytes& bytes, const Edit& edit, FaultKind kind = FaultKind::None,
             int64_t at = 0) {
    run.redirects.files[kName] = bytes;
    run.redirects.faultKind = kind;
    run.redirects.nFaultAt = at;
    run.result = edit(&run.redirects, kName);
    // The bytes are taken whatever the result, because a refused or failed edit is judged by what
    // it left behind.
    run.after = run.redirects.files[kName];
}

// Steps count from 1, and 0 stands for every step. The values are captured by copy because the
// edit runs long after this function has returned.
Edit StepRate(int32_t nStep, uint32_t uJiffies) {
    return [=](KernelCodecsRedirects* pRedirects, const char* pszFile) {
        STEPRATEDISPATCH d;
        d.pRedirects = pRedirects;
        d.pszFile = pszFile;
        d.nStep = nStep;
        d.uJiffies = uJiffies;
        return Codec().fltSetStepRate(&d);
    };
}
Edit DefaultRate(uint32_t uJiffies) {
    return [=](KernelCodecsRedirects* pRedirects, const char* pszFile) {
        DEFAULTRATEDISPATCH d;
        d.pRedirects = pRedirects;
        d.pszFile = pszFile;
        d.uJiffies = uJiffies;
        return Codec().fltSetDefaultRate(&d);
    };
}
// Entries are page indices from 0, unlike the page numbers of Hotspot, which start at 1. The
// lambda owns its copy of the vector, so the pointer handed to the codec stays valid during the
// call. An empty vector gives zero entries, which asks for the sequence to be removed.
Edit Sequence(std::vector<int32_t> seq) {
    return [seq](KernelCodecsRedirects* pRedirects, const char* pszFile) {
        SEQUENCEDISPATCH d;
        d.pRedirects = pRedirects;
        d.pszFile = pszFile;
        d.pSequence = seq.data();
        d.nEntries = static_cast<int32_t>(seq.size());
        return Codec().fltSetSequence(&d);
    };
}
Edit Hotspot(int32_t nPage, int32_t x, int32_t y) {
    return [=](KernelCodecsRedirects* pRedirects, const char* pszFile) {
        HOTSPOTDISPATCH d;
        d.pRedirects = pRedirects;
        d.pszFile = pszFile;
        d.nPage = nPage;
        d.HotspotX = x;
        d.HotspotY = y;
        return Codec().fltSetHotspot(&d);
    };
}

// Three pages of 8 x 4 (rate 6, 7, 8 as MakeAni makes it), with the tables asked for.
Bytes ThreePages(std::optional<std::vector<uint32_t>> rate,
                 std::optional<std::vector<int32_t>> seq = std::nullopt) {
    AniFile file = anitest::MakeAni(3, 8, 4, 4);
    file.rate = rate;
    file.seq = seq;
    // The default of 9 differs from the rates 6, 7 and 8, so a step time of 9 in a result shows
    // that it came from the header.
    file.iDispRate = 9;
    // Bit 1 marks frames stored as icons and bit 2 marks a file with a sequence table; a file
    // built with a sequence needs both.
    if (seq) file.bfAttributes = 3;
    return file.Build();
}

uint32_t Attributes(const Bytes& bytes, const ParsedAni& parsed) {
    // The chunk's own header takes 8 bytes and the attributes lie 32 bytes into the data, hence
    // 40. The display rate lies 28 bytes in, hence 36 in DispRate.
    return anitest::ReadU32(bytes, parsed.uAnihPos + 40);
}
uint32_t DispRate(const Bytes& bytes, const ParsedAni& parsed) {
    return anitest::ReadU32(bytes, parsed.uAnihPos + 36);
}

// The pages stay as they were, in order, whatever the edit did to the head.
void ExpectSamePages(const Bytes& before, const Bytes& after, const std::string& what) {
    const ParsedAni a = ParseAni(before), b = ParseAni(after);
    ASSERT_TRUE(b.bValid) << what;
    // A RIFF size leaves out the 8 bytes of identifier and size, so it must be the file length
    // less 8 after a table has grown or shrunk.
    EXPECT_EQ(b.uRiffSize, after.size() - 8) << what;
    // The frame list has to reach the end of the file, so an edit that moves it may leave no stray
    // bytes behind.
    EXPECT_EQ(b.uListSize, after.size() - b.uListPos - 8) << what;
    ASSERT_EQ(a.icons.size(), b.icons.size()) << what;
    for (size_t k = 1; k <= a.icons.size(); ++k) EXPECT_EQ(a.Page(before, k), b.Page(after, k));
}

// The expected state after one edit. An empty `rate` or `seq` means the file should have no such
// table, and the display rate stays at the 9 of ThreePages unless a case says otherwise.
struct TimingCase {
    std::string name;
    Bytes before;
    Edit edit;
    int32_t nSteps;
    std::vector<uint32_t> rate;
    std::vector<int32_t> seq;
    bool bSeqFlag;
    uint32_t uDispRate = 9;
};

TEST(StepEdits, ChangeOnlyTheFieldsTheyName) {
    // A new sequence gives each step the time its page had before. With rates 6, 7, 8, the
    // sequence 0, 1, 2, 1 yields 6, 7, 8, 7. If a page was shown more than once, its first step
    // counts: for sequence 2, 1, 0, 1 with rates 5, 6, 7, 8, removing the sequence gives pages 0,
    // 1, 2 the times 7, 6, 5, and the later 8 for page 1 is dropped.
    const std::vector<TimingCase> cases = {
        {"one step", ThreePages({{6, 7, 8}}), StepRate(2, 30), 3, {6, 30, 8}, {}, false},
        {"every step", ThreePages({{6, 7, 8}}), StepRate(0, 5), 3, {5, 5, 5}, {}, false},
        {"one step of a file without rate: the table is made, others keep iDispRate",
         ThreePages(std::nullopt),
         StepRate(3, 2),
         3,
         {9, 9, 2},
         {},
         false},
        {"every step, rate made beside a seq",
         ThreePages(std::nullopt, {{0, 1, 2, 1}}),
         StepRate(0, 4),
         4,
         {4, 4, 4, 4},
         {0, 1, 2, 1},
         true},
        {"default rate", ThreePages({{6, 7, 8}}), DefaultRate(12), 3, {6, 7, 8}, {}, false, 12},
        {"sequence made: ping-pong, each step with its page's time",
         ThreePages({{6, 7, 8}}),
         Sequence({0, 1, 2, 1}),
         4,
         {6, 7, 8, 7},
         {0, 1, 2, 1},
         true},
        {"sequence shortened",
         ThreePages({{5, 6, 7, 8}}, {{0, 1, 2, 1}}),
         Sequence({2, 0}),
         2,
         {7, 5},
         {2, 0},
         true},
        {"sequence removed: one step per page",
         ThreePages({{5, 6, 7, 8}}, {{2, 1, 0, 1}}),
         Sequence({}),
         3,
         {7, 6, 5},
         {},
         false},
        {"sequence without a rate table",
         ThreePages(std::nullopt),
         Sequence({2, 2, 0}),
         3,
         {},
         {2, 2, 0},
         true},
        {"a page no old step showed gets iDispRate",
         ThreePages({{6}}, {{0}}),
         Sequence({0, 2}),
         2,
         {6, 9},
         {0, 2},
         true},
    };
    for (const TimingCase& c : cases) {
        EditRun run;
        RunEdit(run, c.before, c.edit);
        ASSERT_EQ(run.result, RESULT_SUCCESS) << c.name;
        const ParsedAni parsed = ParseAni(run.after);
        ExpectSamePages(c.before, run.after, c.name);
        // No edit here adds or drops a page, so the frame count stays 3 even when the number of
        // steps changes.
        EXPECT_EQ(parsed.nFrames, 3) << c.name;
        EXPECT_EQ(parsed.nSteps, c.nSteps) << c.name;
        EXPECT_EQ(parsed.rate, c.rate) << c.name;
        EXPECT_EQ(parsed.seq, c.seq) << c.name;
        // The sequence bit must follow the table: set when one is made and cleared when it is
        // removed. The icon bit must survive both.
        EXPECT_EQ((Attributes(run.after, parsed) & 2) != 0, c.bSeqFlag) << c.name;
        EXPECT_EQ(Attributes(run.after, parsed) & 1, 1u) << c.name;
        EXPECT_EQ(DispRate(run.after, parsed), c.uDispRate) << c.name;
        EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses);
    }
}

TEST(StepEdits, HotspotOfOnePageIsSetAndReadBack) {
    AniFile file = anitest::MakeAni(3, 8, 4, 4);
    file.frames[1].images.push_back(anitest::MakeImage(16, 16, 8));  // two images on page 2
    file.frames[2].idType = 1;                                       // an icon page
    const Bytes before = file.Build();
    for (const int32_t nPage : {1, 2, 3}) {
        EditRun run;
        // Column 7 and row 3 are the last ones inside an 8 x 4 image, so this also tests the upper
        // edge of the allowed range.
        RunEdit(run, before, Hotspot(nPage, 7, 3));
        ASSERT_EQ(run.result, RESULT_SUCCESS) << nPage;
        // The edited bytes go into a separate file system, so the hotspot is read back by the
        // loader from the file alone.
        MemoryRedirects redirects;
        const anitest::InfoRun info = anitest::RunInfo(redirects, run.after, nPage);
        EXPECT_EQ(info.info.HotspotX, 7);
        EXPECT_EQ(info.info.HotspotY, 3);
        EXPECT_TRUE(info.info.bCursor);
        // Only the page's directory changed: every entry's hotspot and an icon's type.
        const ParsedAni parsed = ParseAni(run.after);
        // The resource follows the 8-byte chunk header. It starts with a 6-byte directory header,
        // whose type is at offset 2, followed by 16-byte entries that hold the hotspot in their
        // bytes 4 to 7.
        const uint32_t uResource = parsed.icons[nPage - 1].uPos + 8;
        const size_t entries = file.frames[nPage - 1].images.size();
        for (size_t i = 0; i < before.size(); ++i) {
            const bool bType = i == uResource + 2 || i == uResource + 3;
            bool bHotspot = false;
            for (size_t k = 0; k < entries; ++k) {
                // For the first entry these are resource bytes 10 to 13, for the second 26 to 29.
                // Page 2 has two entries, and both may change.
                bHotspot |= i >= uResource + 6 + 16 * k + 4 && i < uResource + 6 + 16 * k + 8;
            }
            if (!bType && !bHotspot) {
                ASSERT_EQ(run.after[i], before[i]) << nPage << " @" << i;
            }
        }
        // Type 2 is a cursor. Page 3 began as an icon, type 1, and has to be converted, since only
        // a cursor's directory entries carry a hotspot.
        EXPECT_EQ(anitest::ReadU16(run.after, uResource + 2), 2);
    }
}

// Each value is checked against the file before any byte changes.
TEST(StepEdits, RefuseWhatTheFileCannotHoldUntouched) {
    const Bytes plain = ThreePages({{6, 7, 8}});
    AniFile twoImages = anitest::MakeAni(2, 8, 4, 4);
    // Page 2 now holds an 8 x 4 and a 4 x 2 image. Hotspot (5, 0) fits the first but not the
    // second, and one misfit is enough to refuse the edit.
    twoImages.frames[1].images.push_back(anitest::MakeImage(4, 2, 1));
    AniFile manySteps = anitest::MakeAni(2, 8, 4, 4);
    manySteps.rate.reset();
    // At four bytes a step, a rate table for this count would take almost 8 GB, so the edit must
    // refuse before trying to make one.
    manySteps.nSteps = INT32_MAX;  // no table backs the count
    // Most values sit just past a limit: step 4 of 3, page index 3 where 0 to 2 exist, column 8
    // and row 4 of an 8 x 4 image.
    const struct {
        std::string name;
        Bytes bytes;
        Edit edit;
        int32_t result;
    } cases[] = {
        {"step 0 is every step, -1 none", plain, StepRate(-1, 5), RESULT_STEP_NOT_FOUND},
        {"step beyond the steps", plain, StepRate(4, 5), RESULT_STEP_NOT_FOUND},
        {"a rate table for steps no page backs", manySteps.Build(), StepRate(1, 5),
         RESULT_BAD_FORMAT},
        {"sequence entry at the page count", plain, Sequence({0, 3}), RESULT_PAGE_NOT_FOUND},
        {"negative sequence entry", plain, Sequence({-1}), RESULT_PAGE_NOT_FOUND},
        {"hotspot column outside", plain, Hotspot(1, 8, 0), RESULT_BAD_HOTSPOT},
        {"hotspot row outside", plain, Hotspot(1, 0, 4), RESULT_BAD_HOTSPOT},
        {"negative hotspot", plain, Hotspot(1, -1, 0), RESULT_BAD_HOTSPOT},
        {"hotspot outside the smaller image of a page", twoImages.Build(), Hotspot(2, 5, 0),
         RESULT_BAD_HOTSPOT},
        {"hotspot of page 0", plain, Hotspot(0, 0, 0), RESULT_PAGE_NOT_FOUND},
        {"hotspot of a page beyond the last", plain, Hotspot(4, 0, 0), RESULT_PAGE_NOT_FOUND},
        {"a file that is no ANI file", Bytes(100, 'x'), DefaultRate(3), RESULT_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        EditRun run;
        RunEdit(run, c.bytes, c.edit);
        EXPECT_EQ(run.result, c.result) << c.name;
        // The result code alone is not enough: a refusal must also leave every byte as it was.
        EXPECT_EQ(run.after, c.bytes) << c.name;
        EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses) << c.name;
    }
    // Damage the editors refuse is refused here too.
    for (const anitest::Damage& damage : anitest::EditDamages()) {
        const Bytes bytes = damage.Build();
        for (const Edit& edit :
             {StepRate(1, 3), DefaultRate(3), Sequence({0, 1}), Hotspot(1, 0, 0)}) {
            EditRun run;
            RunEdit(run, bytes, edit);
            // The exact code is left open because it may depend on the kind of damage; what counts
            // is that no edit succeeds and the file stays unchanged.
            EXPECT_NE(run.result, RESULT_SUCCESS) << damage.name;
            EXPECT_EQ(run.after, bytes) << damage.name;
        }
    }
}

// A fault at any stream call leaves the old file or the new one, nothing else, and a success is
// on disk: for the edits that rewrite bytes in place and for those that move the tail (a table
// made, resized or removed), which hold what they move and write it back on a failure. With the
// fault kept up from its call on, a restore that needs no read still brings the old file back;
// one that cannot write is reported as the failure it is.
TEST(StepEdits, SurviveAFaultAtEveryStreamCall) {
    AniFile large = anitest::MakeAni(3, 32, 32, 8);  // tails of several 1024-byte blocks
    // Without a rate table the edit has to make one, which pushes all the pages further back in
    // the file.
    large.rate.reset();
    const struct {
        std::string name;
        Bytes before;
        Edit edit;
    } cases[] = {
        {"one step", ThreePages({{6, 7, 8}}), StepRate(2, 30)},
        {"every step", ThreePages({{6, 7, 8}}, {{0, 1, 2}}), StepRate(0, 30)},
        {"default rate", ThreePages({{6, 7, 8}}), DefaultRate(1)},
        {"hotspot", ThreePages({{6, 7, 8}}), Hotspot(2, 1, 1)},
        {"rate made", ThreePages(std::nullopt), StepRate(1, 4)},
        {"rate made before a long tail", large.Build(), StepRate(0, 4)},
        {"rate made beside a seq", ThreePages(std::nullopt, {{0, 1, 2, 1}}), StepRate(2, 4)},
        {"sequence made, rate grown", ThreePages({{6, 7, 8}}), Sequence({0, 1, 2, 1, 0})},
        {"sequence made without rate", ThreePages(std::nullopt), Sequence({2, 1})},
        {"sequence made before a long tail", large.Build(), Sequence({0, 1, 2, 1})},
        {"sequence shrunk", ThreePages({{5, 6, 7, 8}}, {{0, 1, 2, 1}}), Sequence({2, 0})},
        {"sequence of the same length", ThreePages({{6, 7, 8}}, {{0, 1, 2}}), Sequence({2, 1, 0})},
        {"sequence removed", ThreePages({{6, 7, 8}}, {{2, 1, 0}}), Sequence({})},
    };
    int64_t points = 0;
    for (const auto& c : cases) {
        // The run without faults supplies two things for the sweep: the bytes a finished edit must
        // leave, and the number of calls of each kind that can be made to fail.
        EditRun clean;
        RunEdit(clean, c.before, c.edit);
        ASSERT_EQ(clean.result, RESULT_SUCCESS) << c.name;
        // If the edit changed nothing, the old and the new file would be equal and the checks
        // below could not tell them apart.
        ASSERT_NE(clean.after, c.before) << c.name;
        // The first pass makes a single call fail; the second keeps the fault up from that call
        // on, so the recovery meets it too.
        for (const bool bSticky : {false, true}) {
            for (const FaultKind kind :
                 {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
                  FaultKind::FailedSeek, FaultKind::FailedOpen}) {
                // Lasting read faults still allow a restore, since the bytes to write back are
                // held in memory. With writes, seeks or opens failing to the end, the file's
                // content is not checked after a failure, only that a reported success is real and
                // that opens match closes.
                const bool bRestorable =
                    !bSticky || kind == FaultKind::FailedRead || kind == FaultKind::ShortRead;
                points += anitest::SweepFaults(
                    kind, clean.redirects.CountFaultable(kind), [&](FaultKind k, int64_t at) {
                        EditRun run;
                        // This has to be set before RunEdit, which arms the fault and runs the
                        // edit in one go.
                        run.redirects.bFaultSticky = bSticky;
                        RunEdit(run, c.before, c.edit, k, at);
                        const std::string where =
                            c.name + ", call " + std::to_string(at) + (bSticky ? " on" : "");
                        EXPECT_EQ(run.redirects.nOpens, run.redirects.nCloses) << where;
                        // An edit may succeed despite the fault, but then the file must equal that
                        // of the clean run byte for byte.
                        if (run.result == RESULT_SUCCESS) {
                            EXPECT_EQ(run.after, clean.after) << where;
                        } else if (bRestorable) {
                            // A failure may be reported with either complete file in place; a
                            // mixture of the two is what must not occur.
                            EXPECT_TRUE(run.after == c.before || run.after == clean.after) << where;
                        }
                    });
            }
        }
    }
    // The printed total shows how much was swept, so a sweep that found no calls to fail does not
    // pass unnoticed.
    std::cout << "in-place edits: " << points << " fault points swept\n";
}

}  // namespace
