// Opening a file for an in-place edit: the stream for reading and writing, and the whole-file
// check of the editors, with the codes a refusal gives before anything is written.
#pragma once

#include <cstdint>

#include "codec/result_codes.h"
#include "format/resource_owners.h"
#include "host/codec_interfaces.h"
#include "write/edit_precheck.h"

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

}  // namespace Nimbrel::Kernel::Codecs
