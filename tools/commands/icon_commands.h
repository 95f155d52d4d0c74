// `info` and `extract` of a .cur or .ico file: a still cursor of one page, read through the
// codec's frame code as the previews read it.
#pragma once

#include <cstdint>
#include <string>

namespace anitool {

// Whether PATH starts as a .cur or .ico file does (a reserved 0, then type 2 or 1).
bool IsIconFile(const std::string& path);

int RunIconInfo(const std::string& path, int32_t nPage, bool bJson);

int RunIconExtract(const std::string& path, int32_t nPage, const std::string& out, bool bJson);

}  // namespace anitool
