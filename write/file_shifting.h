// In-place shifting of a file's tail, and the fix-up of the RIFF and frame list sizes.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Moves everything from nOldPos to the end so that it starts at nNewPos; the stream grows or
// shrinks by the difference. The position it leaves is unspecified. Returns RESULT_SUCCESS, or
// RESULT_READ_FAILED (a block read failed or delivered less than the bytes there are to move, or
// a growth from beyond the end), RESULT_SEEK_FAILED or RESULT_WRITE_FAILED. A move that fails
// stops where it is and is not undone.
int32_t MoveFileTail(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t nOldPos,
                     uint32_t nNewPos);
// The same move for callers that do not look at its outcome.
void SplitFile(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t nOldPos,
               uint32_t nNewPos);
// Sets the RIFF size to length - 8 and the frame list size to length - its offset - 8.
int32_t WriteSizeOfMajorChunks(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle);

}  // namespace Nimbrel::Kernel::Codecs
