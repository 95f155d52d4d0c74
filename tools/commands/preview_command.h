// `anitool preview`: the animation as an animated WebP or GIF, a sheet of its pages, or a web
// page that plays it and uses it as the pointer.
#pragma once

#include <cstdint>
#include <string>

namespace anitool {

struct PreviewOptions {
    int32_t nScale = 1;      ///< --scale N: every pixel drawn as N x N
    std::string background;  ///< --background COLOR|checker; empty: the format's default
    bool bSheet = false;     ///< --sheet: every page in a grid (a PNG)
    std::string format;      ///< --format webp|gif|html|png; empty: OUT's extension
};

// Writes the preview of FILE as OUT (`-`: standard output); the kind is --format, else OUT's
// extension (.webp, .gif, .png, .html).
int RunPreview(const std::string& path, const std::string& out, const PreviewOptions& options);

}  // namespace anitool
