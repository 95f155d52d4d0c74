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

// The scan stops at the first non-zero alpha byte, so a single pixel with alpha 1 keeps the file's
// alpha for the whole image.
bool AllAlphaZero(const uint8_t* pPixels, uint64_t uPixels) {
    for (uint64_t i = 0; i < uPixels; ++i) {
        if (pPixels[4 * i + 3] != 0) return false;
    }
    return true;
}

// Old-style opacity: a clear mask bit is an opaque pixel.
void AlphaFromMask(ModernImage& image) {
    // Pixel rows and mask rows have different strides, so each row's start is computed separately
    // from nRow. Both blocks must already be filled and sized for nWidth by nHeight.
    const uint32_t uMaskStride = MaskStride(static_cast<uint32_t>(image.nWidth));
    const size_t uRowBytes = 4 * static_cast<size_t>(image.nWidth);
    for (int32_t nRow = 0; nRow < image.nHeight; ++nRow) {
        const uint8_t* pMask = image.mask.get() + static_cast<size_t>(nRow) * uMaskStride;
        uint8_t* pPixel = image.pixels.get() + static_cast<size_t>(nRow) * uRowBytes;
        for (int32_t x = 0; x < image.nWidth; ++x, pPixel += 4) {
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts by
            // 7 - 2 = 5, which is bit 0x20.
            const bool bTransparent = (pMask[x >> 3] >> (7 - (x & 7))) & 1;
            // Only the alpha byte is written; a transparent pixel keeps its colour bytes.
            pPixel[3] = bTransparent ? 0 : 255;
        }
    }
}

// 32-bit rows with the standard masks: BI_RGB, or BI_BITFIELDS whose three masks (after the
// header) say blue, green, red in the low three bytes. Reads the masks; false for anything else.
bool Read32BitLayout(KernelCodecsRedirects* pRedirects, FileHandle fd,
                     const W_BITMAPINFOHEADER& bitmapInfo, uint32_t& uExtraBytes) {
    constexpr uint32_t BI_RGB = 0;
    constexpr uint32_t BI_BITFIELDS = 3;
    uExtraBytes = 0;
    // Nothing is read here, so the stream already stands at the colour rows and uExtraBytes stays
    // 0.
    if (bitmapInfo.biCompression == BI_RGB) return true;
    if (bitmapInfo.biCompression != BI_BITFIELDS) return false;
    uint32_t aMasks[3] = {0, 0, 0};
    // The read moves the stream past the 12 mask bytes to the colour rows, where Read32BitImage
    // expects it. A short read is refused.
    if (pRedirects->Read(fd, aMasks, sizeof(aMasks)) != sizeof(aMasks)) return false;
    uExtraBytes = sizeof(aMasks);
    return aMasks[0] == 0x00FF0000u && aMasks[1] == 0x0000FF00u && aMasks[2] == 0x000000FFu;
}

}  // namespace

bool IsPngImage(const W_BITMAPINFOHEADER& bitmapInfo) {
    return StartsWithPngSignature(reinterpret_cast<const uint8_t*>(&bitmapInfo),
                                  sizeof(bitmapInfo));
}

int32_t DescribePngImage(const W_BITMAPINFOHEADER& bitmapInfo, FILEINFO& info) {
    PngHeader header;
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so both end at byte 33, inside the 40
    // bytes already read as a bitmap header. No further file access is needed.
    if (!ReadPngHeader(reinterpret_cast<const uint8_t*>(&bitmapInfo), sizeof(bitmapInfo), header)) {
        return RESULT_BAD_FORMAT;
    }
    info.Width = static_cast<int32_t>(header.uWidth);
    info.Height = static_cast<int32_t>(header.uHeight);
    // Reported as 32 whatever depth the PNG stores, since its decoded form has four bytes per
    // pixel.
    info.BitsPerPixel = 32;
    info.Format = FILE_FORMAT_ANI;
    return RESULT_SUCCESS;
}

