// `anitool to-xcursor` and `anitool from-xcursor`: ANI files to Xcursor files and back.
#pragma once

#include <cstdint>
#include <string>

namespace anitool {

// FILE (an ANI, .cur or .ico file) as an Xcursor file OUT.
int RunToXcursor(const std::string& path, const std::string& out);

// One nominal size of the Xcursor file FILE (nSize 0: the one nearest 32) as the ANI file OUT.
int RunFromXcursor(const std::string& path, const std::string& out, int32_t nSize);

}  // namespace anitool
