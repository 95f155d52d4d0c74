// Rewriting one chunk of the file's head in place with new contents of another length: the
// tail behind it moves with the tail-moving helper.
#pragma once

#include <cstdint>

#include "format/resource_owners.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The uOldBytes at uPos (a whole chunk, header included; 0 for a chunk that is not there yet)
// become the uNewBytes of pNew (0 removes the chunk). A growing chunk first moves the tail
// away, then is written; a shrinking one is written first, inside its old bytes, then the tail
// follows it. The new bytes go out in one Write. Returns 1 or the first failure's code.
int32_t ResizeChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uPos,
                    uint32_t uOldBytes, const void* pNew, uint32_t uNewBytes);

// A step table's chunk in memory, as ResizeChunk writes it: the chunk id and the size of
// uEntries 32-bit entries in its header, then the entries, left for the caller. Null when the
// block cannot be had.
HeapArray<uint32_t> NewTableChunk(uint32_t uId, uint32_t uEntries);

}  // namespace Nimbrel::Kernel::Codecs
