// Saving a page: new files, the choice of mode, edits of existing files, refusals and faults.
#include "write/save_driver.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::ParseAni;
using anitest::ParsedAni;
using anitest::SaveSetup;
using Bytes = std::vector<uint8_t>;

// Everything a save must give back, whatever its result: each stream it opened, the mask's pixel
// memory, and the conversion state, once, after the stream and the mask.
void ExpectAllGivenBack(const SaveSetup& setup, int64_t nLiveBefore) {
    // nLiveBefore must be taken after the SaveSetup is built and before Run, so that blocks the
    // setup itself holds are not mistaken for leaks.
    EXPECT_EQ(setup.redirects.nOpens, setup.redirects.nCloses);
    EXPECT_EQ(N_LiveAllocations(), nLiveBefore);
    // A save refused before the conversion began must not clean it up either: cleaning without an
    // init is an error here.
    if (setup.conversion.nInits == 0) {
        EXPECT_EQ(setup.conversion.nCleans, 0);
        return;
    }
    EXPECT_EQ(setup.conversion.nInits, 1);
    EXPECT_EQ(setup.conversion.nCleans, 1);
    // These two figures were recorded at the moment of the clean call. They prove the order and
    // not just the totals: the streams were closed and the mask freed by then.
    EXPECT_EQ(setup.conversion.nOpenStreamsAtClean, 0);
    EXPECT_EQ(setup.conversion.nLiveBlocksAtClean, nLiveBefore);
}

// One shape to save. A length of 0 switches off the three figure checks and leaves the comparison
// with the expected file.
struct NewFileCase {
    int32_t width, height, bits, view;
    size_t length;  ///< 0: not fixed by a figure of the format
};

// Short names in test listings.
void PrintTo(const NewFileCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << "x" << c.bits << " view " << c.view;
}

class SaveNewFileTest : public ::testing::TestWithParam<NewFileCase> {};

// The expected bytes come from the test helper, and the fixed lengths check the file once more by
// figures that do not depend on that helper.
TEST_P(SaveNewFileTest, WritesTheWholeOnePageFile) {
    const NewFileCase& c = GetParam();
    SaveSetup setup(c.width, c.height, c.bits, c.view);
    const int64_t live = N_LiveAllocations();
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    const Bytes expected = anitest::ExpectedNewFile(c.width, c.height, c.bits, c.view);
    EXPECT_EQ(setup.File(), expected);
    if (c.length != 0) {
        EXPECT_EQ(setup.File().size(), c.length);
        EXPECT_EQ(anitest::ReadU32(setup.File(), 4), c.length - 8);
        // The frame list starts at 68: 12 bytes of RIFF header, 44 of anih and 12 of a rate chunk
        // with one entry. Its size field is thus at 72 and counts what follows offset 76; for a
        // 414-byte file that is 338.
        EXPECT_EQ(anitest::ReadU32(setup.File(), 72), c.length - 68 - 8);
    }
    // Rows bottom first: rows 0 up when row 0 is the bottom row, else from the last row down.
    std::vector<int32_t> rows;
    // For 3 rows, view 4 gives 0, 1, 2 and the other view 2, 1, 0. The order matters because the
    // file stores the bottom row first.
    for (int32_t i = 0; i < c.height; ++i) rows.push_back(c.view == 4 ? i : c.height - 1 - i);
    EXPECT_EQ(setup.conversion.rowsAsked, rows);
    ExpectAllGivenBack(setup, live);
}

// The lengths are 80 bytes of file headers, 70 of chunk header, directory and image header, then
// palette, pixels and mask. At 32x32x1 that is 80 + 70 + 8 + 128 + 128 = 414. Rows are padded to 4
// bytes: at 255x255x24 a row takes 768 bytes and a mask row 32, so 255 * 800 + 70 = 204070. 255 is
// the largest side accepted.
INSTANTIATE_TEST_SUITE_P(Shapes, SaveNewFileTest,
                         ::testing::Values(NewFileCase{32, 32, 1, VIEW_BOTTOM_LEFT, 414},
                                           NewFileCase{32, 32, 4, VIEW_BOTTOM_LEFT, 854},
                                           NewFileCase{32, 32, 8, VIEW_TOP_LEFT,
                                                       80 + 70 + 1024 + 1024 + 128},
                                           NewFileCase{33, 7, 24, VIEW_TOP_LEFT, 0},
                                           NewFileCase{1, 1, 1, VIEW_BOTTOM_LEFT, 80 + 86},
                                           NewFileCase{255, 255, 24, VIEW_TOP_LEFT, 80 + 204070}));

