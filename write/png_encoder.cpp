// PNG streams of a save's 32-bit images, encoded with libspng.
#include "write/png_encoder.h"

#include <spng.h>

#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

struct SpngDeleter {
    void operator()(spng_ctx* pContext) const { spng_ctx_free(pContext); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// zlib's default level; level 9 saves another 5 % of the bytes at five times the time
// (docs/performance.md).
constexpr int PNG_COMPRESSION_LEVEL = 6;

// One encoding of the RGBA rows with the given filter choice (0: libspng's adaptive default).
int32_t EncodeOnce(const uint8_t* pRgba, size_t uImageBytes, uint32_t uWidth, uint32_t uHeight,
                   int nFilters, HeapBlock& png, size_t& uLength) {
    const SpngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) return RESULT_NO_MEMORY;
    spng_ctx* pContext = context.get();
    spng_ihdr ihdr{};
    ihdr.width = uWidth;
    ihdr.height = uHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_option(pContext, SPNG_ENCODE_TO_BUFFER, 1) != 0 ||
        spng_set_option(pContext, SPNG_IMG_COMPRESSION_LEVEL, PNG_COMPRESSION_LEVEL) != 0 ||
        (nFilters != 0 && spng_set_option(pContext, SPNG_FILTER_CHOICE, nFilters) != 0) ||
        spng_set_ihdr(pContext, &ihdr) != 0 ||
        spng_encode_image(pContext, pRgba, uImageBytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
        return RESULT_FAILURE;
    }
    int nError = 0;
    // The buffer comes from the C heap (libspng's default allocator) and is now ours.
    png.reset(static_cast<uint8_t*>(spng_get_png_buffer(pContext, &uLength, &nError)));
    if (!png || nError != 0) return nError == SPNG_EMEM ? RESULT_NO_MEMORY : RESULT_FAILURE;
    return uLength <= UINT32_MAX ? RESULT_SUCCESS : RESULT_FAILURE;
}

}  // namespace

int32_t EncodePngImage(const uint8_t* pBgraRows, uint32_t uWidth, uint32_t uHeight, HeapBlock& png,
                       uint32_t& uBytes) {
    uBytes = 0;
    const size_t uRowBytes = 4 * size_t{uWidth};
    const size_t uImageBytes = uRowBytes * uHeight;
    // The PNG's top row first, red before blue.
    const HeapBlock rgba = AllocateZeroed(uImageBytes);
    if (!rgba) return RESULT_NO_MEMORY;
    for (uint32_t y = 0; y < uHeight; ++y) {
        const uint8_t* pFrom = pBgraRows + size_t{uHeight - 1 - y} * uRowBytes;
        uint8_t* pTo = rgba.get() + size_t{y} * uRowBytes;
        for (size_t i = 0; i < uRowBytes; i += 4) {
            pTo[i] = pFrom[i + 2];
            pTo[i + 1] = pFrom[i + 1];
            pTo[i + 2] = pFrom[i];
            pTo[i + 3] = pFrom[i + 3];
        }
    }

    // Cursor pictures of flat colours compress best with unfiltered rows, smooth shading with
    // the adaptive filters (up to 16 times smaller): both are made and the smaller one kept.
    HeapBlock plain, filtered;
    size_t uPlain = 0, uFiltered = 0;
    int32_t nResult = EncodeOnce(rgba.get(), uImageBytes, uWidth, uHeight, SPNG_FILTER_CHOICE_NONE,
                                 plain, uPlain);
    if (nResult != RESULT_SUCCESS) return nResult;
    nResult = EncodeOnce(rgba.get(), uImageBytes, uWidth, uHeight, 0, filtered, uFiltered);
    if (nResult != RESULT_SUCCESS) return nResult;
    const bool bPlain = uPlain <= uFiltered;
    HeapBlock stream = std::move(bPlain ? plain : filtered);
    const size_t uLength = bPlain ? uPlain : uFiltered;
    png = std::move(stream);
    uBytes = static_cast<uint32_t>(uLength);
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
