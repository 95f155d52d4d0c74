// The AND mask of a 32-bit frame follows its alpha.
#include "format/alpha_mask.h"

namespace Nimbrel::Kernel::Codecs {

void ClearTransparentBits(const uint8_t* pBgraRow, uint32_t uWidth, uint8_t* pMaskRow) {
    for (uint32_t x = 0; x < uWidth; ++x) {
        if (pBgraRow[4 * x + 3] < MASK_ALPHA_THRESHOLD) {
            pMaskRow[x >> 3] = static_cast<uint8_t>(pMaskRow[x >> 3] & ~(0x80u >> (x & 7)));
        }
    }
}

}  // namespace Nimbrel::Kernel::Codecs
