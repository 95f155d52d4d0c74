// The start of a PNG-compressed frame image: its signature and its IHDR chunk, read from bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

/// The eight bytes a PNG stream starts with.
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
/// The IHDR chunk that must follow the signature: its data length and its type.
constexpr uint32_t PNG_IHDR_LENGTH = 13;
constexpr uint8_t PNG_IHDR_TYPE[4] = {'I', 'H', 'D', 'R'};
/// Signature and a whole IHDR chunk (length, type, 13 bytes of data, CRC).
constexpr size_t PNG_HEAD_BYTES = 8 + 8 + PNG_IHDR_LENGTH + 4;
/// The largest width or height the PNG format allows.
constexpr uint32_t PNG_MAX_DIMENSION = 0x7FFFFFFF;

/// What a PNG's IHDR says.
struct PngHeader {
    uint32_t uWidth = 0;   ///< 1 to 2^31 - 1
    uint32_t uHeight = 0;  ///< 1 to 2^31 - 1
    uint8_t uBitDepth = 0;
    uint8_t uColourType = 0;
};

/// True when the nBytes at pData begin with the PNG signature.
bool StartsWithPngSignature(const uint8_t* pData, size_t nBytes);

/// Reads the signature and the IHDR chunk that must follow it. False when either is missing or
/// the size is 0 or beyond 2^31 - 1 (which the PNG format forbids); the CRC is the decoder's.
bool ReadPngHeader(const uint8_t* pData, size_t nBytes, PngHeader& header);

}  // namespace Nimbrel::Kernel::Codecs
