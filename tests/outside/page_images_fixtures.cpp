// Writes ANI files of pages of several images through the codec's save (the reference host's
// conversion), for the outside readers of tests/scripts/page_images_outside.py:
//   page_images_fixtures DIR
// DIR/NAME.ani and, for each image K (from 1) of its one page, DIR/NAME-K.rgba (8-bit RGBA,
// top row first, as saved) and a line "NAME K WIDTH HEIGHT BITS PNG HOTX HOTY" on standard
// output.
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/file_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

struct ImageShape {
    int32_t width, height, bits;
    bool png;
};

// Opaque and transparent pixels (alpha 0 or 255) for bitmaps below 32 bits; soft alpha, and
// colour under alpha 0, for 32-bit images. At most 2^bits colours.
std::vector<uint8_t> Picture(const ImageShape& s, uint32_t seed) {
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t colours = s.bits < 24 ? 1u << s.bits : 1u << 24;
            const uint32_t c = ((x / 3 + y / 5) * 2654435761u + seed * 977u) % colours;
            const uint32_t v = s.bits < 24 ? c * 0x10305u + seed * 0x0F0000u : c * 2654435761u;
            uint8_t a = (x + 2 * y + seed) % 7 == 0 ? 0 : 255;
            if (s.bits == 32) a = static_cast<uint8_t>((x * 5 + y * 3 + seed) % 256);
            rgba.insert(rgba.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), a});
        }
    }
    return rgba;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool MakeFile(const std::string& dir, const std::string& name,
              const std::vector<ImageShape>& shapes) {
    std::deque<BitmapHandle> bitmaps;
    std::vector<SAVEPAGEIMAGE> more;
    for (size_t k = 0; k < shapes.size(); ++k) {
        const ImageShape& s = shapes[k];
        const std::vector<uint8_t> rgba = Picture(s, uint32_t(k + 1));
        bitmaps.emplace_back();
        if (!RgbaToBitmap(rgba.data(), s.width, s.height, bitmaps.back(), s.bits == 32))
            return false;
        const std::string image = name + "-" + std::to_string(k + 1);
        if (!WriteFile(dir + "/" + image + ".rgba", rgba)) return false;
        std::printf("%s %zu %d %d %d %d %d %d\n", name.c_str(), k + 1, s.width, s.height, s.bits,
                    s.png ? 1 : 0, s.width / 2, s.height - 1);
        if (k == 0) continue;
        SAVEPAGEIMAGE record;
        record.pBitmap = &bitmaps.back();
        record.nBits = s.bits;
        record.HotspotX = s.width / 2;
        record.HotspotY = s.height - 1;
        record.Flags = s.png ? SAVE_IMAGE_PNG : 0;
        more.push_back(record);
    }
    SAVEFILEOPTION option;
    option.Flags = SAVE_OPTION_MODERN_FRAMES | SAVE_OPTION_HOTSPOT | SAVE_OPTION_MORE_IMAGES |
                   (shapes[0].png ? SAVE_OPTION_PNG_IMAGE : 0);
    option.HotspotX = shapes[0].width / 2;
    option.HotspotY = shapes[0].height - 1;
    option.pMoreImages = more.data();
    option.nMoreImages = int32_t(more.size());
    FileRedirects redirects;
    const std::string path = dir + "/" + name + ".ani";
    std::remove(path.c_str());
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = path.c_str();
    dispatch.pBitmap = &bitmaps.front();
    dispatch.nBits = shapes[0].bits;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    Codec codec;
    const int32_t result = codec.fltSave(&dispatch);
    for (BitmapHandle& b : bitmaps) N_FreeBitmap(&b);
    return result == RESULT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_images_fixtures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Bitmaps only, the largest (which gdk-pixbuf shows) not first; and PNG images among bitmaps.
    const bool ok =
        MakeFile(
            dir, "bitmaps",
            {{32, 32, 8, false}, {64, 64, 24, false}, {48, 48, 32, false}, {16, 16, 4, false}}) &&
        MakeFile(
            dir, "mixed",
            {{256, 256, 32, true}, {32, 32, 32, false}, {48, 48, 32, true}, {24, 24, 8, false}}) &&
        // Soft alpha in bitmaps of several sizes, the largest last.
        MakeFile(dir, "deep", {{32, 32, 32, false}, {24, 24, 32, false}, {48, 48, 32, false}}) &&
        // As the tool writes a page of several 32-bit sizes by default: PNG from 64 px up.
        MakeFile(
            dir, "sizes",
            {{32, 32, 32, false}, {48, 48, 32, false}, {64, 64, 32, true}, {96, 96, 32, true}});
    return ok ? 0 : 1;
}
