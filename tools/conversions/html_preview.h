// The web page of `anitool preview FILE -o OUT.html`: self-contained (frames as data URIs), it
// plays the animation at its real timing, lists the steps and the pages, and uses the cursor
// itself over a test area.
#pragma once

#include <cstdio>
#include <string>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// Writes the page's HTML text for ANIMATION, read from the file named NAME (shown on the page),
// to FILE, a page's pictures at a time, so that the text of many pages is never held whole.
// False with error set when a write fails.
bool WriteHtmlPreview(FILE* pFile, const CursorAnimation& animation, const std::string& name,
                      std::string& error);

}  // namespace anitool
