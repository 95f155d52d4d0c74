// `anitool theme`.
#include "tools/commands/theme_command.h"

#include <iostream>

namespace anitool {

int RunTheme(const std::string& windowsDir, const std::string& themeDir,
             const ThemeOptions& options) {
    (void)options;
    std::cerr << "anitool: theme of " << windowsDir << " as " << themeDir << " is not built yet\n";
    return 1;
}

}  // namespace anitool