// An icon directory entry keeps width and height in one byte each, so 256 is refused where 255
// passes. The flags are checked afterwards because a refused call must not have marked them.
TEST(Save, RefusesDepthsAndSizesBeforeTouchingAnything) {
    struct Refusal {
        int32_t width, height, bits, result;
    };
    for (const Refusal& r :
         {Refusal{8, 8, 2, RESULT_BAD_BITS_PER_PIXEL}, Refusal{8, 8, 16, RESULT_BAD_BITS_PER_PIXEL},
          Refusal{8, 8, 32, RESULT_BAD_BITS_PER_PIXEL}, Refusal{256, 8, 24, RESULT_IMAGE_TOO_LARGE},
          Refusal{8, 256, 24, RESULT_IMAGE_TOO_LARGE}}) {
        SaveSetup setup(r.width, r.height, r.bits);
        setup.dispatch.uFlags = 0x20;
        EXPECT_EQ(setup.Run(), r.result) << r.width << "x" << r.height << "x" << r.bits;
        EXPECT_EQ(setup.conversion.nInits, 0);
        EXPECT_EQ(setup.conversion.nCleans, 0);
        EXPECT_TRUE(setup.redirects.calls.empty());
        EXPECT_EQ(setup.dispatch.uFlags, 0x20u);
    }
}

TEST(Save, MarksDeepOutputInTheCallersFlagsBeforeTheConversionCopiesThem) {
    for (const int32_t bits : {1, 4, 8, 24}) {
        SaveSetup setup(4, 4, bits);
        setup.dispatch.uFlags = 0x20;
        // The conversion stops the save at its init with a code of its own, so what is compared is
        // the state of the flags at that point.
        setup.conversion.nInitResult = -77;  // the mark stays even when the save fails
        EXPECT_EQ(setup.Run(), -77);
        // 24 bits adds 0x1000 to the caller's 0x20 and gives 0x1020; at 8 bits and below the flags
        // stay as they were. uFlagsSeen is what the conversion got, so the mark has to be set
        // before init.
        const uint32_t expected = bits > 8 ? 0x1020u : 0x20u;
        EXPECT_EQ(setup.dispatch.uFlags, expected) << bits;
        EXPECT_EQ(setup.conversion.uFlagsSeen, expected) << bits;
    }
}

// Host results and failures before the stream: each given back once, in order.
TEST(Save, PassesHostFailuresOnAndGivesEverythingBack) {
    struct HostCase {
        std::string name;
        // The default 1 lets the init succeed. 0 and negative values make it fail, and the save
        // returns that value unchanged.
        int32_t initResult = 1;
        // Rows are counted from 1 and 0 means no failure. The image has 4 rows, so 3 fails part of
        // the way and 4 fails on the last one.
        int32_t failAtRow = 0;
        int32_t failResult = 0;
        bool yieldNothing = false;
        bool badRegion = false;
        int32_t result;
    };
    for (const HostCase& c : {HostCase{"InitFails", 0, 0, 0, false, false, 0},
                              HostCase{"InitReturnsAHostCode", -1234, 0, 0, false, false, -1234},
                              HostCase{"RowFailsHalfWay", 1, 3, 0, false, false, 0},
                              HostCase{"LastRowReturnsAHostCode", 1, 4, 77, false, false, 77},
                              HostCase{"NoOutputBitmap", 1, 0, 0, true, false, RESULT_FAILURE},
                              HostCase{"NoMask", 1, 0, 0, false, true, RESULT_NO_MEMORY}}) {
        SaveSetup setup(5, 4, 4);
        const int64_t live = N_LiveAllocations();
        setup.conversion.nInitResult = c.initResult;
        setup.conversion.nFailAtGetRow = c.failAtRow;
        setup.conversion.nFailResult = c.failResult;
        setup.conversion.bYieldNothing = c.yieldNothing;
        if (c.badRegion) setup.source.aRegion.resize(3);  // the kernel cannot read it
        EXPECT_EQ(setup.Run(), c.result) << c.name;
        // The clean call is due even when the init itself failed, so a save must make it on every
        // path that reached the init.
        EXPECT_EQ(setup.conversion.nCleans, 1) << c.name;
        // Without a failing row the fault comes before any file work, so there must be no stream
        // call at all. For the row failures nothing is claimed about the calls made, just that
        // they balance.
        if (c.failAtRow == 0) {
            EXPECT_TRUE(setup.redirects.calls.empty()) << c.name;
        }
        ExpectAllGivenBack(setup, live);
    }
}

