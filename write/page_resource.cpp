// A page of several images, or of a PNG-compressed one, prepared whole in memory.
#include "write/page_resource.h"

#include <cstring>

#include "codec/result_codes.h"
#include "format/alpha_mask.h"
#include "format/ani_records.h"
#include "format/frame_image.h"
#include "format/palette_conversion.h"
#include "write/png_encoder.h"
#include "write/save_conversion.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

constexpr int32_t MAX_SIDE = 255;         // the directory entry stores sizes in 8 bits
constexpr int32_t MAX_MODERN_SIDE = 256;  // with the modern frames; stored as 0

// One image converted: its directory entry (offset still to come) and its bytes.
struct ConvertedImage {
    _tagCURSORDIRENTRY entry{};
    HeapBlock bytes;
};

int32_t CheckImage(const ImageToSave& image, bool bModern) {
    const BitmapHandle* pBitmap = image.pBitmap;
    if (pBitmap == nullptr) return RESULT_FAILURE;
    const int32_t nBits = image.nBits;
    const bool bDepth =
        nBits == 1 || nBits == 4 || nBits == 8 || nBits == 24 || (bModern && nBits == 32);
    if (!bDepth || (image.bPng && (!bModern || nBits != 32))) return RESULT_BAD_BITS_PER_PIXEL;
    const int32_t nMaxSide = bModern ? MAX_MODERN_SIDE : MAX_SIDE;
    if (pBitmap->Width < 1 || pBitmap->Height < 1 || pBitmap->Width > nMaxSide ||
        pBitmap->Height > nMaxSide) {
        return RESULT_IMAGE_TOO_LARGE;
    }
    return RESULT_SUCCESS;
}

// The file stores the bottom row first: with row 0 at the bottom (view perspective 4) that is
// rows 0 up, otherwise rows Height - 1 down; the mask rows follow in the same order.
int32_t RowAt(const BitmapHandle* pBitmap, int32_t i) {
    return pBitmap->ViewPerspective == VIEW_BOTTOM_LEFT ? i : pBitmap->Height - 1 - i;
}

// A bitmap image as the resource holds it: header, palette, colour rows, mask rows.
int32_t ConvertBitmap(ConversionState& conversion, const ImageToSave& image, BitmapHandle* pMask,
                      ConvertedImage& converted) {
    BitmapHandle* pBitmap = image.pBitmap;
    const BitmapHandle* pOut = conversion.pOutBitmap;
    const uint32_t uWidth = static_cast<uint32_t>(pBitmap->Width);
    const uint32_t uHeight = static_cast<uint32_t>(pBitmap->Height);
    const uint32_t uRowBytes = pOut->BytesPerLine;
    const FrameSizes sizes = ComputeFrameSizes(uWidth, uHeight, uRowBytes, image.nBits);
    // The mask rows are read into the block as long as the kernel's mask bitmap has them.
    if (sizes.uBytesInRes == 0 || pMask->BytesPerLine != MaskStride(uWidth)) return RESULT_FAILURE;
    converted.bytes = AllocateZeroed(sizes.uBytesInRes);
    if (!converted.bytes) return RESULT_NO_MEMORY;
    uint8_t* p = converted.bytes.get();

    // As the single-image page writes it: biHeight covers colour and mask rows, biSizeImage only
    // the colour rows.
    W_BITMAPINFOHEADER info{};
    info.biSize = sizeof(W_BITMAPINFOHEADER);
    info.biWidth = static_cast<int32_t>(uWidth);
    info.biHeight = static_cast<int32_t>(2 * uHeight);
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(image.nBits);
    info.biSizeImage = sizes.uColourBytes;
    std::memcpy(p, &info, sizeof info);
    p += sizeof info;
    if (sizes.uPaletteBytes != 0) {
        CopyToWindowsPalette(p, conversion.pSaveStruct->aOutPalette, 1 << image.nBits);
        p += sizes.uPaletteBytes;
    }
    const int32_t nHeight = pBitmap->Height;
    for (int32_t i = 0; i < nHeight; ++i) {
        const int32_t nResult = conversion.GetRow(RowAt(pBitmap, i));
        if (nResult != RESULT_SUCCESS) return nResult;
        std::memcpy(p, conversion.pRowBuffer, uRowBytes);
        p += uRowBytes;
        if (image.nBits == 32)
            MaskFollowsAlpha(pMask, RowAt(pBitmap, i), p - uRowBytes, pBitmap->Width);
    }
    const uint32_t uMaskBytes = pMask->BytesPerLine;
    for (int32_t i = 0; i < nHeight; ++i) {
        N_GetBitmapRow(pMask, p, RowAt(pBitmap, i), uMaskBytes);
        for (uint32_t k = 0; k < uMaskBytes; ++k) p[k] = static_cast<uint8_t>(~p[k]);
        p += uMaskBytes;
    }

    converted.entry.bColorCount = pOut->BitsPerPixel >= 0 && pOut->BitsPerPixel < 8
                                      ? static_cast<uint8_t>(1u << pOut->BitsPerPixel)
                                      : 0;
    converted.entry.dwBytesInRes = sizes.uBytesInRes;
    return RESULT_SUCCESS;
}

