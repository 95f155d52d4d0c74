// The validator's structure walk: which damage is an error (a page missing, cut short or not a
// frame), which a warning (what the codec tolerates), and a sound file without findings.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ani_builder.h"
#include "tools/cursors/structure_check.h"

namespace {

using Bytes = std::vector<uint8_t>;
using anitest::AniFile;

// One file and the exact keys the walk must report for it. The build function runs inside the
// test, not when the cases are listed. Both sets are compared whole, so a key too many fails just
// as a missing one does, while a key found on several pages counts once.
struct StructureCase {
    std::string name;
    std::function<Bytes()> build;
    std::set<std::string> errors;
    std::set<std::string> warnings;
};

// Starts from a sound file of three pages, 8 by 4 pixels at 4 bits, and applies the damage before
// encoding. Cases that need broken bytes, such as a cut end, change the returned vector instead.
Bytes Built(const std::function<void(AniFile&)>& damage) {
    AniFile file = anitest::MakeAni(3, 8, 4, 4);
    damage(file);
    return file.Build();
}

// Damage that trips a second check must list that key too. Without a seq table, steps-without-seq
// comes up when step and page counts differ: 3 steps against 5 pages, or 4 against 3.
std::vector<StructureCase> Cases() {
    const std::string kMissing = "pages-missing";
    const std::string kCut = "page-cut-short";
    return {
        {"Sound", [] { return Built([](AniFile&) {}); }, {}, {}},
        {"MorePagesCountedThanThere",
         [] { return Built([](AniFile& f) { f.nFrames = 5; }); },
         {kMissing},
         {"steps-without-seq"}},
        {"CutInTheLastPage",
         [] {
             Bytes bytes = Built([](AniFile&) {});
             // The cut comes after Build, so the RIFF size still counts the 10 lost bytes; hence
             // the warning beside the page error.
             bytes.resize(bytes.size() - 10);
             return bytes;
         },
         {kCut},
         {"riff-size-off"}},
        {"CutInTheFirstPage",
         [] {
             AniFile file = anitest::MakeAni(3, 8, 4, 4);
             Bytes bytes = file.Build();
             // The offset is that of the chunk's header, so 20 bytes keep the 8-byte header and 12
             // bytes of payload. The two later pages are gone as well, yet only the cut is
             // reported.
             bytes.resize(file.frameOffsets[0] + 20);
             return bytes;
         },
         {kCut},
         {"riff-size-off"}},
        {"ChunkIdChanged",
         [] { return Built([](AniFile& f) { f.frames[1].ckID = 0x4E4F4349; }); },
         {"page-not-a-frame"},
         {}},
        {"PadByteAfterAnOddFrame",
         [] {
             AniFile file = anitest::MakeAni(3, 8, 4, 4);
             Bytes payload = file.frames[0].Payload();
             payload.push_back(0);  // one byte past its image: an odd chunk
             file.frames[0].rawPayload = payload;
             Bytes bytes = file.Build();
             // Build adds no pad byte, so it goes in by hand where frame 1 begins, an offset that
             // the longer frame 0 has moved. The RIFF and list sizes were written before this and
             // are now one byte short, which gives the two warnings.
             bytes.insert(bytes.begin() + file.frameOffsets[1], 0);
             return bytes;
         },
         {},
         {"riff-size-off", "frame-list-size-off"}},
        {"OddFrameWithoutItsPadByte",
         [] {
             return Built([](AniFile& f) {
                 Bytes payload = f.frames[0].Payload();
                 // The same odd payload with nothing inserted: frame 1 follows directly, and with
                 // no page error expected the walk has to find it there.
                 payload.push_back(0);
                 f.frames[0].rawPayload = payload;
             });
         },
         {},
         {"pad-missing"}},
        // A rate table after the frame list is the one the load takes: nothing to report.
        {"RateTableAfterTheFrameList",
         [] {
             Bytes bytes = Built([](AniFile& f) {
                 f.rate.reset();
                 f.nSteps = 3;
                 // Size 12, then 8, 9 and 10 as little-endian 4-byte entries: one for each of the
                 // three steps.
                 f.trailing = {'r', 'a', 't', 'e', 12, 0, 0,  0, 8, 0,
                               0,   0,   9,   0,   0,  0, 10, 0, 0, 0};
             });
             // The RIFF size leaves out the first 8 bytes of the file. Left as built, it would
             // miss the added chunk and raise riff-size-off, as in TrailingBytes.
             anitest::WriteU32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
             return bytes;
         },
         {},
         {}},
        {"TrailingBytes",
         [] { return Built([](AniFile& f) {
                  f.trailing = {1, 2, 3, 4, 5};
              }); },
         {},
         {"bytes-after-list", "riff-size-off"}},
        {"ChunkAfterTheFramesCutShort",
         [] {
             // The chunk claims 0xF0 (240) bytes and has 4. The RIFF size is corrected afterwards,
             // so the cut chunk stays the only finding.
             Bytes bytes = Built(
                 [](AniFile& f) { f.trailing = {'j', 'u', 'n', 'k', 0xF0, 0, 0, 0, 1, 2, 3, 4}; });
             anitest::WriteU32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
             return bytes;
         },
         {},
         {"chunk-cut-short"}},
        {"RiffSizeWrong",
         [] {
             Bytes bytes = Built([](AniFile&) {});
             anitest::WriteU32(bytes, 4, 12345);
             return bytes;
         },
         {},
         {"riff-size-off"}},
        {"RateTableShorterThanSteps",
         [] { return Built([](AniFile& f) { f.nSteps = 4; }); },
         {},
         {"table-size-off", "steps-without-seq"}},
        {"SeqEntryNamesNoPage",
         [] { return Built([](AniFile& f) {
                  f.seq = std::vector<int32_t>{0, 1, 7};
              }); },
         {},
         {"seq-page-missing"}},
        {"SurplusFrame",
         [] {
             return Built([](AniFile& f) {
                 f.nFrames = 2;
                 f.rate = std::vector<uint32_t>{6, 7};
             });
         },
         {},
         {"surplus-frames"}},
        {"RateTablePastTheEnd",
         [] { return Built([](AniFile& f) { f.rateCkSize = 0xFFFFFFF0u; }); },
         {"no-frame-list"},
         {"table-size-off", "table-cut-short"}},
        // The image as a load reads it, against its chunk and its directory entry.
        {"PaletteSizeFromTheChunk",
         [] {
             return Built([](AniFile& f) {
                 anitest::Image& image = f.frames[1].images[0];
                 image.clrUsed = 3;
                 // Encode runs after clrUsed is set, so the entry's size is one byte more than the
                 // changed image.
                 image.bytesInRes = static_cast<uint32_t>(image.Encode().size() + 1);
             });
         },
         {},
         {"palette-from-chunk"}},
        {"ImagePastItsChunk",
         [] { return Built([](AniFile& f) { f.frames[1].images[0].biHeight = 16; }); },
         {"image-past-chunk", "image-unlike-entry"},
         {}},
        {"HeaderOtherThanItsEntry",
         [] { return Built([](AniFile& f) { f.frames[1].images[0].biWidth = 7; }); },
         {"image-unlike-entry"},
         {}},
        {"DepthLowered",
         [] { return Built([](AniFile& f) { f.frames[1].images[0].biBitCount = 1; }); },
         {"image-size-unlike-entry"},
         {}},
        {"ResourceTypeChanged",
         [] { return Built([](AniFile& f) { f.frames[1].idType = 7; }); },
         {"page-not-a-resource"},
         {}},
        {"NoFrameList",
         [] { return Built([](AniFile& f) { f.listType = 0x4F464E49; }); },
         {"no-frame-list"},
         {}},
    };
}

const char* const kCutShort = "page-cut-short";
const char* const kNotFrame = "page-not-a-frame";

class StructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureTest, ReportsErrorsAndWarningsByKind) {
    const StructureCase& c = GetParam();
    const Bytes bytes = c.build();
    const anitool::StructureReport report = anitool::CheckStructure(bytes);
    std::set<std::string> errors, warnings;
    for (const anitool::StructureFinding& finding : report.findings) {
        EXPECT_FALSE(finding.text.empty());
        (finding.bError ? errors : warnings).insert(finding.key);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(report.HasErrors(), !c.errors.empty());
    // A page missing, cut short or not a frame leaves every page from it on out of reach.
    const bool bPageError = c.errors.count("pages-missing") || c.errors.count(kCutShort) ||
                            c.errors.count(kNotFrame) || c.errors.count("page-not-a-resource");
    // Zero stands for no bad page. Image errors and a missing frame list are errors too but leave
    // it at 0, so this differs from HasErrors.
    EXPECT_EQ(report.uFirstBadPage != 0, bPageError);
}

// GoogleTest takes only letters, digits and underscores in these names, and no duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, StructureTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// What loading says already is not repeated: a file that is not an ANI file is not walked.
TEST(Structure, AFileThatIsNotAniIsNotWalked) {
    for (const uint32_t riff : {0x58464952u, 0x46464952u}) {
        AniFile file = anitest::MakeAni(2, 8, 4, 4);
        file.riffId = riff;
        // The first round must fail on its RIFF id; here the id is right, so the form type alone
        // has to stop the walk.
        if (riff == 0x46464952u) file.formType = 0x56415720;
        const Bytes bytes = file.Build();
        const anitool::StructureReport report = anitool::CheckStructure(bytes);
        // Empty findings alone would look like a sound file; bWalked tells the two apart.
        EXPECT_FALSE(report.bWalked);
        EXPECT_TRUE(report.findings.empty());
    }
}

}  // namespace
