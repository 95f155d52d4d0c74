// BitmapHandle <-> RGBA conversion, one whole row at a time.
#include "host/rgba_export.h"

#include <cstring>

namespace Nimbrel::Kernel {

namespace {

constexpr uint64_t kMaxRgbaBytes = uint64_t{1} << 30;

// Where a row's alpha comes from: every pixel inside (no region), every pixel outside (a region
// that does not cover the bitmap, as N_IsInRegion sees it), or the region's row.
enum class Alpha { Opaque, Clear, Region };

// Palette entries as ready-made RGBA pixels, so that a palette row is one table copy per pixel;
// the entries carry the alpha of Opaque or Clear rows already.
struct PaletteTable {
    uint8_t aEntry[256][4];
};

void BuildPaletteTable(const BitmapHandle& bitmap, uint8_t alpha, PaletteTable& table) {
    std::memset(table.aEntry, 0, sizeof(table.aEntry));
    const size_t count = bitmap.aPalette.size() < 256 ? bitmap.aPalette.size() : 256;
    for (size_t i = 0; i < 256; ++i) {
        table.aEntry[i][3] = alpha;
        if (i >= count) continue;
        table.aEntry[i][0] = bitmap.aPalette[i].rgbRed;
        table.aEntry[i][1] = bitmap.aPalette[i].rgbGreen;
        table.aEntry[i][2] = bitmap.aPalette[i].rgbBlue;
    }
}

// 255 inside, 0 outside, without a branch: regions are irregular and a branch on them
// mispredicts.
inline uint8_t RegionAlpha(const uint8_t* __restrict pInside, int32_t x) {
    return static_cast<uint8_t>(0u - static_cast<uint32_t>(pInside[x] != 0));
}

template <Alpha kAlpha>
inline uint8_t DeepAlpha(const uint8_t* __restrict pInside, int32_t x) {
    if constexpr (kAlpha == Alpha::Region) {
        return RegionAlpha(pInside, x);
    } else {
        return kAlpha == Alpha::Opaque ? 255 : 0;
    }
}

// Every row converter writes colour and alpha in one pass. The pointers are restrict-qualified
// so that the compiler may keep bytes in registers rather than assume each store changes the
// source; pInside is the region's row, null unless kAlpha is Region.
using RowConverter = void (*)(const uint8_t* __restrict pSrc, const uint8_t* __restrict pInside,
                              uint8_t* __restrict pOut, int32_t width, const PaletteTable& table);

// 1, 4 and 8 bits: indices packed from the most significant bit.
template <Alpha kAlpha, int kBits>
void ConvertPaletteRow(const uint8_t* __restrict pSrc, const uint8_t* __restrict pInside,
                       uint8_t* __restrict pOut, int32_t width, const PaletteTable& table) {
    constexpr int32_t kPerByte = 8 / kBits;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    for (int32_t x = 0; x < width; ++x, pOut += 4) {
        const uint32_t shift = 8 - kBits * (static_cast<uint32_t>(x % kPerByte) + 1);
        const uint8_t index = static_cast<uint8_t>((pSrc[x / kPerByte] >> shift) & kMask);
        std::memcpy(pOut, table.aEntry[index], 4);
        if constexpr (kAlpha == Alpha::Region) pOut[3] = RegionAlpha(pInside, x);
    }
}

inline uint32_t Widen5(uint32_t c) {
    return (c << 3) | (c >> 2);
}

// One pixel's four bytes. Composed as one word and stored byte by byte, which the compiler turns
// into a single store; four separate byte stores it vectorizes badly for the 16- and 32-bit rows
// (2.5 times slower).
inline void StoreRgba(uint8_t* __restrict pOut, uint32_t red, uint32_t green, uint32_t blue,
                      uint32_t alpha) {
    const uint32_t pixel = red | (green << 8) | (blue << 16) | (alpha << 24);
    pOut[0] = static_cast<uint8_t>(pixel);
    pOut[1] = static_cast<uint8_t>(pixel >> 8);
    pOut[2] = static_cast<uint8_t>(pixel >> 16);
    pOut[3] = static_cast<uint8_t>(pixel >> 24);
}

template <Alpha kAlpha>
void Convert16Row(const uint8_t* __restrict pSrc, const uint8_t* __restrict pInside,
                  uint8_t* __restrict pOut, int32_t width, const PaletteTable& /*table*/) {
    for (int32_t x = 0; x < width; ++x, pSrc += 2, pOut += 4) {
        const uint32_t value = pSrc[0] | (uint32_t{pSrc[1]} << 8);
        StoreRgba(pOut, Widen5((value >> 10) & 0x1F), Widen5((value >> 5) & 0x1F),
                  Widen5(value & 0x1F), DeepAlpha<kAlpha>(pInside, x));
    }
}

// 24 bits blue-green-red (kStep 3) and 32 bits blue-green-red-unused (kStep 4).
template <Alpha kAlpha, int kStep>
void ConvertBgrRow(const uint8_t* __restrict pSrc, const uint8_t* __restrict pInside,
                   uint8_t* __restrict pOut, int32_t width, const PaletteTable& /*table*/) {
    for (int32_t x = 0; x < width; ++x, pSrc += kStep, pOut += 4) {
        StoreRgba(pOut, pSrc[2], pSrc[1], pSrc[0], DeepAlpha<kAlpha>(pInside, x));
    }
}

// 32 bits blue-green-red-alpha (ORDER_BGRA): the pixel's own alpha, whatever the region says.
void ConvertBgraRow(const uint8_t* __restrict pSrc, const uint8_t* __restrict /*pInside*/,
                    uint8_t* __restrict pOut, int32_t width, const PaletteTable& /*table*/) {
    for (int32_t x = 0; x < width; ++x, pSrc += 4, pOut += 4) {
        StoreRgba(pOut, pSrc[2], pSrc[1], pSrc[0], pSrc[3]);
    }
}

template <Alpha kAlpha>
RowConverter ConverterFor(int32_t bits) {
    switch (bits) {
        case 1:
            return ConvertPaletteRow<kAlpha, 1>;
        case 4:
            return ConvertPaletteRow<kAlpha, 4>;
        case 8:
            return ConvertPaletteRow<kAlpha, 8>;
        case 16:
            return Convert16Row<kAlpha>;
        case 24:
            return ConvertBgrRow<kAlpha, 3>;
        default:
            return ConvertBgrRow<kAlpha, 4>;
    }
}

RowConverter ConverterFor(int32_t bits, Alpha alpha) {
    switch (alpha) {
        case Alpha::Opaque:
            return ConverterFor<Alpha::Opaque>(bits);
        case Alpha::Clear:
            return ConverterFor<Alpha::Clear>(bits);
        default:
            return ConverterFor<Alpha::Region>(bits);
    }
}

// The RGBA size of the bitmap, or 0 when it cannot be read.
uint64_t RgbaBytes(const BitmapHandle& bitmap) {
    const int32_t width = bitmap.Width;
    const int32_t height = bitmap.Height;
    if (!bitmap.Flags.Allocated || width <= 0 || height <= 0) return 0;
    const uint32_t rowBytes = N_BytesPerLine(width, bitmap.BitsPerPixel);  // 0: not a kernel depth
    if (rowBytes == 0 || bitmap.BytesPerLine < rowBytes) return 0;
    if (bitmap.aPixels.size() < uint64_t{bitmap.BytesPerLine} * static_cast<uint32_t>(height)) {
        return 0;
    }
    const uint64_t bytes =
        uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4;
    return bytes > kMaxRgbaBytes ? 0 : bytes;
}

}  // namespace

bool BitmapToRgba(const BitmapHandle& bitmap, std::vector<uint8_t>& rgba) {
    const uint64_t bytes = RgbaBytes(bitmap);
    if (bytes == 0) {
        rgba.clear();
        return false;
    }
    // Every byte is written below: a vector reused from the last call is neither copied when it
    // grows nor cleared first.
    if (rgba.capacity() < bytes) rgba.clear();
    try {
        rgba.resize(static_cast<size_t>(bytes));
    } catch (...) {
        rgba.clear();
        return false;
    }

    const int32_t width = bitmap.Width;
    const int32_t height = bitmap.Height;
    const uint32_t stride = bitmap.BytesPerLine;
    const size_t pixelsPerRow = static_cast<uint32_t>(width);
    Alpha alpha = Alpha::Opaque;
    if (bitmap.bHasRegion) {
        alpha = bitmap.aRegion.size() == bytes / 4 ? Alpha::Region : Alpha::Clear;
    }
    PaletteTable table;
    if (bitmap.BitsPerPixel <= 8) BuildPaletteTable(bitmap, alpha == Alpha::Clear ? 0 : 255, table);
    const bool bOwnAlpha = bitmap.BitsPerPixel == 32 && bitmap.Order == ORDER_BGRA;
    const RowConverter convert =
        bOwnAlpha ? ConvertBgraRow : ConverterFor(bitmap.BitsPerPixel, alpha);
    const bool bBottomUp = bitmap.ViewPerspective == VIEW_BOTTOM_LEFT;

    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = bBottomUp ? height - 1 - y : y;
        const size_t rowIndex = static_cast<uint32_t>(row);
        const uint8_t* pInside = alpha == Alpha::Region && !bOwnAlpha
                                     ? bitmap.aRegion.data() + rowIndex * pixelsPerRow
                                     : nullptr;
        convert(bitmap.aPixels.data() + rowIndex * stride, pInside,
                rgba.data() + size_t{static_cast<uint32_t>(y)} * pixelsPerRow * 4, width, table);
    }
    return true;
}

