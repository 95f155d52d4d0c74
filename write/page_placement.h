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

// The same placements for a page whose whole chunk (its header included, uWholeChunk bytes, at
// least 8) was prepared in memory: written with one Write where the head would go.
int32_t AddPreparedPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, const uint8_t* pChunk,
                        uint32_t uWholeChunk, uint32_t uPage, bool bSaveAppendFlag);
int32_t ReplaceWithPreparedPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                                const uint8_t* pChunk, uint32_t uWholeChunk, uint32_t uPage);

}  // namespace Nimbrel::Kernel::Codecs
