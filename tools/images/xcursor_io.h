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
// so that every step plays whatever its page's size. Steps of 0 jiffies, which a player skips,
// are left out, except in a cursor whose every step has 0: that one is still, its first step
// written alone with delay 0. Written whole or not at all.
bool WriteXcursor(const std::string& path, const CursorAnimation& animation, std::string& error,
                  Durability durability = Durability::Now);

// What ReadXcursor found in a file.
struct XcursorChoice {
    std::vector<uint32_t> sizes;  ///< every nominal size in the file, ascending
    uint32_t uSize = 0;           ///< the one taken
};

// The images of one nominal size of the Xcursor file PATH (nSize; 0: the one nearest 32, the
// larger of two as near), in the file's order, as one page and one step each: pixels made
// straight again (rounded; colour under alpha 0 becomes black), hotspots moved inside the image,
// each image's delay kept in milliseconds in the step as jiffies (rounded, at least 1).
// Every image of that size must be at most nMaxSide on each side. The file's table and the
// images' heads are checked against its length before libXcursor reads it, so that a hostile
// file makes nothing larger than itself be allocated. False with one line in error naming the
// file.
bool ReadXcursor(const std::string& path, int32_t nSize, int32_t nMaxSide,
                 CursorAnimation& animation, XcursorChoice& choice, std::string& error);

}  // namespace anitool
