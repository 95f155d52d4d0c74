// The validator's structure walk: which damage is an error (a page missing, cut short or not a
// frame), which a warning (what the codec tolerates), and a sound file without findings.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ani_builder.h"
#include "tools/cursors/structure_check.h"

namespace {

using Bytes = std::vector<uint8_t>;
using anitest::AniFile;

struct StructureCase {
    std::string name;
    std::function<Bytes()> build;
    std::set<std::string> errors;
    std::set<std::string> warnings;
};

Bytes Built(const std::function<void(AniFile&)>& damage) {
    AniFile file = anitest::MakeAni(3, 8, 4, 4);
    damage(file);
    return file.Build();
}

std::vector<StructureCase> Cases() {
    const std::string kMissing = "pages missing from the frame list";
    const std::string kCut = "a page cut short";
    return {
        {"Sound", [] { return Built([](AniFile&) {}); }, {}, {}},
        {"MorePagesCountedThanThere",
         [] { return Built([](AniFile& f) { f.nFrames = 5; }); },
         {kMissing},
         {"steps without seq"}},
        {"CutInTheLastPage",
         [] {
             Bytes bytes = Built([](AniFile&) {});
             bytes.resize(bytes.size() - 10);
             return bytes;
         },
         {kCut},
         {"RIFF size", "frame list size"}},
        {"CutInTheFirstPage",
         [] {
             AniFile file = anitest::MakeAni(3, 8, 4, 4);
             Bytes bytes = file.Build();
             bytes.resize(file.frameOffsets[0] + 20);
             return bytes;
         },
         {kCut},
         {"RIFF size", "frame list size"}},
        {"ChunkIdChanged",
         [] { return Built([](AniFile& f) { f.frames[1].ckID = 0x4E4F4349; }); },
         {"a chunk other than icon where a page must be"},
         {}},
        {"PadByteAfterAnOddFrame",
         [] {
             AniFile file = anitest::MakeAni(3, 8, 4, 4);
             file.frames[0].rawPayload = Bytes(31, 0);
             Bytes bytes = file.Build();
             bytes.insert(bytes.begin() + file.frameOffsets[1], 0);
             return bytes;
         },
         {},
         {"RIFF size", "frame list size", "pad bytes"}},
        {"TrailingBytes",
         [] { return Built([](AniFile& f) {
                  f.trailing = {1, 2, 3, 4, 5};
              }); },
         {},
         {"bytes after the frames", "RIFF size", "frame list size"}},
        {"RiffSizeWrong",
         [] {
             Bytes bytes = Built([](AniFile&) {});
             anitest::WriteU32(bytes, 4, 12345);
             return bytes;
         },
         {},
         {"RIFF size"}},
        {"RateTableShorterThanSteps",
         [] { return Built([](AniFile& f) { f.nSteps = 4; }); },
         {},
         {"rate table size", "steps without seq"}},
        {"SeqEntryNamesNoPage",
         [] { return Built([](AniFile& f) {
                  f.seq = std::vector<int32_t>{0, 1, 7};
              }); },
         {},
         {"seq entry outside the pages"}},
        {"SurplusFrame",
         [] {
             return Built([](AniFile& f) {
                 f.nFrames = 2;
                 f.rate = std::vector<uint32_t>{6, 7};
             });
         },
         {},
         {"frames beyond the page count"}},
        {"RateTablePastTheEnd",
         [] { return Built([](AniFile& f) { f.rateCkSize = 0xFFFFFFF0u; }); },
         {"a step table past the end of the file"},
         {"rate table size"}},
        // The image as a load reads it, against its chunk and its directory entry.
        {"PaletteSizeFromTheChunk",
         [] {
             return Built([](AniFile& f) {
                 anitest::Image& image = f.frames[1].images[0];
                 image.clrUsed = 3;
                 image.bytesInRes = static_cast<uint32_t>(image.Encode().size() + 1);
             });
         },
         {},
         {"palette size from the chunk"}},
        {"ImagePastItsChunk",
         [] { return Built([](AniFile& f) { f.frames[1].images[0].biHeight = 16; }); },
         {"an image past its chunk", "an image header other than its directory entry"},
         {}},
        {"HeaderOtherThanItsEntry",
         [] { return Built([](AniFile& f) { f.frames[1].images[0].biWidth = 7; }); },
         {"an image header other than its directory entry"},
         {}},
        {"DepthLowered",
         [] { return Built([](AniFile& f) { f.frames[1].images[0].biBitCount = 1; }); },
         {"an image of another size than its directory entry"},
         {}},
        {"NoFrameList",
         [] { return Built([](AniFile& f) { f.listType = 0x4F464E49; }); },
         {"no frame list after the step tables"},
         {}},
    };
}

class StructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureTest, ReportsErrorsAndWarningsByKind) {
    const StructureCase& c = GetParam();
    const Bytes bytes = c.build();
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const anitool::StructureReport report = anitool::CheckStructure(in);
    std::set<std::string> errors, warnings;
    for (const anitool::StructureFinding& finding : report.findings) {
        EXPECT_FALSE(finding.text.empty());
        (finding.bError ? errors : warnings).insert(finding.key);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(report.HasErrors(), !c.errors.empty());
    // Every error but a table's or the frame list's is a page that cannot be itself.
    const bool bPageError =
        !c.errors.empty() && !c.errors.count("a step table past the end of the file") &&
        !c.errors.count("no frame list after the step tables") &&
        c.name.find("Image") == std::string::npos && c.name.find("Depth") == std::string::npos &&
        c.name.find("Header") == std::string::npos;
    EXPECT_EQ(report.uFirstBadPage != 0, bPageError);
}

INSTANTIATE_TEST_SUITE_P(Cases, StructureTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// What loading says already is not repeated: a file that is not an ANI file is not walked.
TEST(Structure, AFileThatIsNotAniIsNotWalked) {
    for (const uint32_t riff : {0x58464952u, 0x46464952u}) {
        AniFile file = anitest::MakeAni(2, 8, 4, 4);
        file.riffId = riff;
        if (riff == 0x46464952u) file.formType = 0x56415720;
        const Bytes bytes = file.Build();
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        const anitool::StructureReport report = anitool::CheckStructure(in);
        EXPECT_FALSE(report.bWalked);
        EXPECT_TRUE(report.findings.empty());
    }
}

}  // namespace
