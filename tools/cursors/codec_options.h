// The option bits every command hands the codec: the modern-frame extensions unless the user
// asked for the plain codec with the global --strict option.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace anitool {

/// Set by `anitool --strict`: the codec runs without its extension bits.
inline bool g_strict = false;

/// Set by `anitool --png`: which 32-bit images are written PNG-compressed.
enum class PngFrames { Auto, Always, Never };
inline PngFrames g_png = PngFrames::Auto;

/// LOADFILEOPTION::Flags for every query and load the tool makes.
inline uint32_t LoadOptionFlags() {
    return g_strict ? 0u : Nimbrel::Kernel::Codecs::LOAD_OPTION_MODERN_FRAMES;
}

/// SAVEFILEOPTION::Flags bits (beyond the operation's own) for every save the tool makes.
inline uint32_t SaveOptionFlags() {
    return g_strict ? 0u : Nimbrel::Kernel::Codecs::SAVE_OPTION_MODERN_FRAMES;
}

/// The largest frame the codec saves: 256 x 256 with the modern frames, else 255 x 255.
inline int32_t MaxSide() {
    return (SaveOptionFlags() & Nimbrel::Kernel::Codecs::SAVE_OPTION_MODERN_FRAMES) ? 256 : 255;
}

}  // namespace anitool
