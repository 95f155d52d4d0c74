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

// Writes FRAMES (all width x height, durations in centiseconds) as an animated GIF to FILE.
// Each frame has its own palette: its colours exactly when they fit (255 beside a transparent
// entry, 256 when the frame has no transparent pixel), else 255 or 256 colours by median cut.
// Each frame is cleared to transparent before the next one. False with error set on failure.
bool WriteGifAnimation(FILE* pFile, const std::vector<AnimationFrame>& frames, int32_t width,
                       int32_t height, std::string& error);

}  // namespace anitool
