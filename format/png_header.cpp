// PNG signature and IHDR: big-endian fields at fixed offsets.
#include "format/png_header.h"

#include <cstring>

namespace Nimbrel::Kernel::Codecs {

namespace {

// Each byte is widened before its shift, since a plain uint8_t promotes to signed int and 0x80 or
// more would not fit there after << 24. Bytes 00 00 01 00 give 256.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool StartsWithPngSignature(const uint8_t* pData, size_t nBytes) {
    return pData != nullptr && nBytes >= sizeof(PNG_SIGNATURE) &&
           std::memcmp(pData, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0;
}

bool ReadPngHeader(const uint8_t* pData, size_t nBytes, PngHeader& header) {
    // Cleared first, so every refusal below leaves zeros, not a previous image's values.
    header = PngHeader{};
    // The 33 bytes required here cover every fixed offset read below, the furthest being
    // pChunk[17], byte 25 of the data.
    if (nBytes < PNG_HEAD_BYTES || !StartsWithPngSignature(pData, nBytes)) return false;
    const uint8_t* pChunk = pData + sizeof(PNG_SIGNATURE);
    if (BigEndian32(pChunk) != PNG_IHDR_LENGTH) return false;
    if (std::memcmp(pChunk + 4, PNG_IHDR_TYPE, sizeof(PNG_IHDR_TYPE)) != 0) return false;
    const uint32_t uWidth = BigEndian32(pChunk + 8);
    const uint32_t uHeight = BigEndian32(pChunk + 12);
    if (uWidth == 0 || uHeight == 0 || uWidth > PNG_MAX_DIMENSION || uHeight > PNG_MAX_DIMENSION) {
        return false;
    }
    header.uWidth = uWidth;
    header.uHeight = uHeight;
    // Depth and colour type are passed on unchecked.
    header.uBitDepth = pChunk[16];
    header.uColourType = pChunk[17];
    return true;
}

}  // namespace Nimbrel::Kernel::Codecs
