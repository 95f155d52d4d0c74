// The buffered row reader: rows are handed out one at a time, the stream read a buffer-full at a
// time.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Obtains a read buffer of *pSize bytes, lowering the size by 1024 while the heap refuses. Null
// (read directly) when nothing could be had or the wanted size is 0.
uint8_t* BufferReadStart(uint32_t* pSize);
// Delivers up to `bytes` bytes to p; returns the count delivered.
int32_t BufferRead(LOADDISPATCH& pDispatch, FileHandle fd, void* p, int32_t bytes, uint8_t* pBuf,
                   uint32_t* pSize, uint32_t* pCounter);
// Releases the buffer; always 1.
int32_t BufferReadEnd(uint8_t* pBuf);

}  // namespace Nimbrel::Kernel::Codecs
