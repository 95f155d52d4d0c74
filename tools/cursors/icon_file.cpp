// A .cur or .ico file read through the codec's own frame code (see icon_resource.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/cursors/cursor_animation.h"
#include "tools/cursors/icon_resource.h"
#include "tools/cursors/messages.h"
#include "tools/files/file_access.h"

namespace anitool {

namespace {

// A larger file is refused before it is read.
constexpr uint64_t kMaxIconFileBytes = kMaxResourceBytes;
// The smallest resource: icon header, one directory entry, a bitmap header.
constexpr uint64_t kMinIconFileBytes = 6 + 16 + 40;

// The size is checked against both limits before the buffer is sized, so the file's length alone
// cannot cause a huge allocation.
bool ReadBoundedFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    uint64_t size = 0;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(OpenInputFile(path, size, error), std::fclose);
    if (!file) return false;
    // Exactly 16 MB still passes. The shift by 20 turns the limit back into the 16 that the
    // message shows.
    if (size > kMaxIconFileBytes) {
        error = path + ": larger than the " + std::to_string(kMaxIconFileBytes >> 20) +
                " MB a cursor resource may take";
        return false;
    }
    // The parts add up to 62 bytes, so a file of 61 is refused here and one of 62 goes on to the
    // codec.
    if (size < kMinIconFileBytes) {
        error = path + ": too short for a cursor resource (" + std::to_string(size) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool LoadIconFile(const std::string& path, CursorAnimation& animation, std::string& error,
                  AnimationSizes sizes) {
    // Cleared before anything can fail, so a refused file leaves an empty animation and not the
    // one loaded before.
    animation = CursorAnimation{};
    std::vector<uint8_t> resource;
    if (!ReadBoundedFile(path, resource, error)) return false;
    AnimationPage page;
    std::string reason;
    // The reason comes without a file name, so the path is put in front here.
    if (!LoadIconResource(resource, page, reason)) {
        error = path + ": " + reason;
        return false;
    }
    if (sizes == AnimationSizes::Every) {
        // The budget covers the further sizes only; the first image is already loaded and takes
        // nothing from it. Its largest side is passed so that this size is not taken twice.
        uint64_t uBudget = kOtherSizesBudget;
        page.otherSizes = ResourceOtherSizes(resource, LargestSide(page), uBudget);
    }
    animation.pages.push_back(std::move(page));
    animation.steps.push_back({0, 0});
    return true;
}

}  // namespace anitool
