// Palette building for the reference host's row conversion: a median-cut quantizer and a
// nearest-entry search.
#pragma once

#include <cstdint>
#include <vector>

#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel {

// One distinct colour of an image, 0xRRGGBB, and how many pixels have it.
struct ColorCount {
    uint32_t uRgb = 0;
    uint32_t uCount = 0;
};

// Median cut: splits the colours into at most nMaxEntries boxes, each time the box whose pixels
// spread most along one channel (range squared times pixels), at the pixel-weighted median of
// that channel, and gives each box's pixel-weighted mean colour (rgbReserved 0). With at least
// nMaxEntries distinct colours the result has exactly nMaxEntries entries; with fewer, one per
// colour. Colours with a count of 0 still take part, with weight 1. May throw std::bad_alloc.
std::vector<RgbQuad> MedianCutPalette(std::vector<ColorCount> colors, int32_t nMaxEntries);

// Nearest palette entry by squared RGB distance; on a tie the lowest index wins. The entries are
// kept sorted by green, so a search looks only at those whose green alone is not already farther
// than the best found. May throw std::bad_alloc when built.
class NearestEntry {
  public:
    NearestEntry(const RgbQuad* aPalette, int32_t nCount);
    // Index of the entry nearest to 0xRRGGBB; 0 for an empty palette.
    int32_t Find(uint32_t uRgb) const;

  private:
    struct Entry {
        int32_t r, g, b;
        int32_t index;
    };
    std::vector<Entry> byGreen_;
};

}  // namespace Nimbrel::Kernel
