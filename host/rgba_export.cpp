// BitmapHandle <-> RGBA conversion, one whole row at a time.
#include "host/rgba_export.h"

#include <cstring>

namespace Nimbrel::Kernel {

namespace {

constexpr uint64_t kMaxRgbaBytes = uint64_t{1} << 30;

// Palette entries as ready-made RGBA pixels, so that a palette row is one table copy per pixel.
struct PaletteTable {
    uint8_t aEntry[256][4];
};

void BuildPaletteTable(const BitmapHandle& bitmap, PaletteTable& table) {
    std::memset(table.aEntry, 0, sizeof(table.aEntry));
    const size_t count = bitmap.aPalette.size() < 256 ? bitmap.aPalette.size() : 256;
    for (size_t i = 0; i < 256; ++i) {
        table.aEntry[i][3] = 255;
        if (i >= count) continue;
        table.aEntry[i][0] = bitmap.aPalette[i].rgbRed;
        table.aEntry[i][1] = bitmap.aPalette[i].rgbGreen;
        table.aEntry[i][2] = bitmap.aPalette[i].rgbBlue;
    }
}

void ConvertPackedRow(const uint8_t* pSrc, uint8_t* pOut, int32_t width, int32_t bits,
                      const PaletteTable& table) {
    const int32_t perByte = 8 / bits;
    const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
    int32_t x = 0;
    while (x < width) {
        const uint8_t byte = *pSrc++;
        for (int32_t k = 0; k < perByte && x < width; ++k, ++x) {
            const uint8_t index = static_cast<uint8_t>((byte >> (8 - bits * (k + 1))) & mask);
            std::memcpy(pOut, table.aEntry[index], 4);
            pOut += 4;
        }
    }
}

void Convert8Row(const uint8_t* pSrc, uint8_t* pOut, int32_t width, const PaletteTable& table) {
    for (int32_t x = 0; x < width; ++x, pOut += 4) std::memcpy(pOut, table.aEntry[pSrc[x]], 4);
}

inline uint8_t Widen5(uint32_t c) {
    return static_cast<uint8_t>((c << 3) | (c >> 2));
}

void Convert16Row(const uint8_t* pSrc, uint8_t* pOut, int32_t width) {
    for (int32_t x = 0; x < width; ++x, pSrc += 2, pOut += 4) {
        const uint32_t value = pSrc[0] | (uint32_t{pSrc[1]} << 8);
        pOut[0] = Widen5((value >> 10) & 0x1F);
        pOut[1] = Widen5((value >> 5) & 0x1F);
        pOut[2] = Widen5(value & 0x1F);
        pOut[3] = 255;
    }
}

// 24-bit rows with the region's alpha in the same pass: the widest rows the tool converts.
// Restrict-qualified so that the bytes stay in registers, the alpha computed without a branch
// since regions are irregular.
void ConvertBgrRowInRegion(const uint8_t* __restrict pSrc, const uint8_t* __restrict pInside,
                           uint8_t* __restrict pOut, int32_t width) {
    for (int32_t x = 0; x < width; ++x, pSrc += 3, pOut += 4) {
        pOut[0] = pSrc[2];
        pOut[1] = pSrc[1];
        pOut[2] = pSrc[0];
        pOut[3] = static_cast<uint8_t>(0u - static_cast<uint32_t>(pInside[x] != 0));
    }
}

void ConvertBgrRow(const uint8_t* pSrc, uint8_t* pOut, int32_t width, int32_t step) {
    for (int32_t x = 0; x < width; ++x, pSrc += step, pOut += 4) {
        pOut[0] = pSrc[2];
        pOut[1] = pSrc[1];
        pOut[2] = pSrc[0];
        pOut[3] = 255;
    }
}

}  // namespace

bool BitmapToRgba(const BitmapHandle& bitmap, std::vector<uint8_t>& rgba) {
    rgba.clear();
    const int32_t width = bitmap.Width;
    const int32_t height = bitmap.Height;
    const int32_t bits = bitmap.BitsPerPixel;
    const uint32_t stride = bitmap.BytesPerLine;
    if (!bitmap.Flags.Allocated || width <= 0 || height <= 0) return false;
    const uint32_t rowBytes = N_BytesPerLine(width, bits);  // 0 for a depth the kernel lacks
    if (rowBytes == 0 || stride < rowBytes) return false;
    if (bitmap.aPixels.size() < uint64_t{stride} * static_cast<uint32_t>(height)) return false;
    const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    if (pixels * 4 > kMaxRgbaBytes) return false;
    try {
        rgba.resize(static_cast<size_t>(pixels * 4));
    } catch (...) {
        rgba.clear();
        return false;
    }

    PaletteTable table;
    if (bits <= 8) BuildPaletteTable(bitmap, table);
    // A region that does not cover the bitmap leaves every pixel outside, as N_IsInRegion does.
    const bool bRegion = bitmap.bHasRegion;
    const bool bRegionUsable = bRegion && bitmap.aRegion.size() == pixels;
    const bool bBottomUp = bitmap.ViewPerspective == VIEW_BOTTOM_LEFT;

    const size_t outStride = size_t{static_cast<uint32_t>(width)} * 4;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = bBottomUp ? height - 1 - y : y;
        const uint8_t* pSrc = bitmap.aPixels.data() + size_t{static_cast<uint32_t>(row)} * stride;
        uint8_t* pOut = rgba.data() + size_t{static_cast<uint32_t>(y)} * outStride;
        if (bits == 24 && bRegionUsable) {
            ConvertBgrRowInRegion(pSrc,
                                  bitmap.aRegion.data() + size_t{static_cast<uint32_t>(row)} *
                                                              static_cast<uint32_t>(width),
                                  pOut, width);
            continue;
        }
        switch (bits) {
            case 1:
            case 4:
                ConvertPackedRow(pSrc, pOut, width, bits, table);
                break;
            case 8:
                Convert8Row(pSrc, pOut, width, table);
                break;
            case 16:
                Convert16Row(pSrc, pOut, width);
                break;
            case 24:
                ConvertBgrRow(pSrc, pOut, width, 3);
                break;
            default:
                ConvertBgrRow(pSrc, pOut, width, 4);
                break;
        }
        if (!bRegion) continue;
        if (!bRegionUsable) {
            for (int32_t x = 0; x < width; ++x) pOut[4 * x + 3] = 0;
            continue;
        }
        const uint8_t* pInside = bitmap.aRegion.data() +
                                 size_t{static_cast<uint32_t>(row)} * static_cast<uint32_t>(width);
        for (int32_t x = 0; x < width; ++x) pOut[4 * x + 3] = pInside[x] != 0 ? 255 : 0;
    }
    return true;
}

