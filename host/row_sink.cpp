// The reference host's row callback of loading and the bitmap it fills.
#include "host/row_sink.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The Order value that is neither palette nor BGR: the loader replaces it with the image's own.
constexpr int32_t ORDER_LOADER_CHOOSES = 2;

}  // namespace

int32_t PutRowCallback(FILEINFO* /*pFileInfo*/, BitmapHandle* pBitmap, uint8_t* pRow,
                       uint32_t /*uFlags*/, int32_t nRow, int32_t /*nLines*/, void* /*pUserData*/) {
    if (pBitmap == nullptr || pRow == nullptr) return 0;
    return N_PutBitmapRow(pBitmap, pRow, nRow, pBitmap->BytesPerLine) > 0 ? 1 : 0;
}

int32_t JudgeRowCallback(FILEINFO* /*pFileInfo*/, BitmapHandle* pBitmap, uint8_t* pRow,
                         uint32_t /*uFlags*/, int32_t nRow, int32_t /*nLines*/,
                         void* /*pUserData*/) {
    if (pBitmap == nullptr || pRow == nullptr) return 0;
    return nRow >= 0 && nRow < pBitmap->Height && pBitmap->BytesPerLine > 0 ? 1 : 0;
}

bool DescribeBitmapForPage(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nBits) {
    if (N_InitBitmap(&bitmap, 0, nWidth, nHeight, nBits) != 1) return false;
    bitmap.Order = ORDER_LOADER_CHOOSES;
    return true;
}

bool PrepareBitmapForPage(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nBits) {
    if (N_InitBitmap(&bitmap, 0, nWidth, nHeight, nBits) != 1) return false;
    if (N_AllocateBitmap(&bitmap, 0x800) != 1) return false;
    bitmap.Order = ORDER_LOADER_CHOOSES;
    return true;
}

}  // namespace Nimbrel::Kernel::Codecs
