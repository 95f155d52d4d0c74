// `anitool to-xcursor` and `anitool from-xcursor`.
#include "tools/commands/xcursor_commands.h"

#include <iostream>
#include <map>
#include <string>

#include "tools/conversions/cursor_shadow.h"
#include "tools/conversions/xcursor_io.h"
#include "tools/cursors/animation_saver.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/files/file_access.h"

namespace anitool {

namespace {

// Both commands call this before anything is read or written, since saving over the input would
// destroy the file being converted. True means refused and already reported, so the caller only
// has to return 1.
bool RefuseSameFile(const std::string& path, const std::string& out) {
    if (!NamesSameFile(out, path)) return false;
    std::cerr << "anitool: " << out << ": is also the input; choose another output\n";
    return true;
}

std::string Plural(size_t n, const char* pszOne, const char* pszMany) {
    return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

}  // namespace

int RunToXcursor(const std::string& path, const std::string& out, bool bFirstImage, bool bShadow) {
    if (RefuseSameFile(path, out)) return 1;
    CursorAnimation animation;
    std::string error;
    const AnimationSizes sizes = bFirstImage ? AnimationSizes::First : AnimationSizes::Every;
    const bool bLoaded = LoadAnimation(path, animation, error, sizes);
    // The shadow has to be in the pixels before WriteXcursor takes them, and a failed load leaves
    // nothing to draw on.
    if (bLoaded && bShadow) AddShadows(animation);
    // The || skips the write after a failed load, so the one error string printed below still
    // holds the loader's message.
    if (!bLoaded || !WriteXcursor(out, animation, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << out << "\n";
    return 0;
}

int RunFromXcursor(const std::string& path, const std::string& out, int32_t nSize,
                   const std::string& writeTo) {
    if (RefuseSameFile(path, out)) return 1;
    const int32_t nMaxSide = MaxSide();
    CursorAnimation animation;
    XcursorChoice choice;
    std::string error;
    if (!ReadXcursor(path, nSize, nMaxSide, animation, choice, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    // Notes go to stderr and don't stop the conversion; the result can still be 0.
    for (const std::string& note : choice.notes)
        std::cerr << "anitool: " << path << ": " << note << "\n";
    // Runs before the save and before the page count in the last message is taken.
    ShareIdenticalPages(animation);
    if (SaveAnimationAsAni(out, animation, writeTo) != 0) return 1;
    std::string sizes;
    // Joins the sizes for the message: 32 and 48 become "32, 48" after "from sizes", a lone 32
    // follows "from size".
    for (const uint32_t uSize : choice.taken) {
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(uSize);
    }
    std::cout << "wrote " << out << (choice.taken.size() == 1 ? " from size " : " from sizes ")
              << sizes << " of " << path << " (" << Plural(animation.pages.size(), "page", "pages")
              << ", " << Plural(animation.steps.size(), "step", "steps") << ")\n";
    return 0;
}

}  // namespace anitool