bool RgbaToBitmap(const uint8_t* pRgba, int32_t nWidth, int32_t nHeight, BitmapHandle& out) {
    if (pRgba == nullptr) return false;
    if (N_InitBitmap(&out, 0, nWidth, nHeight, 24) != 1) return false;
    if (N_AllocateBitmap(&out, 0x800) != 1) return false;
    const size_t pixels = size_t{static_cast<uint32_t>(nWidth)} * static_cast<uint32_t>(nHeight);
    try {
        out.aRegion.assign(pixels, 0);
    } catch (...) {
        N_FreeBitmap(&out);
        return false;
    }
    out.bHasRegion = true;
    out.Order = ORDER_BGR;
    out.ViewPerspective = VIEW_TOP_LEFT;
    for (int32_t y = 0; y < nHeight; ++y) {
        const size_t first = size_t{static_cast<uint32_t>(y)} * static_cast<uint32_t>(nWidth);
        const uint8_t* pSrc = pRgba + first * 4;
        uint8_t* pDst = out.aPixels.data() + size_t{static_cast<uint32_t>(y)} * out.BytesPerLine;
        uint8_t* pInside = out.aRegion.data() + first;
        for (int32_t x = 0; x < nWidth; ++x, pSrc += 4, pDst += 3) {
            pDst[0] = pSrc[2];
            pDst[1] = pSrc[1];
            pDst[2] = pSrc[0];
            pInside[x] = pSrc[3] >= 128 ? 1 : 0;
        }
    }
    return true;
}

}  // namespace Nimbrel::Kernel
