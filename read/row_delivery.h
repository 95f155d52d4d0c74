// Handing one decoded row to the load's row callback, flagged first and last as the host expects.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Row callback flags: every row carries 3; the first adds 4, the last 8.
constexpr uint32_t ROW_FLAGS = 3;
constexpr uint32_t ROW_FLAG_FIRST = 4;
constexpr uint32_t ROW_FLAG_LAST = 8;

// Calls the row callback for row nRow (one row) and returns its result.
inline int32_t DeliverRow(LOADDISPATCH& pDispatch, BitmapHandle* pBitmap, uint8_t* pRow,
                          int32_t nRow, bool bLast) {
    const uint32_t uFlags =
        ROW_FLAGS | (nRow == 0 ? ROW_FLAG_FIRST : 0) | (bLast ? ROW_FLAG_LAST : 0);
    return pDispatch.pfnCallback(pDispatch.pFileInfo, pBitmap, pRow, uFlags, nRow, 1,
                                 pDispatch.pUserData);
}

}  // namespace Nimbrel::Kernel::Codecs
