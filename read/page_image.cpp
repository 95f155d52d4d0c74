// The image kinds, the row measures and the page properties the decoders share.
#include "read/page_image.h"

#include "format/frame_image.h"
#include "format/record_io.h"
#include "read/modern_frames.h"

namespace Nimbrel::Kernel::Codecs {

// Without the switch the signature is not looked at, and the bytes are judged as an ordinary
// header.
bool IsPngFrame(const W_BITMAPINFOHEADER& bitmapInfo, bool bModernFrames) {
    return bModernFrames && IsPngImage(bitmapInfo);
}

ImageKind ClassifyImage(const W_BITMAPINFOHEADER& bitmapInfo, bool bModernFrames) {
    // The PNG test must precede the depth switch. In a PNG, biBitCount covers the last two letters
    // of the chunk name IHDR and reads as 21060, which would end as Refused.
    if (IsPngFrame(bitmapInfo, bModernFrames)) return ImageKind::Png;
    switch (bitmapInfo.biBitCount) {
        case 1:
        case 4:
        case 8:
            return ImageKind::ClassicPalette;
        case 16:
        case 24:
            return ImageKind::ClassicDeep;
        case 32:
            return bModernFrames ? ImageKind::ThirtyTwoBit : ImageKind::Refused;
        default:
            return ImageKind::Refused;
    }
}

uint32_t SeekToImage(KernelCodecsRedirects* pRedirects, FileHandle fd, int64_t nResource,
                     uint16_t uCount, int32_t nImage, _tagCURSORDIRENTRY& entry) {
    // Images count from 1: with a 6-byte header and 16-byte entries, image 3 has its entry at 6 +
    // 32 = 38.
    const int64_t nEntry = static_cast<int64_t>(sizeof(_tagICONHEADER)) +
                           static_cast<int64_t>(sizeof(_tagCURSORDIRENTRY)) * (nImage - 1);
    pRedirects->Seek(fd, nResource + nEntry, SEEK_ORIGIN_START);
    // Cleared first, so that a short read leaves zeros in the entry instead of the caller's old
    // values.
    Memory::Set(&entry, 0, sizeof(entry));
    ReadRecord(pRedirects, fd, entry);
    // With a count of 0 or 1 the entry's own offset is ignored, though the entry is still read and
    // handed back.
    const uint32_t uOffset = uCount > 1 ? entry.dwImageOffset : SINGLE_IMAGE_OFFSET;
    pRedirects->Seek(fd, nResource + static_cast<int64_t>(uOffset), SEEK_ORIGIN_START);
    return uOffset;
}

bool MeasureRows(const BitmapHandle* pBitmap, const PageImage& image, RowMeasures& rows) {
    const W_BITMAPINFOHEADER& bitmapInfo = image.bitmapInfo;
    rows.uStride = ColourStride(bitmapInfo.biWidth, bitmapInfo.biBitCount);
    if (rows.uStride == 0) return false;
    // Computed in 64 bits because a bitmap width near INT32_MAX gives about 8.6 billion bytes,
    // which the next check refuses instead of letting it wrap.
    rows.nRowBufferBytes = pBitmap->Width > bitmapInfo.biWidth
                               ? 4 * (static_cast<int64_t>(pBitmap->Width) + 4)
                               : 4 * static_cast<int64_t>(bitmapInfo.biWidth);
    if (rows.nRowBufferBytes > static_cast<int64_t>(UINT32_MAX)) return false;
    // The header's height counts colour and mask rows together: 64 means 32 colour rows. Negative
    // heights give zero or fewer rows, which callers must expect.
    rows.nRows = bitmapInfo.biHeight / 2;
    rows.nRowStart = image.nImagePos + static_cast<int64_t>(sizeof(W_BITMAPINFOHEADER));
    return true;
}

bool ColourRowsCanFit(const PageImage& image, const RowMeasures& rows) {
    if (rows.nRows <= 0) return true;
    const int64_t nLength = image.nLength;
    // The whole image is measured against the farther of the two ends, and only the first row
    // against the file alone. With a start of 100, 32 rows of 128 bytes, a chunk end of 5000 and a
    // length of 742, both tests pass: 4096 <= 4900 and 228 <= 742.
    const int64_t nEnd = nLength > image.nChunkEnd ? nLength : image.nChunkEnd;
    const uint64_t uAvailable =
        nEnd > rows.nRowStart ? static_cast<uint64_t>(nEnd - rows.nRowStart) : 0;
    if (static_cast<uint64_t>(rows.nRows) * rows.uStride > uAvailable) return false;
    // The first row lies in the file, so that the row buffer is bounded by the file's length:
    // else a chunk size the file claims alone would decide it (2 GB for a 742-byte file).
    return rows.nRowStart + static_cast<int64_t>(rows.uStride) <= nLength;
}

void SetPageProperties(BitmapHandle* pBitmap, const W_BITMAPINFOHEADER* pBitmapInfo,
                       int32_t nNaturalOrder, int32_t nWantedOrder, uint32_t uJiffies) {
    // A zero resolution means none is given, so the bitmap keeps its value.
    if (pBitmapInfo != nullptr && pBitmapInfo->biXPelsPerMeter != 0) {
        pBitmap->XResolution = PelsPerMeterToDpi(pBitmapInfo->biXPelsPerMeter);
    }
    if (pBitmapInfo != nullptr && pBitmapInfo->biYPelsPerMeter != 0) {
        pBitmap->YResolution = PelsPerMeterToDpi(pBitmapInfo->biYPelsPerMeter);
    }
    pBitmap->ViewPerspective = VIEW_BOTTOM_LEFT;
    pBitmap->Order = nNaturalOrder;
    // Only these two requested orders are honoured; any other request falls back to the decoder's
    // natural order.
    const int32_t nFinalOrder =
        nWantedOrder == ORDER_PALETTE || nWantedOrder == ORDER_BGR ? nWantedOrder : nNaturalOrder;
    // Six jiffies end as 96, not 100.
    pBitmap->Delay = uJiffies;
    // Sixteen per jiffy exactly, as the host expects, not 1000/60.
    pBitmap->Delay = pBitmap->Delay * 16u;
    pBitmap->Order = nFinalOrder;
}

}  // namespace Nimbrel::Kernel::Codecs
