// The host's row conversion of one image of a save, and the transparency mask beside it.
#pragma once

#include <cstdint>
#include <memory>

#include "host/codec_interfaces.h"
#include "write/header_writers.h"

namespace Nimbrel::Kernel::Codecs {

// The host's row conversion from SaveFileInit to SaveFileClean for one bitmap. Clean runs
// exactly once, when the owner goes, also when Init failed; a save declares it before what it
// takes afterwards, so that it goes last.
class ConversionState {
  public:
    ConversionState(SAVEDISPATCH& dispatch, BitmapHandle* pBitmap, int32_t nBits, uint32_t uFlags)
        : uFlags(uFlags), dispatch_(dispatch), pBitmap_(pBitmap), nBits_(nBits) {}
    ~ConversionState() {
        if (bStarted_ && dispatch_.SaveFileClean != nullptr) {
            dispatch_.SaveFileClean(pBitmap_, &pOutBitmap, &uFlags, &pRowBuffer, &pSaveStruct);
        }
    }
    ConversionState(const ConversionState&) = delete;
    ConversionState& operator=(const ConversionState&) = delete;

    int32_t Init() {
        bStarted_ = true;
        return dispatch_.SaveFileInit(pBitmap_, &pOutBitmap, nBits_, &uFlags, &pRowBuffer, 1,
                                      dispatch_.pfnCallback, dispatch_.pUserData, &pSaveStruct);
    }
    int32_t GetRow(int32_t nRow) {
        return dispatch_.SaveFileGetRows(pBitmap_, pOutBitmap, pRowBuffer, nRow, 1, uFlags,
                                         dispatch_.pfnCallback, dispatch_.pUserData, pSaveStruct);
    }

    BitmapHandle* pOutBitmap = nullptr;
    uint8_t* pRowBuffer = nullptr;
    SAVEFILESTRUCT* pSaveStruct = nullptr;
    uint32_t uFlags;

  private:
    SAVEDISPATCH& dispatch_;
    BitmapHandle* pBitmap_;
    int32_t nBits_;
    bool bStarted_ = false;
};

struct MaskDeleter {
    void operator()(BitmapHandle* pMask) const { FreeMaskBitmap(pMask); }
};
using MaskOwner = std::unique_ptr<BitmapHandle, MaskDeleter>;

// The rows written are the bitmap's rows converted, the page head is sized from the output
// bitmap, and the mask rows pass through the one-row buffer: all three must agree. A 32-bit row
// is also read for its alpha, so it must hold every pixel.
bool ConversionFits(const ConversionState& conversion, const BitmapHandle* pBitmap,
                    const BitmapHandle* pMask, int32_t nBits);

// A 32-bit page's mask also hides the pixels whose alpha is below the threshold, so that a
// reader that ignores alpha sees the shape that one using it sees; the region still hides the
// pixels outside it. Changes mask row nRow in place, before the mask rows are written.
void MaskFollowsAlpha(BitmapHandle* pMask, int32_t nRow, const uint8_t* pBgraRow, int32_t nWidth);

}  // namespace Nimbrel::Kernel::Codecs