bool RgbaToBitmap(const uint8_t* pRgba, int32_t nWidth, int32_t nHeight, BitmapHandle& out,
                  bool bKeepAlpha) {
    if (pRgba == nullptr) return false;
    const int32_t nBits = bKeepAlpha ? 32 : 24;
    if (N_InitBitmap(&out, 0, nWidth, nHeight, nBits) != 1) return false;
    if (N_AllocateBitmap(&out, 0x800) != 1) return false;
    const size_t pixels = size_t{static_cast<uint32_t>(nWidth)} * static_cast<uint32_t>(nHeight);
    try {
        out.aRegion.assign(pixels, 0);
    } catch (...) {
        N_FreeBitmap(&out);
        return false;
    }
    out.bHasRegion = true;
    out.Order = bKeepAlpha ? ORDER_BGRA : ORDER_BGR;
    out.ViewPerspective = VIEW_TOP_LEFT;
    const size_t step = bKeepAlpha ? 4 : 3;
    for (int32_t y = 0; y < nHeight; ++y) {
        const size_t first = size_t{static_cast<uint32_t>(y)} * static_cast<uint32_t>(nWidth);
        const uint8_t* pSrc = pRgba + first * 4;
        uint8_t* pDst = out.aPixels.data() + size_t{static_cast<uint32_t>(y)} * out.BytesPerLine;
        uint8_t* pInside = out.aRegion.data() + first;
        for (int32_t x = 0; x < nWidth; ++x, pSrc += 4, pDst += step) {
            pDst[0] = pSrc[2];
            pDst[1] = pSrc[1];
            pDst[2] = pSrc[0];
            if (bKeepAlpha) pDst[3] = pSrc[3];
            pInside[x] = pSrc[3] >= 128 ? 1 : 0;
        }
    }
    return true;
}

}  // namespace Nimbrel::Kernel
