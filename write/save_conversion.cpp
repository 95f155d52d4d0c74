// The host's row conversion of one image of a save, and the transparency mask beside it.
#include "write/save_conversion.h"

#include "format/alpha_mask.h"
#include "format/frame_image.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

constexpr uint32_t MAX_MODERN_MASK_ROW = 32;  // MaskStride(256), the widest page

}  // namespace

bool ConversionFits(const ConversionState& conversion, const BitmapHandle* pBitmap,
                    const BitmapHandle* pMask, int32_t nBits) {
    const BitmapHandle* pOut = conversion.pOutBitmap;
    // The null tests come first because the later operands dereference pOut. fltSave reads whole
    // mask rows into pRowBuffer, so a mask row longer than an output row could run past its end.
    if (pOut == nullptr || conversion.pRowBuffer == nullptr || conversion.pSaveStruct == nullptr ||
        pOut->Width != pBitmap->Width || pOut->Height != pBitmap->Height ||
        pMask->BytesPerLine > pOut->BytesPerLine) {
        return false;
    }
    if (nBits != 32) return true;
    const uint32_t uStride = ColourStride(pBitmap->Width, 32);
    // A stride of 0 must fail by itself, as the comparison would let it through.
    return uStride != 0 && pOut->BytesPerLine >= uStride;
}

void MaskFollowsAlpha(BitmapHandle* pMask, int32_t nRow, const uint8_t* pBgraRow, int32_t nWidth) {
    const uint32_t uWidth = static_cast<uint32_t>(nWidth);  // 1 to 256, checked before
    const uint32_t uBytes = MaskStride(uWidth);
    uint8_t aMaskRow[MAX_MODERN_MASK_ROW];
    Memory::Set(aMaskRow, 0, sizeof(aMaskRow));
    // A mask row that cannot be read stays as the region left it.
    if (N_GetBitmapRow(pMask, aMaskRow, nRow, uBytes) < 1) return;
    // Cleared means hidden here: fltSave inverts the mask rows before writing them, so a 0 reaches
    // the file as 1.
    ClearTransparentBits(pBgraRow, uWidth, aMaskRow);
    N_PutBitmapRow(pMask, aMaskRow, nRow, uBytes);
}

}  // namespace Nimbrel::Kernel::Codecs
