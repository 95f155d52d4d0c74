// The classic decoders: an image of 1 to 24 bits, its colour rows handed to the row callback one
// at a time and its mask made the bitmap's region before the last row goes out. The load that
// asks for no extension reads no other kind.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"
#include "read/page_image.h"

namespace Nimbrel::Kernel::Codecs {

constexpr int32_t CLASSIC_PALETTE_ENTRIES = 256;

// An image of 1, 4 or 8 bits: its palette into aPalette (prepared with the default alpha values)
// and the bitmap, then the rows.
int32_t LoadPaletteImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image,
                         RgbQuad (&aPalette)[CLASSIC_PALETTE_ENTRIES]);

// An image of 16 or 24 bits: no palette, the rows.
int32_t LoadDeepImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image);

}  // namespace Nimbrel::Kernel::Codecs
