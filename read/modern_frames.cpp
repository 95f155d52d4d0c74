// 32-bit frames with alpha, and the delivery of a frame decoded whole (32-bit or PNG).
#include "read/modern_frames.h"

#include <cstring>

#include "codec/result_codes.h"
#include "format/frame_image.h"
#include "format/png_header.h"
#include "read/buffered_reader.h"
#include "read/mask_loading.h"
#include "read/row_delivery.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

bool AllAlphaZero(const uint8_t* pPixels, uint64_t uPixels) {
    for (uint64_t i = 0; i < uPixels; ++i) {
        if (pPixels[4 * i + 3] != 0) return false;
    }
    return true;
}

// Old-style opacity: a clear mask bit is an opaque pixel.
void AlphaFromMask(ModernImage& image) {
    const uint32_t uMaskStride = MaskStride(static_cast<uint32_t>(image.nWidth));
    const size_t uRowBytes = 4 * static_cast<size_t>(image.nWidth);
    for (int32_t nRow = 0; nRow < image.nHeight; ++nRow) {
        const uint8_t* pMask = image.mask.get() + static_cast<size_t>(nRow) * uMaskStride;
        uint8_t* pPixel = image.pixels.get() + static_cast<size_t>(nRow) * uRowBytes;
        for (int32_t x = 0; x < image.nWidth; ++x, pPixel += 4) {
            const bool bTransparent = (pMask[x >> 3] >> (7 - (x & 7))) & 1;
            pPixel[3] = bTransparent ? 0 : 255;
        }
    }
}

}  // namespace

bool IsPngImage(const W_BITMAPINFOHEADER& bitmapInfo) {
    return StartsWithPngSignature(reinterpret_cast<const uint8_t*>(&bitmapInfo),
                                  sizeof(bitmapInfo));
}

int32_t DescribePngImage(const W_BITMAPINFOHEADER& bitmapInfo, FILEINFO& info) {
    PngHeader header;
    if (!ReadPngHeader(reinterpret_cast<const uint8_t*>(&bitmapInfo), sizeof(bitmapInfo), header)) {
        return RESULT_BAD_FORMAT;
    }
    info.Width = static_cast<int32_t>(header.uWidth);
    info.Height = static_cast<int32_t>(header.uHeight);
    info.BitsPerPixel = 32;
    info.Format = FILE_FORMAT_ANI;
    return RESULT_SUCCESS;
}

int32_t Read32BitImage(LOADDISPATCH& pDispatch, FileHandle fd, int32_t nWidth, int32_t nRows,
                       ModernImage& image) {
    if (nWidth <= 0 || nRows <= 0) return RESULT_BAD_FORMAT;
    const uint64_t uPixels = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nRows);
    if (uPixels > MODERN_MAX_PIXELS) return RESULT_BAD_FORMAT;
    const uint32_t uStride = 4 * static_cast<uint32_t>(nWidth);
    const uint32_t uMaskStride = MaskStride(static_cast<uint32_t>(nWidth));
    image.nWidth = nWidth;
    image.nHeight = nRows;
    image.pixels = AllocateZeroed(static_cast<size_t>(uPixels) * 4);
    image.mask = AllocateZeroed(static_cast<size_t>(uMaskStride) * static_cast<size_t>(nRows));
    if (!image.pixels || !image.mask) return RESULT_NO_MEMORY;

    uint32_t uSize = pDispatch.uNominalBufSize;
    uint8_t* pBuf = BufferReadStart(&uSize);
    uint32_t uCounter = uSize == UINT32_MAX ? uSize : uSize + 1;
    for (int32_t nRow = 0; nRow < nRows; ++nRow) {
        BufferRead(pDispatch, fd, image.pixels.get() + static_cast<size_t>(nRow) * uStride,
                   static_cast<int32_t>(uStride), pBuf, &uSize, &uCounter);
    }
    for (int32_t nRow = 0; nRow < nRows; ++nRow) {
        BufferRead(pDispatch, fd, image.mask.get() + static_cast<size_t>(nRow) * uMaskStride,
                   static_cast<int32_t>(uMaskStride), pBuf, &uSize, &uCounter);
    }
    BufferReadEnd(pBuf);
    if (AllAlphaZero(image.pixels.get(), uPixels)) AlphaFromMask(image);
    return RESULT_SUCCESS;
}

int32_t DeliverModernImage(LOADDISPATCH& pDispatch, BitmapHandle* pBitmap,
                           const ModernImage& image) {
    const size_t uRowBytes = 4 * static_cast<size_t>(image.nWidth);
    // The callback may take the bitmap's row length, which can exceed the image's: the buffer
    // holds either, as the classic load's does.
    const size_t uBufferBytes =
        pBitmap->Width > image.nWidth ? 4 * (static_cast<size_t>(pBitmap->Width) + 4) : uRowBytes;
    const HeapBlock rowBuffer = AllocateZeroed(uBufferBytes);
    if (!rowBuffer) return RESULT_NO_MEMORY;
    int32_t nResult = RESULT_SUCCESS;
    for (int32_t nRow = 0; nRow < image.nHeight; ++nRow) {
        std::memcpy(rowBuffer.get(), image.pixels.get() + static_cast<size_t>(nRow) * uRowBytes,
                    uRowBytes);
        const bool bLast = nRow == image.nHeight - 1;
        if (bLast) {
            SetRegionFromMaskRows(pBitmap, image.mask.get(),
                                  MaskStride(static_cast<uint32_t>(image.nWidth)), image.nHeight);
        }
        nResult = DeliverRow(pDispatch, pBitmap, rowBuffer.get(), nRow, bLast);
        if (nResult != RESULT_SUCCESS) break;
    }
    return nResult;
}

}  // namespace Nimbrel::Kernel::Codecs
