/// @file
/// The reference host's row conversion for saving: a bitmap of any depth the kernel holds,
/// converted to 1, 4, 8, 24 or 32 bits per pixel in the file's row format, one row at a time.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The three callbacks of SAVEDISPATCH.

/// A SAVEFILEINIT. Builds the output palette: exact when the image's colours fit the output
/// depth, else from a median-cut quantizer, each pixel mapped to its nearest entry. Yields a new
/// output bitmap, a row buffer and a SAVEFILESTRUCT, all released by ReferenceSaveFileClean.
int32_t ReferenceSaveFileInit(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                              uint32_t* puFlags, uint8_t** ppRowBuffer, int32_t nLines,
                              FILESAVECALLBACK pfnCallback, void* pUserData,
                              SAVEFILESTRUCT** ppSaveStruct);
/// A SAVEFILEGETROWS. Output rows: palette indices packed from the most significant bit for 1
/// and 4 bits, one byte for 8, blue-green-red for 24, blue-green-red-alpha for 32; each row
/// BytesPerLine of the output bitmap long. The alpha of a 32-bit row is the source's own when it
/// is a 32-bit ORDER_BGRA bitmap with any alpha above 0, else 255 inside the source's region and
/// 0 outside it.
int32_t ReferenceSaveFileGetRows(BitmapHandle* pBitmap, BitmapHandle* pOutBitmap,
                                 uint8_t* pRowBuffer, int32_t nRow, int32_t nLines, uint32_t uFlags,
                                 FILESAVECALLBACK pfnCallback, void* pUserData,
                                 SAVEFILESTRUCT* pSaveStruct);
/// A SAVEFILECLEAN: frees what ReferenceSaveFileInit yielded and sets the pointers to null; safe
/// after a failed Init.
void ReferenceSaveFileClean(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, uint32_t* puFlags,
                            uint8_t** ppRowBuffer, SAVEFILESTRUCT** ppSaveStruct);

/// Number of conversions between Init and Clean right now, for tests.
int64_t ReferenceLiveConversions();

}  // namespace Nimbrel::Kernel::Codecs
