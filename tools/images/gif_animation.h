// Animated GIF files through giflib: a palette per frame, one-bit transparency, looping forever.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/images/webp_animation.h"

namespace anitool {

// Longest frame a GIF can say (a 16-bit count of centiseconds).
constexpr uint32_t kGifMaxFrameCs = 0xFFFF;

// Pixels of at least this alpha are shown in a GIF, the others are transparent.
constexpr uint8_t kGifShownAlpha = 128;

// Writes FRAMES (durations in centiseconds) as an animated GIF to FILE, one frame at a time.
// Each frame has its own palette: its colours exactly when they fit (255 beside a transparent
// entry, 256 when the frame has no transparent pixel), else 255 or 256 colours by median cut.
// Each frame is cleared to transparent before the next one. The palette is made from the
// canvas before scaling (scaling repeats every pixel alike, so it is the same) and the rows are
// scaled as they are written. False with error set on failure.
bool WriteGifAnimation(FILE* pFile, const AnimationFrames& frames, std::string& error);

}  // namespace anitool
