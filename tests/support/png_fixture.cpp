// PNG encoding for fixtures through libspng's encoder.
#include "tests/support/png_fixture.h"

#include <spng.h>

#include <cstdlib>
#include <stdexcept>

namespace anitest {

// Makes PNG test data: SoftAlphaPicture generates RGBA bytes from a seed, top row first, in the
// layout EncodePng takes, and EncodePng has libspng compress such bytes into memory. A failed
// encoding ends in an exception.
std::vector<uint8_t> EncodePng(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) throw std::runtime_error("spng_ctx_new");
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(width);
    ihdr.height = static_cast<uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    int error =
        spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // The encoded buffer belongs to the caller once fetched, which is why it outlives the context
    // freed next and is released with std::free after copying.
    void* pBuffer = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    spng_ctx_free(ctx);
    if (pBuffer == nullptr) throw std::runtime_error(spng_strerror(error));
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    std::vector<uint8_t> png(pBytes, pBytes + size);
    std::free(pBuffer);
    return png;
}

std::vector<uint8_t> SoftAlphaPicture(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> rgba;
    // Unsigned arithmetic wraps, so a seed gives the same picture on each run.
    uint32_t state = seed * 2654435761u + 7u;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Alpha goes by diagonals: x + y = 3 is clear, 4 is opaque, and 5 takes the
            // generator's top byte.
            const uint8_t alpha = (x + y) % 3 == 0   ? 0
                                  : (x + y) % 3 == 1 ? 255
                                                     : static_cast<uint8_t>(state >> 24);
            rgba.insert(rgba.end(),
                        {static_cast<uint8_t>(state >> 8), static_cast<uint8_t>(state >> 16),
                         static_cast<uint8_t>(x * 7 + y), alpha});
        }
    }
    return rgba;
}

}  // namespace anitest
