// The frames an animated preview shows: the steps a player shows, each for its display time in
// the output format's unit, with the rounding carried so that the total stays exact.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

struct TimedFrame {
    int32_t nPage = 0;       ///< index into CursorAnimation::pages
    uint64_t uDuration = 0;  ///< in the unit asked for (ms, cs)
};

// What a still picture is shown for when no step has a display time.
constexpr uint32_t kStillFrameMs = 100;

// The frames of ANIMATION, timed in units of 1/uUnitsPerSecond s. Steps of 0 jiffies are left
// out (a player skips them); consecutive steps that show the same page become one frame. A
// frame ends at its steps' total time so far, rounded to the unit, so no rounding piles up:
// 1-jiffy steps in ms are 17, 16, 17, 17, 16, 17, ... When every step is 0 jiffies, one frame
// of the first step's page, kStillFrameMs long.
std::vector<TimedFrame> TimedFrames(const CursorAnimation& animation, uint32_t uUnitsPerSecond);

}  // namespace anitool
