// Transparency mask loading: the mask rows after the colour rows become the bitmap's region.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Reads the mask rows through the load's reader state and sets pBitmap's region to the pixels
// whose mask bit is 0. Returns N_SetBitmapRgnFromMask's result or RESULT_NO_MEMORY.
int32_t LoadRegion(LOADDISPATCH& pDispatch, FileHandle fd, BitmapHandle* pBitmap,
                   uint8_t* pReadBuffer, uint32_t* pReadBufferSize, uint32_t* pReadBufferCounter);

// Sets pBitmap's region from nRows mask rows of uStride bytes held in memory (bottom row first,
// a set bit transparent), as LoadRegion does from the file's.
int32_t SetRegionFromMaskRows(BitmapHandle* pBitmap, const uint8_t* pRows, uint32_t uStride,
                              int32_t nRows);

}  // namespace Nimbrel::Kernel::Codecs
