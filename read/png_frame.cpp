// PNG-compressed frames, decoded with libspng from one read of the whole PNG stream.
#include <spng.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "codec/result_codes.h"
#include "format/alpha_mask.h"
#include "format/frame_image.h"
#include "format/png_header.h"
#include "read/modern_frames.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

struct SpngDeleter {
    void operator()(spng_ctx* pContext) const { spng_ctx_free(pContext); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// Ancillary chunks (text, profiles) are skipped, not kept: a hostile one cannot cost memory.
constexpr size_t kChunkLimit = size_t{1} << 20;

// The directory stores a size's low 8 bits (0 for 256).
bool AgreesWithEntry(const PngHeader& header, const _tagCURSORDIRENTRY& entry) {
    return (header.uWidth & 0xFF) == entry.bWidth && (header.uHeight & 0xFF) == entry.bHeight;
}

}  // namespace

int32_t DecodePngImage(KernelCodecsRedirects* pRedirects, FileHandle fd, int64_t nImagePos,
                       const _tagCURSORDIRENTRY& entry, int64_t nLength, ModernImage& image) {
    // The whole stream must lie in the file: a cut PNG is refused before anything is decoded.
    const uint32_t uBytes = entry.dwBytesInRes;
    if (uBytes < PNG_HEAD_BYTES || nImagePos < 0 || nImagePos > nLength ||
        static_cast<uint64_t>(nLength - nImagePos) < uBytes) {
        return RESULT_BAD_FORMAT;
    }
    if (pRedirects->Seek(fd, nImagePos, SEEK_ORIGIN_START) != nImagePos) return RESULT_BAD_FORMAT;
    const HeapBlock png = AllocateZeroed(uBytes);
    if (!png) return RESULT_NO_MEMORY;
    if (pRedirects->Read(fd, png.get(), uBytes) != uBytes) return RESULT_BAD_FORMAT;

    PngHeader header;
    if (!ReadPngHeader(png.get(), uBytes, header) || !AgreesWithEntry(header, entry)) {
        return RESULT_BAD_FORMAT;
    }
    const uint64_t uPixels = uint64_t{header.uWidth} * header.uHeight;
    if (uPixels > MODERN_MAX_PIXELS) return RESULT_BAD_FORMAT;

    const SpngContext context(spng_ctx_new(0));
    if (!context) return RESULT_NO_MEMORY;
    spng_ctx* pContext = context.get();
    spng_set_image_limits(pContext, header.uWidth, header.uHeight);
    spng_set_chunk_limits(pContext, kChunkLimit, kChunkLimit);
    if (spng_set_png_buffer(pContext, png.get(), uBytes) != 0) return RESULT_BAD_FORMAT;
    size_t uDecoded = 0;
    if (spng_decoded_image_size(pContext, SPNG_FMT_RGBA8, &uDecoded) != 0 ||
        uDecoded != uPixels * 4) {
        return RESULT_BAD_FORMAT;
    }
    const auto nWidth = static_cast<int32_t>(header.uWidth);
    const auto nHeight = static_cast<int32_t>(header.uHeight);
    const uint32_t uMaskStride = MaskStride(header.uWidth);
    image.nWidth = nWidth;
    image.nHeight = nHeight;
    image.pixels = AllocateZeroed(uDecoded);
    image.mask = AllocateZeroed(static_cast<size_t>(uMaskStride) * header.uHeight);
    if (!image.pixels || !image.mask) return RESULT_NO_MEMORY;
    if (spng_decode_image(pContext, image.pixels.get(), uDecoded, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS) != 0) {
        return RESULT_BAD_FORMAT;
    }

    // In place: the PNG's top row becomes the last row, as in a bitmap's file order, and red and
    // blue swap. The mask is set where alpha is below the threshold the saver's mask follows.
    const size_t uRowBytes = 4 * static_cast<size_t>(nWidth);
    uint8_t* pPixels = image.pixels.get();
    for (int32_t nTop = 0, nBottom = nHeight - 1; nTop < nBottom; ++nTop, --nBottom) {
        std::swap_ranges(pPixels + static_cast<size_t>(nTop) * uRowBytes,
                         pPixels + static_cast<size_t>(nTop + 1) * uRowBytes,
                         pPixels + static_cast<size_t>(nBottom) * uRowBytes);
    }
    for (int32_t nRow = 0; nRow < nHeight; ++nRow) {
        uint8_t* pPixel = pPixels + static_cast<size_t>(nRow) * uRowBytes;
        uint8_t* pMask = image.mask.get() + static_cast<size_t>(nRow) * uMaskStride;
        for (int32_t x = 0; x < nWidth; ++x, pPixel += 4) {
            std::swap(pPixel[0], pPixel[2]);
            if (pPixel[3] < MASK_ALPHA_THRESHOLD)
                pMask[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        }
    }
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
