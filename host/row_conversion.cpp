// The reference host's row conversion for saving: palette building at Init, one converted row per
// GetRows call, everything given back at Clean.
#include "host/row_conversion.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/color_quantizer.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

std::atomic<int64_t> g_nLiveConversions{0};

bool IsOutputDepth(int32_t nBits) {
    return nBits == 1 || nBits == 4 || nBits == 8 || nBits == 24 || nBits == 32;
}

bool IsSourceDepth(int32_t nBits) {
    return nBits == 1 || nBits == 4 || nBits == 8 || nBits == 16 || nBits == 24 || nBits == 32;
}

inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

inline uint8_t Widen5(uint32_t c) {
    return static_cast<uint8_t>((c << 3) | (c >> 2));
}

// What Init works out once and every GetRows uses: how a source pixel becomes an output pixel.
struct ConversionState {
    int32_t nSourceBits = 0;
    int32_t nOutBits = 0;
    // Palette sources: the colour of every index (black beyond the installed palette) and, for
    // palette output, the output index of every source index.
    uint32_t aSourceRgb[256] = {};
    uint8_t aIndexMap[256] = {};
    // Deep sources with palette output: the image's distinct colours, sorted, and the output
    // index of each. Every pixel's colour is among them, so the lookup always finds it.
    std::vector<uint32_t> aColors;
    std::vector<uint8_t> aColorIndex;
    // The output palette's nearest-entry search, for colours not seen at Init (the source
    // changed between Init and GetRows).
    NearestEntry nearest{nullptr, 0};
    // 32-bit output: the source's own alpha is the output's (a 32-bit ORDER_BGRA source with
    // any alpha above 0); otherwise alpha is 255 inside the region and 0 outside it.
    bool bSourceAlpha = false;
};

// Whether a 32-bit source carries alpha: order BGRA and not every alpha byte 0. A bitmap whose
// alpha bytes are all 0 is an old-style image that the region shapes, as a load reads it.
bool HasSourceAlpha(const BitmapHandle& bitmap) {
    if (bitmap.BitsPerPixel != 32 || bitmap.Order != ORDER_BGRA) return false;
    for (int32_t row = 0; row < bitmap.Height; ++row) {
        const uint8_t* p =
            bitmap.aPixels.data() + size_t{static_cast<uint32_t>(row)} * bitmap.BytesPerLine;
        for (int32_t x = 0; x < bitmap.Width; ++x) {
            if (p[4 * x + 3] != 0) return true;
        }
    }
    return false;
}

// Source row access, kept in one place so that Init's colour census and GetRows read pixels the
// same way.
class SourceRow {
  public:
    SourceRow(const BitmapHandle& bitmap, int32_t nRow)
        : pBytes_(bitmap.aPixels.data() +
                  size_t{static_cast<uint32_t>(nRow)} * bitmap.BytesPerLine),
          nBits_(bitmap.BitsPerPixel) {}

