// Animated GIF through giflib's encoder, written frame by frame.
#include "tools/images/gif_animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <memory>

#include "tools/images/colour_palette.h"

namespace anitool {

namespace {

// Writes an animated GIF by drawing, indexing and encoding one frame at a time, so only one canvas
// is held. IndexFrame turns a canvas into palette indices with IndexColours and gives transparent
// pixels an entry of their own. WriteGifAnimation writes the screen header and the loop extension
// first, then for each frame its control block, its image header with a local palette, and its
// scaled rows. giflib's output passes through the callback here to the caller's FILE, which stays
// open.
int WriteToFile(GifFileType* pGif, const GifByteType* pBytes, int nLength) {
    return static_cast<int>(
        std::fwrite(pBytes, 1, size_t(nLength), static_cast<FILE*>(pGif->UserData)));
}

// Closes a GIF left unfinished by a failure (a finished one is closed by hand, for its result).
struct GifClose {
    // The result is dropped, since the failure that led here has already set the caller's error.
    void operator()(GifFileType* pGif) const {
        int nError = 0;
        EGifCloseFile(pGif, &nError);
    }
};

struct MapDelete {
    void operator()(ColorMapObject* pMap) const { GifFreeMapObject(pMap); }
};

// GifErrorString gives null for a code it does not know, hence the fallback text.
std::string GifFailure(const std::string& what, int nError) {
    const char* pszWhy = GifErrorString(nError);
    return "cannot write the GIF's " + what + ": " + (pszWhy != nullptr ? pszWhy : "giflib failed");
}

// One frame as palette indices, its palette and its transparent index (or NO_TRANSPARENT_COLOR).
struct IndexedFrame {
    std::vector<GifByteType> indices;
    std::vector<uint32_t> palette;
    int nTransparent = NO_TRANSPARENT_COLOR;
};

// Two passes over the pixels: the first gathers the shown colours, the second puts their indices
// back among the transparent pixels. A wholly transparent image gets a palette of one entry and
// index 0 everywhere.
IndexedFrame IndexFrame(const RgbaImage& image) {
    const size_t uPixels = size_t(image.width) * size_t(image.height);
    std::vector<uint32_t> shown;
    shown.reserve(uPixels);
    for (size_t i = 0; i < uPixels; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        if (p[3] >= kGifShownAlpha)
            shown.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    const bool bTransparent = shown.size() < uPixels;
    // One entry is held back for transparency, so its index is at most 255 and still fits a byte.
    IndexedColours colours = IndexColours(shown, bTransparent ? 255 : 256);
    IndexedFrame frame;
    frame.palette = std::move(colours.palette);
    if (bTransparent) {
        frame.nTransparent = static_cast<int>(frame.palette.size());
        frame.palette.push_back(0);
    }
    frame.indices.resize(uPixels);
    // Counts shown pixels only. It stays in step with the gathered colours because both passes use
    // the same alpha test and order.
    size_t uShown = 0;
    for (size_t i = 0; i < uPixels; ++i) {
        frame.indices[i] = image.pixels[i * 4 + 3] >= kGifShownAlpha
                               ? colours.indices[uShown++]
                               : static_cast<GifByteType>(frame.nTransparent);
    }
    return frame;
}

}  // namespace

bool WriteGifAnimation(FILE* pFile, const AnimationFrames& frames, std::string& error) {
    const int32_t nScale = frames.nScale;
    const int32_t width = frames.width * nScale, height = frames.height * nScale;
    int nError = 0;
    std::unique_ptr<GifFileType, GifClose> gif(EGifOpen(pFile, WriteToFile, &nError));
    if (!gif) {
        error = GifFailure("header", nError);
        return false;
    }
    // Set before the screen descriptor, because that call writes the version into the file.
    EGifSetGifVersion(gif.get(), true);  // GIF89a: the extensions below need it
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, nullptr) != GIF_OK) {
        error = GifFailure("header", gif->Error);
        return false;
    }
    // NETSCAPE2.0, loop count 0: forever.
    static const GifByteType kLoop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif.get(), 3, kLoop) != GIF_OK ||
        EGifPutExtensionTrailer(gif.get()) != GIF_OK) {
        error = GifFailure("loop count", gif->Error);
        return false;
    }
    RgbaImage canvas;
    std::vector<GifByteType> row(size_t(width), 0);
    for (size_t uFrame = 0; uFrame < frames.durations.size(); ++uFrame) {
        frames.draw(uFrame, canvas);
        IndexedFrame indexed = IndexFrame(canvas);
        // giflib accepts only colour maps whose size is a power of two, from 2 up: 5 colours take
        // a map of 8, and 1 colour a map of 2. The spare slots stay black and no index points to
        // them.
        int nMapSize = 2;
        while (nMapSize < static_cast<int>(indexed.palette.size())) nMapSize *= 2;
        std::vector<GifColorType> colours(size_t(nMapSize), GifColorType{0, 0, 0});
        for (size_t i = 0; i < indexed.palette.size(); ++i) {
            colours[i] = {GifByteType(indexed.palette[i] >> 16),
                          GifByteType(indexed.palette[i] >> 8), GifByteType(indexed.palette[i])};
        }
        std::unique_ptr<ColorMapObject, MapDelete> map(GifMakeMapObject(nMapSize, colours.data()));
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.UserInputFlag = false;
        // A longer duration is cut to the limit of 65535 centiseconds, about 655 seconds.
        control.DelayTime = static_cast<int>(std::min(frames.durations[uFrame], kGifMaxFrameCs));
        control.TransparentColor = indexed.nTransparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // The control extension applies to the image that follows it, so it goes before the image
        // descriptor. The map is tested first, so nothing of this frame is written without one.
        if (!map || EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK ||
            EGifPutImageDesc(gif.get(), 0, 0, width, height, false, map.get()) != GIF_OK) {
            // A missing map is not recorded in gif->Error, so the memory code is passed instead.
            error = GifFailure("frame", map ? gif->Error : E_GIF_ERR_NOT_ENOUGH_MEM);
            return false;
        }
        for (int32_t y = 0; y < height; ++y) {
            // The scaled row is built once and written nScale times. At scale 3, output rows 0 to
            // 2 all come from source row 0, and columns 0 to 2 repeat its pixel 0.
            if (y % nScale == 0) {
                const GifByteType* pSource =
                    &indexed.indices[size_t(y / nScale) * size_t(frames.width)];
                for (int32_t x = 0; x < width; ++x) row[size_t(x)] = pSource[x / nScale];
            }
            if (EGifPutLine(gif.get(), row.data(), width) != GIF_OK) {
                error = GifFailure("pixels", gif->Error);
                return false;
            }
        }
    }
    // Released first, because closing frees the structure and the deleter would otherwise free it
    // again. Closing also writes the trailer, so it can still fail.
    if (EGifCloseFile(gif.release(), &nError) != GIF_OK) {
        error = GifFailure("end", nError);
        return false;
    }
    return true;
}

}  // namespace anitool
