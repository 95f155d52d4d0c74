// Strides and sizes of a frame's image, computed wide so that no width or height can wrap them.
#include "format/frame_image.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The depths a device-independent bitmap row can have.
bool IsRowDepth(int32_t nBits) {
    switch (nBits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

}  // namespace

uint32_t ColourStride(int32_t nWidth, int32_t nBits) {
    if (nWidth <= 0 || !IsRowDepth(nBits)) return 0;
    const uint64_t uStride =
        (static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nBits) + 31) / 32 * 4;
    // Rows are requested with signed 32-bit counts, so a longer one cannot be read.
    if (uStride > static_cast<uint64_t>(INT32_MAX)) return 0;
    return static_cast<uint32_t>(uStride);
}

uint32_t MaskStride(uint32_t uWidth) {
    // ((w + 31) >> 3) & ~3 with the sum taken in 64 bits, so that the widest widths do not wrap.
    return static_cast<uint32_t>((static_cast<uint64_t>(uWidth) + 31) / 32 * 4);
}

PaletteChoice ChoosePalette(int32_t nBits, uint32_t uClrUsed, uint32_t uBytesInRes,
                            uint64_t uRowBytes, uint64_t uRoom) {
    const int32_t nFull = 1 << nBits;
    if (uClrUsed == 0 || uClrUsed >= static_cast<uint32_t>(nFull)) {
        return {nFull, PaletteRule::Full};
    }
    const int32_t nShort = static_cast<int32_t>(uClrUsed);
    const uint64_t uHeaderAndRows = 40 + uRowBytes;
    const uint64_t uShortImage = uHeaderAndRows + 4 * uint64_t{uClrUsed};
    const uint64_t uFullImage = uHeaderAndRows + 4 * static_cast<uint64_t>(nFull);
    // The rows start right after the entries the size counts.
    if (uShortImage == uBytesInRes) return {nShort, PaletteRule::SizeSaysShort};
    if (uFullImage == uBytesInRes) return {nFull, PaletteRule::Full};
    // A size off by a few bytes says nothing; the chunk does when only the short image fits in
    // it, since the full palette would take the rows from behind the chunk.
    if (uShortImage <= uRoom && uFullImage > uRoom) return {nShort, PaletteRule::ChunkSaysShort};
    return {nFull, PaletteRule::Full};
}

uint32_t PaletteBytes(int32_t nBits) {
    if (nBits < 1 || nBits > 8) return 0;
    return 4u << nBits;
}

FrameSizes ComputeFrameSizes(uint32_t uWidth, uint32_t uHeight, uint32_t uBytesPerLine,
                             int32_t nBits) {
    const uint64_t uPalette = PaletteBytes(nBits);
    const uint64_t uColour = static_cast<uint64_t>(uBytesPerLine) * uHeight;
    const uint64_t uMask = static_cast<uint64_t>(MaskStride(uWidth)) * uHeight;
    const uint64_t uWhole = uPalette + uColour + uMask + 70;
    // A frame whose chunk could not state its own size has no sizes at all; the writer never
    // makes one (it refuses anything above 255 x 255).
    if (uWhole > UINT32_MAX) return FrameSizes{};
    FrameSizes sizes;
    sizes.uPaletteBytes = static_cast<uint32_t>(uPalette);
    sizes.uColourBytes = static_cast<uint32_t>(uColour);
    sizes.uMaskBytes = static_cast<uint32_t>(uMask);
    sizes.uBytesInRes = static_cast<uint32_t>(uPalette + uColour + uMask + 40);
    sizes.uChunkSize = sizes.uBytesInRes + 22;
    sizes.uWholeChunk = sizes.uChunkSize + 8;
    return sizes;
}

}  // namespace Nimbrel::Kernel::Codecs