    // Palette index of pixel x (1, 4 and 8 bits).
    uint8_t Index(int32_t x) const {
        switch (nBits_) {
            case 1:
                return (pBytes_[x >> 3] >> (7 - (x & 7))) & 1;
            case 4:
                return (pBytes_[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
            default:
                return pBytes_[x];
        }
    }

    // Colour of pixel x, 0xRRGGBB (16, 24 and 32 bits).
    uint32_t Color(int32_t x) const {
        switch (nBits_) {
            case 16: {
                const uint8_t* p = pBytes_ + 2 * x;
                const uint32_t value = p[0] | (uint32_t{p[1]} << 8);
                return Rgb(Widen5((value >> 10) & 0x1F), Widen5((value >> 5) & 0x1F),
                           Widen5(value & 0x1F));
            }
            case 24: {
                const uint8_t* p = pBytes_ + 3 * x;
                return Rgb(p[2], p[1], p[0]);
            }
            default: {
                const uint8_t* p = pBytes_ + 4 * x;
                return Rgb(p[2], p[1], p[0]);
            }
        }
    }

  private:
    const uint8_t* pBytes_;
    int32_t nBits_;
};

void SetEntry(RgbQuad& entry, uint32_t rgb) {
    entry = RgbQuad{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                    static_cast<uint8_t>(rgb), 0};
}

uint32_t EntryRgb(const RgbQuad& entry) {
    return Rgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
}

// Palette source into palette output. A source whose every index fits keeps its palette and its
// indices; otherwise the colours in use are kept exactly when they fit (in the order of their
// first index), else quantized. Every one of the 256 source indices is then mapped to its
// nearest output entry, so that a colour kept exactly maps to itself.
void PlanPaletteSource(const BitmapHandle& bitmap, ConversionState& state, RgbQuad* aOut) {
    const int32_t outEntries = 1 << state.nOutBits;
    if (state.nSourceBits <= state.nOutBits) {
        for (int32_t i = 0; i < (1 << state.nSourceBits); ++i) {
            SetEntry(aOut[i], state.aSourceRgb[i]);
            state.aIndexMap[i] = static_cast<uint8_t>(i);
        }
        state.nearest = NearestEntry(aOut, 1 << state.nSourceBits);
        return;
    }
    uint32_t aUses[256] = {};
    for (int32_t row = 0; row < bitmap.Height; ++row) {
        const SourceRow source(bitmap, row);
        for (int32_t x = 0; x < bitmap.Width; ++x) ++aUses[source.Index(x)];
    }
    // Distinct colours among the indices in use, first index first, with their pixel counts.
    std::vector<ColorCount> colors;
    for (int32_t i = 0; i < 256; ++i) {
        if (aUses[i] == 0) continue;
        auto same = std::find_if(colors.begin(), colors.end(), [&](const ColorCount& c) {
            return c.uRgb == state.aSourceRgb[i];
        });
        if (same == colors.end()) {
            colors.push_back({state.aSourceRgb[i], aUses[i]});
        } else {
            same->uCount += aUses[i];
        }
    }
    int32_t entries = static_cast<int32_t>(colors.size());
    if (entries <= outEntries) {
        for (int32_t k = 0; k < entries; ++k) {
            SetEntry(aOut[k], colors[static_cast<size_t>(k)].uRgb);
        }
    } else {
        const std::vector<RgbQuad> palette = MedianCutPalette(colors, outEntries);
        std::copy(palette.begin(), palette.end(), aOut);
        entries = static_cast<int32_t>(palette.size());
    }
    state.nearest = NearestEntry(aOut, entries);
    for (int32_t i = 0; i < 256; ++i) {
        state.aIndexMap[i] = static_cast<uint8_t>(state.nearest.Find(state.aSourceRgb[i]));
    }
}

// Deep source into palette output: the distinct colours, sorted, are the palette when they fit
// (so black comes before white), else a quantized palette with each colour's nearest entry.
void PlanDeepSource(const BitmapHandle& bitmap, ConversionState& state, RgbQuad* aOut) {
    const int32_t outEntries = 1 << state.nOutBits;
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t{static_cast<uint32_t>(bitmap.Width)} *
                   static_cast<uint32_t>(bitmap.Height));
    for (int32_t row = 0; row < bitmap.Height; ++row) {
        const SourceRow source(bitmap, row);
        for (int32_t x = 0; x < bitmap.Width; ++x) pixels.push_back(source.Color(x));
    }
    std::sort(pixels.begin(), pixels.end());
    std::vector<ColorCount> colors;
    for (size_t i = 0; i < pixels.size();) {
        size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
        colors.push_back({pixels[i], static_cast<uint32_t>(j - i)});
        i = j;
    }
    std::vector<uint32_t>().swap(pixels);
    state.aColors.reserve(colors.size());
    for (const ColorCount& c : colors) state.aColors.push_back(c.uRgb);
    int32_t entries = static_cast<int32_t>(colors.size());
    if (entries <= outEntries) {
        for (int32_t k = 0; k < entries; ++k) {
            SetEntry(aOut[k], colors[static_cast<size_t>(k)].uRgb);
            state.aColorIndex.push_back(static_cast<uint8_t>(k));
        }
        state.nearest = NearestEntry(aOut, entries);
        return;
    }
    const std::vector<RgbQuad> palette = MedianCutPalette(colors, outEntries);
    std::copy(palette.begin(), palette.end(), aOut);
    entries = static_cast<int32_t>(palette.size());
    state.nearest = NearestEntry(aOut, entries);
    state.aColorIndex.reserve(colors.size());
    for (uint32_t rgb : state.aColors) {
        state.aColorIndex.push_back(static_cast<uint8_t>(state.nearest.Find(rgb)));
    }
}

// Whether the source's fields describe rows that are really there.
bool IsReadableSource(const BitmapHandle* pBitmap) {
    if (pBitmap == nullptr || !pBitmap->Flags.Allocated || !IsSourceDepth(pBitmap->BitsPerPixel)) {
        return false;
    }
    if (pBitmap->Width <= 0 || pBitmap->Height <= 0) return false;
    const uint32_t rowBytes = N_BytesPerLine(pBitmap->Width, pBitmap->BitsPerPixel);
    if (rowBytes == 0 || pBitmap->BytesPerLine < rowBytes) return false;
    return pBitmap->aPixels.size() >=
           uint64_t{pBitmap->BytesPerLine} * static_cast<uint32_t>(pBitmap->Height);
}

struct RowBufferDeleter {
    void operator()(uint8_t* p) const { delete[] p; }
};

int32_t InitConversion(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                       uint8_t** ppRowBuffer, SAVEFILESTRUCT** ppSaveStruct) {
    auto state = std::make_unique<ConversionState>();
    state->nSourceBits = pBitmap->BitsPerPixel;
    state->nOutBits = nBits;
    auto saveStruct = std::make_unique<SAVEFILESTRUCT>();  // aOutPalette all 0
    if (state->nSourceBits <= 8) {
        const size_t installed = std::min<size_t>(pBitmap->aPalette.size(), 256);
        for (size_t i = 0; i < installed; ++i)
            state->aSourceRgb[i] = EntryRgb(pBitmap->aPalette[i]);
    }
    if (nBits == 32) state->bSourceAlpha = HasSourceAlpha(*pBitmap);
    if (nBits <= 8) {
        if (state->nSourceBits <= 8) {
            PlanPaletteSource(*pBitmap, *state, saveStruct->aOutPalette);
        } else {
            PlanDeepSource(*pBitmap, *state, saveStruct->aOutPalette);
        }
    }

    auto outBitmap = std::make_unique<BitmapHandle>();
    if (N_InitBitmap(outBitmap.get(), 0, pBitmap->Width, pBitmap->Height, nBits) != 1) return 0;
    outBitmap->Order = nBits == 32 ? ORDER_BGRA : nBits > 8 ? ORDER_BGR : ORDER_PALETTE;
    outBitmap->ViewPerspective = pBitmap->ViewPerspective;
    outBitmap->XResolution = pBitmap->XResolution;
    outBitmap->YResolution = pBitmap->YResolution;
    if (nBits <= 8) N_SetBitmapNewPalette(outBitmap.get(), saveStruct->aOutPalette, 1 << nBits);

    std::unique_ptr<uint8_t[], RowBufferDeleter> rowBuffer(new (std::nothrow)
                                                               uint8_t[outBitmap->BytesPerLine]());
    if (!rowBuffer) return 0;

    saveStruct->pHostState = state.release();
    *ppOutBitmap = outBitmap.release();
    *ppRowBuffer = rowBuffer.release();
    *ppSaveStruct = saveStruct.release();
    ++g_nLiveConversions;
    return 1;
}

}  // namespace

