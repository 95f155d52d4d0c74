// Hostile sizes and counts: every chunk size up to 0xFFFFFFFF, page and step counts of 0, -1 and
// 0x7FFFFFFF, step tables that disagree with nSteps, directory counts and image offsets that
// point anywhere, image sizes of 0, negative and huge, frame lists longer or shorter than
// nFrames, and files cut short. Each file is queried, its pages loaded, a page deleted and one
// inserted; each run must end with a code (in bounded time: the whole table runs in a second or
// so), close what it opened, give back every bitmap and conversion, and leave a file it refuses
// byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "tests/support/ani_builder.h"
#include "tests/support/robustness_harness.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::AniLayout;
using anitest::EditKind;
using anitest::EditPlan;
using anitest::Findings;
using anitest::Frame;
using anitest::MakeAni;
using anitest::MakeImage;
using Bytes = std::vector<uint8_t>;

// Key under which the hostile bytes sit in MemoryRedirects::files. The checked helpers are given
// the same name, so they work on these bytes.
constexpr const char* kName = "hostile.ani";

// Three 4-bit pages with an info list and both tables: every optional chunk is there to damage.
AniFile Base() {
    // Three frames, 6 wide, 4 high and 4 bits deep. The cases below change one thing or a few in
    // this file, so its small size keeps the many runs short.
    AniFile file = MakeAni(3, 6, 4, 4);
    // The body starts with the list type, and the total is 6 bytes: an even size, so the chunk
    // needs no pad byte before the one that follows it.
    file.infoList = Bytes{'I', 'N', 'F', 'O', 'n', 'a'};
    file.seq = std::vector<int32_t>{0, 1, 2};
    return file;
}

// Where each chunk header of the base file stands.
struct Places {
    // Byte offsets from the start of the file, each at the four-character ID of its chunk, so the
    // ckSize field is at the offset plus 4. icon1 and icon3 are the first and last frames: damage
    // to icon1 comes before the other pages, damage to icon3 after them.
    uint32_t info, anih, rate, seq, list, icon1, icon3;
};
// The offsets are found by walking the built bytes and adding fixed chunk lengths. This holds only
// for files laid out like Base(): rate right after anih, seq right after rate, and at least three
// frame chunks, since at(2) throws otherwise.
Places PlacesOf(const Bytes& bytes) {
    const AniLayout layout = anitest::WalkAni(bytes);
    // 44 is the 8-byte chunk header plus the 36-byte anih body. The seq offset below follows in
    // the same way: 8 bytes of header and 3 rate entries of 4 bytes, so 20 past rate.
    const uint32_t rate = layout.uAnihPos + 44;
    return {12,
            layout.uAnihPos,
            rate,
            rate + 8 + 12,
            layout.uListPos,
            layout.chunks.at(0).uPos,
            layout.chunks.at(2).uPos};
}

// A case holds a recipe rather than bytes, so each file is built when its turn comes and a test
// can build the same file again by looking up its name.
struct Case {
    std::string name;
    std::function<Bytes()> make;
};

// Overwrites one 32-bit field of a freshly built base file. The pointer to member picks the chunk
// and uDelta the field within it: &Places::rate with a delta of 4 is the ckSize of the rate chunk.
// The length of the file does not change, so the field then disagrees with the bytes that follow
// it.
Bytes Patched(uint32_t Places::*place, uint32_t uDelta, uint32_t uValue) {
    Bytes bytes = Base().Build();
    const Places places = PlacesOf(bytes);
    anitest::WriteU32(bytes, places.*place + uDelta, uValue);
    return bytes;
}

// The image header of page 1 stands 8 + 22 bytes after its chunk header.
constexpr uint32_t kImage = 8 + 22;

