// Pictures made smaller or larger for the other sizes of a cursor's pages, through
// stb_image_resize: alpha-weighted (premultiplied) filtering, so that the colour under fully
// transparent pixels never bleeds into the picture.
#pragma once

#include <cstdint>

#include "tools/images/png_io.h"

namespace anitool {

// The filters the comparison in docs/resampling.md measured. Cursor: the tool's choice, the box
// (each pixel the average of what it covers: no ringing, no halo) to make a picture smaller,
// Catmull-Rom to make it larger.
enum class ResampleFilter { Cursor, Box, Triangle, CatmullRom, Mitchell };
constexpr ResampleFilter kCursorFilter = ResampleFilter::Cursor;

// SOURCE (straight RGBA) resampled to width x height into OUT (straight RGBA, resolution kept).
// False when a size is not positive or memory runs out.
bool Resample(const RgbaImage& source, int32_t width, int32_t height, RgbaImage& out,
              ResampleFilter filter = kCursorFilter);

// A point of the source (a hotspot) at the resampled size: scaled, rounded, kept inside.
int32_t ScalePoint(int32_t value, int32_t fromSide, int32_t toSide);

}  // namespace anitool
