// Animated WebP files, lossless, soft alpha kept, looping forever: each frame is encoded by
// libwebp on its own and written to the file at once, so that only one frame is ever held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/images/png_io.h"

namespace anitool {

// The frames of an animation as the encoders take them: drawn one at a time, on demand, as
// canvas-sized pictures before scaling; every canvas pixel is written nScale x nScale.
struct AnimationFrames {
    int32_t width = 0;  ///< the canvas, before scaling
    int32_t height = 0;
    int32_t nScale = 1;
    std::vector<uint32_t> durations;  ///< one per frame: ms for WebP, centiseconds for GIF
    /// Draws frame i's canvas (width x height) into the picture given.
    std::function<void(size_t, RgbaImage&)> draw;
};

// Longest frame a WebP file can say (its frame duration has 24 bits), in ms.
constexpr uint32_t kWebpMaxFrameMs = 0xFFFFFF;

// Writes FRAMES as an animated WebP to FILE (which must be seekable: the sizes in the header
// are written last). A frame shows only the rectangle that changed since the one before (as a
// replacement, not blended); a frame equal to the one before lengthens it instead. A single
// frame is a still WebP. False with error set when libwebp refuses or the file would pass the
// 4 GiB a RIFF file can hold.
bool WriteWebpAnimation(FILE* pFile, const AnimationFrames& frames, std::string& error);

}  // namespace anitool
