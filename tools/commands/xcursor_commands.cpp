// `anitool to-xcursor` and `anitool from-xcursor`.
#include "tools/commands/xcursor_commands.h"

#include <iostream>
#include <map>
#include <tuple>

#include "tools/conversions/xcursor_io.h"
#include "tools/cursors/animation_saver.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/files/file_access.h"

namespace anitool {

namespace {

bool RefuseSameFile(const std::string& path, const std::string& out) {
    if (!NamesSameFile(out, path)) return false;
    std::cerr << "anitool: " << out << ": is also the input; choose another output\n";
    return true;
}

// Images alike in size, hotspot and every pixel become one page, which the steps that showed
// them all show; the pages keep the order of their first step.
void ShareIdenticalPages(CursorAnimation& animation) {
    using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, const std::vector<uint8_t>*>;
    const auto less = [](const Key& a, const Key& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
        if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
        if (std::get<2>(a) != std::get<2>(b)) return std::get<2>(a) < std::get<2>(b);
        if (std::get<3>(a) != std::get<3>(b)) return std::get<3>(a) < std::get<3>(b);
        return *std::get<4>(a) < *std::get<4>(b);
    };
    std::map<Key, int32_t, decltype(less)> seen(less);
    std::vector<AnimationPage> pages;
    std::vector<int32_t> renumbered(animation.pages.size());
    for (size_t i = 0; i < animation.pages.size(); ++i) {
        const AnimationPage& page = animation.pages[i];
        const Key key{page.image.width, page.image.height, page.nHotspotX, page.nHotspotY,
                      &page.image.pixels};
        const auto found = seen.find(key);
        if (found != seen.end()) {
            renumbered[i] = found->second;
            continue;
        }
        renumbered[i] = int32_t(pages.size());
        seen.emplace(key, renumbered[i]);
        pages.push_back(page);
    }
    for (AnimationStep& step : animation.steps) step.nPage = renumbered[size_t(step.nPage)];
    animation.pages = std::move(pages);
}

std::string Plural(size_t n, const char* pszOne, const char* pszMany) {
    return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

}  // namespace

int RunToXcursor(const std::string& path, const std::string& out, bool bFirstImage) {
    if (RefuseSameFile(path, out)) return 1;
    CursorAnimation animation;
    std::string error;
    const AnimationSizes sizes = bFirstImage ? AnimationSizes::First : AnimationSizes::Every;
    if (!LoadAnimation(path, animation, error, sizes) || !WriteXcursor(out, animation, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << out << "\n";
    return 0;
}

int RunFromXcursor(const std::string& path, const std::string& out, int32_t nSize,
                   const std::string& writeTo) {
    if (RefuseSameFile(path, out)) return 1;
    // The largest frame the codec saves: 256 x 256 with the modern frames, else 255 x 255.
    const int32_t nMaxSide =
        (SaveOptionFlags() & Nimbrel::Kernel::Codecs::SAVE_OPTION_MODERN_FRAMES) ? 256 : 255;
    CursorAnimation animation;
    XcursorChoice choice;
    std::string error;
    if (!ReadXcursor(path, nSize, nMaxSide, animation, choice, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    ShareIdenticalPages(animation);
    if (SaveAnimationAsAni(out, animation, writeTo) != 0) return 1;
    std::cout << "wrote " << out << " from size " << choice.uSize << " of " << path << " ("
              << Plural(animation.pages.size(), "page", "pages") << ", "
              << Plural(animation.steps.size(), "step", "steps") << ")\n";
    return 0;
}

}  // namespace anitool
