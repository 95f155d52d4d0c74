// Palettes between the file's blue-green-red-reserved entries and the host's RgbQuad arrays,
// moved through the stream in one array transfer.
#include "format/palette_conversion.h"

#include "format/ani_records.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The largest palette a frame carries bounds the work array as well.
constexpr int32_t kMaxColors = PALETTE_MAX_ENTRIES;

bool IsPaletteCount(int32_t nColors) {
    return nColors >= 1 && nColors <= kMaxColors;
}

}  // namespace

void CopyFromWindowsPalette(RgbQuad* aPalette, const uint8_t* aWinPalette, int32_t nColors) {
    for (int32_t i = 0; i < nColors; ++i) {
        const uint8_t* pEntry = aWinPalette + 4 * static_cast<size_t>(i);
        aPalette[i].rgbBlue = pEntry[0];
        aPalette[i].rgbGreen = pEntry[1];
        aPalette[i].rgbRed = pEntry[2];
        aPalette[i].rgbReserved = pEntry[3];
    }
}

void CopyToWindowsPalette(uint8_t* aWinPalette, const RgbQuad* aPalette, int32_t nColors) {
    for (int32_t i = 0; i < nColors; ++i) {
        uint8_t* pEntry = aWinPalette + 4 * static_cast<size_t>(i);
        pEntry[0] = aPalette[i].rgbBlue;
        pEntry[1] = aPalette[i].rgbGreen;
        pEntry[2] = aPalette[i].rgbRed;
        pEntry[3] = aPalette[i].rgbReserved;
    }
}

int32_t ReadWindowsPalette(LOADDISPATCH& pDispatch, FileHandle fd, RgbQuad* aPalette,
                           int32_t nColors) {
    // A count outside what a frame can carry is refused before the stream is touched, so the
    // fixed work array below always holds the transfer.
    if (!IsPaletteCount(nColors)) return 0;
    uint8_t aWinPalette[4 * kMaxColors] = {};
    const int32_t nBytes = 4 * nColors;
    if (pDispatch.pRedirects->FastRead(fd, aWinPalette, 0, nBytes) != nBytes) return 0;
    CopyFromWindowsPalette(aPalette, aWinPalette, nColors);
    return 1;
}

int32_t WriteWindowsPalette(DUMMYDISPATCH& pDispatch, FileHandle fd, const RgbQuad* aPalette,
                            int32_t nColors) {
    if (!IsPaletteCount(nColors)) return 0;
    uint8_t aWinPalette[4 * kMaxColors] = {};
    CopyToWindowsPalette(aWinPalette, aPalette, nColors);
    const int32_t nBytes = 4 * nColors;
    return pDispatch.pRedirects->FastWrite(fd, aWinPalette, 0, nBytes) == nBytes ? 1 : 0;
}

}  // namespace Nimbrel::Kernel::Codecs
