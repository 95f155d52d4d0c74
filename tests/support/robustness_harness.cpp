// The robustness harness: the codec's operations driven as a host drives them, with the checks
// that must hold for any input and any stream fault.
#include "tests/support/robustness_harness.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <sstream>

#include "codec/codec.h"
#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "host/row_sink.h"

namespace anitest {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

// Drives the codec's query, load, save and page deletion over in-memory files and adds a line to
// Findings for each broken rule. CheckedLoad asks CheckedInfo first and sizes the bitmap from its
// answer. CheckedEdit runs one deletion or save and, when asked and without a fault, hands a
// successful result to CheckEditedFile, which compares WalkAni layouts from before and after and
// loads the pages back. Fault settings sit in the shared MemoryRedirects and are cleared after the
// codec call. Saves count their conversion calls through a global pointer, so one save runs at a
// time.
std::string Findings::Text() const {
    std::string text;
    for (const std::string& item : items) text += item + "\n";
    return text;
}

namespace {

// The steps a deletion of page nPage leaves, written out plainly: with a seq table every step
// showing the page goes and later pages are numbered one lower (a step naming no page stays as
// it was); without one, step nPage goes, or the last when there is none such. One step showing
// page 1 stays when none would. Without tables only the count drops, to 0 at the least.
void DeletedPageSteps(int32_t nFrames, int32_t nPage, int32_t nOldSteps, bool bRate, bool bSeq,
                      std::vector<uint32_t>& rate, std::vector<int32_t>& seq, int32_t& nSteps) {
    // Also covers a file that has tables but a step count of 0 or below: the count and the tables
    // then stay as they are, negative counts included.
    if (nOldSteps <= 0 || (!bRate && !bSeq)) {
        nSteps = nOldSteps > 0 ? nOldSteps - 1 : nOldSteps;
        return;
    }
    // Pages count from 1 and table entries from 0. Deleting page 3 of 5 turns entry 3 into 2 and
    // leaves 1 alone; an entry of 7 names no frame and stays 7.
    auto lowered = [nFrames, nPage](int32_t v) { return v > nPage - 1 && v < nFrames ? v - 1 : v; };
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < nOldSteps; ++i) {
        if (bSeq) {
            // Collects the indices of surviving steps first, so that the rate and seq tables are
            // later thinned in the same way and stay aligned.
            if (seq[size_t(i)] != nPage - 1) kept.push_back(i);
        } else if (i != std::min(nPage, nOldSteps) - 1) {
            kept.push_back(i);
        }
    }
    // Happens when each step showed the deleted page, or when a file without a seq table had a
    // single step. Deleting page 2 with seq {1, 1} keeps step 0 with its own rate and sets seq to
    // {0}, one step in all.
    const bool bOnlyFirst = kept.empty();
    if (bOnlyFirst) kept.push_back(0);
    std::vector<uint32_t> newRate;
    std::vector<int32_t> newSeq;
    for (const int32_t i : kept) {
        if (bRate) newRate.push_back(rate[size_t(i)]);
        if (bSeq) newSeq.push_back(bOnlyFirst ? 0 : lowered(seq[size_t(i)]));
    }
    rate = newRate;
    seq = newSeq;
    nSteps = static_cast<int32_t>(kept.size());
}

// A value ResultName has no name for, such as one a host callback made up, prints as a number so
// that the finding stays readable.
std::string Code(int32_t nResult) {
    const char* pszName = ResultName(nResult);
    return pszName != nullptr ? std::string(pszName) : "host value " + std::to_string(nResult);
}

// The array's length is deduced, so a code can be added to one of the lists below without changing
// a count.
template <size_t N>
bool OneOf(int32_t nResult, const int32_t (&aCodes)[N]) {
    return std::find(std::begin(aCodes), std::end(aCodes), nResult) != std::end(aCodes);
}

// An offset past the end reads as 0, which matches no chunk tag, so walks over truncated files
// simply stop. Offsets are 64-bit so that sums of 32-bit sizes do not wrap. The copy takes the
// host's byte order and therefore expects a little-endian host.
uint32_t U32(const std::vector<uint8_t>& bytes, uint64_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

uint16_t U16(const std::vector<uint8_t>& bytes, uint64_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    // Low byte first: the bytes 02 01 give 0x0102.
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// A small deterministic generator for the pixels and regions of source bitmaps.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped. Results lie below 2^24.
        return state >> 8;
    }
};

// Whether the resource at `start` of `size` bytes holds one image the loader reads whole: a
// single directory entry, a 40-byte header, a known depth, rows, and palette, colour and mask
// rows all inside the resource.
bool ImageInside(const std::vector<uint8_t>& bytes, uint64_t start, uint64_t size) {
    // 62 is the smallest resource considered: 6 bytes of directory, 16 of its entry and 40 of
    // image header. Passing this test also means the header fields and the PNG signature read
    // below lie inside the file.
    if (start + size > bytes.size() || size < 62 || U16(bytes, start + 4) > 1) return false;
    const uint64_t header = start + 22;
    const int32_t nWidth = static_cast<int32_t>(U32(bytes, header + 4));
    const int32_t nHeight = static_cast<int32_t>(U32(bytes, header + 8));
    const uint32_t uBits = U16(bytes, header + 14);
    // A PNG image (SAVE_OPTION_PNG_IMAGE): its dwBytesInRes bytes behind the directory.
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length at offset 14 is the entry's byte count. A PNG of 100 bytes needs a resource of at
    // least 122; depth and size inside the PNG are not looked at.
    if (std::equal(kPng, kPng + 8, bytes.begin() + static_cast<std::ptrdiff_t>(header)))
        return 22 + uint64_t{U32(bytes, start + 14)} <= size;
    // The header's height counts the colour rows and the mask rows together, so 2 is the least,
    // and half of it is the image's height.
    if (U32(bytes, header) != 40 || nWidth < 1 || nHeight < 2) return false;
    if (uBits != 1 && uBits != 4 && uBits != 8 && uBits != 16 && uBits != 24 && uBits != 32) {
        return false;
    }
    const uint64_t w = static_cast<uint32_t>(nWidth);
    const uint64_t rows = static_cast<uint32_t>(nHeight / 2);
    // Both row lengths round up to 4 bytes. 17 pixels at 4 bits give (68 + 31) / 32 * 4 = 12 for
    // colours and 4 for the mask. With a header height of 20 the resource needs 62 + 64 + 10 * 16
    // = 286 bytes. The 64-bit arithmetic holds even the largest width and height.
    const uint64_t stride = (w * uBits + 31) / 32 * 4, mask = (w + 31) / 32 * 4;
    const uint64_t palette = uBits <= 8 ? uint64_t{4} << uBits : 0;
    return 62 + palette + rows * (stride + mask) <= size;
}

// ---- Row callback of loads -------------------------------------------------------------------

struct RowCheck {
    Findings* pFindings = nullptr;
    FILEINFO* pInfo = nullptr;
    BitmapHandle* pBitmap = nullptr;
    int32_t nStopAtRow = -1;
    // Rows received so far, which is also the number the next row must carry.
    int32_t nRows = 0;
    bool bStopped = false;
    bool bLastSeen = false;    // a row flagged as the last one came
    bool bPutRefused = false;  // the reference callback answered 0
};

// Checks each delivered row against the state in RowCheck, then lets PutRowCallback store it in
// the bitmap as a host would. A finding does not end the load, so one run can report several.
// CheckedLoad later reads the counters and marks to judge the load's result.
int32_t CheckingRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                    int32_t nRow, int32_t nLines, void* pUserData) {
    RowCheck& check = *static_cast<RowCheck*>(pUserData);
    Findings& findings = *check.pFindings;
    if (pFileInfo != check.pInfo || pBitmap != check.pBitmap) {
        findings.Add("load: the row callback got another file information or bitmap");
    }
    if (pRow == nullptr) findings.Add("load: the row callback got no row buffer");
    if (nRow != check.nRows) {
        findings.Add("load: row " + std::to_string(nRow) + " delivered after " +
                     std::to_string(check.nRows) + " rows");
    }
    // Bits 1 and 2 must be set on each row, bit 4 on the first row and no other, bit 8 marks the
    // last, and nothing above 15 may appear. A page of one row gets 15; a longer one gets 7, then
    // 3 for the middle rows, and 11 at the end.
    if ((uFlags & 3u) != 3u || ((uFlags & 4u) != 0) != (check.nRows == 0) || (uFlags & ~15u) != 0) {
        findings.Add("load: row " + std::to_string(nRow) + " has flags " + std::to_string(uFlags));
    }
    // Tested before the mark is set below, so the last row does not report itself.
    if (check.bLastSeen) findings.Add("load: a row came after the row flagged as the last");
    if ((uFlags & 8u) != 0) check.bLastSeen = true;
    if (nLines != 1) findings.Add("load: a row callback with lines " + std::to_string(nLines));
    ++check.nRows;
    if (nRow == check.nStopAtRow) {
        // The row is already counted but not stored in the bitmap: stopping at row 0 leaves nRows
        // at 1. CheckedLoad then expects exactly kStopValue from the load.
        check.bStopped = true;
        return kStopValue;
    }
    if (pRow == nullptr) return 0;
    const int32_t nResult = PutRowCallback(pFileInfo, pBitmap, pRow, uFlags, nRow, nLines, nullptr);
    // An answer other than 1 is a refusal, which CheckedLoad expects to come out of the load as
    // RESULT_FAILURE.
    if (nResult != 1) check.bPutRefused = true;
    return nResult;
}

