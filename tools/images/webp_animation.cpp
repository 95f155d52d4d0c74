// Animated WebP: the container (VP8X, ANIM, one ANMF per frame) written here, each frame's
// lossless bitstream from libwebp's single-picture encoder. libwebp's animation encoder keeps
// three full canvases, several candidate encodings of each frame and every encoded frame
// until the end (then copies them once more): for a 4096 x 4096 preview that was over 300 MB.
#include "tools/images/webp_animation.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstring>

namespace anitool {

namespace {

// A picture whose pixels libwebp owns, freed on every way out.
struct OwnedPicture {
    WebPPicture picture;
    OwnedPicture() { WebPPictureInit(&picture); }
    ~OwnedPicture() { WebPPictureFree(&picture); }
    OwnedPicture(const OwnedPicture&) = delete;
    OwnedPicture& operator=(const OwnedPicture&) = delete;
};

struct OwnedWriter {
    WebPMemoryWriter writer;
    OwnedWriter() { WebPMemoryWriterInit(&writer); }
    ~OwnedWriter() { WebPMemoryWriterClear(&writer); }
    OwnedWriter(const OwnedWriter&) = delete;
    OwnedWriter& operator=(const OwnedWriter&) = delete;
};

// A rectangle of the output, in pixels.
struct Rect {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

void Put24(uint8_t* p, uint32_t u) {
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
}

void Put32(uint8_t* p, uint32_t u) {
    Put24(p, u);
    p[3] = uint8_t(u >> 24);
}

// Writes to the file, counting the bytes, remembering the first failure.
struct Output {
    FILE* pFile;
    uint64_t uWritten = 0;
    bool bFailed = false;
    void Write(const void* pData, size_t uSize) {
        if (bFailed) return;
        bFailed = std::fwrite(pData, 1, uSize, pFile) != uSize;
        uWritten += uSize;
    }
    // Overwrites bytes already written at uOffset, and comes back to the end.
    void Patch(uint64_t uOffset, const uint8_t* pData, size_t uSize) {
        if (bFailed) return;
        bFailed = std::fseek(pFile, long(uOffset), SEEK_SET) != 0 ||
                  std::fwrite(pData, 1, uSize, pFile) != uSize ||
                  std::fseek(pFile, 0, SEEK_END) != 0;
    }
};

// The smallest rectangle of the canvas holding every pixel in which the two differ; empty
// (width 0) when they are equal.
Rect Changed(const RgbaImage& before, const RgbaImage& after) {
    int32_t nLeft = after.width, nRight = -1, nTop = after.height, nBottom = -1;
    const size_t uRowBytes = size_t(after.width) * 4;
    for (int32_t y = 0; y < after.height; ++y) {
        const uint8_t* pA = &before.pixels[size_t(y) * uRowBytes];
        const uint8_t* pB = &after.pixels[size_t(y) * uRowBytes];
        if (std::memcmp(pA, pB, uRowBytes) == 0) continue;
        nTop = std::min(nTop, y);
        nBottom = y;
        for (int32_t x = 0; x < after.width; ++x) {
            if (std::memcmp(pA + size_t(x) * 4, pB + size_t(x) * 4, 4) != 0) {
                nLeft = std::min(nLeft, x);
                nRight = std::max(nRight, x);
            }
        }
    }
    if (nBottom < 0) return Rect{};
    return Rect{nLeft, nTop, nRight - nLeft + 1, nBottom - nTop + 1};
}

// The lossless bitstream (a whole WebP file) of RECT of the scaled canvas.
bool EncodeRect(const RgbaImage& canvas, int32_t nScale, const Rect& rect, WebPMemoryWriter& writer,
                std::string& error) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        error = "libwebp does not match the version it was built with";
        return false;
    }
    config.lossless = 1;
    config.method = 4;
    config.quality = 75;  // for lossless: effort, not loss
    OwnedPicture picture;
    picture.picture.use_argb = 1;
    picture.picture.width = rect.width;
    picture.picture.height = rect.height;
    if (!WebPPictureAlloc(&picture.picture)) {
        error = "libwebp cannot hold a frame of " + std::to_string(rect.width) + " x " +
                std::to_string(rect.height) + ": out of memory";
        return false;
    }
    for (int32_t y = 0; y < rect.height; ++y) {
        const uint8_t* pRow =
            &canvas.pixels[size_t((rect.top + y) / nScale) * size_t(canvas.width) * 4];
        uint32_t* pOut = picture.picture.argb + size_t(y) * size_t(picture.picture.argb_stride);
        for (int32_t x = 0; x < rect.width; ++x) {
            const uint8_t* p = pRow + size_t((rect.left + x) / nScale) * 4;
            pOut[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    picture.picture.writer = WebPMemoryWrite;
    picture.picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture.picture)) {
        error =
            "libwebp refused a frame (error " + std::to_string(picture.picture.error_code) + ")";
        return false;
    }
    // A lossless picture without metadata comes as RIFF, WEBP and one VP8L chunk.
    if (writer.size < 20 || std::memcmp(writer.mem + 12, "VP8L", 4) != 0) {
        error = "libwebp wrote a frame of an unexpected layout";
        return false;
    }
    return true;
}

}  // namespace

bool WriteWebpAnimation(FILE* pFile, const AnimationFrames& frames, std::string& error) {
    const int32_t nScale = frames.nScale;
    const int32_t width = frames.width * nScale, height = frames.height * nScale;
    Output out{pFile};
    if (frames.durations.size() == 1) {
        // One frame is a still picture, which has no time.
        RgbaImage canvas;
        frames.draw(0, canvas);
        OwnedWriter encoded;
        if (!EncodeRect(canvas, nScale, Rect{0, 0, width, height}, encoded.writer, error)) {
            return false;
        }
        out.Write(encoded.writer.mem, encoded.writer.size);
    } else {
        uint8_t head[12 + 18 + 14] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
        uint8_t* pVp8x = head + 12;
        std::memcpy(pVp8x, "VP8X", 4);
        Put32(pVp8x + 4, 10);
        pVp8x[8] = 0x10 | 0x02;  // alpha, animation
        Put24(pVp8x + 12, uint32_t(width - 1));
        Put24(pVp8x + 15, uint32_t(height - 1));
        uint8_t* pAnim = pVp8x + 18;
        std::memcpy(pAnim, "ANIM", 4);
        Put32(pAnim + 4, 6);
        // Background colour 0 (transparent, where a viewer uses it), loop count 0 (forever).
        out.Write(head, sizeof head);

        RgbaImage before, canvas;
        uint64_t uLastDurationAt = 0;
        uint32_t uLastDuration = 0;
        for (size_t i = 0; i < frames.durations.size(); ++i) {
            frames.draw(i, canvas);
            const uint32_t uDuration = frames.durations[i];
            Rect changed =
                i == 0 ? Rect{0, 0, frames.width, frames.height} : Changed(before, canvas);
            if (changed.width == 0 && uint64_t{uLastDuration} + uDuration <= kWebpMaxFrameMs) {
                // The same picture again: the frame before is shown for longer.
                uLastDuration += uDuration;
                uint8_t bytes[3];
                Put24(bytes, uLastDuration);
                out.Patch(uLastDurationAt, bytes, 3);
                continue;
            }
            if (changed.width == 0) changed = Rect{0, 0, 1, 1};
            // Frame offsets are stored halved: the rectangle starts on even pixels.
            Rect rect;
            rect.left = (changed.left * nScale) & ~1;
            rect.top = (changed.top * nScale) & ~1;
            rect.width = (changed.left + changed.width) * nScale - rect.left;
            rect.height = (changed.top + changed.height) * nScale - rect.top;
            OwnedWriter encoded;
            if (!EncodeRect(canvas, nScale, rect, encoded.writer, error)) return false;
            const size_t uBitstream = encoded.writer.size - 12;  // the VP8L chunk, padded
            uint8_t anmf[24];
            std::memcpy(anmf, "ANMF", 4);
            Put32(anmf + 4, uint32_t(16 + uBitstream));
            Put24(anmf + 8, uint32_t(rect.left / 2));
            Put24(anmf + 11, uint32_t(rect.top / 2));
            Put24(anmf + 14, uint32_t(rect.width - 1));
            Put24(anmf + 17, uint32_t(rect.height - 1));
            Put24(anmf + 20, uDuration);
            anmf[23] = 0x02;  // not blended: the rectangle replaces what was there; not disposed
            uLastDurationAt = out.uWritten + 20;
            uLastDuration = uDuration;
            out.Write(anmf, sizeof anmf);
            out.Write(encoded.writer.mem + 12, uBitstream);
            if (out.uWritten > uint64_t{0xFFFFFFFE}) break;
            std::swap(before, canvas);
        }
        if (out.uWritten > uint64_t{0xFFFFFFFE}) {
            error = "the animation is larger than a WebP file can hold (4 GiB)";
            return false;
        }
        uint8_t size[4];
        Put32(size, uint32_t(out.uWritten - 8));
        out.Patch(4, size, 4);
    }
    if (out.bFailed || std::fflush(pFile) != 0) {
        error = std::string("cannot write the WebP file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace anitool