TEST(Save, AMissingOrEmptyFileGetsANewFile) {
    for (const bool exists : {false, true}) {
        SaveSetup setup(6, 3, 4);
        // An empty file is an entry with no bytes, unlike a missing one, which has no entry. Both
        // must lead to the same new file.
        if (exists) setup.redirects.files[anitest::kSaveName] = {};
        setup.option.Flags = SAVE_OPTION_INSERT_PAGE;  // no page to insert into: a new file
        setup.option.PageNumber = 3;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
        EXPECT_EQ(setup.File(), anitest::ExpectedNewFile(6, 3, 4, VIEW_BOTTOM_LEFT));
    }
}

// Read as the defaults, a missing record would overwrite the pages with a one-page file that
// nobody asked for: an existing, non-empty file is refused before anything is written. A missing
// or empty file still gets its new file.
TEST(Save, WithoutAnOptionRecordAnExistingFileIsRefusedUntouched) {
    // Two pages of old content. Opening and reading the file is allowed, since the save has to
    // find out whether it is empty, but no write may appear in the call log.
    SaveSetup setup(6, 3, 4);
    const Bytes old = anitest::MakeAni(2, 4, 4, 1).Build();
    setup.redirects.files[anitest::kSaveName] = old;
    setup.dispatch.pSaveFileOption = nullptr;
    const int64_t live = N_LiveAllocations();
    EXPECT_EQ(setup.Run(), RESULT_FAILURE);
    EXPECT_EQ(setup.File(), old);
    // Checked in the log as well as by content, because a write of identical bytes would not show
    // in the comparison.
    for (const StreamCall& call : setup.redirects.calls) EXPECT_NE(call.op, StreamOp::Write);
    ExpectAllGivenBack(setup, live);
    for (const bool exists : {false, true}) {
        SaveSetup fresh(6, 3, 4);
        if (exists) fresh.redirects.files[anitest::kSaveName] = {};
        fresh.dispatch.pSaveFileOption = nullptr;
        ASSERT_EQ(fresh.Run(), RESULT_SUCCESS);
        EXPECT_EQ(fresh.File(), anitest::ExpectedNewFile(6, 3, 4, VIEW_BOTTOM_LEFT));
    }
}

// The order of steps protects the old file: it is closed first, and its content is lost only once
// the create succeeds. When the create fails, both pages must still be there.
TEST(Save, ANewFileThatCannotBeCreatedLeavesTheOldOneAsItWas) {
    SaveSetup setup(6, 3, 4);
    const Bytes old = anitest::MakeAni(2, 4, 4, 1).Build();
    setup.redirects.files[anitest::kSaveName] = old;
    setup.redirects.faultKind = FaultKind::FailedOpen;
    setup.redirects.nFaultAt = 2;  // the create after the existing file was opened and closed
    const int64_t live = N_LiveAllocations();
    EXPECT_EQ(setup.Run(), RESULT_OPEN_FAILED);
    EXPECT_EQ(setup.File(), old);
    ExpectAllGivenBack(setup, live);
}

// The three pages of the existing file are 1, 2, 3; the saved page is 0.
struct ModeCase {
    std::string name;
    uint32_t flags;
    uint32_t optionFlags;
    int32_t page;
    // The expected pages in file order: {1, 0, 3} means old page 1, the saved page, old page 3.
    std::vector<int> order;
    // The expected rate table, one entry per page. An inserted or appended page gets 0, while a
    // replaced page keeps the entry of the one it replaces: 6, 7, 8 stays 6, 7, 8.
    std::vector<uint32_t> rate;
};

