// The canonical rewrite from the map: for each layout the in-place edits refuse and for every
// corpus file, the result keeps every page's bytes, the hotspots, the steps, the INFO texts and
// the unknown chunks, is taken by the in-place edits, and is its own rewrite; files that do not
// read are refused untouched; a failing stream is reported, never a wrong file.
#include "codec/layout_rewrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "host/memory_stream.h"
#include "tests/support/ani_builder.h"
#include "write/edit_precheck.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using namespace anitest;
namespace fs = std::filesystem;

// The same flag goes to the mapping, the rewrite and the finish, so the maps the tests compare are
// read by the same rules the rewrite used. One test below passes 0 to the rewrite instead, to get
// the plain load.
constexpr uint32_t kFlags = LOAD_OPTION_MODERN_FRAMES;

// The result of fltMapFile is not looked at here: a file that does not read shows up later, as a
// refusal in the plan made from this map. The map outlives the handle, so tests take page bytes
// from redirects.files at the offsets it holds.
FileMap Map(MemoryRedirects& redirects, const char* pszName) {
    FileMap map;
    const FileHandle fd =
        redirects.Open(pszName, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    fltMapFile(&redirects, fd, kFlags, map);
    redirects.Close(fd);
    return map;
}

// A missing target is created empty before it is opened. An existing one is opened with its bytes
// still in place, which lets the refusal tests see whether anything was written. The plan is
// filled even when the result is an error, and both handles are closed either way.
int32_t Rewrite(MemoryRedirects& redirects, const char* pszFrom, const char* pszTo,
                LayoutPlan& plan, uint32_t uRewriteFlags = 0) {
    if (redirects.files.count(pszTo) == 0) redirects.files[pszTo] = {};
    const FileHandle from =
        redirects.Open(pszFrom, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    const FileHandle to =
        redirects.Open(pszTo, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    const int32_t nResult = fltRewriteLayout(&redirects, from, to, kFlags, uRewriteFlags, plan);
    redirects.Close(to);
    redirects.Close(from);
    return nResult;
}

// The range must lie inside the file, as nothing is checked here; callers pass offsets and sizes
// taken from a map of that same file.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& file, int64_t nAt, int64_t nCount) {
    return {file.begin() + nAt, file.begin() + nAt + nCount};
}

// Builds a RIFF chunk: identifier, little-endian size, payload. The array of five takes a
// four-letter literal with its terminator, which is not copied. The size leaves out the pad byte:
// "junk" with {1, 2, 3} has size 3 and takes 12 bytes, or 11 with bPad false, which is how a test
// makes a file that lacks its pad.
std::vector<uint8_t> Chunk(const char (&id)[5], std::vector<uint8_t> payload, bool bPad = true) {
    std::vector<uint8_t> bytes(id, id + 4);
    const uint32_t uSize = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uSize >> (8 * i)));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (bPad && (uSize & 1)) bytes.push_back(0);
    return bytes;
}

// Little-endian 32-bit values, the form of the rate and seq tables: {20, 21, 22} gives 12 bytes.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (const uint32_t w : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

// The payload of a LIST chunk, without its own header: the type INFO, then one INAM chunk whose
// text counts its terminating zero. "Title" gives 6 text bytes, a 14-byte INAM chunk and an
// 18-byte payload.
std::vector<uint8_t> InfoPayload(const std::string& title) {
    std::vector<uint8_t> payload = {'I', 'N', 'F', 'O'};
    std::vector<uint8_t> text(title.begin(), title.end());
    text.push_back(0);
    const std::vector<uint8_t> inam = Chunk("INAM", text);
    payload.insert(payload.end(), inam.begin(), inam.end());
    return payload;
}

