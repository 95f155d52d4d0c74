// Transparency mask loading: the mask rows that follow the colour rows, read through the page
// loader's reader state, become the target bitmap's region.
#include "read/mask_loading.h"

#include <memory>
#include <new>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "read/buffered_reader.h"
#include "read/header_walk.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The mask bitmap of one call: its pixel memory is freed on every way out.
struct MaskBitmapDeleter {
    void operator()(BitmapHandle* pMask) const {
        if (pMask->Flags.Allocated) N_FreeBitmap(pMask);
        delete pMask;
    }
};
using MaskBitmap = std::unique_ptr<BitmapHandle, MaskBitmapDeleter>;

// The set-up is split where the load obtains its row buffer, between the mask's description
// and its pixel memory, so that the kernel sees its calls in the order the classic load makes
// them.

// The palette prepared, then a 1-bit mask described at the target's size (which may differ from
// the image's). Null when no bitmap can be had or the kernel could not describe it (no rows, or a
// stride above INT32_MAX that no read could request).
MaskBitmap DescribeMask(const BitmapHandle* pBitmap, RgbQuad (&aPalette)[2]) {
    N_SetDefaultAlphaValues(aPalette);
    MaskBitmap mask(new (std::nothrow) BitmapHandle());
    if (!mask) return nullptr;
    N_InitBitmap(mask.get(), 0, pBitmap->Width, pBitmap->Height, 1);
    if (mask->BytesPerLine == 0 || mask->BytesPerLine > static_cast<uint32_t>(INT32_MAX)) {
        return nullptr;
    }
    return mask;
}

// The mask's pixels allocated, its fixed two-entry palette installed and its rows opened; false
// when the pixel memory cannot be had.
bool OpenRows(BitmapHandle* pMask, RgbQuad (&aPalette)[2]) {
    if (N_AllocateBitmap(pMask, 0x800) != 1) return false;
    N_GetFixedPalette(aPalette, 1);
    N_SetBitmapNewPalette(pMask, aPalette, 2);
    N_AccessBitmap(pMask);
    return true;
}

// Closes the mask's rows and makes it the target's region.
int32_t SetRegion(BitmapHandle* pBitmap, BitmapHandle* pMask) {
    N_ReleaseBitmap(pMask);
    return N_SetBitmapRgnFromMask(pBitmap, nullptr, pMask, 6);
}

}  // namespace

int32_t LoadRegion(LOADDISPATCH& pDispatch, FileHandle fd, BitmapHandle* pBitmap,
                   uint8_t* pReadBuffer, uint32_t* pReadBufferSize, uint32_t* pReadBufferCounter) {
    RgbQuad aPalette[2];
    const MaskBitmap mask = DescribeMask(pBitmap, aPalette);
    if (!mask) return RESULT_NO_MEMORY;
    // Every row is read and put with the mask's own stride, so no buffer is overrun whatever the
    // image's size. Zero-filled, so that a row the stream cannot fill hands on no stray heap
    // bytes.
    const uint32_t uBytesPerLine = mask->BytesPerLine;
    const HeapBlock rowBuffer = AllocateZeroed(uBytesPerLine);
    if (!rowBuffer || !OpenRows(mask.get(), aPalette)) return RESULT_NO_MEMORY;
    for (int32_t nRow = 0; nRow < mask->Height; ++nRow) {
        BufferRead(pDispatch, fd, rowBuffer.get(), static_cast<int32_t>(uBytesPerLine), pReadBuffer,
                   pReadBufferSize, pReadBufferCounter);
        N_PutBitmapRow(mask.get(), rowBuffer.get(), nRow, uBytesPerLine);
    }
    return SetRegion(pBitmap, mask.get());
}

int32_t SetRegionFromMaskRows(BitmapHandle* pBitmap, const uint8_t* pRows, uint32_t uStride,
                              int32_t nRows) {
    RgbQuad aPalette[2];
    const MaskBitmap mask = DescribeMask(pBitmap, aPalette);
    if (!mask || !OpenRows(mask.get(), aPalette)) return RESULT_NO_MEMORY;
    // Rows and bytes beyond what both the image and the bitmap hold are left out.
    const uint32_t uBytes = uStride < mask->BytesPerLine ? uStride : mask->BytesPerLine;
    for (int32_t nRow = 0; nRow < nRows && nRow < mask->Height; ++nRow) {
        N_PutBitmapRow(mask.get(), pRows + static_cast<size_t>(nRow) * uStride, nRow, uBytes);
    }
    return SetRegion(pBitmap, mask.get());
}

}  // namespace Nimbrel::Kernel::Codecs
