// Placing a page head in an existing file: a new page inserted or appended, or a page replaced.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

int32_t AddNewPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                   int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                   bool bSaveAppendFlag);
int32_t ReplacePage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                    int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage);

}  // namespace Nimbrel::Kernel::Codecs
