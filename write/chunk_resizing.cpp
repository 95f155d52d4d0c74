// Rewriting one chunk of the file's head in place with new contents of another length.
#include "write/chunk_resizing.h"

#include <cstdlib>

#include "codec/result_codes.h"
#include "write/file_shifting.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

// Replaces a chunk inside an open file, ordering the write and the tail move so that neither
// destroys bytes still needed. NewTableChunk builds a block that can serve as the new contents.
// The RIFF and frame list sizes are left as they were.
int32_t ResizeChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uPos,
                    uint32_t uOldBytes, const void* pNew, uint32_t uNewBytes) {
    // Positions are 32-bit in this format; the callers found uPos and uOldBytes inside the file.
    const uint64_t uOldEnd = uint64_t{uPos} + uOldBytes;
    const uint64_t uNewEnd = uint64_t{uPos} + uNewBytes;
    // In 32 bits, 4294967290 + 10 would wrap to 4; the wide sum is refused here, before anything
    // is written.
    if (uOldEnd > UINT32_MAX || uNewEnd > UINT32_MAX) return RESULT_BAD_FORMAT;
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    auto writeNew = [&]() {
        if (uNewBytes == 0) return true;
        return cursor.SeekTo(uPos) && cursor.WriteBytes(pNew, uNewBytes);
    };
    // Growing 16 bytes at 100 to 24 moves the tail from 116 to 124 first; writing first would
    // overwrite 8 of its bytes.
    if (uNewBytes > uOldBytes) {
        const int32_t nMoved = MoveFileTail(pDispatch, nFileHandle, static_cast<uint32_t>(uOldEnd),
                                            static_cast<uint32_t>(uNewEnd));
        if (nMoved != RESULT_SUCCESS) return nMoved;
        return writeNew() ? RESULT_SUCCESS : cursor.Failure();
    }
    if (!writeNew()) return cursor.Failure();
    if (uNewBytes == uOldBytes) return RESULT_SUCCESS;
    return MoveFileTail(pDispatch, nFileHandle, static_cast<uint32_t>(uOldEnd),
                        static_cast<uint32_t>(uNewEnd));
}

HeapArray<uint32_t> NewTableChunk(uint32_t uId, uint32_t uEntries) {
    HeapArray<uint32_t> aChunk(static_cast<uint32_t*>(std::malloc(8 + 4 * size_t{uEntries})));
    if (aChunk) {
        aChunk.get()[0] = uId;
        // The size leaves out the 8-byte header: 3 entries give 12 in a 20-byte block.
        aChunk.get()[1] = 4 * uEntries;
    }
    return aChunk;
}

}  // namespace Nimbrel::Kernel::Codecs