// ---- Counting row conversion of saves --------------------------------------------------------

// SaveFileClean carries no user data, so the count of the one save running is global.
struct ConversionCount {
    int32_t nInits = 0;
    int32_t nCleans = 0;
    int32_t nGetRows = 0;
    bool bCleanBeforeInit = false;
    // Counts from 1, so 0 lets all rows through.
    int32_t nFailAtGetRow = 0;
    // 1 lets the reference start run; another value is returned in its place, as a host that
    // refuses would.
    int32_t nInitResult = 1;
};
// Points at CheckedEdit's local count while fltSave runs and is null otherwise. The three
// callbacks below use it unchecked, so they must not be called outside that span.
ConversionCount* g_pConversion = nullptr;

int32_t CountingInit(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                     uint32_t* puFlags, uint8_t** ppRowBuffer, int32_t nLines,
                     FILESAVECALLBACK pfnCallback, void* pUserData, SAVEFILESTRUCT** ppSaveStruct) {
    // Counted before the refusal is tested, so a refused start still needs its one clean call:
    // CheckedEdit demands as many cleans as starts.
    ++g_pConversion->nInits;
    if (g_pConversion->nInitResult != 1) return g_pConversion->nInitResult;
    return ReferenceSaveFileInit(pBitmap, ppOutBitmap, nBits, puFlags, ppRowBuffer, nLines,
                                 pfnCallback, pUserData, ppSaveStruct);
}

int32_t CountingGetRows(BitmapHandle* pBitmap, BitmapHandle* pOutBitmap, uint8_t* pRowBuffer,
                        int32_t nRow, int32_t nLines, uint32_t uFlags, FILESAVECALLBACK pfnCallback,
                        void* pUserData, SAVEFILESTRUCT* pSaveStruct) {
    // The counter rises first. With nFailAtGetRow at 3, two calls reach the reference conversion
    // and the third answers kRowFailure without touching it.
    if (++g_pConversion->nGetRows == g_pConversion->nFailAtGetRow) return kRowFailure;
    return ReferenceSaveFileGetRows(pBitmap, pOutBitmap, pRowBuffer, nRow, nLines, uFlags,
                                    pfnCallback, pUserData, pSaveStruct);
}

void CountingClean(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, uint32_t* puFlags,
                   uint8_t** ppRowBuffer, SAVEFILESTRUCT** ppSaveStruct) {
    // Looked at before the clean is forwarded, so that a clean without a start is noticed at the
    // moment it comes.
    if (g_pConversion->nInits == 0) g_pConversion->bCleanBeforeInit = true;
    ++g_pConversion->nCleans;
    ReferenceSaveFileClean(pBitmap, ppOutBitmap, puFlags, ppRowBuffer, ppSaveStruct);
}

