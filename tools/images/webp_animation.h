// Animated WebP files through libwebp's animation encoder: lossless, soft alpha kept, looping
// forever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/png_io.h"

namespace anitool {

struct AnimationFrame {
    const RgbaImage* pImage = nullptr;  ///< the canvas-sized picture shown
    uint32_t uDuration = 0;             ///< ms for WebP, centiseconds for GIF
};

// Longest frame a WebP file can say (its frame duration has 24 bits), in ms.
constexpr uint32_t kWebpMaxFrameMs = 0xFFFFFF;

// Encodes FRAMES (all width x height) as an animated WebP in BYTES; false with error set when
// libwebp refuses. The frames' total time must stay below 2^31 ms.
bool EncodeWebpAnimation(const std::vector<AnimationFrame>& frames, int32_t width, int32_t height,
                         std::vector<uint8_t>& bytes, std::string& error);

}  // namespace anitool