// The names double as keys: EditsRefuseFilesTheyWouldCorrupt finds some of these cases by their
// exact text, so renaming one here means changing it there too. The lambdas capture by value
// because they run after this function has returned.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Sizes picked for the arithmetic they upset. 1 and 3 are odd and bring in the pad byte;
    // 0x80000000 turns negative when read as signed; 0xFFFFFFF8 plus the 8-byte header is 0 in 32
    // bits; 0xFFFFFFFF plus its pad byte is 0 as well.
    constexpr uint32_t kSizes[] = {0, 1, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFF};
    // Seven chunks against seven sizes make 49 cases. The second half of each pair is the field of
    // Places that finds the chunk in the built file.
    const std::pair<const char*, uint32_t Places::*> kChunks[] = {
        {"info list", &Places::info}, {"anih", &Places::anih},      {"rate", &Places::rate},
        {"seq", &Places::seq},        {"fram list", &Places::list}, {"icon 1", &Places::icon1},
        {"icon 3", &Places::icon3}};
    for (const auto& chunk : kChunks) {
        for (uint32_t uSize : kSizes) {
            // Copied out of the loop variable so that the lambda can hold it by value; kChunks is
            // a local array and is gone when the lambda runs.
            const auto place = chunk.second;
            cases.push_back({std::string("ckSize ") + std::to_string(uSize) + " on " + chunk.first,
                             [place, uSize] { return Patched(place, 4, uSize); }});
        }
    }
    // The RIFF size at offset 4 should be the file length less 8. 0 claims an empty file, and the
    // other two claim far more bytes than there are.
    for (uint32_t uSize : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        cases.push_back({"RIFF ckSize " + std::to_string(uSize), [uSize] {
                             Bytes bytes = Base().Build();
                             anitest::WriteU32(bytes, 4, uSize);
                             return bytes;
                         }});
    }

    // INT32_MIN is here next to -1 because it has no positive counterpart: negating it overflows,
    // and subtracting 1 from it does too.
    constexpr int32_t kCounts[] = {0, -1, INT32_MAX, INT32_MIN};
    for (int32_t nCount : kCounts) {
        cases.push_back({"nFrames " + std::to_string(nCount), [nCount] {
                             AniFile file = Base();
                             file.nFrames = nCount;
                             return file.Build();
                         }});
        // With the tables left in place a reader can compare the count with the table sizes. The
        // variants without tables take that check away, so the count itself has to be handled.
        cases.push_back({"nSteps " + std::to_string(nCount) + ", tables sized to match", [nCount] {
                             // The tables keep their three entries; only the counts lie.
                             AniFile file = Base();
                             file.nSteps = nCount;
                             return file.Build();
                         }});
        // Each count alone as well: a file refused for one count must not hide the other.
        cases.push_back({"nSteps " + std::to_string(nCount) + " only, no tables", [nCount] {
                             AniFile file = Base();
                             file.rate.reset();
                             file.seq.reset();
                             file.nSteps = nCount;
                             return file.Build();
                         }});
        cases.push_back({"nFrames " + std::to_string(nCount) + " only, no tables", [nCount] {
                             AniFile file = Base();
                             file.rate.reset();
                             file.seq.reset();
                             file.nFrames = nCount;
                             return file.Build();
                         }});
        // Both counts carry the same value here, so a check that merely compares nFrames with
        // nSteps finds nothing wrong with them.
        cases.push_back({"nFrames and nSteps " + std::to_string(nCount) + ", no tables", [nCount] {
                             AniFile file = Base();
                             file.rate.reset();
                             file.seq.reset();
                             file.nFrames = nCount;
                             file.nSteps = nCount;
                             return file.Build();
                         }});
    }
    // One entry for three steps: a reader that trusts nSteps would run 8 bytes past the table.
    cases.push_back({"rate shorter than nSteps", [] {
                         AniFile file = Base();
                         file.rate = std::vector<uint32_t>{5};
                         file.nSteps = 3;
                         return file.Build();
                     }});
    cases.push_back({"rate longer than nSteps", [] {
                         AniFile file = Base();
                         file.rate = std::vector<uint32_t>{5, 6, 7, 8, 9, 10};
                         file.nSteps = 3;
                         return file.Build();
                     }});
    // An empty vector is not the same as reset(): the optional still holds a value, so the table
    // is present but has no entries.
    cases.push_back({"rate of 0 bytes, nSteps 3", [] {
                         AniFile file = Base();
                         file.rate = std::vector<uint32_t>{};
                         file.nSteps = 3;
                         return file.Build();
                     }});
    // 6 bytes cover one whole 4-byte entry and half of the second, so the size is not a whole
    // number of entries.
    cases.push_back({"rate ckSize odd", [] {
                         AniFile file = Base();
                         file.rateCkSize = 6;
                         return file.Build();
                     }});
    // Seven entries, the last of which, 9, names a frame that the three-frame file does not have.
    cases.push_back({"seq longer than nSteps", [] {
                         AniFile file = Base();
                         file.seq = std::vector<int32_t>{0, 1, 2, 2, 1, 0, 9};
                         return file.Build();
                     }});
    // The number of entries is right, but none of the values lies in 0 to 2, the frame numbers of
    // this file. A reader that uses an entry as an index unchecked would read far outside its
    // frame table.
    cases.push_back({"seq entries out of range", [] {
                         AniFile file = Base();
                         file.seq = std::vector<int32_t>{INT32_MAX, -1, INT32_MIN};
                         return file.Build();
                     }});
    cases.push_back({"seq before rate", [] {
                         AniFile file = Base();
                         file.seqBeforeRate = true;
                         return file.Build();
                     }});

    // 65535 is the largest 16-bit count. At 16 bytes an entry the directory alone would need
    // 1,048,560 bytes, far more than the small chunk holds.
    cases.push_back({"idCount 65535", [] {
                         AniFile file = Base();
                         for (Frame& frame : file.frames) frame.idCount = 65535;
                         return file.Build();
                     }});
    cases.push_back({"idCount 0", [] {
                         AniFile file = Base();
                         file.frames[0].idCount = 0;
                         return file.Build();
                     }});
    // Offsets count from the start of the icon data. 0, 5 and 21 point back into the directory,
    // which takes 6 + 2 * 16 = 38 bytes for two images; the two largest wrap past zero when a file
    // position is added to them in 32 bits.
    for (uint32_t uOffset : {0u, 5u, 21u, 0x7FFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu}) {
        cases.push_back({"two images, dwImageOffset " + std::to_string(uOffset), [uOffset] {
                             AniFile file = Base();
                             Frame& frame = file.frames[1];
                             frame.images.push_back(MakeImage(6, 4, 8, 3));
                             // Both entries get the same offset, so whichever image a reader
                             // prefers, it meets the damaged value.
                             frame.imageOffsets = {uOffset, uOffset};
                             return file.Build();
                         }});
    }
    // The first entry has no forced offset and the second points to 100000, so the outcome depends
    // on which image the reader picks and whether it checks that one.
    cases.push_back({"dwImageOffset past the end of the file", [] {
                         AniFile file = Base();
                         Frame& frame = file.frames[0];
                         frame.images.push_back(MakeImage(6, 4, 8, 3));
                         frame.imageOffsets = {std::nullopt, 100000};
                         return file.Build();
                     }});

    // In an icon biHeight counts colour rows and mask rows together, so a height of 1 halves to 0
    // rows. INT32_MIN cannot be negated in 32 bits, and 0x10000 no longer fits in 16.
    constexpr int32_t kDimensions[] = {0, 1, -1, -64, INT32_MAX, INT32_MIN, 0x10000};
    for (int32_t nValue : kDimensions) {
        cases.push_back({"biWidth " + std::to_string(nValue), [nValue] {
                             AniFile file = Base();
                             for (Frame& frame : file.frames) frame.images[0].biWidth = nValue;
                             return file.Build();
                         }});
        cases.push_back({"biHeight " + std::to_string(nValue), [nValue] {
                             AniFile file = Base();
                             for (Frame& frame : file.frames) frame.images[0].biHeight = nValue;
                             return file.Build();
                         }});
    }
    // None of these is the depth the frame was built with, so the palette and row sizes worked out
    // from the header no longer match the stored bytes. Pages 1 and 3 stay as built.
    for (uint16_t uBits : {0, 2, 16, 32, 0xFFFF}) {
        cases.push_back({"biBitCount " + std::to_string(uBits), [uBits] {
                             AniFile file = Base();
                             file.frames[1].images[0].biBitCount = uBits;
                             return file.Build();
                         }});
    }
    // The header in use is 40 bytes long. 12 is the length of the older BITMAPCOREHEADER, whose
    // fields lie elsewhere; 0 and 0xFFFFFFFF make the place of the palette, counted from biSize,
    // useless.
    for (uint32_t uBiSize : {0u, 12u, 0xFFFFFFFFu}) {
        cases.push_back({"biSize " + std::to_string(uBiSize), [uBiSize] {
                             AniFile file = Base();
                             file.frames[0].images[0].biSize = uBiSize;
                             return file.Build();
                         }});
    }

    cases.push_back({"frame list longer than nFrames", [] {
                         AniFile file = Base();
                         // Copies of pages 1 and 2 go to the end, giving five frame chunks.
                         // push_back may take an element of its own vector, even when it has to
                         // reallocate.
                         file.frames.push_back(file.frames[0]);
                         file.frames.push_back(file.frames[1]);
                         return file.Build();
                     }});
    // The header promises seven pages and the list holds three, so pages 4 to 7 have no chunk
    // behind them.
    cases.push_back({"frame list shorter than nFrames", [] {
                         AniFile file = Base();
                         file.nFrames = 7;
                         return file.Build();
                     }});
    // nFrames is set by hand, so that the header still claims three pages over an empty list.
    cases.push_back({"no frames at all", [] {
                         AniFile file = Base();
                         file.frames.clear();
                         file.nFrames = 3;
                         return file.Build();
                     }});
    // The middle frame keeps its data under another ID. Counting chunks and counting icons now
    // give different page numbers for the last one.
    cases.push_back({"a chunk that is not icon between pages", [] {
                         AniFile file = Base();
                         file.frames[1].ckID = FourCC('j', 'u', 'n', 'k');
                         return file.Build();
                     }});
    // In an icon directory 1 stands for icons and 2 for cursors; 3 is neither.
    cases.push_back({"idType 3 on page 2", [] {
                         AniFile file = Base();
                         file.frames[1].idType = 3;
                         return file.Build();
                     }});
    cases.push_back({"bytes after the frame list", [] {
                         AniFile file = Base();
                         file.trailing = Bytes{1, 2, 3};
                         return file.Build();
                     }});
    // 50 bytes are enough for the 40-byte header and 10 bytes of the palette, which takes 16 * 4 =
    // 64 bytes at 4 bits per pixel. The cut thus falls inside a palette entry.
    cases.push_back({"a page's image cut short", [] {
                         AniFile file = Base();
                         file.frames[2].images[0].truncateTo = 50;
                         return file.Build();
                     }});

    // The whole file cut at each header and inside the pixels.
    for (uint32_t uCut : {0u, 4u, 11u, 12u, 20u, 40u, 60u, 70u, 90u, 120u, 130u, 160u, 300u}) {
        cases.push_back({"cut at " + std::to_string(uCut), [uCut] {
                             Bytes bytes = Base().Build();
                             // The guard matters because resize to a larger size would append
                             // zeros and make the file longer. A cut at or past the end leaves the
                             // file whole instead.
                             if (uCut < bytes.size()) bytes.resize(uCut);
                             return bytes;
                         }});
    }
    cases.push_back({"image header at the very end", [] {
                         Bytes bytes = Base().Build();
                         // Page 1 keeps exactly its 40-byte image header, and the file ends where
                         // the palette should begin. The position has to be taken before the
                         // resize, since PlacesOf needs all three frame chunks.
                         bytes.resize(PlacesOf(bytes).icon1 + kImage + 40);
                         return bytes;
                     }});
    return cases;
}

