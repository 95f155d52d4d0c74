// Writers of a new file's head and of a page's head, and the page's transparency mask.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The first page's display time in a new file, in jiffies, unless the host asks for its own.
constexpr uint32_t NEW_FILE_FIRST_RATE = 6;

// The 80-byte head of a new one-page file at the stream's start; 1 or RESULT_WRITE_FAILED.
int32_t WriteANIHeader(SAVEDISPATCH& pDispatch, FileHandle nFileHandle, int32_t nPixels,
                       uint32_t uFirstRate = NEW_FILE_FIRST_RATE);
// A page head (icon chunk header, resource header, directory entry, bitmap header, palette) at
// the current position, sized from the output bitmap; 1 or RESULT_WRITE_FAILED.
// The hotspot is the host's when it asked for one (checked inside the page), else 0, 0.
int32_t WriteIconHeader(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                        int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint16_t uHotspotX = 0,
                        uint16_t uHotspotY = 0);
// A 1-bit mask, bit 1 inside pBitmap's region, held accessed; null when the host cannot make it.
BitmapHandle* CreateMaskBitmap(BitmapHandle* pBitmap);
void FreeMaskBitmap(BitmapHandle* pMaskBitmap);
void InvertBuffer(uint8_t* pBuf, uint32_t BytesPerLine);

}  // namespace Nimbrel::Kernel::Codecs
