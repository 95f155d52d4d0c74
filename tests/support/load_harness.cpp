// The query and load harness of the reading tests.
#include "tests/support/load_harness.h"

#include <algorithm>
#include <cstddef>

#include "read/info_query.h"
#include "read/page_loading.h"

namespace anitest {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

// Runs the codec's information query and page load over byte vectors held by an in-memory host,
// and works out from an Image what a correct load should deliver. RunInfo opens the stream itself
// and passes the descriptor, while RunLoad passes the file name and leaves the opening to the
// load. Both store the bytes under kAniName and reset the recording just before the codec call.
// RecordRow collects rows in the LoadRecorder carried as user data, for comparison with
// EncodedColourRows or ExpectedRgba.
FILEINFO SentinelInfo() {
    FILEINFO info;
    // The values differ from field to field, so a query that writes one field into another's place
    // shows up in SameInfo as well.
    info.Format = -101;
    info.Width = -102;
    info.Height = -103;
    info.BitsPerPixel = -104;
    info.XResolution = -105;
    info.YResolution = -106;
    info.Flags = 0x100;
    info.GlobalLoop = 77;
    info.GlobalWidth = -107;
    info.GlobalHeight = -108;
    info.PageNumber = -109;
    info.TotalPages = -110;
    return info;
}

bool SameInfo(const FILEINFO& a, const FILEINFO& b) {
    return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height &&
           a.BitsPerPixel == b.BitsPerPixel && a.XResolution == b.XResolution &&
           a.YResolution == b.YResolution && a.Flags == b.Flags && a.GlobalLoop == b.GlobalLoop &&
           a.GlobalWidth == b.GlobalWidth && a.GlobalHeight == b.GlobalHeight &&
           a.PageNumber == b.PageNumber && a.TotalPages == b.TotalPages;
}

InfoRun RunInfo(MemoryRedirects& redirects, const std::vector<uint8_t>& bytes, int32_t nPage) {
    InfoRun run;
    run.info = SentinelInfo();
    run.option.PageNumber = nPage;
    redirects.files[kAniName] = bytes;
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = redirects.OpenDirect(kAniName);
    dispatch.pInfo = &run.info;
    dispatch.pLoadFileOption = &run.option;
    // Comes after OpenDirect, so that what is recorded from here on belongs to the query and not
    // to the host's own open.
    redirects.ResetRecording();
    run.nResult = fltInfo(dispatch);
    return run;
}

int32_t RecordRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                  int32_t nRow, int32_t nLines, void* pUserData) {
    auto* pRecorder = static_cast<LoadRecorder*>(pUserData);
    // Compares addresses, not contents: the load must hand on the very record it was given.
    if (pFileInfo != pRecorder->pExpectedInfo) pRecorder->bWrongInfo = true;
    DeliveredRow row;
    row.uFlags = uFlags;
    row.nRow = nRow;
    row.nLines = nLines;
    // The row buffer may be reused for the next row, so the bytes are copied; pRow must have at
    // least uStride readable bytes.
    row.bytes.assign(pRow, pRow + pRecorder->uStride);
    row.bRegionSet = pBitmap->bHasRegion;
    row.uCallsBefore = pRecorder->pRedirects ? pRecorder->pRedirects->calls.size() : 0;
    pRecorder->rows.push_back(std::move(row));
    // The row is stored before this decision, so stopping at row 2 leaves three rows recorded. The
    // default of -1 matches no row.
    return nRow == pRecorder->nStopAtRow ? pRecorder->nStopResult : 1;
}

void PrepareTarget(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nBits) {
    N_InitBitmap(&bitmap, 0, nWidth, nHeight, nBits);
    N_AllocateBitmap(&bitmap, 0x800);
    bitmap.Order = 2;
}

LoadRun RunLoad(MemoryRedirects& redirects, const std::vector<uint8_t>& bytes, BitmapHandle& bitmap,
                int32_t nPage, uint32_t uStride, uint32_t uNominalBufSize, int32_t nStopAtRow,
                int32_t nStopResult) {
    LoadRun run;
    static FILEINFO fileInfo;  // only its address matters: the load passes it on untouched
    run.recorder.uStride = uStride;
    run.recorder.nStopAtRow = nStopAtRow;
    run.recorder.nStopResult = nStopResult;
    run.recorder.pRedirects = &redirects;
    // The record is static, so this pointer stays valid in the returned LoadRun.
    run.recorder.pExpectedInfo = &fileInfo;
    redirects.files[kAniName] = bytes;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kAniName;
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &fileInfo;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &RecordRow;
    dispatch.pUserData = &run.recorder;
    dispatch.uNominalBufSize = uNominalBufSize;
    redirects.ResetRecording();
    run.nResult = fltLoad(dispatch);
    return run;
}

std::vector<std::vector<uint8_t>> EncodedColourRows(const Image& image) {
    const std::vector<uint8_t> bytes = image.Encode();
    // Four bytes for each of 2^bits entries: 64 at 4 bits, 1024 at 8 bits, none above that.
    const size_t palette = image.bits <= 8 ? (size_t{4} << image.bits) : 0;
    const size_t stride = Stride(image.width, image.bits);
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t r = 0; r < image.height; ++r) {
        // Skips the 40-byte header and the palette. With 4 bits and a stride of 8, row 2 starts at
        // 40 + 64 + 16 = 120.
        const size_t at = 40 + palette + stride * static_cast<size_t>(r);
        rows.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + stride));
    }
    return rows;
}

std::vector<uint8_t> ExpectedRgba(const Image& image) {
    // Repeats the top bits at the bottom so that full intensity stays full: 31 gives 248 | 7 =
    // 255, and 16 gives 128 | 4 = 132.
    auto widen5 = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t v = image.pixels[i];
        uint8_t r, g, b;
        if (image.bits <= 8) {
            // An index beyond the palette counts as black.
            const uint32_t c = v < image.palette.size() ? image.palette[v] : 0;
            r = static_cast<uint8_t>(c >> 16);
            g = static_cast<uint8_t>(c >> 8);
            b = static_cast<uint8_t>(c);
        } else if (image.bits == 16) {
            r = widen5((v >> 10) & 31);
            g = widen5((v >> 5) & 31);
            b = widen5(v & 31);
        } else {
            r = static_cast<uint8_t>(v >> 16);
            g = static_cast<uint8_t>(v >> 8);
            b = static_cast<uint8_t>(v);
        }
        // A mask shorter than the pixels leaves the remaining pixels opaque.
        const bool bTransparent = i < image.transparent.size() && image.transparent[i] != 0;
        rgba.insert(rgba.end(), {r, g, b, static_cast<uint8_t>(bTransparent ? 0 : 255)});
    }
    return rgba;
}

}  // namespace anitest
