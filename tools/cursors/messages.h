// What the codec's result codes mean to a user of the tool, per operation.
#pragma once

#include <cstdint>
#include <string>

#include "host/codec_interfaces.h"

namespace anitool {

// "RESULT_BAD_FORMAT (-9)", or "host result 5 (5)" for a value that is not one of the codec's.
std::string ResultLabel(int32_t nResult);

// The code's name, or an empty string for a value that is not one of the codec's.
std::string ResultNameOrEmpty(int32_t nResult);

// Meaning of an information query's result. The record tells how far the query got: the page
// count is set once the animation header has been read.
std::string InfoMeaning(int32_t nResult, const Nimbrel::Kernel::Codecs::FILEINFO& info);

// Meaning of a page load's result; info is the query's record of the page (its depth and size
// make the message plain).
std::string LoadMeaning(int32_t nResult, const Nimbrel::Kernel::Codecs::FILEINFO& info);

// Meaning of a save's result (create, append, insert, replace), made on an edit session's copy:
// a failure left the file unchanged.
std::string SaveMeaning(int32_t nResult);

// Meaning of a page deletion's result; the page asked for and the file's page count make the
// page messages plain.
std::string DeleteMeaning(int32_t nResult, int32_t nPage, int32_t nTotalPages);

// Meaning of an in-place edit's result (`set`).
std::string SetMeaning(int32_t nResult);

// "the hotspot 40,40 lies outside the 32 x 32 frame (...)": one wording for every command.
std::string HotspotOutside(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight);

// "page 7 does not exist: the file has 3 pages"
std::string NoSuchPage(int32_t nPage, int32_t nTotalPages);

}  // namespace anitool
