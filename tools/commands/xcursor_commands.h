// `anitool to-xcursor` and `anitool from-xcursor`: ANI files to Xcursor files and back.
#pragma once

#include <cstdint>
#include <string>

namespace anitool {

// FILE (an ANI, .cur or .ico file) as an Xcursor file OUT, with every image size that all its
// pages hold; bFirstImage: only the size of the images the codec loads (each page's first).
// bShadow: Windows' drop shadow drawn into every image (docs/themes.md).
int RunToXcursor(const std::string& path, const std::string& out, bool bFirstImage = false,
                 bool bShadow = false);

// One nominal size of the Xcursor file FILE (nSize 0: the one nearest 32) as the ANI file OUT,
// written as writeTo where that is given (OUT then only names it: `-`).
int RunFromXcursor(const std::string& path, const std::string& out, int32_t nSize,
                   const std::string& writeTo = "");

}  // namespace anitool
