// The result codes every operation of the codec returns.
#pragma once

#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

constexpr int32_t RESULT_SUCCESS = 1;
constexpr int32_t RESULT_FAILURE = 0;
constexpr int32_t RESULT_NO_MEMORY = -1;
constexpr int32_t RESULT_SEEK_FAILED = -4;
constexpr int32_t RESULT_WRITE_FAILED = -5;
constexpr int32_t RESULT_READ_FAILED = -7;
constexpr int32_t RESULT_BAD_FORMAT = -9;
constexpr int32_t RESULT_OPEN_FOR_READ_FAILED = -10;
constexpr int32_t RESULT_IMAGE_TOO_LARGE = -11;
constexpr int32_t RESULT_OPEN_FAILED = -14;
constexpr int32_t RESULT_BAD_BITS_PER_PIXEL = -27;
constexpr int32_t RESULT_PAGE_NOT_FOUND = -310;
constexpr int32_t RESULT_ONLY_PAGE = -311;

// The code's name ("RESULT_BAD_FORMAT"), or null for a value that is not one of the codec's
// (a host callback's result passed through).
const char* ResultName(int32_t nResult);

}  // namespace Nimbrel::Kernel::Codecs