// ---- Checks of an edited file ----------------------------------------------------------------

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t to) {
    // A range that is reversed or runs past the end gives an empty vector instead of a read
    // outside the buffer.
    if (from > to || to > bytes.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The bitmap row that shows the image's row y (top row first), and pixel x of it in a 32-bit
// bitmap.
int32_t RowOf(const BitmapHandle& bitmap, int32_t y) {
    // A bottom-up bitmap of height 10 keeps the image's top row, y 0, in row 9.
    return bitmap.ViewPerspective == VIEW_BOTTOM_LEFT ? bitmap.Height - 1 - y : y;
}

// Holds for bitmaps of 4 bytes per pixel and allocated memory; y is the image's row, turned into
// the stored row by RowOf.
const uint8_t* PixelAt(const BitmapHandle& bitmap, int32_t x, int32_t y) {
    return bitmap.aPixels.data() + size_t(uint32_t(RowOf(bitmap, y))) * bitmap.BytesPerLine +
           size_t(uint32_t(x)) * 4;
}

// Whether the loaded page shows the source: the region exactly, and the colours exactly when the
// source's colours fit the saved depth.
void CompareWithSource(const BitmapHandle& source, const BitmapHandle& loaded, int32_t nBits,
                       const std::string& what, Findings& findings) {
    std::vector<uint8_t> expected, actual;
    if (!BitmapToRgba(source, expected)) return;  // nothing the host could compare
    if (!BitmapToRgba(loaded, actual)) {
        findings.Add(what + ": the loaded page cannot be read back");
        return;
    }
    if (loaded.Width != source.Width || loaded.Height != source.Height ||
        actual.size() != expected.size()) {
        findings.Add(what + ": loaded " + std::to_string(loaded.Width) + " x " +
                     std::to_string(loaded.Height) + ", saved " + std::to_string(source.Width) +
                     " x " + std::to_string(source.Height));
        return;
    }
    // Gathers the source's distinct colours, without alpha, to decide whether the saved depth can
    // hold them all.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < expected.size(); i += 4) {
        colours.insert((uint32_t{expected[i]} << 16) | (uint32_t{expected[i + 1]} << 8) |
                       expected[i + 2]);
    }
    // At 4 bits, 16 colours must come back exactly. With 17 the save has to merge some, so the
    // mask alone is compared.
    const bool bExact = nBits == 24 || colours.size() <= (size_t{1} << nBits);
    for (size_t i = 0; i < expected.size(); i += 4) {
        const size_t pixel = i / 4;
        const std::string where = " at pixel " + std::to_string(pixel % size_t(source.Width)) +
                                  ", " + std::to_string(pixel / size_t(source.Width));
        // The source's region, not its RGBA alpha: a 32-bit source may carry alpha of its own,
        // which pages below 32 bits do not keep.
        const int32_t x = int32_t(pixel % size_t(source.Width));
        const int32_t y = int32_t(pixel / size_t(source.Width));
        // The region is addressed by stored rows, hence RowOf, while the loaded RGBA runs from the
        // top. Inside the region must mean a loaded alpha of at least 128. The first difference
        // ends the comparison, so one fault does not flood the findings.
        if (N_IsInRegion(&source, x, RowOf(source, y)) != (actual[i + 3] >= 128)) {
            findings.Add(what + ": the mask differs from the region" + where);
            return;
        }
        if (bExact && std::memcmp(&expected[i], &actual[i], 3) != 0) {
            findings.Add(what + ": the colour differs" + where + " (" +
                         std::to_string(colours.size()) + " colours at " + std::to_string(nBits) +
                         " bits)");
            return;
        }
    }
}

// Whether a loaded 32-bit page shows the source exactly: its colours, its own alpha when it is a
// 32-bit ORDER_BGRA bitmap with any alpha above 0 (else 255 inside the region, 0 outside), and a
// region of the pixels inside the source's region whose alpha is 128 or more. A PNG page
// (bPng) has no mask: alpha 0 where the region hides a pixel of alpha 128 or more.
void CompareWithBgraSource(const BitmapHandle& source, const BitmapHandle& loaded, bool bPng,
                           const std::string& what, Findings& findings) {
    std::vector<uint8_t> colours;
    if (!BitmapToRgba(source, colours)) return;
    // The test for allocated 32-bit memory has to come before the loops, because PixelAt reads 4
    // bytes per pixel.
    if (loaded.Width != source.Width || loaded.Height != source.Height ||
        loaded.BitsPerPixel != 32 || !loaded.Flags.Allocated) {
        findings.Add(what + ": the 32-bit page loaded as " + std::to_string(loaded.Width) + " x " +
                     std::to_string(loaded.Height) + " x " + std::to_string(loaded.BitsPerPixel));
        return;
    }
    bool bSourceAlpha = false;
    if (source.BitsPerPixel == 32 && source.Order == ORDER_BGRA) {
        for (int32_t y = 0; y < source.Height && !bSourceAlpha; ++y) {
            for (int32_t x = 0; x < source.Width; ++x) {
                if (PixelAt(source, x, y)[3] != 0) bSourceAlpha = true;
            }
        }
    }
    for (int32_t y = 0; y < source.Height; ++y) {
        for (int32_t x = 0; x < source.Width; ++x) {
            const uint8_t* pRgb = &colours[(size_t(uint32_t(y)) * uint32_t(source.Width) + x) * 4];
            const bool bInside = N_IsInRegion(&source, x, RowOf(source, y));
            uint8_t alpha = bSourceAlpha ? PixelAt(source, x, y)[3] : uint8_t(bInside ? 255 : 0);
            // Without a mask, a PNG page can hide a pixel through alpha alone. A pixel outside the
            // region with alpha 200 must come back as 0; one with alpha 100 keeps it, as values
            // below 128 stay out of the loaded region anyway.
            if (bPng && !bInside && alpha >= 128) alpha = 0;
            // BitmapToRgba gives red first, and the loaded page stores blue first, so the outer
            // two channels change places.
            const uint8_t expected[4] = {pRgb[2], pRgb[1], pRgb[0], alpha};
            const std::string where = " at pixel " + std::to_string(x) + ", " + std::to_string(y);
            if (std::memcmp(PixelAt(loaded, x, y), expected, 4) != 0) {
                findings.Add(what + ": the 32-bit pixel differs" + where);
                return;
            }
            if (N_IsInRegion(&loaded, x, RowOf(loaded, y)) != (bInside && alpha >= 128)) {
                findings.Add(what + ": the region differs from region and alpha" + where);
                return;
            }
        }
    }
}

// Whether a file is sound: as many frame chunks as pages, each of them whole.
bool Sound(const std::vector<uint8_t>& bytes) {
    const AniLayout layout = WalkAni(bytes);
    // The frame count is tested for being at least 1 before the cast, since a negative count would
    // become a huge unsigned number.
    if (!layout.bWalked || layout.nFrames < 1 || layout.chunks.size() != size_t(layout.nFrames)) {
        return false;
    }
    return std::all_of(layout.chunks.begin(), layout.chunks.end(),
                       [](const AniLayout::Chunk& chunk) { return chunk.bWhole; });
}

// Whether the query and the load of every page (up to a number) succeed, in a host of its own.
bool EveryPageLoads(const std::vector<uint8_t>& bytes, Findings& findings, uint32_t uLoadFlags) {
    // A separate host keeps these loads from disturbing the caller's files, recording and fault
    // settings.
    MemoryRedirects redirects;
    redirects.files["pages.ani"] = bytes;
    FILEINFO info;
    if (CheckedInfo(redirects, "pages.ani", 1, info, findings, uLoadFlags) != RESULT_SUCCESS) {
        return false;
    }
    // A file that claims thousands of pages costs at most 16 loads.
    const int32_t nPages = std::min(info.TotalPages, 16);
    for (int32_t nPage = 1; nPage <= nPages; ++nPage) {
        LoadPlan plan;
        plan.nPage = nPage;
        plan.uLoadFlags = uLoadFlags;
        const LoadOutcome page = CheckedLoad(redirects, "pages.ani", plan, findings);
        if (page.nInfoResult != RESULT_SUCCESS || page.nResult != RESULT_SUCCESS || !page.bHeld) {
            return false;
        }
    }
    return true;
}

// What a successful edit must have made of the file.
void CheckEditedFile(MemoryRedirects& redirects, const std::string& name, const EditPlan& plan,
                     const BitmapHandle& source, const EditOutcome& outcome, Findings& findings) {
    const std::vector<uint8_t>& before = outcome.before;
    const std::vector<uint8_t>& after = outcome.after;
    const std::string what =
        std::string(EditName(plan.kind)) + " of page " + std::to_string(plan.nPage);
    const AniLayout a = WalkAni(after);
    if (!a.bWalked) {
        findings.Add(what + ": succeeded but left a file whose chunks do not walk");
        return;
    }
    // Neither size includes its own 8-byte chunk header, and the frame list must reach the end of
    // the file. In a file of 1000 bytes with the list at 100, they are 992 and 892.
    if (a.uRiffSize != after.size() - 8 || a.uListSize != after.size() - a.uListPos - 8) {
        findings.Add(what + ": the RIFF or frame list size does not match the file's length");
    }
    // A replacement leaves the step tables as they were, whatever their size (checked below).
    const bool bKeepsTables = plan.kind == EditKind::Replace && !before.empty();
    // A step count below 0 is taken as 0, so such a file must have empty tables.
    if (!bKeepsTables && ((a.bRate && a.rate.size() != size_t(std::max(a.nSteps, 0))) ||
                          (a.bSeq && a.seq.size() != size_t(std::max(a.nSteps, 0))))) {
        findings.Add(what + ": a step table does not hold nSteps entries");
    }

    // Where the new page is, as the save's mode places it.
    const bool bExisting = !before.empty();
    // Three cases leave a new one-page file: an overwrite, a save where no file or an empty one
    // was, and an append by page number with a page of 1 or less.
    bool bOverwrite = plan.kind == EditKind::Overwrite || !bExisting ||
                      (plan.kind == EditKind::AppendByPage && plan.nPage <= 1);
    const AniLayout b = WalkAni(before);
    if (!bOverwrite && !b.bWalked) {
        findings.Add(what + ": succeeded on a file whose chunks do not walk");
        return;
    }
    size_t newIndex = 0;
    bool bHasNewPage = plan.kind != EditKind::Delete;
    std::vector<std::vector<uint8_t>> expectedChunks;
    if (bOverwrite) {
        // A new file has one frame, one step, a rate table holding the single value 6, no seq
        // table and no info list.
        if (a.nFrames != 1 || a.nSteps != 1 || a.chunks.size() != 1 || !a.bRate ||
            a.rate != std::vector<uint32_t>{6} || a.bSeq || a.bInfoList) {
            findings.Add(what + ": the new file is not a plain one-page file");
        }
        // An empty entry holds the new page's place. Its bytes are not predicted here, and the
        // comparison of chunks further down skips newIndex.
        expectedChunks.push_back({});
    } else {
        for (size_t i = 0; i < b.chunks.size(); ++i)
            expectedChunks.push_back(b.ChunkBytes(before, i));
        const uint32_t uPage = static_cast<uint32_t>(plan.nPage);
        const uint32_t uFrames = static_cast<uint32_t>(b.nFrames);
        int32_t nDelta = 1;
        switch (plan.kind) {
            case EditKind::Delete:
                nDelta = -1;
                expectedChunks.erase(expectedChunks.begin() + (plan.nPage - 1));
                break;
            case EditKind::Replace:
                nDelta = 0;
                // The page is unsigned here, so a negative number is as far out of range as a
                // large one. With 4 frames, pages 0, 5 and -1 replace the last one at index 3, and
                // page 2 replaces index 1.
                newIndex = (uPage == 0 || uPage > uFrames) ? uFrames - 1 : uPage - 1;
                expectedChunks[newIndex].clear();
                break;
            case EditKind::Insert:
                // A page out of range puts the new chunk after the last one, and page 2 puts it at
                // index 1, before the old second page.
                newIndex = (uPage == 0 || uPage > uFrames) ? expectedChunks.size() : uPage - 1;
                expectedChunks.insert(expectedChunks.begin() + std::ptrdiff_t(newIndex),
                                      std::vector<uint8_t>{});
                break;
            default:
                // Both ways of appending end here, with the new chunk behind all existing ones.
                newIndex = expectedChunks.size();
                expectedChunks.push_back({});
                break;
        }
        if (a.nFrames != b.nFrames + nDelta) findings.Add(what + ": nFrames is wrong");
        std::vector<uint32_t> rate = b.rate;
        std::vector<int32_t> seq = b.seq;
        int32_t nSteps = b.nSteps + nDelta;
        if (nDelta < 0) {
            // Recomputes the step count from the old one, since a deletion can remove several
            // steps or none and not just one.
            DeletedPageSteps(b.nFrames, plan.nPage, b.nSteps, b.bRate, b.bSeq, rate, seq, nSteps);
        }
        if (a.nSteps != nSteps) findings.Add(what + ": nSteps is wrong");
        // The rest of the animation header and the info list are not touched.
        if (Slice(before, b.uAnihPos + 8, b.uAnihPos + 12) !=
                Slice(after, a.uAnihPos + 8, a.uAnihPos + 12) ||
            Slice(before, b.uAnihPos + 20, b.uAnihPos + 44) !=
                Slice(after, a.uAnihPos + 20, a.uAnihPos + 44) ||
            Slice(before, 12, b.uAnihPos) != Slice(after, 12, a.uAnihPos)) {
            // The slices leave out bytes 12 to 20 of the anih chunk, where nFrames and nSteps lie,
            // because those were compared above. The last pair covers everything between the RIFF
            // header and anih, which is where an info list sits.
            findings.Add(what + ": the animation header or the info list changed");
        }
        if (a.bRate != b.bRate || a.bSeq != b.bSeq)
            findings.Add(what + ": a step table came or went");
        // An added page also gets a step in the tables that exist, placed by page number. nSteps
        // already includes that step.
        if (nDelta > 0 && nSteps >= 1) {
            const int32_t nPosition =
                (plan.kind == EditKind::Insert && plan.nPage >= 1) ? plan.nPage : b.nFrames + 1;
            // Inserting page 2 into 3 frames with 3 steps gives p = min(2, 4) - 1 = 1, and seq {0,
            // 1, 2} becomes {0, 1, 2, 3}. Appending gives p = 3 and the same table. The new step's
            // rate is 0.
            const int32_t p = std::min(nPosition, nSteps) - 1;
            if (b.bRate && size_t(p) <= rate.size()) rate.insert(rate.begin() + p, 0u);
            if (b.bSeq && size_t(p) <= seq.size()) {
                for (int32_t& v : seq) {
                    // Adding as unsigned avoids signed overflow when a table entry is the largest
                    // 32-bit value.
                    if (v >= p) v = static_cast<int32_t>(static_cast<uint32_t>(v) + 1);
                }
                seq.insert(seq.begin() + p, p);
            }
        }
        if (a.bRate && a.rate != rate) findings.Add(what + ": the rate table is wrong");
        if (a.bSeq && a.seq != seq) findings.Add(what + ": the seq table is wrong");
    }
    // Has to return on a mismatch, because the loops after it index both lists with the same
    // numbers.
    if (a.chunks.size() != expectedChunks.size()) {
        findings.Add(what + ": " + std::to_string(a.chunks.size()) + " frame chunks, expected " +
                     std::to_string(expectedChunks.size()));
        return;
    }
    for (size_t i = 0; i < expectedChunks.size(); ++i) {
        // The other chunks, headers included, must be byte for byte what they were.
        if (bHasNewPage && i == newIndex) continue;
        if (a.ChunkBytes(after, i) != expectedChunks[i]) {
            findings.Add(what + ": frame chunk " + std::to_string(i + 1) + " changed");
        }
    }

    // The file reads back: every page ends with a code; a sound file whose every page loaded
    // stays sound and still loads whole (a new file always); and the new page shows the source
    // when the page search can reach it.
    // A file saved with the modern frames is read with them.
    const uint32_t uLoadFlags =
        (plan.uOptionFlags & SAVE_OPTION_MODERN_FRAMES) ? LOAD_OPTION_MODERN_FRAMES : 0;
    // Failing pages are accepted here as long as they end with a proper code; whether the pages
    // must load depends on the soundness checks that follow.
    CheckedLoadAll(redirects, name, 16, 4096, findings, uLoadFlags);
    // The file can hold more chunks than its header counts, so an appended chunk may land where no
    // page number reaches it.
    if (bHasNewPage && newIndex >= size_t(std::max(a.nFrames, 0))) {
        findings.Add(what + ": the saved page is chunk " + std::to_string(newIndex + 1) +
                     ", beyond the file's " + std::to_string(a.nFrames) + " pages");
    }
    const bool bSoundBefore =
        bOverwrite || (Sound(before) && EveryPageLoads(before, findings, uLoadFlags));
    if (bSoundBefore && !Sound(after)) findings.Add(what + ": made a sound file unsound");
    if (bSoundBefore && !EveryPageLoads(after, findings, uLoadFlags)) {
        findings.Add(what + ": made a file whose pages no longer all load");
    }
    if (!bHasNewPage || newIndex + 1 > size_t(std::max(a.nFrames, 0))) return;
    for (size_t i = 0; i <= newIndex; ++i) {
        // A page behind an unsearchable chunk, such as one with another tag, cannot be held to its
        // position, so the check ends without a finding.
        if (!a.chunks[i].bSearchable) return;
    }
    LoadPlan load;
    load.nPage = static_cast<int32_t>(newIndex + 1);
    load.uLoadFlags = uLoadFlags;
    const LoadOutcome page = CheckedLoad(redirects, name, load, findings);
    if (page.nInfoResult != RESULT_SUCCESS || page.nResult != RESULT_SUCCESS || !page.bHeld) {
        findings.Add(what + ": the new page " + std::to_string(newIndex + 1) +
                     " does not load back (query " + Code(page.nInfoResult) + ", load " +
                     Code(page.nResult) + ")");
        return;
    }
    // A 32-bit page can carry alpha of its own, so it is compared with alpha included; lower
    // depths are compared by region and colour.
    if (plan.nBits == 32) {
        CompareWithBgraSource(source, *page.pBitmap,
                              (plan.uOptionFlags & SAVE_OPTION_PNG_IMAGE) != 0, what, findings);
        return;
    }
    CompareWithSource(source, *page.pBitmap, plan.nBits, what, findings);
}

}  // namespace

