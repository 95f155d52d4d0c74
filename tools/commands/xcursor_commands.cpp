// `anitool to-xcursor` and `anitool from-xcursor`.
#include "tools/commands/xcursor_commands.h"

#include <iostream>

#include "tools/cursors/cursor_animation.h"
#include "tools/images/xcursor_io.h"

namespace anitool {

int RunToXcursor(const std::string& path, const std::string& out) {
    CursorAnimation animation;
    std::string error;
    if (!LoadAnimation(path, animation, error) || !WriteXcursor(out, animation, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << out << "\n";
    return 0;
}

int RunFromXcursor(const std::string& path, const std::string& out, int32_t nSize) {
    (void)nSize;
    std::cerr << "anitool: from-xcursor of " << path << " as " << out << " is not built yet\n";
    return 1;
}

}  // namespace anitool
