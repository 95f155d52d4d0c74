// Reads an Xcursor file with libXcursor's own loader and prints what it found, so that the
// tool-level tests check our Xcursor files (and themes) against the library desktops use.
//
//   xcursor_dump FILE [--size N] [--frames DIR]
//
// Prints JSON: "sizes" (every nominal size in the file, ascending) and "images" (those of the
// size libXcursor picks for N, or every image when --size is absent): size, width, height,
// xhot, yhot, delay. With --frames, image I is also written as DIR/I.rgba (the pixels as the
// library hands them, premultiplied, bytes R G B A row by row) and DIR/I.png (un-premultiplied
// RGBA, rounded). Exit 0 when loaded, 1 when libXcursor refuses the file, 2 on a usage error.
#include <X11/Xcursor/Xcursor.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct ImagesOwner {
    void operator()(XcursorImages* pImages) const { XcursorImagesDestroy(pImages); }
};
using ImagesPtr = std::unique_ptr<XcursorImages, ImagesOwner>;

struct FileCloser {
    void operator()(FILE* pFile) const { std::fclose(pFile); }
};

std::vector<unsigned char> PremultipliedRgba(const XcursorImage& image) {
    const size_t nPixels = size_t(image.width) * image.height;
    std::vector<unsigned char> bytes(nPixels * 4);
    for (size_t i = 0; i < nPixels; ++i) {
        const XcursorPixel p = image.pixels[i];
        bytes[i * 4 + 0] = static_cast<unsigned char>(p >> 16);
        bytes[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
        bytes[i * 4 + 2] = static_cast<unsigned char>(p);
        bytes[i * 4 + 3] = static_cast<unsigned char>(p >> 24);
    }
    return bytes;
}

std::vector<unsigned char> StraightRgba(std::vector<unsigned char> bytes) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned a = bytes[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            const unsigned v = a == 0 ? 0 : (bytes[i + c] * 255u + a / 2) / a;
            bytes[i + c] = static_cast<unsigned char>(v > 255 ? 255 : v);
        }
    }
    return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    return file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

bool WritePng(const std::string& path, const XcursorImage& image, std::vector<unsigned char> rgba) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    spng_ctx* pCtx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (pCtx == nullptr) {
        return false;
    }
    spng_ihdr ihdr = {};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool ok =
        spng_set_png_file(pCtx, file.get()) == 0 && spng_set_ihdr(pCtx, &ihdr) == 0 &&
        spng_encode_image(pCtx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(pCtx);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const char* pPath = nullptr;
    const char* pFrames = nullptr;
    int nSize = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            nSize = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            pFrames = argv[++i];
        } else if (pPath == nullptr && argv[i][0] != '-') {
            pPath = argv[i];
        } else {
            std::fprintf(stderr, "usage: xcursor_dump FILE [--size N] [--frames DIR]\n");
            return 2;
        }
    }
    if (pPath == nullptr) {
        std::fprintf(stderr, "usage: xcursor_dump FILE [--size N] [--frames DIR]\n");
        return 2;
    }
    ImagesPtr all(XcursorFilenameLoadAllImages(pPath));
    if (!all || all->nimage <= 0) {
        std::fprintf(stderr, "libXcursor cannot load %s\n", pPath);
        return 1;
    }
    std::set<XcursorDim> sizes;
    for (int i = 0; i < all->nimage; ++i) {
        sizes.insert(all->images[i]->size);
    }
    ImagesPtr chosen;
    if (nSize >= 0) {
        chosen.reset(XcursorFilenameLoadImages(pPath, nSize));
        if (!chosen || chosen->nimage <= 0) {
            std::fprintf(stderr, "libXcursor finds no images of size %d in %s\n", nSize, pPath);
            return 1;
        }
    }
    const XcursorImages& images = chosen ? *chosen : *all;
    std::printf("{\"sizes\": [");
    const char* pSeparator = "";
    for (XcursorDim size : sizes) {
        std::printf("%s%u", pSeparator, size);
        pSeparator = ", ";
    }
    std::printf("], \"images\": [");
    for (int i = 0; i < images.nimage; ++i) {
        const XcursorImage& image = *images.images[i];
        std::printf(
            "%s{\"size\": %u, \"width\": %u, \"height\": %u, \"xhot\": %u, \"yhot\": %u, "
            "\"delay\": %u}",
            i == 0 ? "" : ", ", image.size, image.width, image.height, image.xhot, image.yhot,
            image.delay);
        if (pFrames != nullptr) {
            const std::string base = std::string(pFrames) + "/" + std::to_string(i);
            std::vector<unsigned char> premultiplied = PremultipliedRgba(image);
            if (!WriteBytes(base + ".rgba", premultiplied) ||
                !WritePng(base + ".png", image, StraightRgba(premultiplied))) {
                std::fprintf(stderr, "cannot write the frames of %s into %s\n", pPath, pFrames);
                return 2;
            }
        }
    }
    std::printf("]}\n");
    return 0;
}