// ---- Codes -----------------------------------------------------------------------------------

bool IsInfoCode(int32_t nResult) {
    static constexpr int32_t kCodes[] = {RESULT_SUCCESS, RESULT_FAILURE, RESULT_READ_FAILED,
                                         RESULT_BAD_FORMAT, RESULT_PAGE_NOT_FOUND};
    return OneOf(nResult, kCodes);
}

// The load opens the file by name, so a failed open for reading is among its answers. The row
// callback's stop value is not; CheckedLoad judges that separately.
bool IsLoadCode(int32_t nResult) {
    static constexpr int32_t kCodes[] = {
        RESULT_SUCCESS,    RESULT_FAILURE,        RESULT_NO_MEMORY,           RESULT_READ_FAILED,
        RESULT_BAD_FORMAT, RESULT_PAGE_NOT_FOUND, RESULT_OPEN_FOR_READ_FAILED};
    return OneOf(nResult, kCodes);
}

// Values made up by the host's conversion functions are not listed. CheckedEdit accepts them apart
// from this, in the runs that provoke them.
bool IsSaveCode(int32_t nResult) {
    static constexpr int32_t kCodes[] = {
        RESULT_SUCCESS,      RESULT_FAILURE,           RESULT_NO_MEMORY,  RESULT_SEEK_FAILED,
        RESULT_WRITE_FAILED, RESULT_READ_FAILED,       RESULT_BAD_FORMAT, RESULT_IMAGE_TOO_LARGE,
        RESULT_OPEN_FAILED,  RESULT_BAD_BITS_PER_PIXEL};
    return OneOf(nResult, kCodes);
}

