// Drives the information query and the page loader over files built in memory, and records
// what the loader hands to the row callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/bitmap_kernel.h"
#include "host/codec_interfaces.h"
#include "host/memory_stream.h"
#include "tests/support/ani_builder.h"

namespace anitest {

using Nimbrel::Kernel::BitmapHandle;
using Nimbrel::Kernel::Codecs::FILEINFO;
using Nimbrel::Kernel::Codecs::LOADFILEOPTION;
using Nimbrel::Kernel::Codecs::MemoryRedirects;

inline constexpr const char* kAniName = "test.ani";

// Host values the query must leave alone unless it reports them.
FILEINFO SentinelInfo();
bool SameInfo(const FILEINFO& a, const FILEINFO& b);

// One information query over `bytes` through an already open stream, as the host makes it.
struct InfoRun {
    int32_t nResult = 0;
    FILEINFO info;
    LOADFILEOPTION option;
};
InfoRun RunInfo(MemoryRedirects& redirects, const std::vector<uint8_t>& bytes, int32_t nPage);

// One row as the loader delivered it.
struct DeliveredRow {
    uint32_t uFlags = 0;
    int32_t nRow = 0;
    int32_t nLines = 0;
    std::vector<uint8_t> bytes;  ///< the first `stride` bytes of the row buffer
    bool bRegionSet = false;     ///< the bitmap had a region when this row arrived
    size_t uCallsBefore = 0;     ///< stream calls made before this callback
};

// What a load recorder's callback sees and does.
struct LoadRecorder {
    uint32_t uStride = 0;     ///< bytes of each row to keep
    int32_t nStopAtRow = -1;  ///< return nStopResult at this row
    int32_t nStopResult = 0;
    MemoryRedirects* pRedirects = nullptr;  ///< to note how many calls came before each row
    FILEINFO* pExpectedInfo = nullptr;      ///< the record the callback must receive
    bool bWrongInfo = false;
    std::vector<DeliveredRow> rows;
};

// The row callback for a LoadRecorder passed as user data.
int32_t RecordRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                  int32_t nRow, int32_t nLines, void* pUserData);

// A target bitmap as a host prepares it for a page: described and allocated (when the size
// allows), Order 2 (let the load choose).
void PrepareTarget(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nBits);

// One load of page nPage of `bytes` into `bitmap`, recording rows.
struct LoadRun {
    int32_t nResult = 0;
    LoadRecorder recorder;
};
LoadRun RunLoad(MemoryRedirects& redirects, const std::vector<uint8_t>& bytes, BitmapHandle& bitmap,
                int32_t nPage, uint32_t uStride, uint32_t uNominalBufSize = 4096,
                int32_t nStopAtRow = -1, int32_t nStopResult = 0);

// The colour rows of an image exactly as the builder encoded them, file order (bottom row first),
// each of the file's stride.
std::vector<std::vector<uint8_t>> EncodedColourRows(const Image& image);

// The image as RGBA, top row first, as a correct load shows it: palette colours (the reserved
// byte dropped), 16-bit 5-5-5 widened as the kernel widens it, alpha 0 where the mask is set.
std::vector<uint8_t> ExpectedRgba(const Image& image);

}  // namespace anitest
