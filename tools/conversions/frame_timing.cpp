// The frames of an animated preview and their display times.
#include "tools/conversions/frame_timing.h"

#include <algorithm>

namespace anitool {

namespace {

// About 580 years: beyond any player, and small enough that a time in jiffies times the units
// per second (at most 1000) stays far below 2^64. Longer totals are held at it.
constexpr uint64_t kMaxJiffies = uint64_t{1} << 40;

}  // namespace

std::vector<TimedFrame> TimedFrames(const CursorAnimation& animation, uint32_t uUnitsPerSecond) {
    struct Run {
        int32_t nPage;
        uint64_t uJiffies;
    };
    std::vector<Run> runs;
    for (const AnimationStep& step : animation.steps) {
        if (step.uJiffies == 0) continue;
        if (!runs.empty() && runs.back().nPage == step.nPage) {
            runs.back().uJiffies = std::min(runs.back().uJiffies + step.uJiffies, kMaxJiffies);
        } else {
            runs.push_back({step.nPage, step.uJiffies});
        }
    }
    std::vector<TimedFrame> frames;
    if (runs.empty()) {
        if (!animation.steps.empty()) {
            frames.push_back({animation.steps.front().nPage,
                              (uint64_t{kStillFrameMs} * uUnitsPerSecond + 500) / 1000});
        }
        return frames;
    }
    uint64_t uJiffiesSoFar = 0;
    uint64_t uEndBefore = 0;
    for (const Run& run : runs) {
        uJiffiesSoFar = std::min(uJiffiesSoFar + run.uJiffies, kMaxJiffies);
        const uint64_t uEnd = (uJiffiesSoFar * uUnitsPerSecond + 30) / 60;
        frames.push_back({run.nPage, uEnd - uEndBefore});
        uEndBefore = uEnd;
    }
    return frames;
}

}  // namespace anitool
