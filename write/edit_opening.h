// Opening a file for an in-place edit: the stream for reading and writing, and the whole-file
// check of the editors, with the codes a refusal gives before anything is written.
#pragma once

#include <cstdint>

#include "codec/result_codes.h"
#include "format/resource_owners.h"
#include "host/codec_interfaces.h"
#include "write/edit_precheck.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

// RESULT_SUCCESS with the stream open and the layout filled; else RESULT_OPEN_FAILED,
// RESULT_SEEK_FAILED or RESULT_BAD_FORMAT, the file untouched.
inline int32_t OpenEditable(KernelCodecsRedirects* pRedirects, const char* pszFile,
                            uint32_t uLocatePage, StreamOwner& stream, EditLayout& layout) {
    if (pRedirects == nullptr || pszFile == nullptr) return RESULT_FAILURE;
    if (!stream.Open(pszFile, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE)) {
        return RESULT_OPEN_FAILED;
    }
    DUMMYDISPATCH dummy(pRedirects);
    switch (CheckEditableFile(dummy, stream.Get(), uLocatePage, layout)) {
        case EditCheck::Editable:
            return RESULT_SUCCESS;
        case EditCheck::SeekFailed:
            return RESULT_SEEK_FAILED;
        default:
            return RESULT_BAD_FORMAT;
    }
}

// The one Write of an edit that changes bytes in place. A write that fails part-way is undone
// with the old bytes, so that a passing fault leaves the old file rather than a torn field.
// Returns 1 or the write's failure.
inline int32_t WriteInPlace(Editing::StreamCursor& cursor, uint64_t uPos, const void* pNew,
                            const void* pOld, uint32_t uBytes) {
    if (cursor.SeekTo(uPos) && cursor.WriteBytes(pNew, uBytes)) return RESULT_SUCCESS;
    const int32_t nFailure = cursor.Failure();
    if (cursor.SeekTo(uPos)) cursor.WriteBytes(pOld, uBytes);
    return nFailure;
}

}  // namespace Nimbrel::Kernel::Codecs