// A deletion can also answer that the page does not exist or that it is the file's only one. It
// has no bitmap, so the codes for depth and image size are missing.
bool IsDeleteCode(int32_t nResult) {
    static constexpr int32_t kCodes[] = {
        RESULT_SUCCESS,      RESULT_NO_MEMORY,      RESULT_SEEK_FAILED,
        RESULT_WRITE_FAILED, RESULT_READ_FAILED,    RESULT_BAD_FORMAT,
        RESULT_OPEN_FAILED,  RESULT_PAGE_NOT_FOUND, RESULT_ONLY_PAGE};
    return OneOf(nResult, kCodes);
}

const char* EditName(EditKind kind) {
    switch (kind) {
        case EditKind::Delete:
            return "delete";
        case EditKind::Insert:
            return "insert";
        case EditKind::Replace:
            return "replace";
        case EditKind::AppendFlag:
            return "append";
        case EditKind::AppendByPage:
            return "append by page number";
        case EditKind::Overwrite:
            return "overwrite";
    }
    // Reached when the value is none of the enumerators.
    return "edit";
}

// ---- Reading ---------------------------------------------------------------------------------

int32_t CheckedInfo(MemoryRedirects& redirects, const std::string& name, int32_t nPage,
                    FILEINFO& info, Findings& findings, uint32_t uLoadFlags, int32_t nPagePosition,
                    int32_t nImage) {
    // Cleared because callers read the record after a failure too: CheckedLoadAll looks at
    // TotalPages, and an old value there would choose its pages.
    info = FILEINFO{};
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = uLoadFlags;
    option.PagePosition = nPagePosition;
    option.ImageNumber = nImage;
    FileHandle fd = redirects.OpenDirect(name);
    if (fd == nullptr) {
        findings.Add("info: the harness has no file " + name);
        return RESULT_FAILURE;
    }
    // Taken after the harness's own open and compared before its close, so a difference can come
    // from the query alone.
    const int64_t nOpens = redirects.nOpens, nCloses = redirects.nCloses;
    const size_t uCalls = redirects.calls.size();
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = fd;
    dispatch.pInfo = &info;
    dispatch.pLoadFileOption = &option;
    Codec codec;
    const int32_t nResult = codec.fltInfo(&dispatch);
    const std::string what = "info of page " + std::to_string(nPage);
    if (!IsInfoCode(nResult)) findings.Add(what + ": returned " + Code(nResult));
    if (redirects.nOpens != nOpens || redirects.nCloses != nCloses) {
        findings.Add(what + ": opened or closed a stream the host owns");
    }
    // Headers only: a bounded walk, whatever the counts in the file say.
    const size_t uLength = redirects.files[name].size();
    // The allowance grows with the file's real length and not with the counts it claims: 100 bytes
    // permit 164 stream calls.
    if (redirects.calls.size() - uCalls > 64 + uLength) {
        findings.Add(what + ": " + std::to_string(redirects.calls.size() - uCalls) +
                     " stream calls on a file of " + std::to_string(uLength) + " bytes");
    }
    if (nResult == RESULT_SUCCESS) {
        // On success the page reported in the record and the one left in the options must agree
        // and lie within 1 to TotalPages.
        if (info.TotalPages < 1 || info.PageNumber < 1 || info.PageNumber > info.TotalPages ||
            option.PageNumber != info.PageNumber || info.Format != FILE_FORMAT_ANI) {
            findings.Add(what + ": succeeded with pages " + std::to_string(info.PageNumber) +
                         " of " + std::to_string(info.TotalPages) + ", options page " +
                         std::to_string(option.PageNumber));
        }
    }
    // The host opened this stream, so the host closes it, once the checks on opens and closes are
    // done.
    redirects.Close(fd);
    return nResult;
}

