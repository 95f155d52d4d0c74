// The classic decoders, in the order a load of 1 to 24 bits takes: the checks of the sizes, the
// palette (8 bits or fewer), the bitmap's properties, then the rows through the buffered reader
// with the mask read before the last row's callback.
#include "read/classic_image.h"

#include <cstdint>

#include "codec/result_codes.h"
#include "format/frame_image.h"
#include "format/palette_conversion.h"
#include "format/resource_owners.h"
#include "read/buffered_reader.h"
#include "read/mask_loading.h"
#include "read/row_delivery.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// Palette entries the image holds: 2^bits, or a smaller biClrUsed when the directory's byte
// count is exactly that of an image with only biClrUsed entries, or when that count fits neither
// image and only the short one stays inside the page's own chunk.
int32_t PaletteEntries(const PageImage& image, const RowMeasures& rows) {
    const W_BITMAPINFOHEADER& bitmapInfo = image.bitmapInfo;
    const uint64_t uRows = rows.nRows > 0 ? static_cast<uint64_t>(rows.nRows) : 0;
    const uint64_t uRowBytes =
        (uint64_t{rows.uStride} + MaskStride(static_cast<uint32_t>(bitmapInfo.biWidth))) * uRows;
    const uint64_t uRoom = image.nChunkEnd > image.nImagePos
                               ? static_cast<uint64_t>(image.nChunkEnd - image.nImagePos)
                               : 0;
    return ChoosePalette(bitmapInfo.biBitCount, bitmapInfo.biClrUsed, image.entry.dwBytesInRes,
                         uRowBytes, uRoom)
        .nEntries;
}

// Ends the buffered reading on every way out.
class ReadBufferOwner {
  public:
    explicit ReadBufferOwner(uint8_t* pBuf) : pBuf_(pBuf) {}
    ~ReadBufferOwner() { BufferReadEnd(pBuf_); }
    ReadBufferOwner(const ReadBufferOwner&) = delete;
    ReadBufferOwner& operator=(const ReadBufferOwner&) = delete;
    uint8_t* get() const { return pBuf_; }

  private:
    uint8_t* pBuf_;
};

// The row buffer, the reader, and each colour row to the callback; the mask follows the colour
// rows and is read while the reader stands there, so that the last row's callback sees the
// region. The callback's last result.
int32_t DeliverRows(LOADDISPATCH& pDispatch, FileHandle fd, const RowMeasures& rows) {
    BitmapHandle* pBitmap = pDispatch.pBitmap;
    const HeapBlock rowBuffer = AllocateZeroed(static_cast<size_t>(rows.nRowBufferBytes));
    if (!rowBuffer) return RESULT_NO_MEMORY;

    uint32_t uSize = pDispatch.uNominalBufSize;
    const ReadBufferOwner readBuffer(BufferReadStart(&uSize));
    // One past the size, so that the first request refills; a size of UINT32_MAX would wrap.
    uint32_t uCounter = uSize == UINT32_MAX ? uSize : uSize + 1;

    int32_t nResult = RESULT_SUCCESS;
    for (int32_t nRow = 0; nRow < rows.nRows; ++nRow) {
        BufferRead(pDispatch, fd, rowBuffer.get(), static_cast<int32_t>(rows.uStride),
                   readBuffer.get(), &uSize, &uCounter);
        const bool bLast = nRow == rows.nRows - 1;
        if (bLast) LoadRegion(pDispatch, fd, pBitmap, readBuffer.get(), &uSize, &uCounter);
        nResult = DeliverRow(pDispatch, pBitmap, rowBuffer.get(), nRow, bLast);
        if (nResult != RESULT_SUCCESS) break;
    }
    return nResult;
}

}  // namespace

int32_t LoadPaletteImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image,
                         RgbQuad (&aPalette)[CLASSIC_PALETTE_ENTRIES]) {
    BitmapHandle* pBitmap = pDispatch.pBitmap;
    RowMeasures rows;
    if (!MeasureRows(pBitmap, image, rows)) return RESULT_BAD_FORMAT;

    const int32_t nFileColors = PaletteEntries(image, rows);
    if (ReadWindowsPalette(pDispatch, fd, aPalette, nFileColors) == 0) return RESULT_READ_FAILED;
    // After the palette read, so that a file cut inside its palette gets that read's code.
    rows.nRowStart += 4 * static_cast<int64_t>(nFileColors);
    if (!ColourRowsCanFit(image, rows)) return RESULT_BAD_FORMAT;
    for (int32_t i = 0; i < nFileColors; ++i) aPalette[i].rgbReserved = 0;
    // The bitmap's own count is installed, entries past the file's being the prepared defaults;
    // never more than the array holds.
    if (pBitmap->nColors > 0) {
        const int32_t nInstall =
            pBitmap->nColors < CLASSIC_PALETTE_ENTRIES ? pBitmap->nColors : CLASSIC_PALETTE_ENTRIES;
        N_SetBitmapNewPalette(pBitmap, aPalette, nInstall);
    }

    SetPageProperties(pBitmap, &image.bitmapInfo, ORDER_PALETTE, image.nWantedOrder,
                      image.uJiffies);
    // An image without rows needs no buffers: nothing is read and no callback is made.
    if (rows.nRows < 1) return RESULT_SUCCESS;
    return DeliverRows(pDispatch, fd, rows);
}

int32_t LoadDeepImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image) {
    BitmapHandle* pBitmap = pDispatch.pBitmap;
    RowMeasures rows;
    if (!MeasureRows(pBitmap, image, rows)) return RESULT_BAD_FORMAT;
    if (!ColourRowsCanFit(image, rows)) return RESULT_BAD_FORMAT;

    SetPageProperties(pBitmap, &image.bitmapInfo, ORDER_BGR, image.nWantedOrder, image.uJiffies);
    if (rows.nRows < 1) return RESULT_SUCCESS;
    return DeliverRows(pDispatch, fd, rows);
}

}  // namespace Nimbrel::Kernel::Codecs
