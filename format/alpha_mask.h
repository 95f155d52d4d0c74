// How a 32-bit frame's alpha shapes its AND mask, so that readers that ignore alpha see the same
// shape as those that use it.
#pragma once

#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

// Alpha below this is transparent to a reader that only has the AND mask.
constexpr uint8_t MASK_ALPHA_THRESHOLD = 128;

// Clears bit x of a mask row (1 bit per pixel from the most significant bit, 1 inside the
// image) wherever pixel x of a blue-green-red-alpha row has alpha below the threshold. The mask
// row holds at least (uWidth + 7) / 8 bytes; its pad bits are left as they are.
void ClearTransparentBits(const uint8_t* pBgraRow, uint32_t uWidth, uint8_t* pMaskRow);

}  // namespace Nimbrel::Kernel::Codecs
