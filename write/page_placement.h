// Placing a page head in an existing file: a new page inserted or appended, or a page replaced.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The hotspot goes to WriteIconHeader unchanged.
int32_t AddNewPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                   int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                   bool bSaveAppendFlag, uint16_t uHotspotX = 0, uint16_t uHotspotY = 0);
int32_t ReplacePage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                    int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                    uint16_t uHotspotX = 0, uint16_t uHotspotY = 0);

}  // namespace Nimbrel::Kernel::Codecs
