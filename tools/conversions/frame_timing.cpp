// The frames of an animated preview and their display times.
#include "tools/conversions/frame_timing.h"

#include <algorithm>

namespace anitool {

namespace {

// About 600 000 years: a run of one page held at this can still be multiplied by the units per
// second (at most 1000) well within 64 bits.
constexpr uint64_t kMaxRunJiffies = uint64_t{1} << 50;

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
            runs.back().uJiffies = std::min(runs.back().uJiffies + step.uJiffies, kMaxRunJiffies);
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
    // A frame ends where its steps' total time so far rounds to. Only that total's remainder
    // in 1/60 units is kept (starting at 30: half a unit, for rounding), so no sum can overflow
    // however many steps there are.
    uint64_t uRemainder = 30;
    for (const Run& run : runs) {
        const uint64_t uSixtieths = uRemainder + run.uJiffies * uUnitsPerSecond;
        frames.push_back({run.nPage, uSixtieths / 60});
        uRemainder = uSixtieths % 60;
    }
    return frames;
}

}  // namespace anitool
