// The bytes a tail-moving in-place edit may change, held so that a failure can be undone.
#include "write/tail_backup.h"

#include <algorithm>
#include <cstdlib>

#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

// Reads and writes go in pieces: a count of 2 GiB or more would look like a failed read.
constexpr uint32_t PIECE = uint32_t{1} << 20;

}  // namespace

int32_t TailBackup::Take(StreamCursor& cursor, uint32_t uPos, uint32_t uLength) {
    // The check found uPos inside the file and uLength is its length: the block is bounded.
    if (uPos >= uLength) return RESULT_BAD_FORMAT;
    const uint32_t uBytes = uLength - uPos;
    aTail_.reset(static_cast<uint8_t*>(std::malloc(uBytes)));
    if (!aTail_) return RESULT_NO_MEMORY;
    if (!cursor.SeekTo(0) || !cursor.Read(riff_)) return cursor.Failure();
    if (!cursor.SeekTo(uPos)) return cursor.Failure();
    for (uint32_t uDone = 0; uDone < uBytes;) {
        const uint32_t n = std::min(uBytes - uDone, PIECE);
        if (!cursor.ReadBytes(aTail_.get() + uDone, n)) return cursor.Failure();
        uDone += n;
    }
    uPos_ = uPos;
    uBytes_ = uBytes;
    return RESULT_SUCCESS;
}

int32_t TailBackup::Settle(StreamCursor& cursor, int32_t nResult) const {
    if (nResult != RESULT_SUCCESS) static_cast<void>(Restore(cursor));
    return nResult;
}

bool TailBackup::Restore(StreamCursor& cursor) const {
    // The tail first, then a zero-length write to end the stream at the old length (the edit
    // may have grown it), then the RIFF size.
    if (!cursor.SeekTo(uPos_)) return false;
    for (uint32_t uDone = 0; uDone < uBytes_;) {
        const uint32_t n = std::min(uBytes_ - uDone, PIECE);
        if (!cursor.WriteBytes(aTail_.get() + uDone, n)) return false;
        uDone += n;
    }
    return cursor.WriteBytes(aTail_.get(), 0) && cursor.SeekTo(0) && cursor.Write(riff_);
}

}  // namespace Nimbrel::Kernel::Codecs