int32_t ReferenceSaveFileInit(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                              uint32_t* /*puFlags*/, uint8_t** ppRowBuffer, int32_t nLines,
                              FILESAVECALLBACK /*pfnCallback*/, void* /*pUserData*/,
                              SAVEFILESTRUCT** ppSaveStruct) {
    if (ppOutBitmap == nullptr || ppRowBuffer == nullptr || ppSaveStruct == nullptr) return 0;
    *ppOutBitmap = nullptr;
    *ppRowBuffer = nullptr;
    *ppSaveStruct = nullptr;
    // The buffer holds one row, so one row per call is all that can be delivered.
    if (nLines != 1 || !IsOutputDepth(nBits) || !IsReadableSource(pBitmap)) return 0;
    // The codec is built without exceptions: none may leave here. Everything made so far is
    // owned by InitConversion's locals and goes with them.
    try {
        return InitConversion(pBitmap, ppOutBitmap, nBits, ppRowBuffer, ppSaveStruct);
    } catch (...) {
        return 0;
    }
}

int32_t ReferenceSaveFileGetRows(BitmapHandle* pBitmap, BitmapHandle* pOutBitmap,
                                 uint8_t* pRowBuffer, int32_t nRow, int32_t nLines,
                                 uint32_t /*uFlags*/, FILESAVECALLBACK pfnCallback, void* pUserData,
                                 SAVEFILESTRUCT* pSaveStruct) {
    if (pOutBitmap == nullptr || pRowBuffer == nullptr || pSaveStruct == nullptr) return 0;
    const auto* pState = static_cast<const ConversionState*>(pSaveStruct->pHostState);
    if (pState == nullptr || !IsReadableSource(pBitmap)) return 0;
    if (pBitmap->BitsPerPixel != pState->nSourceBits ||
        pOutBitmap->BitsPerPixel != pState->nOutBits || pOutBitmap->Width != pBitmap->Width ||
        pOutBitmap->BytesPerLine != N_BytesPerLine(pBitmap->Width, pState->nOutBits)) {
        return 0;  // not the bitmaps this conversion was made for
    }
    if (nLines != 1 || nRow < 0 || nRow >= pBitmap->Height) return 0;

    const int32_t width = pBitmap->Width;
    const SourceRow source(*pBitmap, nRow);
    const bool bPaletteSource = pState->nSourceBits <= 8;
    if (pState->nSourceBits == 24 && pState->nOutBits == 24) {
        // Both rows are blue-green-red: the output row is the source row's pixels, with pad
        // bytes of 0 rather than whatever the source's pad bytes hold.
        const size_t pixelBytes = size_t{static_cast<uint32_t>(width)} * 3;
        std::memcpy(
            pRowBuffer,
            pBitmap->aPixels.data() + size_t{static_cast<uint32_t>(nRow)} * pBitmap->BytesPerLine,
            pixelBytes);
        std::memset(pRowBuffer + pixelBytes, 0, pOutBitmap->BytesPerLine - pixelBytes);
    } else if (pState->nOutBits == 32) {
        // Blue, green, red, alpha; no pad bytes at this depth.
        uint8_t* p = pRowBuffer;
        const uint8_t* pSource =
            pBitmap->aPixels.data() + size_t{static_cast<uint32_t>(nRow)} * pBitmap->BytesPerLine;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const uint32_t rgb =
                bPaletteSource ? pState->aSourceRgb[source.Index(x)] : source.Color(x);
            p[0] = static_cast<uint8_t>(rgb);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb >> 16);
            if (pState->bSourceAlpha) {
                p[3] = pSource[4 * x + 3];
            } else {
                p[3] = N_IsInRegion(pBitmap, x, nRow) ? 255 : 0;
            }
        }
    } else if (pState->nOutBits == 24) {
        std::memset(pRowBuffer, 0, pOutBitmap->BytesPerLine);
        uint8_t* p = pRowBuffer;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const uint32_t rgb =
                bPaletteSource ? pState->aSourceRgb[source.Index(x)] : source.Color(x);
            p[0] = static_cast<uint8_t>(rgb);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb >> 16);
        }
    } else {
        std::memset(pRowBuffer, 0, pOutBitmap->BytesPerLine);
        const int32_t bits = pState->nOutBits;
        uint32_t lastRgb = 0;
        uint8_t lastIndex = 0;
        bool bHaveLast = false;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t index;
            if (bPaletteSource) {
                index = pState->aIndexMap[source.Index(x)];
            } else {
                // Neighbouring pixels often share a colour; look each run up once.
                const uint32_t rgb = source.Color(x);
                if (!bHaveLast || rgb != lastRgb) {
                    const auto it =
                        std::lower_bound(pState->aColors.begin(), pState->aColors.end(), rgb);
                    lastIndex =
                        it != pState->aColors.end() && *it == rgb
                            ? pState->aColorIndex[static_cast<size_t>(it - pState->aColors.begin())]
                            : static_cast<uint8_t>(pState->nearest.Find(rgb));
                    lastRgb = rgb;
                    bHaveLast = true;
                }
                index = lastIndex;
            }
            if (bits == 8) {
                pRowBuffer[x] = index;
            } else {
                const int32_t bit = x * bits;
                pRowBuffer[bit >> 3] |= static_cast<uint8_t>(index << (8 - bits - (bit & 7)));
            }
        }
    }
    // The host's progress callback may stop the save; its answer is passed on.
    if (pfnCallback != nullptr) {
        const int32_t result = pfnCallback(pBitmap, nRow, nLines, pUserData);
        if (result != 1) return result;
    }
    return 1;
}

void ReferenceSaveFileClean(BitmapHandle* /*pBitmap*/, BitmapHandle** ppOutBitmap,
                            uint32_t* /*puFlags*/, uint8_t** ppRowBuffer,
                            SAVEFILESTRUCT** ppSaveStruct) {
    if (ppOutBitmap != nullptr) {
        delete *ppOutBitmap;
        *ppOutBitmap = nullptr;
    }
    if (ppRowBuffer != nullptr) {
        delete[] * ppRowBuffer;
        *ppRowBuffer = nullptr;
    }
    if (ppSaveStruct != nullptr && *ppSaveStruct != nullptr) {
        delete static_cast<ConversionState*>((*ppSaveStruct)->pHostState);
        delete *ppSaveStruct;
        *ppSaveStruct = nullptr;
        --g_nLiveConversions;  // the structure exists only between a successful Init and here
    }
}

int64_t ReferenceLiveConversions() {
    return g_nLiveConversions.load();
}

}  // namespace Nimbrel::Kernel::Codecs
