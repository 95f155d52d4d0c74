// The drop shadow Windows draws under a cursor, put into the pictures themselves for X servers,
// which draw none.
#pragma once

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// How the shadow of an image whose largest side is S pixels is drawn: its alpha, blurred and
// offset down and right, black at this share of it, under the picture.
struct ShadowShape {
    int32_t nOffset = 0;    ///< pixels right and down: S / 16 rounded, at least 1 (2 at 32)
    double dSigma = 0.0;    ///< the Gaussian blur's standard deviation: S / 32 (1 at 32)
    double dOpacity = 0.0;  ///< the shadow's alpha where the cursor is opaque: 0.5
};

ShadowShape ShadowFor(int32_t nLargestSide);

// Draws the shadow under every image of every page (their further sizes too, each by its own
// size), within each picture: the canvas, and so the nominal sizes and hotspots, stay, and a
// shadow past the edge is cut off there.
void AddShadows(CursorAnimation& animation);

}  // namespace anitool
