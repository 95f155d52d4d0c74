// Placing a page head in an existing file: a new page inserted or appended, or a page replaced.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"
#include "write/page_resource.h"

namespace Nimbrel::Kernel::Codecs {

// The hotspot goes to WriteIconHeader unchanged.
int32_t AddNewPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                   int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                   bool bSaveAppendFlag, uint16_t uHotspotX = 0, uint16_t uHotspotY = 0);
int32_t ReplacePage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                    int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                    uint16_t uHotspotX = 0, uint16_t uHotspotY = 0);

// The same placements for a page whose whole chunk was prepared in memory (its header included,
// at least 8 bytes): its pieces written in order where the head would go.
int32_t AddPreparedPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                        const PreparedChunk& chunk, uint32_t uPage, bool bSaveAppendFlag);
int32_t ReplaceWithPreparedPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                                const PreparedChunk& chunk, uint32_t uPage);
// The prepared chunk's pieces at the stream's position.
int32_t WritePreparedChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                           const PreparedChunk& chunk);

}  // namespace Nimbrel::Kernel::Codecs
