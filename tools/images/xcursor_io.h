// Xcursor files in and out, through libXcursor.
#pragma once

#include <string>

#include "tools/cursors/cursor_animation.h"
#include "tools/files/whole_file.h"

namespace anitool {

// Writes ANIMATION as an Xcursor file: one image per step (its page's pixels premultiplied, its
// hotspot, the step's time in milliseconds), all under one nominal size so that every step
// plays. Written whole or not at all.
bool WriteXcursor(const std::string& path, const CursorAnimation& animation, std::string& error,
                  Durability durability = Durability::Now);

}  // namespace anitool
