// The web page of `anitool preview FILE -o OUT.html`: self-contained (frames as data URIs), it
// plays the animation at its real timing, lists the steps and the pages, and uses the cursor
// itself over a test area.
#pragma once

#include <string>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// The page's HTML text for ANIMATION, read from the file named NAME (shown on the page).
std::string HtmlPreview(const CursorAnimation& animation, const std::string& name);

}  // namespace anitool
