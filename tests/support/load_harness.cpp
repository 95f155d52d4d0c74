// The query and load harness of the reading tests.
#include "tests/support/load_harness.h"

#include <algorithm>

#include "read/info_query.h"
#include "read/page_loading.h"

namespace anitest {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

FILEINFO SentinelInfo() {
    FILEINFO info;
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
    redirects.ResetRecording();
    run.nResult = fltInfo(dispatch);
    return run;
}

int32_t RecordRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                  int32_t nRow, int32_t nLines, void* pUserData) {
    auto* pRecorder = static_cast<LoadRecorder*>(pUserData);
    if (pFileInfo != pRecorder->pExpectedInfo) pRecorder->bWrongInfo = true;
    DeliveredRow row;
    row.uFlags = uFlags;
    row.nRow = nRow;
    row.nLines = nLines;
    row.bytes.assign(pRow, pRow + pRecorder->uStride);
    row.bRegionSet = pBitmap->bHasRegion;
    row.uCallsBefore = pRecorder->pRedirects ? pRecorder->pRedirects->calls.size() : 0;
    pRecorder->rows.push_back(std::move(row));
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

}  // namespace anitest
