// The bytes that an in-place edit which moves the file's tail may change, held in memory so
// that a failure part-way can put the old file back.
#pragma once

#include <cstdint>

#include "format/ani_records.h"
#include "format/resource_owners.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

// Holds the RIFF header (whose size the edit rewrites) and every byte from a position to the
// end of the file.
class TailBackup {
  public:
    // Reads them, before the edit writes anything. RESULT_SUCCESS; RESULT_NO_MEMORY when the
    // block cannot be had; or the read's failure. Nothing is written either way.
    int32_t Take(Editing::StreamCursor& cursor, uint32_t uPos, uint32_t uLength);
    // Passes the edit's result on. A failure first writes the held bytes back and ends the
    // stream at the old length; when that restore fails too, the file may be damaged and the
    // edit's failure is still what is reported.
    int32_t Settle(Editing::StreamCursor& cursor, int32_t nResult) const;

  private:
    bool Restore(Editing::StreamCursor& cursor) const;

    _tagHeaderChunk riff_ = {};
    HeapBlock aTail_;
    uint32_t uPos_ = 0;
    uint32_t uBytes_ = 0;
};

}  // namespace Nimbrel::Kernel::Codecs
