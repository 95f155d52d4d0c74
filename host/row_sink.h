// The reference host's side of loading: a row callback that stores each delivered row in the
// target bitmap, and the preparation of that bitmap.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// A FILEREADCALLBACK: puts the first BytesPerLine bytes of pRow into pBitmap as row nRow (row
// numbers as the loader delivers them; the loader sets ViewPerspective to say which image row
// row 0 is). Returns 1, or 0 for a row outside the bitmap or a bitmap without pixel memory, which
// stops the load. One row per call, whatever nLines says.
int32_t PutRowCallback(FILEINFO* pFileInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                       int32_t nRow, int32_t nLines, void* pUserData);

// A FILEREADCALLBACK for a host that only judges a page: answers as PutRowCallback does for a
// bitmap with pixel memory (1 for a row inside the bitmap, else 0) and stores nothing, so that
// the bitmap needs no pixel memory (see DescribeBitmapForPage).
int32_t JudgeRowCallback(FILEINFO* pFileInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                         int32_t nRow, int32_t nLines, void* pUserData);

// Describes and allocates bitmap for a page of nWidth x nHeight at nBits (nColors 2, 16 or 256
// for 1, 4 and 8 bits), with Order 2 so that the load chooses the colour order: for a 32-bit
// page loaded with LOAD_OPTION_MODERN_FRAMES that is ORDER_BGRA, with alpha. False when the
// kernel cannot describe or allocate it.
bool PrepareBitmapForPage(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nBits);
// The same without pixel memory, for JudgeRowCallback.
bool DescribeBitmapForPage(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nBits);

}  // namespace Nimbrel::Kernel::Codecs