LoadOutcome CheckedLoad(MemoryRedirects& redirects, const std::string& name, const LoadPlan& plan,
                        Findings& findings) {
    LoadOutcome outcome;
    // Runs before the fault is armed below, so a planned fault meets the load and not this query.
    outcome.nInfoResult = CheckedInfo(redirects, name, plan.nPage, outcome.info, findings,
                                      plan.uLoadFlags, plan.nPagePosition, plan.nImage);
    // A host that asks the query first describes the bitmap from its answer; one that does not
    // still calls the load, with a bitmap of its own choosing.
    int32_t nWidth = 16, nHeight = 16, nBits = 8;
    if (outcome.nInfoResult == RESULT_SUCCESS) {
        nWidth = outcome.info.Width;
        nHeight = outcome.info.Height;
        nBits = outcome.info.BitsPerPixel;
    }
    // A width the query reported near the ends of 32 bits keeps its value rather than wrap.
    const int64_t nWider = int64_t{nWidth} + plan.nWidthDelta;
    // The sum is made in 64 bits. A delta of 1 on a width of 2147483647 does not fit, so the width
    // stays as it was.
    if (nWider >= INT32_MIN && nWider <= INT32_MAX) nWidth = static_cast<int32_t>(nWider);
    // Replaces the depth the query reported, so that a load can meet a bitmap unlike its page; 0
    // keeps the query's answer.
    if (plan.nBitsOverride != 0) nBits = plan.nBitsOverride;

    outcome.pBitmap = std::make_unique<BitmapHandle>();
    BitmapHandle& bitmap = *outcome.pBitmap;
    // The signs are tested first, so the casts to unsigned keep the values and the 64-bit product
    // is the true pixel count.
    const bool bFits = nWidth > 0 && nHeight > 0 &&
                       uint64_t(uint32_t(nWidth)) * uint64_t(uint32_t(nHeight)) <= plan.uMaxPixels;
    outcome.bHeld = bFits && PrepareBitmapForPage(bitmap, nWidth, nHeight, nBits);
    if (!outcome.bHeld) {
        // A stand-in without pixel memory and without a size of its own, as the tool makes it:
        // the codec still judges the page, the row callback stops at the first row, and a
        // header's claim of a huge width never sizes the load's row buffer.
        N_FreeBitmap(&bitmap);
        bitmap.Width = 0;
        bitmap.Height = 0;
        bitmap.BitsPerPixel = nBits;
        bitmap.nColors = nBits >= 1 && nBits <= 8 ? (1 << nBits) : 0;
        bitmap.Order = 2;
    }
    // These are taken after the bitmap is ready, so the checks after the load see what the load
    // itself changed or left behind.
    const int32_t nHeldWidth = bitmap.Width, nHeldHeight = bitmap.Height;
    const int32_t nHeldBits = bitmap.BitsPerPixel;
    const int64_t nLiveHeld = N_LiveAllocations();

    RowCheck check;
    check.pFindings = &findings;
    check.pInfo = &outcome.info;
    check.pBitmap = &bitmap;
    check.nStopAtRow = plan.nStopAtRow;
    LOADFILEOPTION option;
    option.PageNumber = plan.nPage;
    option.Flags = plan.uLoadFlags;
    option.PagePosition = plan.nPagePosition;
    option.ImageNumber = plan.nImage;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = name.c_str();
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &outcome.info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = CheckingRow;
    dispatch.pUserData = &check;
    dispatch.uNominalBufSize = plan.uNominalBufSize;
    // Clears what the query recorded before the fault is set, so the opens, closes and calls read
    // afterwards are the load's.
    redirects.ResetRecording();
    redirects.faultKind = plan.faultKind;
    redirects.nFaultAt = plan.nFaultAt;
    Codec codec;
    const int32_t nResult = codec.fltLoad(&dispatch);
    outcome.bFaultHit = redirects.bFaultHit;
    if (plan.faultKind != FaultKind::None)
        outcome.nFaultable = redirects.CountFaultable(plan.faultKind);
    // Disarmed at once, so that later work on the same host, such as reading a page back, runs
    // without the fault.
    redirects.faultKind = FaultKind::None;
    redirects.nFaultAt = 0;
    // The recording was reset just before the load, so the counts start from 0.
    const int64_t nOpens = 0, nCloses = 0;
    outcome.bLoaded = true;
    outcome.nResult = nResult;
    outcome.nRows = check.nRows;

    const std::string what = "load of page " + std::to_string(plan.nPage);
    // A stopped load must return the callback's own value unchanged; a load that was not stopped
    // must return one of its listed codes.
    if (check.bStopped ? nResult != kStopValue : !IsLoadCode(nResult)) {
        findings.Add(what + ": returned " + Code(nResult) +
                     (check.bStopped ? " after the callback stopped it" : ""));
    }
    if (check.bPutRefused && nResult != RESULT_FAILURE) {
        findings.Add(what + ": the callback answered 0 but the load returned " + Code(nResult));
    }
    // A success that delivered no rows passes here, and one that delivered rows must have marked
    // the last of them.
    if (nResult == RESULT_SUCCESS && check.nRows > 0 && !check.bLastSeen) {
        findings.Add(what + ": succeeded without flagging the last row");
    }
    const int64_t nOpened = redirects.nOpens - nOpens;
    // A load may open one stream at most and must close it on each way out, failure and stop
    // included.
    if (nOpened != redirects.nCloses - nCloses || nOpened > 1) {
        findings.Add(what + ": opened " + std::to_string(nOpened) + " streams, closed " +
                     std::to_string(redirects.nCloses - nCloses));
    }
    if (bitmap.Width != nHeldWidth || bitmap.Height != nHeldHeight ||
        bitmap.BitsPerPixel != nHeldBits) {
        findings.Add(what + ": changed the bitmap's size or depth");
    }
    if (N_LiveAllocations() != nLiveHeld) {
        findings.Add(what + ": left " + std::to_string(N_LiveAllocations() - nLiveHeld) +
                     " bitmaps behind");
    }
    return outcome;
}

void CheckedLoadAll(MemoryRedirects& redirects, const std::string& name, int32_t nMaxPages,
                    uint32_t uNominalBufSize, Findings& findings, uint32_t uLoadFlags) {
    FILEINFO info;
    const int32_t nInfo = CheckedInfo(redirects, name, 1, info, findings, uLoadFlags);
    int32_t nPages = 1;
    // A failed query may still have filled in the page count, and that is used. With no count,
    // page 1 is tried all the same, so the load also meets files the query refuses.
    if (nInfo == RESULT_SUCCESS || info.TotalPages > 0) nPages = std::max(info.TotalPages, 1);
    nPages = std::min(nPages, nMaxPages);
    for (int32_t nPage = 1; nPage <= nPages; ++nPage) {
        LoadPlan plan;
        plan.nPage = nPage;
        plan.uNominalBufSize = uNominalBufSize;
        plan.uLoadFlags = uLoadFlags;
        CheckedLoad(redirects, name, plan, findings);
    }
}

// ---- Sources ---------------------------------------------------------------------------------