// A 32-bit image as a PNG stream: the converted rows, alpha and all, compressed. A PNG has no
// mask, so the region shapes the alpha instead: a pixel outside it whose alpha is at or above the
// mask's threshold gets alpha 0, which a bitmap's mask would have hidden; every other byte is
// kept (with a region made from the alpha, as the tool's bitmaps have, nothing changes).
int32_t ConvertPng(ConversionState& conversion, const ImageToSave& image, BitmapHandle* pMask,
                   ConvertedImage& converted) {
    BitmapHandle* pBitmap = image.pBitmap;
    const uint32_t uWidth = static_cast<uint32_t>(pBitmap->Width);
    const uint32_t uHeight = static_cast<uint32_t>(pBitmap->Height);
    const size_t uRowBytes = 4 * size_t{uWidth};
    const HeapBlock rows = AllocateZeroed(uRowBytes * uHeight);
    if (!rows) return RESULT_NO_MEMORY;
    for (int32_t i = 0; i < pBitmap->Height; ++i) {
        const int32_t nResult = conversion.GetRow(RowAt(pBitmap, i));
        if (nResult != RESULT_SUCCESS) return nResult;
        uint8_t* pRow = rows.get() + size_t(i) * uRowBytes;
        std::memcpy(pRow, conversion.pRowBuffer, uRowBytes);
        uint8_t aMaskRow[32];  // MaskStride(256): the widest image
        if (N_GetBitmapRow(pMask, aMaskRow, RowAt(pBitmap, i), MaskStride(uWidth)) < 1)
            return RESULT_FAILURE;
        for (uint32_t x = 0; x < uWidth; ++x) {
            const bool bInside = (aMaskRow[x >> 3] & (0x80u >> (x & 7))) != 0;
            if (!bInside && pRow[4 * x + 3] >= MASK_ALPHA_THRESHOLD) pRow[4 * x + 3] = 0;
        }
    }
    uint32_t uBytes = 0;
    const int32_t nEncoded = EncodePngImage(rows.get(), uWidth, uHeight, converted.bytes, uBytes);
    if (nEncoded != RESULT_SUCCESS) return nEncoded;
    // A PNG cursor image's entry: no colour count; the hotspot where an icon has planes and bits.
    converted.entry.bColorCount = 0;
    converted.entry.dwBytesInRes = uBytes;
    return RESULT_SUCCESS;
}

// One image from Init to Clean; Clean runs as the conversion state goes, before the next image.
int32_t ConvertImage(SAVEDISPATCH& dispatch, const ImageToSave& image, ConvertedImage& converted) {
    ConversionState conversion(dispatch, image.pBitmap, image.nBits, image.uFlags);
    const int32_t nInit = conversion.Init();
    if (nInit < 1) return nInit;
    MaskOwner mask(CreateMaskBitmap(image.pBitmap));
    if (!mask) return RESULT_NO_MEMORY;
    if (!ConversionFits(conversion, image.pBitmap, mask.get(), image.nBits)) return RESULT_FAILURE;
    converted.entry.bWidth = static_cast<uint8_t>(image.pBitmap->Width);  // 256 becomes 0
    converted.entry.bHeight = static_cast<uint8_t>(image.pBitmap->Height);
    converted.entry.wXHotspot = image.uHotspotX;
    converted.entry.wYHotspot = image.uHotspotY;
    return image.bPng ? ConvertPng(conversion, image, mask.get(), converted)
                      : ConvertBitmap(conversion, image, mask.get(), converted);
}

}  // namespace

