// PNG streams of a save's 32-bit images, encoded with libspng (the library the load decodes them
// with).
#pragma once

#include <cstdint>

#include "format/resource_owners.h"

namespace Nimbrel::Kernel::Codecs {

// Encodes uWidth x uHeight pixels given as blue-green-red-alpha rows of 4 * uWidth bytes in the
// file's order (the bottom row first) as a PNG stream of 8-bit RGBA (colour type 6), alpha
// straight as given and the colour of every pixel kept, fully transparent ones included. png
// then owns the stream's uBytes bytes. RESULT_SUCCESS, RESULT_NO_MEMORY, or RESULT_FAILURE when
// the encoder refuses.
int32_t EncodePngImage(const uint8_t* pBgraRows, uint32_t uWidth, uint32_t uHeight, HeapBlock& png,
                       uint32_t& uBytes);

}  // namespace Nimbrel::Kernel::Codecs
