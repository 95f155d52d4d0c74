// Writers of a new file's head and of a page's head, and the page's transparency mask.
#include "write/header_writers.h"

#include <new>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/frame_image.h"
#include "format/palette_conversion.h"
#include "format/record_io.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The animation's default display time in a new file, in jiffies.
constexpr uint32_t NEW_FILE_DEFAULT_RATE = 10;

// Low 8 bits of 2^bits; a shift of 8 or more would only leave zeros (and 32 would be undefined).
uint8_t ColorCount(int32_t nBits) {
    return (nBits >= 0 && nBits < 8) ? static_cast<uint8_t>(1u << nBits) : 0;
}

}  // namespace

int32_t WriteANIHeader(SAVEDISPATCH& pDispatch, FileHandle nFileHandle, int32_t nPixels,
                       uint32_t uFirstRate) {
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;

    // The RIFF and frame list sizes stay 0 here; the size fix-up sets them once the file has its
    // final length.
    _tagHeaderChunk riff{};
    riff.ckID = FOURCC_RIFF;
    riff.fccType = FOURCC_ACON;
    if (!WriteRecord(pRedirects, nFileHandle, riff)) return RESULT_WRITE_FAILED;

    _tagAniHeaderSubChunk anih{};
    anih.ckID = FOURCC_anih;
    anih.ckSize = ANI_HEADER_PAYLOAD;
    anih.cbSize = ANI_HEADER_PAYLOAD;
    anih.nFrames = 1;
    anih.nSteps = 1;
    anih.iBitCount = static_cast<uint32_t>(nPixels);
    anih.nPlanes = 1;
    anih.iDispRate = NEW_FILE_DEFAULT_RATE;
    anih.bfAttributes = ANI_FLAG_ICON_FRAMES;
    if (!WriteRecord(pRedirects, nFileHandle, anih)) return RESULT_WRITE_FAILED;

    _tagRateSubChunk rate{};
    rate.ckID = FOURCC_rate;
    rate.ckSize = sizeof(uint32_t);
    if (!WriteRecord(pRedirects, nFileHandle, rate)) return RESULT_WRITE_FAILED;
    if (!WriteRecord(pRedirects, nFileHandle, uFirstRate)) return RESULT_WRITE_FAILED;

    _tagListFrameSubChunk list{};
    list.ckID = FOURCC_LIST;
    list.fccType = FOURCC_fram;
    if (!WriteRecord(pRedirects, nFileHandle, list)) return RESULT_WRITE_FAILED;
    return RESULT_SUCCESS;
}

int32_t WriteIconHeader(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                        int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint16_t uHotspotX,
                        uint16_t uHotspotY) {
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    const uint32_t uWidth = static_cast<uint32_t>(pBitmap->Width);
    const uint32_t uHeight = static_cast<uint32_t>(pBitmap->Height);
    const FrameSizes sizes = ComputeFrameSizes(uWidth, uHeight, pBitmap->BytesPerLine, nPixels);

    _IconSubChunk icon{};
    icon.ckID = FOURCC_icon;
    icon.ckSize = sizes.uChunkSize;
    if (!WriteRecord(pRedirects, nFileHandle, icon)) return RESULT_WRITE_FAILED;

    _tagICONHEADER header{};
    header.idType = RESOURCE_TYPE_CURSOR;
    header.idCount = 1;
    if (!WriteRecord(pRedirects, nFileHandle, header)) return RESULT_WRITE_FAILED;

    // The directory entry stores sizes in 8 bits: 256, saved with the modern frames, becomes 0,
    // as the format reads it; the save refuses anything larger.
    _tagCURSORDIRENTRY entry{};
    entry.bWidth = static_cast<uint8_t>(uWidth);
    entry.bHeight = static_cast<uint8_t>(uHeight);
    entry.bColorCount = ColorCount(pBitmap->BitsPerPixel);
    entry.wXHotspot = uHotspotX;
    entry.wYHotspot = uHotspotY;
    entry.dwBytesInRes = sizes.uBytesInRes;
    entry.dwImageOffset = SINGLE_IMAGE_OFFSET;
    if (!WriteRecord(pRedirects, nFileHandle, entry)) return RESULT_WRITE_FAILED;

    // biHeight covers the colour rows and the mask rows; biSizeImage only the colour rows.
    W_BITMAPINFOHEADER info{};
    info.biSize = sizeof(W_BITMAPINFOHEADER);
    info.biWidth = static_cast<int32_t>(uWidth);
    info.biHeight = static_cast<int32_t>(2 * uHeight);
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(nPixels);
    info.biSizeImage = sizes.uColourBytes;
    if (!WriteRecord(pRedirects, nFileHandle, info)) return RESULT_WRITE_FAILED;

    if (nPixels == 1 || nPixels == 4 || nPixels == 8) {
        if (WriteWindowsPalette(pDispatch, nFileHandle, pSaveStruct->aOutPalette, 1 << nPixels) !=
            1) {
            return RESULT_WRITE_FAILED;
        }
    }
    return RESULT_SUCCESS;
}

BitmapHandle* CreateMaskBitmap(BitmapHandle* pBitmap) {
    BitmapHandle* pMask = new (std::nothrow) BitmapHandle();
    if (pMask == nullptr) return nullptr;
    if (N_CreateMaskFromBitmapRgn(pBitmap, pMask, 0) != 1) {
        // A kernel that failed half-way may still hold the mask's pixel memory.
        if (pMask->Flags.Allocated) N_FreeBitmap(pMask);
        delete pMask;
        return nullptr;
    }
    N_AccessBitmap(pMask);
    return pMask;
}

void FreeMaskBitmap(BitmapHandle* pMaskBitmap) {
    if (pMaskBitmap == nullptr) return;
    N_ReleaseBitmap(pMaskBitmap);
    N_FreeBitmap(pMaskBitmap);
    delete pMaskBitmap;
}

void InvertBuffer(uint8_t* pBuf, uint32_t BytesPerLine) {
    for (uint32_t i = 0; i < BytesPerLine; ++i) pBuf[i] = static_cast<uint8_t>(~pBuf[i]);
}

}  // namespace Nimbrel::Kernel::Codecs
