// The frames an animated preview shows and their times, and the palettes of GIF frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tools/conversions/frame_timing.h"
#include "tools/images/colour_palette.h"

namespace {

using anitool::AnimationStep;
using anitool::CursorAnimation;
using anitool::TimedFrame;

// Only the steps are filled in; the rest of the animation keeps its defaults. A step is a page and
// its length in jiffies.
CursorAnimation Steps(const std::vector<AnimationStep>& steps) {
    CursorAnimation animation;
    animation.steps = steps;
    return animation;
}

// Turns the frames into plain pairs of page and duration, so that one EXPECT_EQ compares the whole
// list. uUnits is the number of units in a second: 1000 for ms, 100 for cs.
std::vector<std::pair<int32_t, uint64_t>> Frames(const CursorAnimation& animation,
                                                 uint32_t uUnits) {
    std::vector<std::pair<int32_t, uint64_t>> out;
    for (const TimedFrame& frame : anitool::TimedFrames(animation, uUnits)) {
        out.push_back({frame.nPage, frame.uDuration});
    }
    return out;
}

// The expected times follow from rounding the running end time. In ms, three steps of 1 jiffy end
// at 16.67, 33.33 and 50, rounded to 17, 33 and 50, so the frames last 17, 16 and 17.
TEST(PreviewTiming, FramesAndTimes) {
    struct Case {
        const char* what;
        std::vector<AnimationStep> steps;
        uint32_t uUnits;
        std::vector<std::pair<int32_t, uint64_t>> expected;
    };
    const Case cases[] = {
        // 1 jiffy is 16.67 ms: rounding each alone would give 17 + 17 + 17 = 51 for 50 ms.
        {"carried ms", {{0, 1}, {1, 1}, {0, 1}}, 1000, {{0, 17}, {1, 16}, {0, 17}}},
        {"carried cs", {{0, 1}, {1, 1}, {0, 1}}, 100, {{0, 2}, {1, 1}, {0, 2}}},
        {"0 skipped, then runs of one page merged",
         {{0, 6}, {1, 0}, {0, 6}, {2, 3}},
         1000,
         {{0, 200}, {2, 50}}},
        {"first and last of the loop stay apart",
         {{0, 6}, {1, 6}, {0, 6}},
         1000,
         {{0, 100}, {1, 100}, {0, 100}}},
        {"every step 0: the first step's page, still", {{2, 0}, {1, 0}}, 100, {{2, 10}}},
        {"no steps", {}, 1000, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Frames(Steps(c.steps), c.uUnits), c.expected) << c.what;
    }
}

TEST(PreviewTiming, LongestStepsDoNotOverflow) {
    // Steps of 2^32 - 1 jiffies alternate pages; the total in ms must still grow with each one.
    std::vector<AnimationStep> steps;
    // Neighbours with the same page would be merged; alternating pages keep 1000 steps as 1000
    // frames.
    for (int32_t n = 0; n < 1000; ++n) steps.push_back({n % 2, UINT32_MAX});
    const std::vector<TimedFrame> frames = anitool::TimedFrames(Steps(steps), 1000);
    ASSERT_EQ(frames.size(), 1000u);
    // Widened before the multiplication, which would wrap in 32 bits. The 30 is half the divisor
    // and rounds to the nearest ms.
    const uint64_t uOneStepMs = (uint64_t{UINT32_MAX} * 1000 + 30) / 60;
    for (const TimedFrame& frame : frames)
        EXPECT_NEAR(double(frame.uDuration), double(uOneStepMs), 1.0);
}

TEST(PreviewPalette, ExactWhenTheColoursFitElseMedianCut) {
    std::vector<uint32_t> few = {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF};
    const anitool::IndexedColours exact = anitool::IndexColours(few, 3);
    // Red comes twice among the four pixels, so three entries hold every colour exactly and both
    // reds must lead back to the same value.
    ASSERT_EQ(exact.palette.size(), 3u);
    for (size_t i = 0; i < few.size(); ++i) EXPECT_EQ(exact.palette[exact.indices[i]], few[i]);

    // 4096 colours of a smooth ramp into 255: each within a few steps of its own colour.
    std::vector<uint32_t> many;
    for (uint32_t r = 0; r < 256; r += 16) {
        for (uint32_t g = 0; g < 256; g += 16) {
            for (uint32_t b = 0; b < 256; b += 16) many.push_back(r << 16 | g << 8 | b);
        }
    }
    const anitool::IndexedColours reduced = anitool::IndexColours(many, 255);
    EXPECT_LE(reduced.palette.size(), 255u);
    EXPECT_GT(reduced.palette.size(), 200u) << "the boxes are split while they can be";
    int32_t nWorst = 0;
    for (size_t i = 0; i < many.size(); ++i) {
        const uint32_t a = many[i], b = reduced.palette[reduced.indices[i]];
        // Blue, green and red are compared separately, as a difference of the packed values would
        // weigh red far above blue.
        for (int32_t shift = 0; shift <= 16; shift += 8) {
            nWorst = std::max(
                nWorst, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)));
        }
    }
    // Neighbouring colours of the ramp are 16 apart in a channel, so 48 allows three such steps.
    EXPECT_LE(nWorst, 48);
    EXPECT_EQ(anitool::IndexColours({}, 255).palette.size(), 0u);
}

}  // namespace
