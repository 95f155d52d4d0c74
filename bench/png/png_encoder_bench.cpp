// The PNG encoders a save could use, side by side on cursor pictures: libspng (the codec's PNG
// library, which decodes its PNG frames) and libpng, each at a few zlib levels, for the size of
// the stream and the time to encode it. The pictures are the PNG frames of the ANI files given
// on the command line (found with the codec's map, decoded with libspng) and a soft-alpha test
// picture at 256, 128 and 48 pixels a side.
//   png_encoder_bench FILE.ani ...
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec/file_map.h"
#include "codec/result_codes.h"
#include "host/memory_stream.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using Bytes = std::vector<uint8_t>;

// rgba holds 8-bit RGBA rows from top to bottom with no padding, so its size is 4 * width *
// height: 9216 bytes for a 48-pixel square. Both encoders take their row layout from that.
struct Picture {
    std::string name;
    uint32_t width, height;
    Bytes rgba;
};

// A negative filters leaves libspng its own filter choice; other values are SPNG_FILTER_CHOICE
// flags. A failed encode returns an empty stream.
Bytes SpngEncode(const Picture& p, int level, int filters) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    if (filters >= 0) spng_set_option(ctx, SPNG_FILTER_CHOICE, filters);
    spng_ihdr ihdr{};
    ihdr.width = p.width;
    ihdr.height = p.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    Bytes out;
    // SPNG_FMT_PNG says the pixels already have the layout declared in ihdr, so nothing is
    // converted; SPNG_ENCODE_FINALIZE also writes the end of the stream.
    if (spng_encode_image(ctx, p.rgba.data(), p.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
        0) {
        size_t len = 0;
        int err = 0;
        // libspng hands ownership of this buffer to the caller, so it is copied into out and then
        // released with free; spng_ctx_free no longer covers it.
        auto* buf = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &len, &err));
        if (buf != nullptr) out.assign(buf, buf + len);
        free(buf);
    }
    spng_ctx_free(ctx);
    return out;
}

// What the codec does: level 6, unfiltered and with adaptive filters, the smaller kept.
Bytes SpngBestOfTwo(const Picture& p, int level, int) {
    // Both encodes run in full, so the time measured for this entry is that of two encodes. On
    // equal sizes the unfiltered stream wins. The unnamed parameter only keeps the signature that
    // Encoder::encode expects.
    Bytes plain = SpngEncode(p, level, SPNG_FILTER_CHOICE_NONE);
    Bytes filtered = SpngEncode(p, level, -1);
    return plain.size() <= filtered.size() ? plain : filtered;
}

// libpng calls this repeatedly while writing one image, so each piece is appended. The io pointer
// is the Bytes that LibpngEncode passed to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Counterpart of SpngEncode with the same contract: negative filters keeps the library's default,
// and failure gives an empty stream. Non-negative filters would have to be libpng's own filter
// flags, not libspng's.
Bytes LibpngEncode(const Picture& p, int level, int filters) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero;
    // the partly filled out is dropped for an empty result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_compression_level(png, level);
    if (filters >= 0) png_set_filter(png, 0, filters);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        rows[y] = const_cast<png_bytep>(p.rgba.data() + size_t{y} * 4 * p.width);
    png_set_rows(png, info, rows.data());
    // Writes header, rows and end in one call, which is why the row pointers have to be set on
    // info beforehand.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Fills the size and pixels of p and leaves its name to the caller. On false the contents of p are
// not usable, since rgba may already have been resized.
bool Decode(const uint8_t* data, size_t size, Picture& p) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, data, size);
    spng_ihdr ihdr{};
    size_t len = 0;
    bool ok =
        spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len) == 0;
    if (ok) {
        p.width = ihdr.width;
        p.height = ihdr.height;
        p.rgba.resize(len);
        // Whatever colour type the PNG has, the output is RGBA8, the one layout the encoders
        // accept; SPNG_DECODE_TRNS turns a tRNS chunk into alpha.
        ok = spng_decode_image(ctx, p.rgba.data(), len, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

// Every PNG image of the file, by the codec's map; at most one picture per size and file.
void PicturesOf(const std::string& path, std::vector<Picture>& out) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemoryRedirects redirects;
    // The codec's mapper reads the file through a memory stream under the name "f". bytes is still
    // needed afterwards, because the offsets in the map are applied to it.
    redirects.files["f"] = bytes;
    FileHandle fd = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_WRITE);
    FileMap map;
    const int32_t result = fltMapFile(&redirects, fd, LOAD_OPTION_MODERN_FRAMES, map);
    redirects.Close(fd);
    if (result != RESULT_SUCCESS) return;
    std::map<uint32_t, bool> seen;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    for (const MapPage& page : map.pages) {
        for (const MapImage& image : page.images) {
            // seen is keyed by width alone, so 32x32 and 32x48 count as one size. The sign of
            // nOffset is tested before the cast to unsigned, and the sum is taken in 64 bits:
            // offset 100 with length 50 is skipped in a file of 149 bytes.
            if (!image.bPng || seen[uint32_t(image.nWidth)] || image.nOffset < 0 ||
                uint64_t(image.nOffset) + image.uLength > bytes.size()) {
                continue;
            }
            Picture p;
            p.name = base + " " + std::to_string(image.nWidth);
            if (Decode(bytes.data() + image.nOffset, image.uLength, p)) {
                // Marked only after a successful decode, so a later image of the same width still
                // gets its chance when this one fails.
                seen[uint32_t(image.nWidth)] = true;
                out.push_back(std::move(p));
            }
        }
    }
}

