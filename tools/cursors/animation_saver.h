// A cursor animation saved as a new ANI file through the codec.
#pragma once

#include <string>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// Saves ANIMATION as the ANI file PATH: each page a 32-bit frame with its hotspot (and its
// otherSizes as further images of its resource, each with its own hotspot), shown for the
// time of its first step; a `seq ` table when the steps are not every page once in order, and
// each step's own time where it differs from its page's. The file is made whole beside PATH
// and replaces it only once complete and on disk. Reports failures on stderr; 0 when saved.
// Written as writeTo where that is given, PATH then only naming it in messages.
int SaveAnimationAsAni(const std::string& path, const CursorAnimation& animation,
                       const std::string& writeTo = "");

}  // namespace anitool