// Everything a host might do with the file: query and load pages (through buffers of several
// sizes, with and without the modern frames), delete a page, insert and append one.
void Exercise(const Bytes& bytes, Findings& findings) {
    // A 7-byte buffer does not divide evenly into 4-byte fields or 8-byte chunk headers, so reads
    // straddle its edges; 0 is the degenerate size. With both flag values this makes six loads of
    // each file.
    for (uint32_t uBuffer : {0u, 7u, 4096u}) {
        for (uint32_t uFlags : {0u, Nimbrel::Kernel::Codecs::LOAD_OPTION_MODERN_FRAMES}) {
            MemoryRedirects redirects;
            // The limit is 16,777,216 bytes (2 to the power 24), so a huge size field cannot make
            // the in-memory file grow without bound.
            redirects.uMaxFileSize = uint64_t{1} << 24;
            redirects.files[kName] = bytes;
            anitest::CheckedLoadAll(redirects, kName, 4, uBuffer, findings, uFlags);
        }
    }
    // Page numbers start at 1, so 0 and -1 lie below the range and INT32_MAX far above it.
    for (int32_t nPage : {0, -1, INT32_MAX}) {
        MemoryRedirects redirects;
        redirects.files[kName] = bytes;
        FILEINFO info;
        anitest::CheckedInfo(redirects, kName, nPage, info, findings);
    }
    // On the undamaged file these cover both ends and the middle: the first and last pages are
    // deleted, one is inserted in front, one is appended by flag, and page 2 is replaced.
    const struct {
        EditKind kind;
        int32_t nPage;
    } kEdits[] = {{EditKind::Delete, 1},
                  {EditKind::Delete, 3},
                  {EditKind::Insert, 1},
                  {EditKind::AppendFlag, 1},
                  {EditKind::Replace, 2}};
    // The file is set afresh for each edit, so one edit never sees the result of another and a
    // finding belongs to a single operation.
    for (const auto& edit : kEdits) {
        MemoryRedirects redirects;
        redirects.uMaxFileSize = uint64_t{1} << 24;
        redirects.files[kName] = bytes;
        EditPlan plan;
        plan.kind = edit.kind;
        plan.nPage = edit.nPage;
        anitest::CheckedEdit(redirects, kName, plan, true, findings);
    }
}

