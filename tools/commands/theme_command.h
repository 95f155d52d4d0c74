// `anitool theme`: a folder of Windows cursors (.ani, .cur) as an Xcursor theme, and back.
#pragma once

#include <string>
#include <vector>

namespace anitool {

struct ThemeOptions {
    std::string name;     ///< --name: the theme's name (default: the .inf's, else the folder's)
    bool bForce = false;  ///< --force: replace an existing theme folder
    bool bFirstImage = false;  ///< --first-image: one size per cursor, its first images
    bool bVerbose = false;     ///< -v: every skipped file on a line of its own
    bool bShadow = false;      ///< --shadow: Windows' drop shadow drawn into the X cursors
    /// With --to-windows, filled with the theme's cursor names that no role took (for --json).
    std::vector<std::string>* pUnmapped = nullptr;
};

int RunTheme(const std::string& windowsDir, const std::string& themeDir,
             const ThemeOptions& options);

// `anitool theme --to-windows`: the X cursor theme XTHEME_DIR (its cursors/ and index.theme) as
// a folder of Windows cursors with an install.inf scheme (docs/themes.md).
int RunThemeToWindows(const std::string& xthemeDir, const std::string& packDir,
                      const ThemeOptions& options);

}  // namespace anitool
