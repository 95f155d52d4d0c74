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

}  // namespace

int32_t LoadRegion(LOADDISPATCH& pDispatch, FileHandle fd, BitmapHandle* pBitmap,
                   uint8_t* pReadBuffer, uint32_t* pReadBufferSize, uint32_t* pReadBufferCounter) {
    RgbQuad aPalette[2];
    N_SetDefaultAlphaValues(aPalette);

    MaskBitmap mask(new (std::nothrow) BitmapHandle());
    if (!mask) return RESULT_NO_MEMORY;
    // The mask takes the target's size, which may differ from the image's; every row below is
    // read and put with the mask's own stride, so no buffer is overrun either way.
    N_InitBitmap(mask.get(), 0, pBitmap->Width, pBitmap->Height, 1);
    const uint32_t uBytesPerLine = mask->BytesPerLine;
    // A mask the kernel could not describe has no rows to read (and a stride above INT32_MAX
    // could not be requested).
    if (uBytesPerLine == 0 || uBytesPerLine > static_cast<uint32_t>(INT32_MAX)) {
        return RESULT_NO_MEMORY;
    }
    // Zero-filled, so that a row the stream cannot fill hands on no stray heap bytes.
    const HeapBlock rowBuffer = AllocateZeroed(uBytesPerLine);
    if (!rowBuffer) return RESULT_NO_MEMORY;
    if (N_AllocateBitmap(mask.get(), 0x800) != 1) return RESULT_NO_MEMORY;

    N_GetFixedPalette(aPalette, 1);
    N_SetBitmapNewPalette(mask.get(), aPalette, 2);
    N_AccessBitmap(mask.get());
    for (int32_t nRow = 0; nRow < mask->Height; ++nRow) {
        BufferRead(pDispatch, fd, rowBuffer.get(), static_cast<int32_t>(uBytesPerLine), pReadBuffer,
                   pReadBufferSize, pReadBufferCounter);
        N_PutBitmapRow(mask.get(), rowBuffer.get(), nRow, uBytesPerLine);
    }
    N_ReleaseBitmap(mask.get());
    return N_SetBitmapRgnFromMask(pBitmap, nullptr, mask.get(), 6);
}

int32_t SetRegionFromMaskRows(BitmapHandle* pBitmap, const uint8_t* pRows, uint32_t uStride,
                              int32_t nRows) {
    MaskBitmap mask(new (std::nothrow) BitmapHandle());
    if (!mask) return RESULT_NO_MEMORY;
    N_InitBitmap(mask.get(), 0, pBitmap->Width, pBitmap->Height, 1);
    if (mask->BytesPerLine == 0 || N_AllocateBitmap(mask.get(), 0x800) != 1) {
        return RESULT_NO_MEMORY;
    }
    RgbQuad aPalette[2];
    N_SetDefaultAlphaValues(aPalette);
    N_GetFixedPalette(aPalette, 1);
    N_SetBitmapNewPalette(mask.get(), aPalette, 2);
    N_AccessBitmap(mask.get());
    // Rows and bytes beyond what both the image and the bitmap hold are left out.
    const uint32_t uBytes = uStride < mask->BytesPerLine ? uStride : mask->BytesPerLine;
    for (int32_t nRow = 0; nRow < nRows && nRow < mask->Height; ++nRow) {
        N_PutBitmapRow(mask.get(), pRows + static_cast<size_t>(nRow) * uStride, nRow, uBytes);
    }
    N_ReleaseBitmap(mask.get());
    return N_SetBitmapRgnFromMask(pBitmap, nullptr, mask.get(), 6);
}

}  // namespace Nimbrel::Kernel::Codecs
