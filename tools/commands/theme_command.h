// `anitool theme`: a folder of Windows cursors (.ani, .cur) as an Xcursor theme.
#pragma once

#include <string>

namespace anitool {

struct ThemeOptions {
    std::string name;     ///< --name: the theme's name (default: the .inf's, else the folder's)
    bool bForce = false;  ///< --force: replace an existing theme folder
    bool bFirstImage = false;  ///< --first-image: one size per cursor, its first images
    bool bVerbose = false;     ///< -v: every skipped file on a line of its own
};

int RunTheme(const std::string& windowsDir, const std::string& themeDir,
             const ThemeOptions& options);

}  // namespace anitool
