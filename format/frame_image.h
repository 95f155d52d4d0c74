// Strides and sizes of a frame's image: palette, colour rows and mask rows.
#pragma once

#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

// Colour stride: a row of nWidth pixels at nBits, padded to 4 bytes. 0 for a width of 0 or
// less, an unknown depth, or a stride that does not fit in 31 bits.
uint32_t ColourStride(int32_t nWidth, int32_t nBits);
// Mask stride: 1 bit per pixel, padded to 4 bytes: ((w + 31) >> 3) & 0x1FFFFFFC.
uint32_t MaskStride(uint32_t uWidth);
// Palette bytes: 4 * 2^bits for 8 bits or fewer, else 0.
uint32_t PaletteBytes(int32_t nBits);

// The sizes of one written frame, from the output bitmap's width, height and row length.
struct FrameSizes {
    uint32_t uPaletteBytes;  ///< P
    uint32_t uColourBytes;   ///< C = row bytes * height
    uint32_t uMaskBytes;     ///< M = mask stride * height
    uint32_t uBytesInRes;    ///< P + C + M + 40
    uint32_t uChunkSize;     ///< icon ckSize = P + C + M + 62
    uint32_t uWholeChunk;    ///< on disk with its header = P + C + M + 70
};
FrameSizes ComputeFrameSizes(uint32_t uWidth, uint32_t uHeight, uint32_t uBytesPerLine,
                             int32_t nBits);

}  // namespace Nimbrel::Kernel::Codecs