// A chunk of the file by its identifier, with its bytes; empty when there is none.
std::vector<uint8_t> ChunkBytes(const FileMap& map, const std::vector<uint8_t>& file,
                                uint32_t uId) {
    for (const MapChunk& chunk : map.chunks) {
        // The first match wins. The 8 added bytes are the chunk header; a pad byte is left out, so
        // a chunk that gains its missing pad in the rewrite still compares equal.
        if (chunk.uId == uId) return Bytes(file, chunk.nOffset, 8 + int64_t{chunk.uSize});
    }
    // Two files that both lack the chunk compare equal, so files without one need no special case.
    return {};
}

// Identifiers are compared as little-endian numbers, so the lowest byte, 0x6A, is the "j".
constexpr uint32_t kJunk = 0x6B6E756A;  // "junk"

// Everything a reader takes from the file: the same in both maps.
void ExpectSameContent(const FileMap& a, const std::vector<uint8_t>& aFile, const FileMap& b,
                       const std::vector<uint8_t>& bFile, const std::string& label) {
    SCOPED_TRACE(label);
    // The loop indexes both lists by the same number, so a difference in count has to stop here.
    // The assertion leaves this helper alone; the calling test goes on.
    ASSERT_EQ(a.pages.size(), b.pages.size());
    for (size_t i = 0; i < a.pages.size(); ++i) {
        const MapPage& pa = a.pages[i];
        const MapPage& pb = b.pages[i];
        // Each side is read at its own offset, since a page may stand elsewhere after the rewrite.
        // The chunk header is part of the comparison and the pad byte is not.
        EXPECT_EQ(Bytes(aFile, pa.nChunkOffset, 8 + int64_t{pa.uSize}),
                  Bytes(bFile, pb.nChunkOffset, 8 + int64_t{pb.uSize}))
            << "page " << i + 1;
        ASSERT_EQ(pa.images.size(), pb.images.size());
        for (size_t k = 0; k < pa.images.size(); ++k) {
            EXPECT_EQ(pa.images[k].uHotspotX, pb.images[k].uHotspotX);
            EXPECT_EQ(pa.images[k].uHotspotY, pb.images[k].uHotspotY);
        }
        EXPECT_EQ(pa.uLoadJiffies, pb.uLoadJiffies) << "page " << i + 1;
    }
    // Steps are compared as the map resolves them, not as raw tables, so a rate or seq table may
    // be moved or resized as long as each step still shows the same page for the same time.
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (size_t i = 0; i < a.steps.size(); ++i) {
        EXPECT_EQ(a.steps[i].nPage, b.steps[i].nPage) << "step " << i + 1;
        EXPECT_EQ(a.steps[i].uJiffies, b.steps[i].uJiffies) << "step " << i + 1;
    }
    // Just these two header fields are compared; a change in another one does not fail this check.
    EXPECT_EQ(a.anih.nFrames, b.anih.nFrames);
    EXPECT_EQ(a.anih.iDispRate, b.anih.iDispRate);
    ASSERT_EQ(a.info.size(), b.info.size());
    for (size_t i = 0; i < a.info.size(); ++i) {
        EXPECT_EQ(a.info[i].uId, b.info[i].uId);
        EXPECT_EQ(a.info[i].text, b.info[i].text);
    }
    EXPECT_EQ(ChunkBytes(a, aFile, kJunk), ChunkBytes(b, bFile, kJunk));
}

