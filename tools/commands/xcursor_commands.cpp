// `anitool to-xcursor` and `anitool from-xcursor`.
#include "tools/commands/xcursor_commands.h"

#include <iostream>
#include <map>
#include <string>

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

// Whether two pages hold the same images: sizes, hotspots and every pixel, at every size.
bool SamePage(const AnimationPage& a, const AnimationPage& b) {
    if (a.image.width != b.image.width || a.image.height != b.image.height ||
        a.nHotspotX != b.nHotspotX || a.nHotspotY != b.nHotspotY ||
        a.otherSizes.size() != b.otherSizes.size() || a.image.pixels != b.image.pixels) {
        return false;
    }
    for (size_t k = 0; k < a.otherSizes.size(); ++k) {
        if (!SamePage(a.otherSizes[k], b.otherSizes[k])) return false;
    }
    return true;
}

// Pages alike in every image become one page, which the steps that showed them all show; the
// pages keep the order of their first step. Pages are first told apart by a digest of their
// main image, so that only look-alikes are compared pixel by pixel.
void ShareIdenticalPages(CursorAnimation& animation) {
    const auto digest = [](const AnimationPage& page) {
        uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(uint64_t(page.image.width) << 32 | uint32_t(page.image.height));
        mix(uint64_t(page.nHotspotX) << 32 | uint32_t(page.nHotspotY));
        mix(page.otherSizes.size());
        for (const uint8_t b : page.image.pixels) mix(b);
        return h;
    };
    std::multimap<uint64_t, int32_t> seen;  // digest: a kept page
    std::vector<AnimationPage> pages;
    std::vector<int32_t> renumbered(animation.pages.size());
    for (size_t i = 0; i < animation.pages.size(); ++i) {
        AnimationPage& page = animation.pages[i];
        const uint64_t h = digest(page);
        int32_t nFound = -1;
        for (auto [at, end] = seen.equal_range(h); at != end; ++at) {
            if (SamePage(pages[size_t(at->second)], page)) {
                nFound = at->second;
                break;
            }
        }
        if (nFound >= 0) {
            renumbered[i] = nFound;
            continue;
        }
        renumbered[i] = int32_t(pages.size());
        seen.emplace(h, renumbered[i]);
        pages.push_back(std::move(page));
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
    for (const std::string& note : choice.notes)
        std::cerr << "anitool: " << path << ": " << note << "\n";
    ShareIdenticalPages(animation);
    if (SaveAnimationAsAni(out, animation, writeTo) != 0) return 1;
    std::string sizes;
    for (const uint32_t uSize : choice.taken) {
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(uSize);
    }
    std::cout << "wrote " << out << (choice.taken.size() == 1 ? " from size " : " from sizes ")
              << sizes << " of " << path << " (" << Plural(animation.pages.size(), "page", "pages")
              << ", " << Plural(animation.steps.size(), "step", "steps") << ")\n";
    return 0;
}

}  // namespace anitool
