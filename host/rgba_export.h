// Conversion between host bitmaps and plain 8-bit RGBA pixels (top row first), for the tool, the
// tests and the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel {

// Fills rgba with Width x Height pixels of 4 bytes (red, green, blue, alpha), the image's top row
// first: bitmap row Height - 1 when ViewPerspective is 4, else row 0. 1, 4 and 8 bits are palette
// indices (packed from the most significant bit; an index beyond the installed palette is
// black), 16 bits little-endian 5-5-5 with each channel widened as (c << 3) | (c >> 2), 24 bits
// blue-green-red, 32 bits blue-green-red-unused. Alpha is 255 inside the region and 0 outside
// it, the colour being kept either way; a 32-bit bitmap of ORDER_BGRA carries its own alpha,
// which is taken as it is. False, with rgba emptied, for a bitmap without pixel
// memory or of a depth the kernel does not hold.
bool BitmapToRgba(const BitmapHandle& bitmap, std::vector<uint8_t>& rgba);

// Makes out a 24-bit bitmap (Order 1, ViewPerspective 1: row 0 is the top row) from nWidth x
// nHeight RGBA pixels given top row first; its region is the pixels whose alpha is 128 or more.
// With bKeepAlpha the bitmap is 32-bit ORDER_BGRA instead, each pixel's alpha kept as given
// (the region as before). False when the kernel cannot describe or allocate the bitmap.
bool RgbaToBitmap(const uint8_t* pRgba, int32_t nWidth, int32_t nHeight, BitmapHandle& out,
                  bool bKeepAlpha = false);

}  // namespace Nimbrel::Kernel
