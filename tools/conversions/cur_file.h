// A cursor page as the bytes of a .cur file: an icon resource of type 2 holding one 32-bit
// image (colour rows with alpha, then the AND mask) and the hotspot in its directory entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// The .cur file of PAGE, as the codec writes the same page inside an ANI file. False with
// error set when the codec refuses the page (larger than 256 x 256, or out of memory).
bool EncodeCurFile(const AnimationPage& page, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace anitool