bool BuildSource(const SourceShape& wanted, BitmapHandle& bitmap) {
    const bool bMade = N_InitBitmap(&bitmap, 0, wanted.nWidth, wanted.nHeight, wanted.nBits) == 1 &&
                       N_AllocateBitmap(&bitmap, 0x800) == 1;
    // The fields are set even when the allocation failed, so a save still sees the wanted size and
    // depth and can judge them.
    bitmap.Width = wanted.nWidth;
    bitmap.Height = wanted.nHeight;
    bitmap.BitsPerPixel = wanted.nBits;
    bitmap.ViewPerspective = wanted.nViewPerspective;
    bitmap.Order = wanted.nBits > 8 ? ORDER_BGR : ORDER_PALETTE;
    if (wanted.nBits == 32 && wanted.bAlpha) bitmap.Order = ORDER_BGRA;
    if (!bMade) return false;

    Lcg rng{wanted.uSeed * 2654435761u + 7};
    size_t uData = 0;
    auto next = [&]() -> uint32_t {
        // Without input data the generator supplies the values; with it, the data decides pixels,
        // alpha and region.
        if (wanted.data.empty()) return rng.Next();
        // The data is used over and over, changed on each pass so that the picture does not simply
        // repeat: the bytes 10 and 20 give 10, 20, then 10 ^ 37 = 47 and 20 ^ 37 = 49.
        const uint32_t v =
            wanted.data[uData % wanted.data.size()] ^ (uint32_t(uData / wanted.data.size()) * 37u);
        ++uData;
        return v;
    };
    const uint32_t uDepthColours = wanted.nBits <= 8 ? (1u << wanted.nBits) : 1u << 24;
    // 0 asks for all colours of the depth, and a larger wish than the depth allows is cut down:
    // 300 at 8 bits becomes 256.
    const uint32_t uColours =
        wanted.uColours == 0 ? uDepthColours : std::min<uint32_t>(wanted.uColours, uDepthColours);
    // A table of distinct colours to draw from: palette entries, or the deep pixels' colours.
    std::vector<uint32_t> table;
    const uint32_t uTable = std::min<uint32_t>(uColours, 256);
    // The index goes into the low byte, which makes the entries distinct. They come from the
    // generator even when data is given, so the colours depend on the seed and the data picks
    // among them.
    for (uint32_t i = 0; i < uTable; ++i)
        table.push_back(((rng.Next() & 0xFFFF00u) | i) & 0xFFFFFFu);
    if (wanted.nBits <= 8) {
        std::vector<RgbQuad> palette(size_t{1} << wanted.nBits);
        for (size_t i = 0; i < palette.size(); ++i) {
            // Palette entries beyond the table are black, and no pixel points at them.
            const uint32_t c = i < table.size() ? table[i] : 0;
            palette[i].rgbRed = uint8_t(c >> 16);
            palette[i].rgbGreen = uint8_t(c >> 8);
            palette[i].rgbBlue = uint8_t(c);
        }
        N_SetBitmapNewPalette(&bitmap, palette.data(), int32_t(palette.size()));
    }
    std::vector<uint8_t> row(bitmap.BytesPerLine);
    for (int32_t y = 0; y < wanted.nHeight; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int32_t x = 0; x < wanted.nWidth; ++x) {
            const uint32_t pick = next() % uTable;
            const uint32_t c = table[pick];
            const size_t ux = size_t(x);
            switch (wanted.nBits) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 lands in byte 1 at bit 5. At 4
                    // bits, the even x takes the high half of its byte.
                    row[ux >> 3] |= uint8_t(pick << (7 - (ux & 7)));
                    break;
                case 4:
                    row[ux >> 1] |= uint8_t(pick << ((ux & 1) ? 0 : 4));
                    break;
                case 8:
                    row[ux] = uint8_t(pick);
                    break;
                case 16: {
                    // Keeps the top five bits of each channel, red highest. 0xFF8040 gives 31, 16
                    // and 8, so 0x7E08, stored as the bytes 08 7E.
                    const uint32_t v =
                        (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
                    row[2 * ux] = uint8_t(v);
                    row[2 * ux + 1] = uint8_t(v >> 8);
                    break;
                }
                default: {
                    const size_t n = wanted.nBits == 32 ? 4 : 3;
                    row[n * ux] = uint8_t(c);
                    row[n * ux + 1] = uint8_t(c >> 8);
                    row[n * ux + 2] = uint8_t(c >> 16);
                    // Alpha is drawn from the same sequence as the pixels, so asking for it shifts
                    // which values the later pixels and the region get.
                    if (bitmap.Order == ORDER_BGRA) row[n * ux + 3] = uint8_t(next());
                    break;
                }
            }
        }
        N_PutBitmapRow(&bitmap, row.data(), y, bitmap.BytesPerLine);
    }
    bitmap.bHasRegion = wanted.bRegion;
    bitmap.aRegion.clear();
    if (wanted.bRegion) {
        for (int64_t i = 0; i < int64_t(wanted.nWidth) * wanted.nHeight; ++i) {
            // Three of four possible values put the pixel inside the region. One entry is made for
            // each pixel, and the list stays empty without a region.
            bitmap.aRegion.push_back((next() & 3) != 0 ? 1 : 0);
        }
    }
    return true;
}

// ---- Editing ---------------------------------------------------------------------------------

EditOutcome CheckedEdit(MemoryRedirects& redirects, const std::string& name, const EditPlan& plan,
                        bool bCheckResult, Findings& findings) {
    EditOutcome outcome;
    const auto it = redirects.files.find(name);
    // A missing file leaves the vector empty, which CheckEditedFile takes to mean that the save
    // made a new file.
    if (it != redirects.files.end()) outcome.before = it->second;
    const std::string what =
        std::string(EditName(plan.kind)) + " of page " + std::to_string(plan.nPage);

    // Baselines from before the source exists. A second one, taken after it is built, separates
    // what the codec leaves behind from what the harness itself holds.
    const int64_t nLive = N_LiveAllocations();
    const int64_t nConversions = ReferenceLiveConversions();
    BitmapHandle source;
    ConversionCount count;
    count.nFailAtGetRow = plan.nFailAtGetRow;
    count.nInitResult = plan.nInitResult;
    {
        // The result is not looked at on purpose of coverage: a source that could not be allocated
        // still goes to the save. A deletion gets one too but does not use it.
        BuildSource(plan.source, source);
        const int64_t nLiveSource = N_LiveAllocations();
        redirects.ResetRecording();
        redirects.faultKind = plan.faultKind;
        redirects.nFaultAt = plan.nFaultAt;
        SAVEFILEOPTION option;
        Codec codec;
        int32_t nResult = 0;
        if (plan.kind == EditKind::Delete) {
            DELETEPAGEDISPATCH dispatch;
            dispatch.pRedirects = &redirects;
            dispatch.pszFile = name.c_str();
            dispatch.nPage = plan.nPage;
            dispatch.pSaveFileOption = &option;
            nResult = codec.fltDeletePage(&dispatch);
            if (!IsDeleteCode(nResult)) findings.Add(what + ": returned " + Code(nResult));
        } else {
            SAVEDISPATCH dispatch;
            dispatch.pRedirects = &redirects;
            dispatch.pszFile = name.c_str();
            dispatch.pBitmap = &source;
            dispatch.nBits = plan.nBits;
            dispatch.uFlags = plan.kind == EditKind::AppendFlag ? SAVE_FLAG_APPEND : 0;
            // The plan's page number is ignored for an overwrite, and page 1 is passed instead.
            option.PageNumber = plan.kind == EditKind::Overwrite ? 1 : plan.nPage;
            // Appending needs no option flag: AppendFlag travels in dispatch.uFlags, and
            // AppendByPage is expressed by the page number alone.
            option.Flags = plan.kind == EditKind::Insert    ? SAVE_OPTION_INSERT_PAGE
                           : plan.kind == EditKind::Replace ? SAVE_OPTION_REPLACE_PAGE
                                                            : 0;
            option.Flags |= plan.uOptionFlags;
            dispatch.pSaveFileOption = &option;
            dispatch.SaveFileInit = CountingInit;
            dispatch.SaveFileGetRows = CountingGetRows;
            dispatch.SaveFileClean = CountingClean;
            const uint32_t uFlags = dispatch.uFlags;
            // Set just around the save, because the conversion callbacks reach their counters
            // through this pointer.
            g_pConversion = &count;
            nResult = codec.fltSave(&dispatch);
            g_pConversion = nullptr;
            // A value returned by the host's own functions may come back as the save's result, but
            // just in a run where the plan made them return it.
            const bool bHostValue = (count.nInitResult != 1 && nResult == count.nInitResult) ||
                                    (plan.nFailAtGetRow != 0 && nResult == kRowFailure);
            if (!IsSaveCode(nResult) && !bHostValue)
                findings.Add(what + ": returned " + Code(nResult));
            // A save at more than 8 bits must leave the deep output flag added to uFlags, unless
            // it refused the depth or size. At 8 bits or fewer the flags must stay as passed.
            const uint32_t uExpected = plan.nBits > 8 && nResult != RESULT_BAD_BITS_PER_PIXEL &&
                                               nResult != RESULT_IMAGE_TOO_LARGE
                                           ? uFlags | SAVE_FLAG_DEEP_OUTPUT
                                           : uFlags;
            if (dispatch.uFlags != uExpected) findings.Add(what + ": left uFlags wrong");
            // A save starts at most one conversion and cleans up after it exactly once, even when
            // the start was refused or a row failed.
            if (count.nInits > 1 || count.nCleans != count.nInits || count.bCleanBeforeInit) {
                findings.Add(what + ": " + std::to_string(count.nInits) + " conversion starts, " +
                             std::to_string(count.nCleans) + " cleans");
            }
            // Depth and size must be judged before the host is asked to start converting.
            if ((nResult == RESULT_BAD_BITS_PER_PIXEL || nResult == RESULT_IMAGE_TOO_LARGE) &&
                count.nInits != 0) {
                findings.Add(what + ": refused the bitmap after starting the conversion");
            }
        }
        outcome.nResult = nResult;
        outcome.bFaultHit = redirects.bFaultHit;
        if (plan.faultKind != FaultKind::None)
            outcome.nFaultable = redirects.CountFaultable(plan.faultKind);
        redirects.faultKind = FaultKind::None;
        redirects.nFaultAt = 0;

        // An edit may open up to two streams, and each must be closed again, with a fault or
        // without.
        if (redirects.nOpens != redirects.nCloses || redirects.nOpens > 2) {
            findings.Add(what + ": opened " + std::to_string(redirects.nOpens) +
                         " streams, closed " + std::to_string(redirects.nCloses));
        }
        // Compared with the count that includes the source, which is still alive at this point.
        if (N_LiveAllocations() != nLiveSource) {
            findings.Add(what + ": left " + std::to_string(N_LiveAllocations() - nLiveSource) +
                         " bitmaps behind");
        }
        if (ReferenceLiveConversions() != nConversions) {
            findings.Add(what + ": left a row conversion running");
        }
    }
    // Looked up again, because the edit may have created the file.
    const auto after = redirects.files.find(name);
    if (after != redirects.files.end()) outcome.after = after->second;
    const int32_t nResult = outcome.nResult;
    const bool bRefused = nResult == RESULT_BAD_FORMAT || nResult == RESULT_PAGE_NOT_FOUND ||
                          nResult == RESULT_ONLY_PAGE || nResult == RESULT_BAD_BITS_PER_PIXEL ||
                          nResult == RESULT_IMAGE_TOO_LARGE;
    // These codes mean the request was turned down, so the file must still hold the same bytes.
    // This is checked in runs with a fault as well.
    if (bRefused && outcome.after != outcome.before) {
        findings.Add(what + ": refused with " + Code(nResult) + " but changed the file");
    }
    // The fault has already been disarmed, so the loads made by this check run without it. The
    // source is needed for the comparison and is therefore freed afterwards.
    if (bCheckResult && plan.faultKind == FaultKind::None && nResult == RESULT_SUCCESS) {
        CheckEditedFile(redirects, name, plan, source, outcome, findings);
    }
    N_FreeBitmap(&source);
    if (N_LiveAllocations() != nLive) findings.Add(what + ": the harness lost track of bitmaps");
    return outcome;
}