// Rewrites "in" to "out" and checks the result: its content, that the in-place edits take it,
// that it is canonical and its own rewrite, and that the form for the in-place edits, finished
// with no edit between, gives the same file.
void CheckRewrite(MemoryRedirects& redirects, const std::string& label) {
    SCOPED_TRACE(label);
    LayoutPlan plan;
    ASSERT_EQ(Rewrite(redirects, "in", "out", plan), RESULT_SUCCESS);
    const std::vector<uint8_t>& in = redirects.files["in"];
    // A copy, because it is the expected value for "twice" and "held", which are written further
    // down.
    const std::vector<uint8_t> out = redirects.files["out"];
    // The plan's length has to be the real length of the file written from it.
    EXPECT_EQ(int64_t(out.size()), plan.nLength);
    const FileMap before = Map(redirects, "in");
    const FileMap after = Map(redirects, "out");
    ExpectSameContent(before, in, after, out, label);

    LayoutPlan again;
    // Planning again from the result must find no work left: nothing to change and nothing to
    // drop.
    fltPlanLayout(after, again);
    EXPECT_TRUE(again.bCanonical);
    EXPECT_TRUE(again.changes.empty() && again.dropped.empty());
    ASSERT_EQ(Rewrite(redirects, "out", "twice", again), RESULT_SUCCESS);
    EXPECT_EQ(redirects.files["twice"], out);

    // From here the same source is rewritten a second time, in the form meant for in-place edits.
    // It need not equal "out" until fltFinishEdit has run.
    ASSERT_EQ(Rewrite(redirects, "in", "held", plan, REWRITE_FLAG_FOR_EDIT), RESULT_SUCCESS);
    const FileHandle held =
        redirects.Open("held", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    EditLayout layout;
    DUMMYDISPATCH dispatch(&redirects);
    // This has to come before the finish, as it is the held form that the in-place edits must
    // accept. The handle stays open from the check to the finish.
    EXPECT_EQ(CheckEditableFile(dispatch, held, 0, layout), EditCheck::Editable);
    const FileHandle from = redirects.Open("in", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    // The finish takes the source as well as the held file, so "in" is opened again for it.
    EXPECT_EQ(fltFinishEdit(&redirects, from, held, kFlags), RESULT_SUCCESS);
    redirects.Close(from);
    redirects.Close(held);
    EXPECT_EQ(redirects.files["held"], out);
}

// One layout to rewrite, with what its plan should report. A case that lists no changes can still
// be non-canonical, as the one with stray bytes at the end is.
struct Case {
    const char* pszName;
    AniFile file;
    std::vector<std::string> changes;  ///< words each change names, in order
    // How many entries plan.dropped must have; zero means that the rewrite keeps everything.
    size_t uDropped = 0;
    std::vector<uint8_t> riffSizeBias = {};
};

// One extra byte per frame makes the chunk sizes odd, and each frame gets its pad byte. The case
// about missing pads clears padByte again.
AniFile Odd(int32_t pages) {
    AniFile file = MakeAni(pages, 8, 8, 4);
    for (Frame& frame : file.frames) {
        frame.payloadTail = {0xAB};  // odd chunks, as PNG frames often are
        frame.padByte = true;
    }
    return file;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        AniFile file = MakeAni(3, 8, 8, 4);
        // MakeAni's own table is removed, so that the one after the list is the one the steps
        // depend on.
        file.rate.reset();
        file.trailing = Chunk("rate", Words({20, 21, 22}));
        // The order is reversed on purpose: the steps show pages 3, 2, 1, so a seq table lost in
        // the move would give 1, 2, 3 and fail the step comparison.
        const std::vector<uint8_t> seq = Chunk("seq ", Words({2, 1, 0}));
        file.trailing.insert(file.trailing.end(), seq.begin(), seq.end());
        cases.push_back({"tables after the list", file, {"rate table moved", "seq table moved"}});
    }
    {
        AniFile file = Odd(4);
        for (Frame& frame : file.frames) frame.padByte = false;
        // All four frames lack their pad, hence the 4 in the expected words.
        cases.push_back({"odd frames without pad bytes", file, {"pad byte added after 4"}});
    }
    {
        AniFile file = MakeAni(2, 8, 8, 4);
        // Five bytes are too few for the 8-byte header of a chunk, so they cannot be carried over
        // as one. They count as one dropped item and no change.
        file.trailing = std::vector<uint8_t>(5, 0);
        cases.push_back({"bytes after the list", file, {}, 1});
    }
    {
        AniFile file = MakeAni(2, 8, 8, 4);
        file.trailing = Chunk("junk", {1, 2, 3}, false);
        cases.push_back({"an odd unknown chunk without its pad", file, {"pad byte added"}});
    }
    {
        AniFile file = MakeAni(2, 8, 8, 4);
        file.trailing = Chunk("LIST", InfoPayload("Spinner"));
        const std::vector<uint8_t> junk = Chunk("junk", {9, 8, 7, 6});
        // The unknown chunk stands behind the INFO list, so this case also shows that it survives
        // when the list before it is moved away.
        file.trailing.insert(file.trailing.end(), junk.begin(), junk.end());
        cases.push_back({"an INFO list after the frames", file, {"INFO list moved"}});
    }
    {
        AniFile file = MakeAni(3, 8, 8, 4);
        const std::vector<uint8_t> info = InfoPayload("Title");
        // infoList takes the chunks without the leading type, so the four letters of INFO are
        // skipped.
        file.infoList = std::vector<uint8_t>(info.begin() + 4, info.end());
        // Two entries for three steps: the table must be brought to the step count without
        // changing the time any step resolves to.
        file.rate = std::vector<uint32_t>{4, 5};
        file.nSteps = 3;
        cases.push_back({"a rate table shorter than nSteps", file, {"rate table sized"}});
    }
    {
        AniFile file = Odd(3);
        file.rate.reset();
        file.trailing = Chunk("rate", Words({6, 7, 8}));
        cases.push_back({"odd frames with their pads, rate after", file, {"rate table moved"}});
    }
    return cases;
}

TEST(LayoutRewrite, EachNonCanonicalLayoutKeepsItsContent) {
    for (const Case& c : Cases()) {
        MemoryRedirects redirects;
        redirects.files["in"] = c.file.Build();
        const FileMap map = Map(redirects, "in");
        LayoutPlan plan;
        // The plan is made from the map alone, before any target exists; CheckRewrite then does
        // the real rewriting of the same file.
        fltPlanLayout(map, plan);
        SCOPED_TRACE(c.pszName);
        EXPECT_FALSE(plan.bRefused);
        EXPECT_FALSE(plan.bCanonical);
        std::string all;
        for (const std::string& change : plan.changes) all += change + "|";
        size_t nAt = 0;
        for (const std::string& words : c.changes) {
            // Each search starts where the last words were found, so the changes must be reported
            // in the order the case lists them. Further changes in the plan do not fail the test.
            const size_t n = all.find(words, nAt);
            EXPECT_NE(n, std::string::npos) << words << " in " << all;
            if (n != std::string::npos) nAt = n;
        }
        EXPECT_EQ(plan.dropped.size(), c.uDropped);
        CheckRewrite(redirects, c.pszName);
    }
}

TEST(LayoutRewrite, RiffSizeOffIsSetAndCanonicalFilesAreTheirOwnRewrite) {
    MemoryRedirects redirects;
    redirects.files["in"] = MakeAni(3, 8, 8, 4).Build();
    LayoutPlan plan;
    fltPlanLayout(Map(redirects, "in"), plan);
    EXPECT_TRUE(plan.bCanonical);
    ASSERT_EQ(Rewrite(redirects, "in", "out", plan), RESULT_SUCCESS);
    EXPECT_EQ(redirects.files["out"], redirects.files["in"]);

    // Offset 4 holds the RIFF size. The file was canonical just before, so the field now claims
    // 100 bytes more than there are and is the one thing to correct.
    WriteU32(redirects.files["in"], 4, ReadU32(redirects.files["in"], 4) + 100);
    fltPlanLayout(Map(redirects, "in"), plan);
    EXPECT_FALSE(plan.bCanonical);
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_NE(plan.changes[0].find("RIFF size"), std::string::npos);
    CheckRewrite(redirects, "RIFF size off");
}

TEST(LayoutRewrite, ATableThePlainLoadDoesNotTakeStaysForReadersThatDo) {
    AniFile file = MakeAni(2, 8, 8, 4);
    file.rate.reset();
    file.trailing = Chunk("rate", Words({20, 21}));
    MemoryRedirects redirects;
    redirects.files["in"] = file.Build();
    redirects.files["out"] = {};
    const FileHandle from = redirects.Open("in", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    const FileHandle to =
        redirects.Open("out", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    LayoutPlan plan;
    // This call does not go through the Rewrite helper, because it needs load flags of 0. Under
    // those the table after the frames is not taken, so the rewrite must neither move it nor drop
    // it.
    ASSERT_EQ(fltRewriteLayout(&redirects, from, to, 0, 0, plan), RESULT_SUCCESS);
    redirects.Close(to);
    redirects.Close(from);
    EXPECT_TRUE(plan.dropped.empty());
    // Still after the frames, where the modern load finds it.
    const FileMap after = Map(redirects, "out");
    EXPECT_TRUE(after.rate.bPresent && after.rate.bAfterList);
    EXPECT_EQ(after.steps.size(), 2u);
    // 21 is the second word of the trailing table, so the step time really comes from there and
    // not from the header's default.
    EXPECT_EQ(after.steps[1].uJiffies, 21u);
}

TEST(LayoutRewrite, FilesThatDoNotReadAreRefusedUntouched) {
    struct Refusal {
        const char* pszCode;
        std::vector<uint8_t> bytes;
    };
    std::vector<Refusal> refusals;
    {
        std::vector<uint8_t> bytes = MakeAni(3, 8, 8, 4).Build();
        // The cut falls in the last frame, whose chunk then claims more bytes than the file has
        // left.
        bytes.resize(bytes.size() - 20);
        refusals.push_back({"page-cut-short", bytes});
    }
    {
        AniFile file = MakeAni(2, 8, 8, 4);
        // The header promises four frames while the list holds two.
        file.nFrames = 4;
        file.rate.reset();
        refusals.push_back({"pages-missing", file.Build()});
    }
    {
        AniFile file = MakeAni(2, 8, 8, 4);
        // The list's type now reads "junk", so no list of frames can be found.
        file.listType = 0x6B6E756A;
        refusals.push_back({"no-frame-list", file.Build()});
    }
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.pszCode);
        MemoryRedirects redirects;
        redirects.files["in"] = r.bytes;
        // The target starts with bytes of its own, so a write or a truncation before the refusal
        // would show.
        redirects.files["out"] = {1, 2, 3};
        LayoutPlan plan;
        EXPECT_EQ(Rewrite(redirects, "in", "out", plan), RESULT_BAD_FORMAT);
        EXPECT_TRUE(plan.bRefused);
        EXPECT_EQ(plan.refusalCode, r.pszCode);
        EXPECT_EQ(redirects.files["out"], (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(redirects.files["in"], r.bytes);
    }
}

TEST(LayoutRewrite, AFailingStreamIsReportedNeverWrong) {
    MemoryRedirects clean;
    AniFile file = Odd(3);
    file.trailing = Chunk("rate", Words({1, 2, 3}));
    clean.files["in"] = file.Build();
    LayoutPlan plan;
    ASSERT_EQ(Rewrite(clean, "in", "out", plan), RESULT_SUCCESS);
    // The undisturbed run tells how many calls of each kind a rewrite makes, which sets how many
    // places there are to fail.
    const int64_t nWrites = clean.CountFaultable(FaultKind::ShortWrite);
    const int64_t nReads = clean.CountFaultable(FaultKind::ShortRead);
    ASSERT_GT(nWrites, 0);
    for (const FaultKind kind :
         {FaultKind::ShortWrite, FaultKind::ShortRead, FaultKind::FailedSeek}) {
        const int64_t nCalls = kind == FaultKind::ShortWrite  ? nWrites
                               : kind == FaultKind::ShortRead ? nReads
                                                              : clean.CountFaultable(kind);
        // The count starts at 1, and each run gets a fresh MemoryRedirects, so the fault falls on
        // the k-th call of that one rewrite.
        for (int64_t k = 1; k <= nCalls; ++k) {
            MemoryRedirects redirects;
            redirects.files["in"] = clean.files["in"];
            redirects.faultKind = kind;
            redirects.nFaultAt = k;
            // A fault the map reads around (it reads a short window again) changes nothing.
            if (Rewrite(redirects, "in", "out", plan) == RESULT_SUCCESS) {
                // Success is accepted just when the output is byte for byte that of the
                // undisturbed run. On an error the target may hold anything.
                EXPECT_EQ(redirects.files["out"], clean.files["out"]) << int(kind) << " at " << k;
            }
            EXPECT_EQ(redirects.files["in"], clean.files["in"]);
        }
    }
}

TEST(LayoutRewrite, ChangesOnTheWayAreTheEditsAndNothingElse) {
    AniFile file = MakeAni(3, 8, 8, 4);
    file.rate.reset();
    file.frames[1].images.push_back(MakeImage(4, 4, 4, 7));  // two images: both entries change
    file.frames[0].idType = 1;                               // an icon becomes a cursor
    file.trailing = Chunk("junk", {4, 5, 6});
    MemoryRedirects redirects;
    redirects.files["in"] = file.Build();
    const FileMap before = Map(redirects, "in");

    LayoutChanges changes;
    changes.bHotspot = true;
    changes.uHotspotX = 3;
    changes.uHotspotY = 2;
    // Steps are counted from 0 here: {1, 33} sets the second step to 33 jiffies.
    changes.stepJiffies = {{1, 33}};
    changes.bDefaultRate = true;
    changes.uDefaultRate = 4;
    LayoutPlan plan;
    if (redirects.files.count("out") == 0) redirects.files["out"] = {};
    const auto rewrite = [&](const LayoutChanges& c) {
        const FileHandle from =
            redirects.Open("in", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        const FileHandle to =
            redirects.Open("out", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
        const int32_t nResult = fltRewriteLayout(&redirects, from, to, kFlags, 0, plan, &c);
        redirects.Close(to);
        redirects.Close(from);
        return nResult;
    };
    ASSERT_EQ(rewrite(changes), RESULT_SUCCESS);
    const FileMap after = Map(redirects, "out");
    ASSERT_EQ(after.pages.size(), 3u);
    for (const MapPage& page : after.pages) {
        // The type must be 2, the cursor type, on every page, including the first one, which was
        // built as an icon.
        EXPECT_EQ(page.uType, 2);
        for (const MapImage& image : page.images) {
            EXPECT_EQ(image.uHotspotX, 3);
            EXPECT_EQ(image.uHotspotY, 2);
        }
    }
    EXPECT_EQ(after.pages[1].images.size(), 2u);
    // The file had no rate table: it gets one, the other steps keeping the times they had.
    ASSERT_EQ(after.steps.size(), 3u);
    // This time came from the header's default rate, which the same call changes to 4. It has to
    // be written into the new table, or the step would follow the new default.
    EXPECT_EQ(after.steps[0].uJiffies, before.steps[0].uJiffies);
    EXPECT_EQ(after.steps[1].uJiffies, 33u);
    EXPECT_EQ(after.steps[2].uJiffies, before.steps[2].uJiffies);
    EXPECT_EQ(after.anih.iDispRate, 4u);
    EXPECT_EQ(ChunkBytes(before, redirects.files["in"], kJunk),
              ChunkBytes(after, redirects.files["out"], kJunk));
    // Apart from the directories, every page's bytes are the original's.
    for (size_t i = 0; i < 3; ++i) {
        const MapPage& a = before.pages[i];
        const MapPage& b = after.pages[i];
        // The part that may differ: 8 bytes of chunk header, 6 of directory header and 16 for each
        // image. That is 30 bytes for a page with one image and 46 for the page with two.
        const int64_t nDirectory = 8 + 6 + 16 * int64_t(a.images.size());
        EXPECT_EQ(Bytes(redirects.files["in"], a.nChunkOffset + nDirectory,
                        8 + int64_t{a.uSize} - nDirectory),
                  Bytes(redirects.files["out"], b.nChunkOffset + nDirectory,
                        8 + int64_t{b.uSize} - nDirectory));
    }

    // Values the file cannot take: refused before anything is written.
    redirects.files["out"] = {7};
    LayoutChanges outside;
    outside.bHotspot = true;
    outside.uHotspotX = 5;  // inside page 2's first image, not its 4 x 4 one
    EXPECT_EQ(rewrite(outside), RESULT_BAD_HOTSPOT);
    LayoutChanges noStep;
    // With three steps the valid numbers are 0 to 2, so 3 is the first one outside.
    noStep.stepJiffies = {{3, 1}};
    EXPECT_EQ(rewrite(noStep), RESULT_STEP_NOT_FOUND);
    EXPECT_EQ(redirects.files["out"], std::vector<uint8_t>{7});
}

TEST(AnimationWriter, PagesFromFilesOfTheirOwnInOnePass) {
    // Three one-page files, odd-sized as PNG frames often are, give one animation with a seq.
    MemoryRedirects redirects;
    std::vector<FileMap> sources;
    for (int k = 0; k < 3; ++k) {
        // The widths are 8, 10 and 12, and the tail byte and hotspot below also follow k, so a
        // page put in the wrong place cannot pass for another.
        AniFile one = MakeAni(1, 8 + 2 * k, 8, 4);
        one.frames[0].payloadTail = {uint8_t(k)};
        one.frames[0].images[0].hotspotX = uint16_t(k);
        redirects.files["p" + std::to_string(k)] = one.Build();
        sources.push_back(Map(redirects, ("p" + std::to_string(k)).c_str()));
    }
    const std::vector<uint32_t> rate = {5, 6, 7, 8};
    // Pages are counted from 0 here and from 1 in the map, so the four steps read back as pages 1,
    // 3, 2, 3. The last page is shown twice but stored once.
    const std::vector<int32_t> seq = {0, 2, 1, 2};
    redirects.files["out"] = std::vector<uint8_t>(5000, 0xEE);  // longer than the result
    const FileHandle out =
        redirects.Open("out", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    AnimationWriter writer;
    // The writer is used in a fixed order: Begin with the page count and the tables, AddPage once
    // for each page promised, then Finish. The header given comes from a one-page file, so the
    // counts must come from the other arguments.
    ASSERT_EQ(writer.Begin(&redirects, out, sources[0].anih, 3, &rate, &seq), RESULT_SUCCESS);
    for (int k = 0; k < 3; ++k) {
        const FileHandle in = redirects.Open(("p" + std::to_string(k)).c_str(), OPEN_MODE_OPEN,
                                             OPEN_ACCESS_READ, OPEN_SHARE_READ);
        ASSERT_EQ(writer.AddPage(&redirects, in, sources[size_t(k)], 1), RESULT_SUCCESS);
        // The source is closed before Finish, so AddPage has to have taken the page's bytes by the
        // time it returns.
        redirects.Close(in);
    }
    ASSERT_EQ(writer.Finish(), RESULT_SUCCESS);
    redirects.Close(out);

    const std::vector<uint8_t>& file = redirects.files["out"];
    const FileMap map = Map(redirects, "out");
    ASSERT_EQ(map.pages.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const MapPage& page = sources[k].pages[0];
        EXPECT_EQ(Bytes(file, map.pages[k].nChunkOffset, 8 + int64_t{map.pages[k].uSize}),
                  Bytes(redirects.files["p" + std::to_string(k)], page.nChunkOffset,
                        8 + int64_t{page.uSize}));
        EXPECT_EQ(map.pages[k].images[0].uHotspotX, k);
    }
    ASSERT_EQ(map.steps.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.steps[i].nPage, seq[i] + 1);
        EXPECT_EQ(map.steps[i].uJiffies, rate[i]);
    }
    // Bit 2 of the attributes is the ANI flag saying that the file has a seq table.
    EXPECT_EQ(map.anih.bfAttributes & 2u, 2u);
    LayoutPlan plan;
    fltPlanLayout(map, plan);
    EXPECT_TRUE(plan.bCanonical) << (plan.changes.empty() ? "" : plan.changes[0]);
    // The target began at 5000 bytes, so this also shows that the old tail was cut off.
    EXPECT_EQ(int64_t(file.size()), map.nLength);

    // An INFO list given stands before the header, its bytes as given; the file stays
    // canonical. A list whose size is not its length is refused before anything is written.
    const std::vector<uint8_t> info = {'L', 'I', 'S', 'T', 14,  0, 0, 0, 'I', 'N', 'F',
                                       'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0,   'x', 0};
    const FileHandle titled =
        redirects.Open("titled", OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    // The same writer is begun again after a finished file, this time with no tables, so nothing
    // of the earlier rate and seq may carry over.
    ASSERT_EQ(writer.Begin(&redirects, titled, sources[0].anih, 1, nullptr, nullptr, &info),
              RESULT_SUCCESS);
    const FileHandle in = redirects.Open("p0", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    ASSERT_EQ(writer.AddPage(&redirects, in, sources[0], 1), RESULT_SUCCESS);
    redirects.Close(in);
    ASSERT_EQ(writer.Finish(), RESULT_SUCCESS);
    redirects.Close(titled);
    // Offset 12 is just behind the RIFF identifier, the size and the form type, so the list is the
    // first chunk in the file.
    EXPECT_EQ(Bytes(redirects.files["titled"], 12, int64_t(info.size())), info);
    const FileMap titledMap = Map(redirects, "titled");
    ASSERT_EQ(titledMap.info.size(), 1u);
    EXPECT_EQ(titledMap.info[0].text, "x");
    LayoutPlan titledPlan;
    fltPlanLayout(titledMap, titledPlan);
    EXPECT_TRUE(titledPlan.bCanonical) << (titledPlan.changes.empty() ? "" : titledPlan.changes[0]);
    std::vector<uint8_t> wrongSize = info;
    // The right size is 14: 4 for INFO, 8 for the INAM header and 2 for its text. With 16 the list
    // claims two bytes more than the vector holds.
    wrongSize[4] = 16;
    redirects.files["bad"] = {7};
    const FileHandle bad =
        redirects.Open("bad", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    EXPECT_EQ(writer.Begin(&redirects, bad, sources[0].anih, 1, nullptr, nullptr, &wrongSize),
              RESULT_FAILURE);
    redirects.Close(bad);
    EXPECT_EQ(redirects.files["bad"], std::vector<uint8_t>{7});

    // Fewer pages than promised: no file is claimed to be whole.
    const FileHandle again =
        redirects.Open("out", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    ASSERT_EQ(writer.Begin(&redirects, again, sources[0].anih, 2, nullptr, nullptr),
              RESULT_SUCCESS);
    // Two pages were promised and none was added, so Finish has to fail although Begin succeeded.
    EXPECT_EQ(writer.Finish(), RESULT_FAILURE);
    redirects.Close(again);
}

TEST(LayoutRewrite, EveryCorpusFileThatReads) {
    const fs::path dir = fs::path(ANI_SHARED_DIR) / "corpus" / "real";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus";
    int nRead = 0, nCanonical = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".ani") continue;
        std::ifstream stream(entry.path(), std::ios::binary);
        MemoryRedirects redirects;
        redirects.files["in"].assign(std::istreambuf_iterator<char>(stream), {});
        LayoutPlan plan;
        fltPlanLayout(Map(redirects, "in"), plan);
        // Files the plan refuses are passed over here; refusals have a test of their own.
        if (plan.bRefused) continue;
        ++nRead;
        nCanonical += plan.bCanonical ? 1 : 0;
        CheckRewrite(redirects, entry.path().filename().string());
    }
    // Without this the test would pass even if every corpus file were refused and nothing had been
    // checked.
    EXPECT_GT(nRead, 0);
    RecordProperty("readable", nRead);
    RecordProperty("canonical", nCanonical);
}

}  // namespace
