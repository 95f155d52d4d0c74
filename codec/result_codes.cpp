// Names of the result codes.
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {

// Turns a code into its constant's spelling by comparing the number alone; the result is a string
// literal the caller must not free. A code added to the header needs a case here too, or it yields
// null.
const char* ResultName(int32_t nResult) {
    switch (nResult) {
        case RESULT_SUCCESS:
            return "RESULT_SUCCESS";
        // A host callback's 0 that is passed through gets this name too.
        case RESULT_FAILURE:
            return "RESULT_FAILURE";
        case RESULT_NO_MEMORY:
            return "RESULT_NO_MEMORY";
        case RESULT_SEEK_FAILED:
            return "RESULT_SEEK_FAILED";
        case RESULT_WRITE_FAILED:
            return "RESULT_WRITE_FAILED";
        case RESULT_READ_FAILED:
            return "RESULT_READ_FAILED";
        case RESULT_BAD_FORMAT:
            return "RESULT_BAD_FORMAT";
        case RESULT_OPEN_FOR_READ_FAILED:
            return "RESULT_OPEN_FOR_READ_FAILED";
        case RESULT_IMAGE_TOO_LARGE:
            return "RESULT_IMAGE_TOO_LARGE";
        case RESULT_OPEN_FAILED:
            return "RESULT_OPEN_FAILED";
        case RESULT_BAD_BITS_PER_PIXEL:
            return "RESULT_BAD_BITS_PER_PIXEL";
        case RESULT_PAGE_NOT_FOUND:
            return "RESULT_PAGE_NOT_FOUND";
        case RESULT_ONLY_PAGE:
            return "RESULT_ONLY_PAGE";
        case RESULT_BAD_HOTSPOT:
            return "RESULT_BAD_HOTSPOT";
        case RESULT_STEP_NOT_FOUND:
            return "RESULT_STEP_NOT_FOUND";
        // Unlisted values, such as 5 or -2, give null, so test the result before printing it.
        default:
            return nullptr;
    }
}

}  // namespace Nimbrel::Kernel::Codecs