// ---- Layout ----------------------------------------------------------------------------------

std::vector<uint8_t> AniLayout::ChunkBytes(const std::vector<uint8_t>& bytes, size_t i) const {
    if (i >= chunks.size()) return {};
    // Covers the 8-byte chunk header and its data. The sum is made in 64 bits, since position and
    // size together can exceed 32.
    return Slice(bytes, chunks[i].uPos, uint64_t{chunks[i].uPos} + 8 + chunks[i].uSize);
}

// Reads the chunks in one fixed order: optional info list, anih, optional rate, optional seq, then
// the frame list. On the first thing that does not fit, it returns what it has found so far with
// bWalked still false, so callers must test that flag before they rely on the rest.
AniLayout WalkAni(const std::vector<uint8_t>& bytes) {
    AniLayout layout;
    const uint64_t uLength = bytes.size();
    if (uLength < 12 || U32(bytes, 0) != FOURCC_RIFF || U32(bytes, 8) != FOURCC_ACON) return layout;
    layout.uRiffSize = U32(bytes, 4);
    uint64_t pos = 12;
    if (U32(bytes, pos) == FOURCC_LIST) {
        layout.bInfoList = true;
        // A huge claimed size moves pos past the end without wrapping. The length test for anih
        // then ends the walk.
        pos += 8 + uint64_t{U32(bytes, pos + 4)};
        layout.uInfoListEnd = static_cast<uint32_t>(std::min(pos, uLength));
    }
    // 44 bytes are the 8-byte chunk header and 36 bytes of animation header. That length is fixed
    // here, whatever size the chunk states.
    if (pos + 44 > uLength || U32(bytes, pos) != FOURCC_anih) return layout;
    layout.uAnihPos = static_cast<uint32_t>(pos);
    layout.nFrames = static_cast<int32_t>(U32(bytes, pos + 12));
    layout.nSteps = static_cast<int32_t>(U32(bytes, pos + 16));
    pos += 44;
    // A seq table placed before the rate table ends the walk: seq is read, and the rate chunk then
    // stands where the frame list is expected.
    if (pos + 8 <= uLength && U32(bytes, pos) == FOURCC_rate) {
        layout.bRate = true;
        const uint64_t end = pos + 8 + uint64_t{U32(bytes, pos + 4)};
        if (end > uLength) return layout;
        // Whole entries count and a remainder is dropped: a table of 10 bytes gives 2 entries.
        for (uint64_t p = pos + 8; p + 4 <= end; p += 4) layout.rate.push_back(U32(bytes, p));
        pos = end;
    }
    if (pos + 8 <= uLength && U32(bytes, pos) == FOURCC_seq) {
        layout.bSeq = true;
        const uint64_t end = pos + 8 + uint64_t{U32(bytes, pos + 4)};
        if (end > uLength) return layout;
        for (uint64_t p = pos + 8; p + 4 <= end; p += 4) {
            layout.seq.push_back(static_cast<int32_t>(U32(bytes, p)));
        }
        pos = end;
    }
    if (pos + 12 > uLength || U32(bytes, pos) != FOURCC_LIST ||
        U32(bytes, pos + 8) != FOURCC_fram) {
        return layout;
    }
    layout.uListPos = static_cast<uint32_t>(pos);
    layout.uListSize = U32(bytes, pos + 4);
    pos += 12;
    // Goes by the file's length and not by the list's stated size, which CheckEditedFile compares
    // on its own.
    while (pos + 8 <= uLength) {
        const uint64_t end = pos + 8 + uint64_t{U32(bytes, pos + 4)};
        if (end > uLength) return layout;
        // Asks for an icon chunk whose directory begins with 0 and then type 1 or 2. The length
        // test keeps those directory fields inside the file.
        const bool bSearchable = U32(bytes, pos) == FOURCC_icon && pos + 14 <= uLength &&
                                 U16(bytes, pos + 8) == 0 &&
                                 (U16(bytes, pos + 10) == 1 || U16(bytes, pos + 10) == 2);
        layout.chunks.push_back(
            {static_cast<uint32_t>(pos), U32(bytes, pos + 4), bSearchable,
             bSearchable && ImageInside(bytes, pos + 8, uint64_t{U32(bytes, pos + 4)})});
        pos = end;
    }
    // True when the last chunk ends exactly at the end of the file; a few stray bytes, too short
    // for a chunk header, leave it false.
    layout.bWalked = pos == uLength;
    return layout;
}

}  // namespace anitest