// Short names in test listings.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SaveModeTest, PutsThePageWhereTheFlagsSay) {
    const ModeCase& c = GetParam();
    const anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
    const Bytes old = file.Build();
    const ParsedAni oldParsed = ParseAni(old);
    SaveSetup setup(6, 5, 8);  // a 24-bit source saved as 8 bits
    setup.redirects.files[anitest::kSaveName] = old;
    setup.dispatch.uFlags = c.flags;
    setup.option.Flags = c.optionFlags;
    setup.option.PageNumber = c.page;
    const int64_t live = N_LiveAllocations();
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    ExpectAllGivenBack(setup, live);

    const Bytes& bytes = setup.File();
    const ParsedAni parsed = ParseAni(bytes);
    ASSERT_TRUE(parsed.bValid);
    // Has to hold before the loop below asks for pages by number up to order.size().
    ASSERT_EQ(parsed.icons.size(), c.order.size());
    EXPECT_EQ(parsed.nFrames, static_cast<int32_t>(c.order.size()));
    EXPECT_EQ(parsed.nSteps, static_cast<int32_t>(c.rate.size()));
    EXPECT_EQ(parsed.rate, c.rate);
    EXPECT_EQ(parsed.uRiffSize, bytes.size() - 8);
    // Since the frame list must reach the end of the file, a save that changes its length has to
    // correct this size as well as the RIFF size.
    EXPECT_EQ(parsed.uListSize, bytes.size() - parsed.uListPos - 8);
    const Bytes saved = anitest::ExpectedPage(6, 5, 8, VIEW_BOTTOM_LEFT);
    // k counts from 0 and pages from 1. For the order {1, 0, 3}, page 2 is compared with the saved
    // page, and pages 1 and 3 with the old bytes.
    for (size_t k = 0; k < c.order.size(); ++k) {
        const Bytes expected =
            c.order[k] == 0 ? saved : oldParsed.Page(old, static_cast<size_t>(c.order[k]));
        EXPECT_EQ(parsed.Page(bytes, k + 1), expected) << "page " << k + 1;
    }
}

constexpr uint32_t kInsert = SAVE_OPTION_INSERT_PAGE;
constexpr uint32_t kReplace = SAVE_OPTION_REPLACE_PAGE;

