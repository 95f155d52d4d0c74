// Pictures of an animation's pages for previews: the canvas every frame shares, pages placed on
// it by their hotspots, soft alpha laid on a colour or a checkerboard. Scaling is the encoders'
// part, so that no scaled copy of a whole frame is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"
#include "tools/images/png_io.h"

namespace anitool {

// What transparent and half-transparent pixels are laid on.
struct Background {
    enum class Kind { Transparent, Colour, Checker };
    Kind kind = Kind::Transparent;
    uint8_t r = 0, g = 0, b = 0;  ///< Colour
};

// The checkerboard: squares of kCheckerSquare pixels (before scaling), light first at the top
// left of what it fills.
constexpr int32_t kCheckerSquare = 4;
constexpr uint8_t kCheckerLight = 0xFF;
constexpr uint8_t kCheckerDark = 0xCC;

// "checker", "#RRGGBB" or "RRGGBB"; false with a reason in error for anything else.
bool ParseBackground(const std::string& text, Background& background, std::string& error);

// Where the pages of an animation sit on one canvas: with their hotspots on one point, as a
// pointer shows them (the click point stays put while the pictures change). The canvas is the
// smallest that holds every page so placed; pages of one size with one hotspot fill it exactly.
struct CanvasLayout {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> left;  ///< per page: its column on the canvas
    std::vector<int32_t> top;   ///< per page: its row on the canvas
};
CanvasLayout AlignHotspots(const CursorAnimation& animation);

// CANVAS made a width x height picture, transparent black, with IMAGE copied in at (left, top).
void PlaceOnCanvas(const RgbaImage& image, int32_t width, int32_t height, int32_t left, int32_t top,
                   RgbaImage& canvas);

// Lays the rectangle (left, top, width, height) of IMAGE on BACKGROUND: every pixel there comes
// out opaque, its colour mixed with the background's by its alpha. A checkerboard starts at the
// rectangle's top-left corner. Nothing changes for Kind::Transparent.
void LayOnBackground(RgbaImage& image, const Background& background, int32_t left, int32_t top,
                     int32_t width, int32_t height);

// One pixel of that: the pixel at (x, y) from the corner where the checkerboard starts.
void LayPixelOnBackground(uint8_t* pPixel, const Background& background, int32_t x, int32_t y);

}  // namespace anitool