// Alpha falls from the centre as 1 - r * r and is 0 from radius 1 outwards. For side 48, c is
// 23.5: the corner has r of about 1.41 and alpha 0, the four middle pixels reach 254. Transparent
// pixels keep their colours, so the encoders still have to store them. side must be above 1,
// because r is divided by c.
Picture SoftAlpha(uint32_t side) {
    Picture p{"soft alpha " + std::to_string(side), side, side, {}};
    const double c = (side - 1) / 2.0;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const double dx = x - c, dy = y - c, r = std::sqrt(dx * dx + dy * dy) / c;
            const uint8_t a = r >= 1 ? 0 : uint8_t(255 * (1 - r * r));
            p.rgba.insert(p.rgba.end(), {uint8_t(x * 255 / side), uint8_t(y * 255 / side),
                                         uint8_t(128 + 100 * std::sin(x * 0.1)), a});
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Picture> pictures;
    for (int i = 1; i < argc; ++i) PicturesOf(argv[i], pictures);
    // Added after the files' pictures, so the table has rows even when no file is given.
    for (uint32_t side : {256u, 128u, 48u}) pictures.push_back(SoftAlpha(side));

    struct Encoder {
        const char* name;
        // One signature for all encoders lets the loop below treat them alike; level and filters
        // are passed through as they stand in the table.
        Bytes (*encode)(const Picture&, int, int);
        int level, filters;
    };
    const std::vector<Encoder> encoders = {
        {"libspng level 1", SpngEncode, 1, -1},
        {"libspng level 6", SpngEncode, 6, -1},
        {"libspng level 9", SpngEncode, 9, -1},
        {"libpng level 1", LibpngEncode, 1, -1},
        {"libpng level 6", LibpngEncode, 6, -1},
        {"libpng level 9", LibpngEncode, 9, -1},
        {"libspng 1 unfilt.", SpngEncode, 1, SPNG_FILTER_CHOICE_NONE},
        {"libspng 6 unfilt.", SpngEncode, 6, SPNG_FILTER_CHOICE_NONE},
        {"libspng 6 best", SpngBestOfTwo, 6, -1},
    };
    std::printf("%-40s %9s", "picture", "raw");
    for (const Encoder& e : encoders) std::printf(" | %17s", e.name);
    std::printf("\n");
    // Both vectors run parallel to encoders: index k is the same column in each.
    std::vector<double> totalBytes(encoders.size()), totalMicros(encoders.size());
    for (const Picture& p : pictures) {
        std::printf("%-40s %9zu", p.name.c_str(), p.rgba.size());
        for (size_t k = 0; k < encoders.size(); ++k) {
            const Encoder& e = encoders[k];
            Bytes out;
            std::vector<double> runs;
            // Each run encodes from scratch, including the set-up and release of the library's
            // context. out keeps the stream of the last run, and its size is what gets printed.
            for (int r = 0; r < 7; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                out = e.encode(p, e.level, e.filters);
                runs.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                        .count());
            }
            // After sorting, runs[3] is the median of the seven, so a slow first run does not
            // shift the figure. A different number of runs needs a different index.
            std::sort(runs.begin(), runs.end());
            totalBytes[k] += double(out.size());
            totalMicros[k] += runs[3];
            std::printf(" | %7zu %7.0f us", out.size(), runs[3]);
        }
        std::printf("\n");
    }
    std::printf("%-40s %9s", "total", "");
    // Totals add one stream size and one median time per picture, not the sum over all runs.
    for (size_t k = 0; k < encoders.size(); ++k)
        std::printf(" | %7.0f %7.0f us", totalBytes[k], totalMicros[k]);
    std::printf("\n");
    return 0;
}