// The rules these cases pin down for a three-page file: the append flag beats the options, and
// insert beats replace. Page 0 or a page above the count means the last place. With neither
// option, page 0 or 1 overwrites the file and a higher number appends. Inserting at 3 goes in
// front of old page 3, not behind it.
INSTANTIATE_TEST_SUITE_P(
    Modes, SaveModeTest,
    ::testing::Values(
        ModeCase{"NoOptionPageZeroOverwrites", 0, 0, 0, {0}, {6}},
        ModeCase{"NoOptionPageOneOverwrites", 0, 0, 1, {0}, {6}},
        ModeCase{"NoOptionPageTwoAppends", 0, 0, 2, {1, 2, 3, 0}, {6, 7, 8, 0}},
        ModeCase{"ReplacePageTwo", 0, kReplace, 2, {1, 0, 3}, {6, 7, 8}},
        ModeCase{"ReplacePageZeroIsTheLast", 0, kReplace, 0, {1, 2, 0}, {6, 7, 8}},
        ModeCase{"ReplaceAboveIsTheLast", 0, kReplace, 9, {1, 2, 0}, {6, 7, 8}},
        ModeCase{"InsertAtPageOne", 0, kInsert, 1, {0, 1, 2, 3}, {0, 6, 7, 8}},
        ModeCase{"BothOptionsInsert", 0, kInsert | kReplace, 2, {1, 0, 2, 3}, {6, 0, 7, 8}},
        ModeCase{"InsertInFrontOfTheLast", 0, kInsert, 3, {1, 2, 0, 3}, {6, 7, 0, 8}},
        ModeCase{"InsertAtPageZeroGoesLast", 0, kInsert, 0, {1, 2, 3, 0}, {6, 7, 8, 0}},
        ModeCase{"InsertAboveGoesLast", 0, kInsert, 9, {1, 2, 3, 0}, {6, 7, 8, 0}},
        ModeCase{"AppendFlagWins", SAVE_FLAG_APPEND, kReplace, 1, {1, 2, 3, 0}, {6, 7, 8, 0}},
        ModeCase{"AppendFlagWithPageOne", SAVE_FLAG_APPEND, 0, 1, {1, 2, 3, 0}, {6, 7, 8, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(Save, RefusesFilesAnEditWouldCorruptAndLeavesThemUntouched) {
    struct Mode {
        uint32_t flags, optionFlags;
        int32_t page;
    };
    for (const anitest::Damage& damage : anitest::EditDamages()) {
        const Bytes old = damage.Build();
        // An insertion, an append by flag, an append through a page number above the count, and a
        // replacement: the ways an existing file can be edited without being overwritten.
        for (const Mode& m : {Mode{0, kInsert, 2}, Mode{SAVE_FLAG_APPEND, 0, 1}, Mode{0, 0, 5},
                              Mode{0, kReplace, 2}}) {
            SaveSetup setup(6, 5, 4);
            setup.redirects.files[anitest::kSaveName] = old;
            setup.dispatch.uFlags = m.flags;
            setup.option.Flags = m.optionFlags;
            setup.option.PageNumber = m.page;
            const int64_t live = N_LiveAllocations();
            // Some damage concerns the tables alone. A replacement may go ahead on those files,
            // while the other modes, which must add an entry, have to refuse them.
            if (damage.bReplaceable && m.optionFlags == kReplace) {
                // The tables are neither read nor rewritten by a replacement: they stay as
                // they were, and the page count too.
                ASSERT_EQ(setup.Run(), RESULT_SUCCESS) << damage.name;
                const ParsedAni before = ParseAni(old);
                const ParsedAni after = ParseAni(setup.File());
                EXPECT_EQ(after.nFrames, before.nFrames) << damage.name;
                EXPECT_EQ(after.nSteps, before.nSteps) << damage.name;
                EXPECT_EQ(after.rate, before.rate) << damage.name;
                EXPECT_EQ(after.seq, before.seq) << damage.name;
            } else {
                // The modes that add a page, and a replacement where the damage does not allow it,
                // must end in this code with the bytes unchanged.
                EXPECT_EQ(setup.Run(), RESULT_BAD_FORMAT) << damage.name;
                EXPECT_EQ(setup.File(), old) << damage.name;
            }
            ExpectAllGivenBack(setup, live);
        }
    }
}

// A file with more frame chunks than pages: a page that goes after the last page would land
// behind the chunk nFrames does not count, out of reach, so those saves are refused untouched;
// an insertion in front of a counted page and a replacement still work.
TEST(Save, RefusesToAddAtTheEndBehindChunksThePageCountMisses) {
    anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
    // Three frame chunks, two of them counted. The page numbers that count as the end thus follow
    // from 2 and not from 3: inserting at 3 is an append here and is refused.
    file.nFrames = 2;
    // The rate table is cut to two entries to agree with the count, so the surplus chunk is the
    // one thing left to cause a refusal.
    file.rate = std::vector<uint32_t>{6, 7};
    const Bytes old = file.Build();
    struct Mode {
        uint32_t flags, optionFlags;
        int32_t page;
        int32_t expected;
    };
    for (const Mode& m :
         {Mode{SAVE_FLAG_APPEND, 0, 1, RESULT_BAD_FORMAT}, Mode{0, 0, 5, RESULT_BAD_FORMAT},
          Mode{0, kInsert, 0, RESULT_BAD_FORMAT}, Mode{0, kInsert, 3, RESULT_BAD_FORMAT},
          Mode{0, kInsert, 2, RESULT_SUCCESS}, Mode{0, kReplace, 2, RESULT_SUCCESS}}) {
        SaveSetup setup(6, 5, 4);
        setup.redirects.files[anitest::kSaveName] = old;
        setup.dispatch.uFlags = m.flags;
        setup.option.Flags = m.optionFlags;
        setup.option.PageNumber = m.page;
        EXPECT_EQ(setup.Run(), m.expected) << m.flags << " " << m.optionFlags << " " << m.page;
        // Only the refused saves are compared with the old bytes; for the two that succeed the
        // result code is all this test looks at.
        if (m.expected != RESULT_SUCCESS) {
            EXPECT_EQ(setup.File(), old);
        }
    }
}

// A fault at every stream call of every kind of save: each run ends with a code of the codec,
// closes what it opened, frees the mask, cleans the conversion once, and a refused edit leaves
// the file as it was.
TEST(Save, SurvivesAFaultAtEveryStreamCall) {
    struct Scenario {
        std::string name;
        bool existing;
        uint32_t flags, optionFlags;
        int32_t page;
    };
    // The codes a stream fault may end in. Success is among them, so a fault need not make the
    // save fail; a host value such as 0 from the conversion is not expected, as no conversion
    // fault is set.
    const std::set<int32_t> codes = {RESULT_SUCCESS,      RESULT_NO_MEMORY,   RESULT_SEEK_FAILED,
                                     RESULT_WRITE_FAILED, RESULT_READ_FAILED, RESULT_BAD_FORMAT,
                                     RESULT_OPEN_FAILED};
    // An info list and a seq table give the edits more chunks to read, move and rewrite, and so
    // more calls at which a fault can strike.
    const Bytes old = [] {
        anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
        file.infoList = Bytes{'i', 'n', 'f', 'o'};
        file.seq = std::vector<int32_t>{0, 2, 1};
        return file.Build();
    }();
    for (const Scenario& s :
         {Scenario{"new file", false, 0, 0, 1}, Scenario{"overwrite", true, 0, 0, 1},
          Scenario{"insert", true, 0, kInsert, 2}, Scenario{"append", true, SAVE_FLAG_APPEND, 0, 1},
          Scenario{"replace", true, 0, kReplace, 2}}) {
        // Used for the clean run and the faulty ones alike. Both must make the same calls up to
        // the fault, or the call numbers counted in one would not fit the other.
        auto prepare = [&](SaveSetup& setup) {
            if (s.existing) setup.redirects.files[anitest::kSaveName] = old;
            setup.dispatch.uFlags = s.flags;
            setup.option.Flags = s.optionFlags;
            setup.option.PageNumber = s.page;
        };
        int64_t points = 0;
        for (const FaultKind kind :
             {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
              FaultKind::FailedSeek, FaultKind::FailedOpen}) {
            // A run without faults shows how many calls of this kind the save makes. That number
            // sets how far the sweep goes, so it follows the code when a save starts to make more
            // or fewer calls.
            SaveSetup clean(9, 6, 4);
            prepare(clean);
            ASSERT_EQ(clean.Run(), RESULT_SUCCESS) << s.name;
            points += anitest::SweepFaults(
                kind, clean.redirects.CountFaultable(kind), [&](FaultKind k, int64_t at) {
                    // Each fault point gets a new setup, since the run before it may have left a
                    // half-written file and used counters.
                    SaveSetup setup(9, 6, 4);
                    prepare(setup);
                    setup.redirects.faultKind = k;
                    setup.redirects.nFaultAt = at;
                    const int64_t live = N_LiveAllocations();
                    const int32_t result = setup.Run();
                    EXPECT_TRUE(codes.count(result)) << s.name << ", call " << at << ": " << result;
                    // Only this code promises an unchanged file. After a failed write or seek the
                    // edit may already have begun, so nothing is asserted about the bytes.
                    if (result == RESULT_BAD_FORMAT) {
                        EXPECT_EQ(setup.File(), old) << s.name;
                    }
                    ExpectAllGivenBack(setup, live);
                });
        }
        // The total adds up the points of all five fault kinds for one scenario. A sudden drop in
        // it shows that the sweep covers less than before.
        std::cout << "fltSave (" << s.name << "): " << points << " fault points swept\n";
        ::testing::Test::RecordProperty("fault_points_save_" + s.name, std::to_string(points));
    }
}

}  // namespace