int32_t Read32BitImage(LOADDISPATCH& pDispatch, FileHandle fd, int32_t nWidth, int32_t nRows,
                       ModernImage& image) {
    if (nWidth <= 0 || nRows <= 0) return RESULT_BAD_FORMAT;
    // Multiplied in 64 bits, where two positive 32-bit values cannot overflow. The limit below
    // also caps nWidth at 2^24, so uStride is at most 64 MiB and its cast to int32_t keeps its
    // value.
    const uint64_t uPixels = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nRows);
    if (uPixels > MODERN_MAX_PIXELS) return RESULT_BAD_FORMAT;
    const uint32_t uStride = 4 * static_cast<uint32_t>(nWidth);
    const uint32_t uMaskStride = MaskStride(static_cast<uint32_t>(nWidth));
    image.nWidth = nWidth;
    image.nHeight = nRows;
    image.pixels = AllocateZeroed(static_cast<size_t>(uPixels) * 4);
    image.mask = AllocateZeroed(static_cast<size_t>(uMaskStride) * static_cast<size_t>(nRows));
    if (!image.pixels || !image.mask) return RESULT_NO_MEMORY;

    // The buffer, its size and the counter are one reader state shared by both loops. The mask
    // rows continue where the last colour row ended, so the loops must keep their order and pass
    // on the same variables.
    uint32_t uSize = pDispatch.uNominalBufSize;
    uint8_t* pBuf = BufferReadStart(&uSize);
    // The counter starts one past the size; the test keeps the addition from wrapping to 0 at
    // UINT32_MAX.
    uint32_t uCounter = uSize == UINT32_MAX ? uSize : uSize + 1;
    for (int32_t nRow = 0; nRow < nRows; ++nRow) {
        BufferRead(pDispatch, fd, image.pixels.get() + static_cast<size_t>(nRow) * uStride,
                   static_cast<int32_t>(uStride), pBuf, &uSize, &uCounter);
    }
    for (int32_t nRow = 0; nRow < nRows; ++nRow) {
        BufferRead(pDispatch, fd, image.mask.get() + static_cast<size_t>(nRow) * uMaskStride,
                   static_cast<int32_t>(uMaskStride), pBuf, &uSize, &uCounter);
    }
    // No path returns between BufferReadStart and this call, so the buffer is released even when
    // the stream runs short.
    BufferReadEnd(pBuf);
    // This must follow the mask loop, because the replacement alpha is taken from the mask rows.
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
    // A 32-pixel image going to a 40-pixel bitmap gets 4 * (40 + 4) = 176 bytes, of which each
    // copy fills 128. The rest starts as zero, not as stray heap contents.
    const HeapBlock rowBuffer = AllocateZeroed(uBufferBytes);
    if (!rowBuffer) return RESULT_NO_MEMORY;
    int32_t nResult = RESULT_SUCCESS;
    for (int32_t nRow = 0; nRow < image.nHeight; ++nRow) {
        // Each row is copied afresh, so the callback works on this buffer and the const image
        // stays as decoded.
        std::memcpy(rowBuffer.get(), image.pixels.get() + static_cast<size_t>(nRow) * uRowBytes,
                    uRowBytes);
        const bool bLast = nRow == image.nHeight - 1;
        if (bLast) {
            SetRegionFromMaskRows(pBitmap, image.mask.get(),
                                  MaskStride(static_cast<uint32_t>(image.nWidth)), image.nHeight);
        }
        nResult = DeliverRow(pDispatch, pBitmap, rowBuffer.get(), nRow, bLast);
        // A callback that stops before the last row also leaves the region unset, since that is
        // done only in the last pass.
        if (nResult != RESULT_SUCCESS) break;
    }
    return nResult;
}

int32_t Load32BitImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image) {
    BitmapHandle* pBitmap = pDispatch.pBitmap;
    RowMeasures rows;
    if (!MeasureRows(pBitmap, image, rows)) return RESULT_BAD_FORMAT;
    uint32_t uBitfieldBytes = 0;
    if (!Read32BitLayout(pDispatch.pRedirects, fd, image.bitmapInfo, uBitfieldBytes)) {
        return RESULT_BAD_FORMAT;
    }
    // The masks lie between header and rows, so the start moves by 12 bytes for BI_BITFIELDS and
    // by 0 for BI_RGB. ColourRowsCanFit measures from this start, so the shift must come first.
    rows.nRowStart += uBitfieldBytes;
    if (!ColourRowsCanFit(image, rows)) return RESULT_BAD_FORMAT;

    // The layout and size checks come before this call, so a frame they refuse leaves the bitmap's
    // properties as they were.
    SetPageProperties(pBitmap, &image.bitmapInfo, ORDER_BGRA, image.nWantedOrder, image.uJiffies);
    // A height of 1, 0 or below gives no rows. That counts as success with only the properties
    // set, whereas Read32BitImage would refuse it.
    if (rows.nRows < 1) return RESULT_SUCCESS;
    // Read whole, so that an image without alpha gets its opacity from the mask first.
    ModernImage whole;
    const int32_t nRead =
        Read32BitImage(pDispatch, fd, image.bitmapInfo.biWidth, rows.nRows, whole);
    if (nRead != RESULT_SUCCESS) return nRead;
    return DeliverModernImage(pDispatch, pBitmap, whole);
}

int32_t LoadPngImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image) {
    ModernImage whole;
    // Decoding starts from nImagePos, not from the current stream position, because the bytes read
    // as a header belong to the PNG itself.
    const int32_t nDecoded = DecodePngImage(pDispatch.pRedirects, fd, image.nImagePos, image.entry,
                                            image.nLength, whole);
    if (nDecoded != RESULT_SUCCESS) return nDecoded;
    // A PNG has no bitmap header, so null is passed and the bitmap's resolution stays unchanged.
    SetPageProperties(pDispatch.pBitmap, nullptr, ORDER_BGRA, image.nWantedOrder, image.uJiffies);
    return DeliverModernImage(pDispatch, pDispatch.pBitmap, whole);
}

}  // namespace Nimbrel::Kernel::Codecs
