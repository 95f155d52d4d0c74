// Xcursor files in and out, through libXcursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"
#include "tools/files/whole_file.h"

namespace anitool {

// Writes ANIMATION as an Xcursor file: one image per step (its page's pixels premultiplied, its
// hotspot, the step's time in milliseconds), all under one nominal size, the largest page side,
// so that every step plays whatever its page's size. Pages loaded with their further sizes
// (AnimationPage::otherSizes) add one nominal size per further largest side that every page has
// an image of, each with one image per step (that page's image of the size, its own hotspot,
// the same delay); a size some page lacks is not written. Steps of 0 jiffies, which a player
// skips, are left out, except in a cursor whose every step has 0: that one is still, its first
// step written alone with delay 0. Written whole or not at all.
bool WriteXcursor(const std::string& path, const CursorAnimation& animation, std::string& error,
                  Durability durability = Durability::Now);

// What ReadXcursor found in a file.
struct XcursorChoice {
    std::vector<uint32_t> sizes;  ///< every nominal size in the file, ascending
    uint32_t uSize = 0;           ///< the one taken
};

// The most images of one size ReadXcursor takes: each becomes a step of the ANI file, whose
// save time grows with the square of its page count (1024 pages take about a second).
constexpr size_t kMaxXcursorImages = 1024;

// The images of one nominal size of the Xcursor file PATH (nSize; 0: the one nearest 32, the
// larger of two as near), in the file's order, as one page and one step each: pixels made
// straight again (rounded; colour under alpha 0 becomes black), hotspots moved inside the image,
// each delay in milliseconds as jiffies (rounded, at least 1). Every image of that size must be
// at most nMaxSide on each side, and there may be at most kMaxXcursorImages of them. The file's
// table and its images' heads are checked against its length before libXcursor reads it, and
// the images may not overlap, so that a hostile file makes nothing much larger than itself be
// allocated. False with one line in error naming the file.
bool ReadXcursor(const std::string& path, int32_t nSize, int32_t nMaxSide,
                 CursorAnimation& animation, XcursorChoice& choice, std::string& error);

}  // namespace anitool
