// The manifest `extract --all` writes beside a cursor's pictures and `create --from` reads back:
// one line per image in xcursorgen's config form (`size xhot yhot file delay_ms`), and, as
// comment lines xcursorgen skips, what else the cursor holds: each image's page and depth, the
// steps, the INFO title and author, the default rate. A plain xcursorgen config reads too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace anitool {

// The name of the manifest in an extracted folder.
inline constexpr const char* kManifestName = "manifest.cursor";

struct ManifestImage {
    int32_t nSize = 0;  ///< xcursorgen's nominal size: the picture's width
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
    std::string file;  ///< relative to the manifest's folder
    uint32_t uDelayMs = 0;
    int32_t nPage = 0;  ///< from 1; 0 in a plain xcursorgen config (the line's place tells)
    int32_t nBits = 0;  ///< 1, 4, 8, 24, 32; 0: the tool chooses (also for a depth it cannot save)
    bool bPng = false;  ///< the image was PNG-compressed in the file
    size_t uLine = 0;   ///< where it stands, for messages
};

struct ManifestStep {
    int32_t nPage = 0;  ///< from 1
    uint32_t uJiffies = 0;
};

struct Manifest {
    std::vector<ManifestImage> images;  ///< in the file's order
    std::vector<ManifestStep> steps;    ///< empty: one step per page, in order
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<uint32_t> rate;  ///< the default display time, in jiffies
};

// The manifest's text: first line, the `#@` lines, one xcursorgen line per image (after its
// `#@ image` line), the steps. No empty line: xcursorgen refuses them.
std::string ManifestText(const Manifest& manifest, const std::string& source);

// Whether TEXT's first line is the one ManifestText writes (a file a new extract may replace).
bool IsManifestText(const std::string& head);

// Reads the manifest (or xcursorgen config) at PATH, of at most a few megabytes. Each image's
// file must be a relative name inside the manifest's folder: an absolute name or one with a `..`
// is refused, so that a manifest from elsewhere cannot make the tool read other files. False
// with error naming the file, the line and what is wrong.
bool ReadManifest(const std::string& path, Manifest& manifest, std::string& error);

// Whether NAME is one ReadManifest takes: relative, no `..`, not empty.
bool IsSafeRelativeName(const std::string& name);

}  // namespace anitool
