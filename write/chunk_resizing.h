// Rewriting one chunk of the file's head in place with new contents of another length: the
// tail behind it moves with the tail-moving helper.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The uOldBytes at uPos (a whole chunk, header included; 0 for a chunk that is not there yet)
// become the uNewBytes of pNew (0 removes the chunk). A growing chunk first moves the tail
// away, then is written; a shrinking one is written first, inside its old bytes, then the tail
// follows it. The new bytes go out in one Write. Returns 1 or the first failure's code.
int32_t ResizeChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uPos,
                    uint32_t uOldBytes, const void* pNew, uint32_t uNewBytes);

}  // namespace Nimbrel::Kernel::Codecs