TEST(RobustnessHostile, EveryCaseEndsWithACodeAndLeavesNothingBehind) {
    const std::vector<Case> cases = Cases();
    size_t nFailed = 0;
    for (const Case& c : cases) {
        Findings findings;
        // The file is built once per case; Exercise copies the bytes into a new MemoryRedirects
        // for each run and collects whatever the checks find.
        Exercise(c.make(), findings);
        if (!findings.Empty()) ++nFailed;
        // EXPECT rather than ASSERT, so a failing case does not hide the ones after it. The
        // printed total then covers the whole table.
        EXPECT_TRUE(findings.Empty()) << c.name << ":\n" << findings.Text();
    }
    std::cout << "hostile sizes: " << cases.size() << " cases, " << nFailed << " failing"
              << std::endl;
}

// Refusals where the design is plain: a file whose frame list cannot be walked to its end, or
// whose counts do not fit its tables, is not edited, and stays as it was.
TEST(RobustnessHostile, EditsRefuseFilesTheyWouldCorrupt) {
    const std::vector<Case> cases = Cases();
    // The texts must match Cases() letter for letter. 4294967295 is how std::to_string writes
    // 0xFFFFFFFF, so the last name is the largest ckSize on the first icon chunk.
    for (const char* pszName :
         {"rate shorter than nSteps", "rate longer than nSteps", "frame list shorter than nFrames",
          "bytes after the frame list", "ckSize 4294967295 on icon 1"}) {
        const auto it = std::find_if(cases.begin(), cases.end(),
                                     [&](const Case& c) { return c.name == pszName; });
        // A name that is no longer in the table stops the test here, before the end iterator would
        // be dereferenced.
        ASSERT_NE(it, cases.end()) << pszName;
        const Bytes bytes = it->make();
        for (EditKind kind : {EditKind::Delete, EditKind::Insert}) {
            MemoryRedirects redirects;
            redirects.files[kName] = bytes;
            EditPlan plan;
            plan.kind = kind;
            // Page 2 lies inside the three-frame base file, so the refusal has to come from the
            // damage and not from a page number out of range.
            plan.nPage = 2;
            Findings findings;
            const anitest::EditOutcome outcome =
                anitest::CheckedEdit(redirects, kName, plan, true, findings);
            EXPECT_EQ(outcome.nResult, RESULT_BAD_FORMAT)
                << pszName << ", " << anitest::EditName(kind);
            // The code alone is not enough: an edit could write part of its changes and then
            // report RESULT_BAD_FORMAT. Comparing all the bytes rules that out.
            EXPECT_EQ(outcome.after, bytes) << pszName;
        }
    }
}

}  // namespace
