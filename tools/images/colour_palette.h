// A palette for a picture of many colours: exact when the colours fit, else median cut.
#pragma once

#include <cstdint>
#include <vector>

namespace anitool {

// Colours as 0xRRGGBB.
struct IndexedColours {
    std::vector<uint32_t> palette;  ///< at most the number asked for
    std::vector<uint8_t> indices;   ///< one per input colour, into palette
};

// Indexes COLOURS with at most nMaxColours (1 to 256) palette entries. When they hold no more
// colours than that, every colour is kept exactly; else the colours are split by median cut
// (the box with the widest channel range is halved at its pixels' median along that channel)
// and each box is shown as its pixels' mean colour.
IndexedColours IndexColours(const std::vector<uint32_t>& colours, int32_t nMaxColours);

}  // namespace anitool
