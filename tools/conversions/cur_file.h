// A cursor page as the bytes of a .cur file: an icon resource of type 2 holding 32-bit images
// (colour rows with alpha, then the AND mask, or PNG) and each hotspot in its directory entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// The .cur file of PAGE, as the codec writes the same page inside an ANI file. False with
// error set when the codec refuses the page (larger than 256 x 256, or out of memory).
// bEverySize: the page's otherSizes too, each a further image of the resource with its own
// hotspot, and each image PNG-compressed where the tool's --png choice says (a file for
// Windows, not a browser).
bool EncodeCurFile(const AnimationPage& page, std::vector<uint8_t>& bytes, std::string& error,
                   bool bEverySize = false);

}  // namespace anitool
