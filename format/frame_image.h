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

// How the palette of an image of 8 bits or fewer is sized when it is read.
enum class PaletteRule {
    Full,           ///< 2^bits entries, the classic count
    SizeSaysShort,  ///< biClrUsed entries: dwBytesInRes is exactly that image's size
    ChunkSaysShort  ///< biClrUsed entries: dwBytesInRes fits neither size, and only the short
                    ///< image stays inside the page's chunk
};
struct PaletteChoice {
    int32_t nEntries;
    PaletteRule rule;
};
// The entries an image of nBits (1 to 8) is read with. uRowBytes are its colour and mask rows;
// uRoom the bytes from its header's start to the end of its page's chunk.
PaletteChoice ChoosePalette(int32_t nBits, uint32_t uClrUsed, uint32_t uBytesInRes,
                            uint64_t uRowBytes, uint64_t uRoom);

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
