// The fuzz targets' work on one input.
#include "tests/support/fuzz_entries.h"

#include <algorithm>
#include <climits>
#include <set>
#include <sstream>

#include "codec/codec.h"
#include "codec/file_map.h"
#include "codec/layout_rewrite.h"
#include "codec/result_codes.h"
#include "host/edit_session.h"
#include "host/memory_edit_place.h"
#include "host/row_conversion.h"
#include "read/page_loading.h"
#include "tools/cursors/structure_check.h"
#include "write/edit_precheck.h"

namespace anitest {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

constexpr const char* kFuzzName = "fuzz.ani";
// Edits may grow the file by a small page; anything larger is a seek run wild.
constexpr uint64_t kMaxFileSize = uint64_t{1} << 22;
constexpr int32_t kMaxPagesLoaded = 8;
// Pages larger than this get a bitmap without pixel memory, which keeps each run short.
constexpr uint64_t kMaxLoadPixels = uint64_t{1} << 18;

// The input split into the file and its control bytes.
struct Input {
    std::vector<uint8_t> file;
    std::vector<uint8_t> controls;  // exactly as many as asked, zeros when the input is short
    uint8_t operator[](size_t i) const { return controls[i]; }
};

Input Split(const uint8_t* pData, size_t uSize, size_t uControls) {
    Input input;
    input.controls.assign(uControls, 0);
    if (uSize < uControls) {
        input.file.assign(pData, pData + uSize);
        return input;
    }
    input.file.assign(pData, pData + (uSize - uControls));
    std::copy(pData + (uSize - uControls), pData + uSize, input.controls.begin());
    return input;
}

void Install(MemoryRedirects& redirects, const std::vector<uint8_t>& file) {
    redirects.uMaxFileSize = kMaxFileSize;
    redirects.files[kFuzzName] = file;
}

// Page numbers: small signed values, the page count's edges and the extremes of 32 bits.
int32_t PageFrom(uint8_t c) {
    switch (c) {
        case 0x80:
            return INT32_MIN;
        case 0x7F:
            return INT32_MAX;
        default:
            return static_cast<int8_t>(c);
    }
}

uint32_t BufferSizeFrom(uint8_t c, size_t uFileSize) {
    static constexpr uint32_t kSizes[] = {4096, 0,    1,    3,     7, 64, 100, 1023,
                                          1024, 1025, 2048, 65536, 8, 12, 0,   0};
    const uint32_t u = kSizes[c % 16];
    if (c % 16 == 14) return static_cast<uint32_t>(uFileSize);
    if (c % 16 == 15) return static_cast<uint32_t>(uFileSize + 1);
    return u;
}

FaultKind ReadFaultFrom(uint8_t c) {
    switch (c & 7) {
        case 4:
            return FaultKind::FailedRead;
        case 5:
            return FaultKind::ShortRead;
        case 6:
            return FaultKind::FailedSeek;
        default:
            return FaultKind::None;
    }
}

FaultKind EditFaultFrom(uint8_t c) {
    switch (c & 7) {
        case 4:
            return FaultKind::FailedRead;
        case 5:
            return FaultKind::ShortRead;
        case 6:
            return FaultKind::ShortWrite;
        case 7:
            return FaultKind::FailedSeek;
        default:
            return FaultKind::None;
    }
}

SourceShape SourceFrom(uint8_t shape, uint8_t look, uint32_t uSeed) {
    static constexpr int32_t kDepths[] = {24, 8, 4, 1, 32, 16, 24, 8};
    static constexpr uint32_t kColours[] = {0, 1, 2, 3, 16, 17, 256, 0};
    SourceShape wanted;
    wanted.nWidth = 1 + (shape & 7);
    wanted.nHeight = 1 + ((shape >> 3) & 7);
    wanted.nBits = kDepths[look & 7];
    wanted.uColours = kColours[(look >> 3) & 7];
    wanted.nViewPerspective = (look & 0x40) != 0 ? VIEW_BOTTOM_LEFT : VIEW_TOP_LEFT;
    wanted.bRegion = (look & 0x80) == 0;
    wanted.uSeed = uSeed;
    return wanted;
}

bool SamePage(const LoadOutcome& first, const LoadOutcome& second) {
    const BitmapHandle& a = *first.pBitmap;
    const BitmapHandle& b = *second.pBitmap;
    return first.nResult == second.nResult && first.nRows == second.nRows &&
           a.aPixels == b.aPixels && a.bHasRegion == b.bHasRegion && a.aRegion == b.aRegion &&
           a.Delay == b.Delay && a.XResolution == b.XResolution && a.YResolution == b.YResolution &&
           a.Order == b.Order && a.ViewPerspective == b.ViewPerspective &&
           a.aPalette.size() == b.aPalette.size() &&
           std::equal(a.aPalette.begin(), a.aPalette.end(), b.aPalette.begin(),
                      [](const RgbQuad& x, const RgbQuad& y) {
                          return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen &&
                                 x.rgbBlue == y.rgbBlue && x.rgbReserved == y.rgbReserved;
                      });
}

// The same load read through another buffer size must give the same page: the buffered reader
// hands out the stream's bytes in order, however its fills are cut.
void LoadAgainDirectly(MemoryRedirects& redirects, const LoadPlan& plan, const LoadOutcome& first,
                       Findings& findings) {
    if (!first.bLoaded || first.bFaultHit || plan.nStopAtRow >= 0) return;
    LoadPlan other = plan;
    other.faultKind = FaultKind::None;
    other.uNominalBufSize = plan.uNominalBufSize == 0 ? 4096 : 0;
    const LoadOutcome second = CheckedLoad(redirects, kFuzzName, other, findings);
    if (!SamePage(first, second)) {
        findings.Add("load of page " + std::to_string(plan.nPage) + ": buffer sizes " +
                     std::to_string(plan.uNominalBufSize) + " and " +
                     std::to_string(other.uNominalBufSize) + " give different pages (results " +
                     std::to_string(first.nResult) + " and " + std::to_string(second.nResult) +
                     ", rows " + std::to_string(first.nRows) + " and " +
                     std::to_string(second.nRows) + ")");
    }
}

// The same query and load told the page's position by the page index, reading one delay entry,
// must give what the search from page 1 gave.
void LoadAgainIndexed(MemoryRedirects& redirects, const LoadPlan& plan, const LoadOutcome& first,
                      Findings& findings) {
    if (first.bFaultHit || (plan.uLoadFlags & ~LOAD_OPTION_MODERN_FRAMES) != 0) return;
    const int32_t nCapacity = std::min(std::max(plan.nPage, 1), 4 * kMaxPagesLoaded);
    std::vector<int32_t> positions(static_cast<size_t>(nCapacity), 0);
    FileHandle fd = redirects.OpenDirect(kFuzzName);
    if (fd == nullptr) return;
    PAGEINDEXDISPATCH index;
    index.pRedirects = &redirects;
    index.fd = fd;
    index.aPositions = positions.data();
    index.nCapacity = nCapacity;
    Codec codec;
    const int32_t nIndex = codec.fltPageIndex(&index);
    redirects.Close(fd);
    if (!IsInfoCode(nIndex)) findings.Add("page index: returned " + std::to_string(nIndex));
    LoadPlan other = plan;
    other.faultKind = FaultKind::None;
    other.uLoadFlags = plan.uLoadFlags | LOAD_OPTION_PAGE_POSITION | LOAD_OPTION_ONE_DELAY;
    // Out of range, the page asked for is told page 1's position, which must not be taken.
    const int32_t nEntry = plan.nPage >= 1 && plan.nPage <= nCapacity ? plan.nPage - 1 : 0;
    other.nPagePosition = positions[static_cast<size_t>(nEntry)];
    const LoadOutcome second = CheckedLoad(redirects, kFuzzName, other, findings);
    const FILEINFO& x = first.info;
    const FILEINFO& y = second.info;
    const bool bSameInfo = first.nInfoResult == second.nInfoResult && x.Width == y.Width &&
                           x.Height == y.Height && x.BitsPerPixel == y.BitsPerPixel &&
                           x.XResolution == y.XResolution && x.YResolution == y.YResolution &&
                           x.PageNumber == y.PageNumber && x.TotalPages == y.TotalPages &&
                           x.HotspotX == y.HotspotX && x.HotspotY == y.HotspotY &&
                           x.bCursor == y.bCursor;
    if (first.bLoaded != second.bLoaded || !bSameInfo ||
        (first.bLoaded && !SamePage(first, second))) {
        findings.Add("load of page " + std::to_string(plan.nPage) +
                     ": told its position by the page index, gives another page (results " +
                     std::to_string(first.nResult) + " and " + std::to_string(second.nResult) +
                     ")");
    }
}

uint32_t Hash(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace

void FuzzInfo(const uint8_t* pData, size_t uSize, Findings& findings) {
    const Input input = Split(pData, uSize, kInfoControls);
    MemoryRedirects redirects;
    Install(redirects, input.file);
    FILEINFO info;
    const uint32_t uFlags = (input[1] & 2) != 0 ? LOAD_OPTION_MODERN_FRAMES : 0;
    const int32_t nResult =
        CheckedInfo(redirects, kFuzzName, PageFrom(input[0]), info, findings, uFlags);
    if ((input[1] & 1) == 0 || nResult != RESULT_SUCCESS) return;
    const int32_t nPages = std::min(info.TotalPages, kMaxPagesLoaded);
    for (int32_t nPage = 1; nPage <= nPages; ++nPage) {
        CheckedInfo(redirects, kFuzzName, nPage, info, findings, uFlags);
    }
}

void FuzzLoad(const uint8_t* pData, size_t uSize, Findings& findings) {
    const Input input = Split(pData, uSize, kLoadControls);
    MemoryRedirects redirects;
    Install(redirects, input.file);
    LoadPlan plan;
    plan.nPage = PageFrom(input[0]);
    plan.uNominalBufSize = BufferSizeFrom(input[1], input.file.size());
    plan.uMaxPixels = kMaxLoadPixels;
    static constexpr int32_t kDepths[] = {1, 4, 8, 16, 24, 32, 0, 2};
    switch (input[2] & 3) {
        case 1:
            plan.nBitsOverride = kDepths[input[3] & 7];
            break;
        case 2:
            plan.nWidthDelta = int32_t(input[3] % 9) - 4;
            break;
        case 3:
            plan.nStopAtRow = input[3];
            break;
        default:
            break;
    }
    plan.faultKind = ReadFaultFrom(input[4]);
    plan.nFaultAt = 1 + (input[4] >> 3);
    if ((input[2] & 8) != 0) plan.uLoadFlags = LOAD_OPTION_MODERN_FRAMES;
    if ((input[2] & 0x10) != 0) {
        // Image K of the page, also one it lacks (0, or past its count).
        plan.uLoadFlags |= LOAD_OPTION_IMAGE;
        plan.nImage = int32_t(input[3] >> 4) - 1;
    }
    if ((input[2] & 4) == 0) {
        const LoadOutcome outcome = CheckedLoad(redirects, kFuzzName, plan, findings);
        LoadAgainDirectly(redirects, plan, outcome, findings);
        LoadAgainIndexed(redirects, plan, outcome, findings);
        return;
    }
    FILEINFO info;
    CheckedInfo(redirects, kFuzzName, 1, info, findings, plan.uLoadFlags);
    const int32_t nPages = std::min(std::max(info.TotalPages, 1), kMaxPagesLoaded);
    for (int32_t nPage = 1; nPage <= nPages; ++nPage) {
        plan.nPage = nPage;
        const LoadOutcome outcome = CheckedLoad(redirects, kFuzzName, plan, findings);
        LoadAgainDirectly(redirects, plan, outcome, findings);
        LoadAgainIndexed(redirects, plan, outcome, findings);
    }
}

namespace {

// The same faulty edit through an edit session, its commit failing now and then: the original is
// the old file or exactly what the edit made, and no copy is left.
void CheckEditSession(const std::vector<uint8_t>& file, const EditPlan& plan,
                      const EditOutcome& edited, Findings& findings) {
    MemoryRedirects redirects;
    Install(redirects, file);
    MemoryEditPlace place(redirects);
    const uint64_t uWay = Hash(file) % 8;
    place.bCommitFails = uWay == 1;
    place.bSyncFails = uWay == 2;
    EditOutcome outcome;
    const EditReport report = RunEditSession(place, kFuzzName, false, [&](const char* pszWork) {
        outcome = CheckedEdit(redirects, pszWork, plan, false, findings);
        return outcome.nResult;
    });
    const std::string what = std::string(EditName(plan.kind)) + " in an edit session";
    const std::vector<uint8_t>& now = redirects.files[kFuzzName];
    const bool bInPlace =
        report.status == EditStatus::Committed || report.status == EditStatus::NotSynced;
    if (outcome.nResult != edited.nResult || outcome.after != edited.after) {
        findings.Add(what + ": the edit of the copy went otherwise than the edit in place");
    }
    if (bInPlace ? now != outcome.after : now != file) {
        findings.Add(what + ": the file is neither the old one nor the edited copy");
    }
    if (report.status == EditStatus::Committed && report.nResult != RESULT_SUCCESS) {
        findings.Add(what + ": committed an edit that failed");
    }
    if (redirects.files.count(std::string(kFuzzName) + ".edit") != 0) {
        findings.Add(what + ": the copy was left behind");
    }
}

// One in-place timing, sequence or hotspot edit chosen by the controls; its result code.
int32_t RunTimingEdit(MemoryRedirects& redirects, const Input& input) {
    Codec codec;
    const int32_t nValue = PageFrom(input[1]);
    switch ((input[0] >> 4) & 3) {
        case 0: {
            STEPRATEDISPATCH d;
            d.pRedirects = &redirects;
            d.pszFile = kFuzzName;
            d.nStep = nValue;
            d.uJiffies = input[2];
            return codec.fltSetStepRate(&d);
        }
        case 1: {
            HOTSPOTDISPATCH d;
            d.pRedirects = &redirects;
            d.pszFile = kFuzzName;
            d.nPage = nValue;
            d.HotspotX = input[2] & 0x3F;
            d.HotspotY = input[3] & 0x3F;
            return codec.fltSetHotspot(&d);
        }
        case 2: {
            // Entries from the control bytes: a short ping-pong over small page indices.
            std::vector<int32_t> seq;
            for (int32_t i = 0; i < (input[2] & 15); ++i)
                seq.push_back((input[3] + i * 3) % 5 - (i == 7));
            SEQUENCEDISPATCH d;
            d.pRedirects = &redirects;
            d.pszFile = kFuzzName;
            d.pSequence = seq.data();
            d.nEntries = static_cast<int32_t>(seq.size());
            return codec.fltSetSequence(&d);
        }
        default: {
            DEFAULTRATEDISPATCH d;
            d.pRedirects = &redirects;
            d.pszFile = kFuzzName;
            d.uJiffies = input[2];
            return codec.fltSetDefaultRate(&d);
        }
    }
}

bool IsTimingEditCode(int32_t nResult) {
    switch (nResult) {
        case RESULT_SUCCESS:
        case RESULT_FAILURE:
        case RESULT_NO_MEMORY:
        case RESULT_SEEK_FAILED:
        case RESULT_WRITE_FAILED:
        case RESULT_READ_FAILED:
        case RESULT_BAD_FORMAT:
        case RESULT_OPEN_FAILED:
        case RESULT_PAGE_NOT_FOUND:
        case RESULT_BAD_HOTSPOT:
        case RESULT_STEP_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

// The in-place edits: a known code; a success leaves a file the editors still take, and under
// a fault either makes what the run without made or fails leaving the old file or that one; a
// refusal leaves the file as it was.
void FuzzTimingEdit(const Input& input, Findings& findings) {
    MemoryRedirects clean;
    Install(clean, input.file);
    const int32_t nClean = RunTimingEdit(clean, input);
    const std::vector<uint8_t> after = clean.files[kFuzzName];
    if (!IsTimingEditCode(nClean))
        findings.Add("timing edit: unknown code " + std::to_string(nClean));
    if (clean.nOpens != clean.nCloses) findings.Add("timing edit: a stream left open");
    if (nClean == RESULT_SUCCESS) {
        MemoryRedirects check;
        Install(check, after);
        FileHandle fd = check.OpenDirect(kFuzzName);
        DUMMYDISPATCH dummy(&check);
        EditLayout layout;
        if (CheckEditableFile(dummy, fd, 0, layout) != EditCheck::Editable) {
            findings.Add("timing edit: succeeded, and the file is no longer one the editors take");
        }
        check.Close(fd);
    } else if (nClean != RESULT_WRITE_FAILED && nClean != RESULT_READ_FAILED &&
               nClean != RESULT_SEEK_FAILED && after != input.file) {
        findings.Add("timing edit: refused with " + std::to_string(nClean) +
                     " but changed the file");
    }
    const FaultKind fault = EditFaultFrom(input[4]);
    if (fault == FaultKind::None) return;
    MemoryRedirects faulty;
    Install(faulty, input.file);
    faulty.faultKind = fault;
    faulty.nFaultAt = 1 + (input[4] >> 3);
    const int32_t nFaulty = RunTimingEdit(faulty, input);
    if (!faulty.bFaultHit && (nFaulty != nClean || faulty.files[kFuzzName] != after)) {
        findings.Add("timing edit: no fault was hit, yet the edit went otherwise");
    }
    if (faulty.bFaultHit && nFaulty == RESULT_SUCCESS && faulty.files[kFuzzName] != after) {
        findings.Add("timing edit: succeeded under a fault with another file");
    }
    if (faulty.bFaultHit && nFaulty != RESULT_SUCCESS && faulty.files[kFuzzName] != input.file &&
        faulty.files[kFuzzName] != after) {
        findings.Add("timing edit: failed under a fault and left neither the old file nor the new");
    }
}

}  // namespace

void FuzzEdit(const uint8_t* pData, size_t uSize, Findings& findings) {
    const Input input = Split(pData, uSize, kEditControls);
    // The high bit of the first control picks the in-place timing edits.
    if ((input[0] & 0x80) != 0) {
        FuzzTimingEdit(input, findings);
        return;
    }
    static constexpr int32_t kOutputDepths[] = {1, 4, 8, 24};
    EditPlan plan;
    plan.kind = static_cast<EditKind>((input[0] & 7) % 6);
    plan.nPage = PageFrom(input[1]);
    plan.nBits = kOutputDepths[input[2] >> 6];
    plan.source = SourceFrom(input[2], input[3], Hash(input.file));
    // The modern frames: a 32-bit page, a 32-bit source with alpha, a side of 255 or 256; the
    // last two also with the switch off, where 256 is refused.
    if (input[0] & 0x08) plan.uOptionFlags = SAVE_OPTION_MODERN_FRAMES;
    if ((input[0] & 0x10) && plan.uOptionFlags != 0) plan.nBits = 32;
    if (input[0] & 0x20) {
        plan.source.nBits = 32;
        plan.source.bAlpha = true;
    }
    if (input[0] & 0x40) plan.source.nWidth = 255 + (input[2] & 1);
    const FaultKind fault = EditFaultFrom(input[4]);
    const int64_t nFaultAt = 1 + (input[4] >> 3);
    if ((input[4] & 7) == 3) plan.nFailAtGetRow = 1 + (input[4] >> 3) % 9;

    // The run without a fault, checked in full; with a fault, the same edit must either fail or
    // make exactly what the run without made.
    MemoryRedirects clean;
    Install(clean, input.file);
    const EditOutcome expected = CheckedEdit(clean, kFuzzName, plan, true, findings);
    if (fault == FaultKind::None) return;
    MemoryRedirects faulty;
    Install(faulty, input.file);
    plan.faultKind = fault;
    plan.nFaultAt = nFaultAt;
    const EditOutcome outcome = CheckedEdit(faulty, kFuzzName, plan, false, findings);
    const std::string what =
        std::string(EditName(plan.kind)) + " with a fault at call " + std::to_string(nFaultAt);
    if (!outcome.bFaultHit &&
        (outcome.nResult != expected.nResult || outcome.after != expected.after)) {
        findings.Add(what + ": no fault was hit, yet the edit went otherwise");
    }
    if (outcome.bFaultHit && outcome.nResult == RESULT_SUCCESS && outcome.after != expected.after) {
        findings.Add(what + ": succeeded but made another file than the run without the fault");
    }
    CheckEditSession(input.file, plan, outcome, findings);
}

namespace {

// The page of a save also as a page of three images (SAVE_OPTION_MORE_IMAGES) in a new file: two
// more images of their own sizes, depths (32 bits as PNG when the page has alpha) and hotspots.
// The save succeeds, each image loads back with its size and depth through LOAD_OPTION_IMAGE,
// and the map lists all three without an error.
void FuzzMoreImages(const Input& input, const SourceShape& page, int32_t nPageBits, bool bPng,
                    Findings& findings) {
    static constexpr int32_t kDepths[] = {1, 4, 8, 24};
    BitmapHandle bitmaps[3];
    SourceShape shapes[3] = {page, page, page};
    int32_t aBits[3] = {nPageBits, kDepths[input[2] & 3], page.bAlpha ? 32 : kDepths[input[5] & 3]};
    shapes[1].nWidth = 1 + input[1] % 40;
    shapes[1].nHeight = 1 + input[0] % 40;
    shapes[2].nWidth = 1 + (input[0] ^ input[5]) % 64;
    shapes[2].nHeight = shapes[2].nWidth;
    shapes[1].uSeed = page.uSeed + 1;
    shapes[2].uSeed = page.uSeed + 2;
    for (int k = 0; k < 3; ++k) {
        if (!BuildSource(shapes[k], bitmaps[k])) {
            for (int j = 0; j < k; ++j) N_FreeBitmap(&bitmaps[j]);
            return;
        }
    }
    SAVEPAGEIMAGE more[2];
    for (int k = 1; k < 3; ++k) {
        more[k - 1].pBitmap = &bitmaps[k];
        more[k - 1].nBits = aBits[k];
        more[k - 1].HotspotX = shapes[k].nWidth - 1;
        more[k - 1].HotspotY = 0;
        more[k - 1].Flags = aBits[k] == 32 ? SAVE_IMAGE_PNG : 0;
    }
    SAVEFILEOPTION option;
    option.Flags =
        SAVE_OPTION_MODERN_FRAMES | SAVE_OPTION_MORE_IMAGES | (bPng ? SAVE_OPTION_PNG_IMAGE : 0);
    option.pMoreImages = more;
    option.nMoreImages = 2;
    MemoryRedirects redirects;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kFuzzName;
    dispatch.pBitmap = &bitmaps[0];
    dispatch.nBits = nPageBits;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    Codec codec;
    const int32_t nResult = codec.fltSave(&dispatch);
    if (ReferenceLiveConversions() != 0) findings.Add("more images: a conversion left open");
    if (nResult != RESULT_SUCCESS) {
        findings.Add("more images: the save returned " + std::to_string(nResult));
    } else {
        for (int k = 0; k < 3; ++k) {
            LoadPlan load;
            load.uLoadFlags = LOAD_OPTION_MODERN_FRAMES | LOAD_OPTION_IMAGE;
            load.nImage = k + 1;
            const LoadOutcome loaded = CheckedLoad(redirects, kFuzzName, load, findings);
            if (loaded.nResult != RESULT_SUCCESS || loaded.info.Width != shapes[k].nWidth ||
                loaded.info.Height != shapes[k].nHeight || loaded.info.BitsPerPixel != aBits[k]) {
                findings.Add("more images: image " + std::to_string(k + 1) +
                             " does not load back as saved");
            }
        }
        FileHandle fd = redirects.OpenDirect(kFuzzName);
        FileMap map;
        fltMapFile(&redirects, fd, LOAD_OPTION_MODERN_FRAMES, map);
        redirects.Close(fd);
        if (map.pages.size() != 1 || map.pages[0].images.size() != 3)
            findings.Add("more images: the map does not list the three images");
        for (const MapFinding& finding : map.findings) {
            if (finding.bError) findings.Add("more images: the map finds " + finding.text);
        }
    }
    for (BitmapHandle& bitmap : bitmaps) N_FreeBitmap(&bitmap);
}

}  // namespace

void FuzzSave(const uint8_t* pData, size_t uSize, Findings& findings) {
    const Input input = Split(pData, uSize, kSaveControls);
    static constexpr int32_t kOutputDepths[] = {1, 4, 8, 24};
    static constexpr int32_t kBadDepths[] = {2, 16, 32, 0};
    const uint8_t flags = input[3];
    // input[4]: bit 6 the modern frames, bit 7 a 32-bit page from a 32-bit source with alpha
    // (with the switch off, a 32-bit source with alpha saved at a classic depth).
    const bool bModern = (input[4] & 0x40) != 0;
    const bool bAlpha = (input[4] & 0x80) != 0;
    EditPlan plan;
    plan.kind = EditKind::Overwrite;
    if (bModern) plan.uOptionFlags = SAVE_OPTION_MODERN_FRAMES;
    plan.source = SourceFrom(0, input[2], input[5]);
    if (bAlpha) {
        plan.source.nBits = 32;
        plan.source.bAlpha = true;
    }
    plan.source.data = input.file;
    plan.source.nViewPerspective = (flags & 0x04) != 0 ? VIEW_BOTTOM_LEFT : VIEW_TOP_LEFT;
    plan.source.bRegion = (flags & 0x08) == 0;
    if ((flags & 0x10) != 0) {
        // Sizes at and beyond the limits: 0, 255, 256 and 257.
        plan.source.nWidth = input[0] + (input[5] & 1) + ((input[5] >> 2) & 1);
        plan.source.nHeight = input[1] + ((input[5] >> 1) & 1) + ((input[5] >> 3) & 1);
    } else {
        plan.source.nWidth = 1 + input[0] % 48;
        plan.source.nHeight = 1 + input[1] % 48;
    }
    const bool bBadDepth = (flags & 0x80) != 0;
    plan.nBits = bBadDepth ? kBadDepths[flags & 3] : kOutputDepths[flags & 3];
    if (bModern && bAlpha && !bBadDepth) plan.nBits = 32;
    // input[2]'s top bit (also a colour-count bit of the source): the image as a PNG stream,
    // which takes the modern frames and 32 bits.
    const bool bPng = (input[2] & 0x80) != 0;
    if (bPng) plan.uOptionFlags |= SAVE_OPTION_PNG_IMAGE;

    MemoryRedirects redirects;
    redirects.uMaxFileSize = kMaxFileSize;
    const EditOutcome saved = CheckedEdit(redirects, kFuzzName, plan, true, findings);
    const int32_t nWidth = plan.source.nWidth, nHeight = plan.source.nHeight;
    const std::string what = "save of " + std::to_string(nWidth) + " x " + std::to_string(nHeight) +
                             " at " + std::to_string(plan.nBits) + " bits";
    int32_t nExpected = RESULT_SUCCESS;
    const int32_t nMaxSide = bModern ? 256 : 255;
    if (bBadDepth && !(bModern && plan.nBits == 32)) {
        nExpected = RESULT_BAD_BITS_PER_PIXEL;
    } else if (nWidth > nMaxSide || nHeight > nMaxSide) {
        nExpected = RESULT_IMAGE_TOO_LARGE;
    } else if (nWidth < 1 || nHeight < 1) {
        nExpected = saved.nResult;  // the host may not hold such a bitmap; any code will do
    } else if (bPng && !(bModern && plan.nBits == 32)) {
        nExpected = RESULT_BAD_BITS_PER_PIXEL;
    }
    if (saved.nResult != nExpected) {
        findings.Add(what + ": returned " + std::to_string(saved.nResult) + ", expected " +
                     std::to_string(nExpected));
    }
    if (saved.nResult != RESULT_SUCCESS) return;
    if (bModern && (flags & 0x60) == 0)
        FuzzMoreImages(input, plan.source, plan.nBits, bPng, findings);

    // A second page, then both read back: the first must be untouched unless it was replaced.
    static constexpr EditKind kSecond[] = {EditKind::Insert, EditKind::AppendFlag,
                                           EditKind::Replace};
    const uint32_t uSecond = (flags >> 5) & 3;
    if (uSecond == 0) return;
    EditPlan second = plan;
    second.kind = kSecond[uSecond - 1];
    second.nPage = 1;
    second.nBits = kOutputDepths[(input[4] >> 4) & 3];
    if (bModern && bAlpha && second.nBits == 24) second.nBits = 32;
    if (second.nBits != 32) second.uOptionFlags &= ~SAVE_OPTION_PNG_IMAGE;
    second.source = SourceFrom(input[4], input[2] ^ 0x15, input[5] + 1u);
    CheckedEdit(redirects, kFuzzName, second, true, findings);
    CheckedLoadAll(redirects, kFuzzName, 4, BufferSizeFrom(input[4], 1000), findings,
                   bModern ? LOAD_OPTION_MODERN_FRAMES : 0);
}

void FuzzCheck(const uint8_t* pData, size_t uSize, Findings& findings) {
    const anitool::StructureReport report =
        anitool::CheckStructure(std::vector<uint8_t>(pData, pData + uSize));
    for (const anitool::StructureFinding& finding : report.findings) {
        if (finding.key.empty() || finding.text.empty())
            findings.Add("check: a finding says nothing");
    }
    // Pages' images are judged one by one; the rest once per file.
    std::set<std::string> kinds;
    size_t uFileFindings = 0;
    bool bChunkErrors = false;
    for (const anitool::StructureFinding& finding : report.findings) {
        kinds.insert(finding.key);
        // What a page's resource holds, which the edit check does not look at.
        const bool bImage =
            finding.text.rfind("page ", 0) == 0 &&
            (finding.key.find("image") != std::string::npos ||
             finding.key == "page-not-a-resource" || finding.key == "page-too-small");
        const bool bPalette = finding.key == "palette-from-chunk";
        if (!bImage && !bPalette) ++uFileFindings;
        if (finding.bError && !bImage) bChunkErrors = true;
    }
    if (uFileFindings > 16 || kinds.size() > 20) {
        findings.Add("check: more findings than kinds of finding");
    }

    // Two walkers of the same layout must agree: a file the edit check accepts holds no error
    // of its chunks for the validator (its images the edit check does not look at), and one the
    // validator finds nothing in is one the edit check accepts.
    MemoryRedirects redirects;
    Install(redirects, std::vector<uint8_t>(pData, pData + uSize));
    FileHandle fd = redirects.OpenDirect(kFuzzName);
    DUMMYDISPATCH dummy(&redirects);
    EditLayout layout;
    const EditCheck edit = CheckEditableFile(dummy, fd, 0, layout);
    redirects.Close(fd);
    if (edit == EditCheck::Editable && (bChunkErrors || !report.bWalked)) {
        findings.Add(
            "check: an error in a file the edit check accepts: " +
            (report.findings.empty() ? std::string("not walked") : report.findings.front().text));
    }
    // Tables after the frame list are the load's and no finding, but the in-place edits take
    // only the layout with the tables before the list (the edit session rewrites the others).
    FileHandle mapFd = redirects.OpenDirect(kFuzzName);
    FileMap map;
    fltMapFile(&redirects, mapFd, LOAD_OPTION_MODERN_FRAMES, map);
    redirects.Close(mapFd);
    // So do pad bytes after odd frames, which RIFF asks for and the validator does not warn of,
    // and chunks of any kind after the frame list, which the rewrite keeps there.
    bool bNotInPlaceLayout = map.rate.bAfterList || map.seq.bAfterList;
    for (const MapFinding& finding : map.findings) {
        if (std::string(finding.pszCode) == "pad-skipped") bNotInPlaceLayout = true;
    }
    for (const MapChunk& chunk : map.chunks) {
        if (map.nFrameList >= 0 && chunk.nOffset > map.nFrameList) bNotInPlaceLayout = true;
    }
    if (report.bWalked && report.findings.empty() && report.nFrames >= 1 && report.nSteps >= 0 &&
        !bNotInPlaceLayout && edit != EditCheck::Editable) {
        findings.Add("check: nothing found in a file the edit check refuses");
    }
}

namespace {

int32_t IgnoreMapRow(FILEINFO*, BitmapHandle*, uint8_t*, uint32_t, int32_t, int32_t, void*) {
    return 1;
}

}  // namespace

void FuzzMap(const uint8_t* pData, size_t uSize, Findings& findings) {
    const Input input = Split(pData, uSize, kMapControls);
    const uint32_t uFlags = (input[0] & 1) ? LOAD_OPTION_MODERN_FRAMES : 0;
    MemoryRedirects redirects;
    Install(redirects, input.file);
    redirects.faultKind = ReadFaultFrom(input[0] >> 1);
    redirects.nFaultAt = 1 + (input[0] >> 4);
    FileHandle fd = redirects.OpenDirect(kFuzzName);
    FileMap map;
    const int32_t nResult = fltMapFile(&redirects, fd, uFlags, map);
    redirects.Close(fd);
    if (nResult != RESULT_SUCCESS && nResult != RESULT_BAD_FORMAT) {
        findings.Add("map: a result other than success or bad format");
    }
    const int64_t nLength = static_cast<int64_t>(input.file.size());
    if (static_cast<int64_t>(map.pages.size()) * 8 > nLength ||
        static_cast<int64_t>(map.chunks.size()) * 8 > nLength ||
        static_cast<int64_t>(map.steps.size()) > nLength / 4 + 1 ||
        static_cast<int64_t>(map.info.size()) * 8 > nLength) {
        findings.Add("map: a list longer than the file can hold");
    }
    for (const MapFinding& finding : map.findings) {
        if (finding.pszCode == nullptr || finding.pszCode[0] == 0 || finding.text.empty()) {
            findings.Add("map: a finding without its code or text");
        }
        if (finding.nOffset < 0 || finding.nOffset > nLength) {
            findings.Add("map: a finding outside the file");
        }
    }
    const int64_t nReads = redirects.CountFaultable(FaultKind::FailedRead);
    if (nReads != int64_t{map.uHostReads}) findings.Add("map: reads not counted");
    if (redirects.faultKind != FaultKind::None || nResult != RESULT_SUCCESS) return;

    // The display time of the first pages as the load with the same flags gives it.
    const int32_t nFrames = map.anih.nFrames;  // a copy: the record is packed
    const size_t nPages =
        std::min<size_t>({map.pages.size(), static_cast<size_t>(std::max(nFrames, 0)), 4});
    for (size_t p = 0; p < nPages; ++p) {
        if (map.pages[p].images.empty() || !map.pages[p].images[0].bKnown) continue;
        const MapImage& image = map.pages[p].images[0];
        if (image.nWidth < 1 || image.nWidth > 256 || image.nHeight < 1 || image.nHeight > 256) {
            continue;
        }
        BitmapHandle bitmap;
        N_InitBitmap(&bitmap, 0, image.nWidth, image.nHeight, image.bPng ? 32 : image.nBits);
        N_AllocateBitmap(&bitmap, 0x800);
        bitmap.Order = 2;
        FILEINFO info;
        LOADFILEOPTION option;
        option.PageNumber = static_cast<int32_t>(p + 1);
        option.Flags = uFlags;
        LOADDISPATCH dispatch;
        dispatch.pRedirects = &redirects;
        dispatch.pszFile = kFuzzName;
        dispatch.pBitmap = &bitmap;
        dispatch.pFileInfo = &info;
        dispatch.pLoadFileOption = &option;
        dispatch.pfnCallback = &IgnoreMapRow;
        dispatch.uNominalBufSize = 4096;
        if (fltLoad(dispatch) == RESULT_SUCCESS && bitmap.Delay != 16 * map.pages[p].uLoadJiffies) {
            findings.Add("map: a page's display time other than the load's");
        }
    }

    // The canonical rewrite of what reads: the same pages and steps, and its own rewrite.
    MemoryRedirects memory;
    memory.files["in"] = input.file;
    memory.files["out"] = {};
    const auto rewrite = [&memory, uFlags](const char* pszFrom, const char* pszTo,
                                           LayoutPlan& plan) {
        const FileHandle from =
            memory.Open(pszFrom, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        const FileHandle to =
            memory.Open(pszTo, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
        const int32_t n = fltRewriteLayout(&memory, from, to, uFlags, 0, plan);
        memory.Close(to);
        memory.Close(from);
        return n;
    };
    LayoutPlan plan;
    if (rewrite("in", "out", plan) != RESULT_SUCCESS) {
        if (!plan.bRefused) findings.Add("rewrite: failed on a stream that does not fail");
        return;
    }
    FileMap after;
    const FileHandle outFd = memory.Open("out", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    fltMapFile(&memory, outFd, uFlags, after);
    memory.Close(outFd);
    size_t uWhole = 0;
    for (const MapPage& page : map.pages) uWhole += page.bWhole ? 1 : 0;
    if (after.pages.size() != uWhole) findings.Add("rewrite: pages lost or gained");
    // Steps go only with the cut-short pages dropped, and those named no page.
    if (after.steps.size() > map.steps.size()) findings.Add("rewrite: steps gained");
    for (size_t i = after.steps.size(); i < map.steps.size(); ++i) {
        if (map.steps[i].nPage != 0) {
            findings.Add("rewrite: a step that shows a page lost");
            break;
        }
    }
    for (size_t i = 0; i < after.steps.size() && i < map.steps.size(); ++i) {
        if (after.steps[i].nPage != map.steps[i].nPage ||
            after.steps[i].uJiffies != map.steps[i].uJiffies) {
            findings.Add("rewrite: a step other than the original's");
            break;
        }
    }
    LayoutPlan again;
    fltPlanLayout(after, again);
    if (!again.bCanonical) findings.Add("rewrite: the result is not canonical");

    // The page edits on the way: a page deleted, a sequence set, and (when the rewrite gave a
    // one-page file) that page inserted at page 1: each succeeds with a canonical file of the
    // pages it gives, or refuses with nothing written.
    using PageEdit = LayoutChanges::PageEdit;
    const FileHandle page = after.pages.size() == 1 ? memory.Open("out", OPEN_MODE_OPEN,
                                                                  OPEN_ACCESS_READ, OPEN_SHARE_READ)
                                                    : nullptr;
    for (int k = 0; k < 3; ++k) {
        LayoutChanges changes;
        changes.nEditPage = 1;
        if (k == 0) changes.pageEdit = PageEdit::Delete;
        if (k == 1) {
            changes.bSequence = true;
            changes.sequence = {0, 0};
        }
        if (k == 2) {
            if (page == nullptr) break;
            changes.pageEdit = PageEdit::Insert;
            changes.pPageRedirects = &memory;
            changes.pageSource = page;
        }
        memory.files["edited"] = {7};
        const FileHandle from =
            memory.Open("in", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        const FileHandle to =
            memory.Open("edited", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
        LayoutPlan edited;
        const int32_t n = fltRewriteLayout(&memory, from, to, uFlags, 0, edited, &changes);
        memory.Close(to);
        memory.Close(from);
        if (n != RESULT_SUCCESS) {
            if (memory.files["edited"] != std::vector<uint8_t>{7}) {
                findings.Add("page edit: a refusal wrote");
            }
            continue;
        }
        FileMap result;
        const FileHandle fd =
            memory.Open("edited", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        fltMapFile(&memory, fd, uFlags, result);
        memory.Close(fd);
        const size_t uWanted = k == 0 ? uWhole - 1 : k == 2 ? uWhole + 1 : uWhole;
        if (result.pages.size() != uWanted) findings.Add("page edit: pages other than it gives");
        if (k == 1 && result.steps.size() != 2) findings.Add("page edit: steps other than set");
        LayoutPlan judged;
        fltPlanLayout(result, judged);
        if (!judged.bCanonical) findings.Add("page edit: the result is not canonical");
    }
    if (page != nullptr) memory.Close(page);
}

bool RunFuzzEntryFor(const std::string& fileName, const std::vector<uint8_t>& bytes,
                     Findings& findings) {
    const std::string target = fileName.substr(0, fileName.find('-'));
    const uint8_t* pData = bytes.data();
    if (target == "info") {
        FuzzInfo(pData, bytes.size(), findings);
    } else if (target == "load") {
        FuzzLoad(pData, bytes.size(), findings);
    } else if (target == "edit") {
        FuzzEdit(pData, bytes.size(), findings);
    } else if (target == "save") {
        FuzzSave(pData, bytes.size(), findings);
    } else if (target == "check") {
        FuzzCheck(pData, bytes.size(), findings);
    } else if (target == "map") {
        FuzzMap(pData, bytes.size(), findings);
    } else {
        return false;
    }
    return true;
}

}  // namespace anitest
