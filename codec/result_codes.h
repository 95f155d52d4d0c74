/// @file
/// The result codes every operation of the codec returns: 1 is success, 0 and the negative
/// values are failures, and any other value is a host callback's result passed through.
#pragma once

#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

constexpr int32_t RESULT_SUCCESS = 1;        ///< done
constexpr int32_t RESULT_FAILURE = 0;        ///< unreadable header, or a record of the wrong type
constexpr int32_t RESULT_NO_MEMORY = -1;     ///< a buffer or the mask bitmap could not be had
constexpr int32_t RESULT_SEEK_FAILED = -4;   ///< the stream could not seek
constexpr int32_t RESULT_WRITE_FAILED = -5;  ///< a write stored fewer bytes than asked
constexpr int32_t RESULT_READ_FAILED = -7;   ///< a read failed, or the file ends too soon
constexpr int32_t RESULT_BAD_FORMAT = -9;    ///< not an ANI file, or a depth that is not read
constexpr int32_t RESULT_OPEN_FOR_READ_FAILED = -10;  ///< the file to load cannot be opened
constexpr int32_t RESULT_IMAGE_TOO_LARGE = -11;       ///< a save wider or higher than 255
constexpr int32_t RESULT_OPEN_FAILED = -14;           ///< the file to save or edit cannot be opened
constexpr int32_t RESULT_BAD_BITS_PER_PIXEL = -27;    ///< a save at other than 1, 4, 8 or 24 bits
constexpr int32_t RESULT_PAGE_NOT_FOUND = -310;       ///< no such page to delete
constexpr int32_t RESULT_ONLY_PAGE = -311;            ///< the only page of a file cannot be deleted
constexpr int32_t RESULT_BAD_HOTSPOT = -312;          ///< a hotspot outside the page's frame
constexpr int32_t RESULT_STEP_NOT_FOUND = -313;       ///< no such step to edit

/// The code's name ("RESULT_BAD_FORMAT"), or null for a value that is not one of the codec's
/// (a host callback's result passed through).
const char* ResultName(int32_t nResult);

}  // namespace Nimbrel::Kernel::Codecs