int32_t ChoosePageImages(const SAVEDISPATCH& dispatch, uint16_t uHotspotX, uint16_t uHotspotY,
                         PageImages& images) {
    const SAVEFILEOPTION& option = *dispatch.pSaveFileOption;
    const bool bModern = (option.Flags & SAVE_OPTION_MODERN_FRAMES) != 0;
    ImageToSave& page = images.aImages[0];
    page.pBitmap = dispatch.pBitmap;
    page.nBits = dispatch.nBits;
    page.uFlags = dispatch.uFlags;
    page.uHotspotX = uHotspotX;
    page.uHotspotY = uHotspotY;
    page.bPng = (option.Flags & SAVE_OPTION_PNG_IMAGE) != 0;
    images.uCount = 1;
    const int32_t nPage = CheckImage(page, bModern);
    if (nPage != RESULT_SUCCESS) return nPage;
    if ((option.Flags & SAVE_OPTION_MORE_IMAGES) == 0) return RESULT_SUCCESS;

    const int32_t nMore = option.nMoreImages;
    if (nMore < 0 || nMore > SAVE_MAX_MORE_IMAGES || (nMore > 0 && option.pMoreImages == nullptr)) {
        return RESULT_FAILURE;
    }
    for (int32_t i = 0; i < nMore; ++i) {
        const SAVEPAGEIMAGE& given = option.pMoreImages[i];
        ImageToSave& image = images.aImages[images.uCount++];
        image.pBitmap = given.pBitmap;
        image.nBits = given.nBits;
        // Its own depth decides whether its conversion is told of deep output.
        image.uFlags = (dispatch.uFlags & ~SAVE_FLAG_DEEP_OUTPUT) |
                       (given.nBits > 8 ? SAVE_FLAG_DEEP_OUTPUT : 0);
        image.bPng = (given.Flags & SAVE_IMAGE_PNG) != 0;
        const int32_t nCheck = CheckImage(image, bModern);
        if (nCheck != RESULT_SUCCESS) return nCheck;
        if (given.HotspotX < 0 || given.HotspotY < 0 || given.HotspotX >= given.pBitmap->Width ||
            given.HotspotY >= given.pBitmap->Height) {
            return RESULT_BAD_HOTSPOT;
        }
        image.uHotspotX = static_cast<uint16_t>(given.HotspotX);  // below 256, checked
        image.uHotspotY = static_cast<uint16_t>(given.HotspotY);
    }
    return RESULT_SUCCESS;
}

int32_t PreparePageChunk(SAVEDISPATCH& dispatch, const PageImages& images, PreparedChunk& chunk) {
    static constexpr uint8_t kPad[1] = {0};
    _tagCURSORDIRENTRY entries[1 + SAVE_MAX_MORE_IMAGES];
    const uint32_t uCount = images.uCount;
    const uint32_t uHeadBytes = static_cast<uint32_t>(
        sizeof(_IconSubChunk) + sizeof(_tagICONHEADER) + sizeof(_tagCURSORDIRENTRY) * uCount);
    uint64_t uResource = uHeadBytes - sizeof(_IconSubChunk);
    for (uint32_t k = 0; k < uCount; ++k) {
        ConvertedImage converted;
        const int32_t nResult = ConvertImage(dispatch, images.aImages[k], converted);
        if (nResult != RESULT_SUCCESS) return nResult;
        entries[k] = converted.entry;
        entries[k].dwImageOffset = static_cast<uint32_t>(uResource);
        uResource += converted.entry.dwBytesInRes;
        chunk.images[k] = std::move(converted.bytes);
    }
    const uint64_t uPayload = uResource + (uResource & 1);
    if (uPayload + sizeof(_IconSubChunk) > UINT32_MAX) return RESULT_IMAGE_TOO_LARGE;
    chunk.uWholeChunk = static_cast<uint32_t>(uPayload + sizeof(_IconSubChunk));
    chunk.head = AllocateZeroed(uHeadBytes);
    if (!chunk.head) return RESULT_NO_MEMORY;

    uint8_t* p = chunk.head.get();
    const _IconSubChunk icon{FOURCC_icon, static_cast<uint32_t>(uPayload)};
    std::memcpy(p, &icon, sizeof icon);
    p += sizeof icon;
    _tagICONHEADER header{};
    header.idType = RESOURCE_TYPE_CURSOR;
    header.idCount = static_cast<uint16_t>(uCount);
    std::memcpy(p, &header, sizeof header);
    p += sizeof header;
    std::memcpy(p, entries, sizeof(_tagCURSORDIRENTRY) * uCount);

    chunk.uPieces = 0;
    chunk.aPieces[chunk.uPieces++] = {chunk.head.get(), uHeadBytes};
    for (uint32_t k = 0; k < uCount; ++k)
        chunk.aPieces[chunk.uPieces++] = {chunk.images[k].get(), entries[k].dwBytesInRes};
    if (uResource & 1) chunk.aPieces[chunk.uPieces++] = {kPad, 1};
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
