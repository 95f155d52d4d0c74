// Palettes between the file's blue-green-red-reserved form and the host's RgbQuad arrays.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Destination first in both copies; nColors entries, none when nColors <= 0.
void CopyFromWindowsPalette(RgbQuad* aPalette, const uint8_t* aWinPalette, int32_t nColors);
void CopyToWindowsPalette(uint8_t* aWinPalette, const RgbQuad* aPalette, int32_t nColors);

// One FastRead of nColors * 4 bytes at the current position. 1 when exactly that many came, else
// 0 with aPalette untouched.
int32_t ReadWindowsPalette(LOADDISPATCH& pDispatch, FileHandle fd, RgbQuad* aPalette,
                           int32_t nColors);
// One FastWrite of nColors * 4 bytes. 1 when all were written, else 0.
int32_t WriteWindowsPalette(DUMMYDISPATCH& pDispatch, FileHandle fd, const RgbQuad* aPalette,
                            int32_t nColors);

}  // namespace Nimbrel::Kernel::Codecs
