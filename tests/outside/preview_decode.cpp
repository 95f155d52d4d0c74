// An outside reader of anitool's previews: decodes an animated WebP with libwebp's demuxer
// (WebPAnimDecoder) or a GIF with giflib (DGifSlurp, frames composited as a browser does), writes
// each composited frame as raw RGBA to DIR/frame-N.rgba and prints what it found as JSON:
//   {"format", "width", "height", "loop", "frames": [{"ms", "cs" (GIF), "rgba"}]}
// usage: preview_decode FILE.webp|FILE.gif DIR
#include <gif_lib.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns either format into the same list of full-canvas RGBA frames, so that a caller can compare
// them without knowing the source format. main picks a decoder by file extension, and that decoder
// fills one Decoded with the canvas size, loop count and frames in display order. libwebp hands
// over frames already composited, while the GIF path keeps its own canvas and applies transparency
// and disposal itself. Output starts only after decoding has succeeded, so frames gathered before
// a failure are dropped.
struct Frame {
    std::vector<uint8_t> rgba;
    int nMs = 0;
    // Stays -1 for WebP, which makes main leave "cs" out; a GIF frame without a delay has 0 and
    // still prints it.
    int nCs = -1;
};

struct Decoded {
    // A loop of -1 means that no loop count was found; 0 is a real value, meaning repeat forever.
    std::string format;
    int width = 0, height = 0, loop = -1;
    std::vector<Frame> frames;
};

bool DecodeWebp(const std::string& path, Decoded& out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // WebPData only points at the buffer, so bytes must outlive the decoder.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;  // straight alpha, as the tool's pages are
    options.use_threads = 0;
    WebPAnimDecoder* pDecoder = WebPAnimDecoderNew(&data, &options);
    if (pDecoder == nullptr) return false;
    WebPAnimInfo info;
    bool bOk = WebPAnimDecoderGetInfo(pDecoder, &info) != 0;
    out.format = "webp";
    out.width = static_cast<int>(info.canvas_width);
    out.height = static_cast<int>(info.canvas_height);
    out.loop = static_cast<int>(info.loop_count);
    int nBefore = 0;
    while (bOk && WebPAnimDecoderHasMoreFrames(pDecoder)) {
        uint8_t* pPixels = nullptr;
        int nTimestamp = 0;
        bOk = WebPAnimDecoderGetNext(pDecoder, &pPixels, &nTimestamp) != 0;
        if (!bOk) break;
        Frame frame;
        // The pixels belong to the decoder and are overwritten by the next call, hence the copy.
        frame.rgba.assign(pPixels, pPixels + size_t(out.width) * size_t(out.height) * 4);
        // libwebp reports the time at which a frame ends, counted from the start, so timestamps
        // 100 and 250 give durations 100 and 150.
        frame.nMs = nTimestamp - nBefore;
        nBefore = nTimestamp;
        out.frames.push_back(std::move(frame));
    }
    WebPAnimDecoderDelete(pDecoder);
    return bOk;
}

// Looks for the NETSCAPE2.0 application block followed by a data block holding 1 and a
// little-endian 16-bit count: bytes 1, 0, 1 give 256. Returns -1 when there is no such pair.
int GifLoopCount(const SavedImage& image) {
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        const ExtensionBlock& next = image.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount >= 3 &&
            next.Bytes[0] == 1) {
            return next.Bytes[1] | next.Bytes[2] << 8;
        }
    }
    return -1;
}

bool DecodeGif(const std::string& path, Decoded& out) {
    int nError = 0;
    GifFileType* pGif = DGifOpenFileName(path.c_str(), &nError);
    if (pGif == nullptr) return false;
    if (DGifSlurp(pGif) != GIF_OK) {
        DGifCloseFile(pGif, &nError);
        return false;
    }
    out.format = "gif";
    out.width = pGif->SWidth;
    out.height = pGif->SHeight;
    if (pGif->ImageCount > 0) out.loop = GifLoopCount(pGif->SavedImages[0]);
    std::vector<uint8_t> canvas(size_t(out.width) * size_t(out.height) * 4, 0);
    bool bOk = true;
    for (int n = 0; n < pGif->ImageCount && bOk; ++n) {
        const SavedImage& image = pGif->SavedImages[n];
        const GifImageDesc& desc = image.ImageDesc;
        // These defaults stand when the image has no graphics control block: no delay, no
        // transparent index, nothing to dispose of.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(pGif, n, &control);
        // An image's own colour table takes precedence over the file's global one.
        const ColorMapObject* pMap = desc.ColorMap != nullptr ? desc.ColorMap : pGif->SColorMap;
        // Pixels are written straight into the canvas, so the image must fit: Left 6 with Width 5
        // on a canvas 10 wide is refused.
        bOk = pMap != nullptr && desc.Left + desc.Width <= out.width &&
              desc.Top + desc.Height <= out.height;
        if (!bOk) break;
        // Taken before drawing, because DISPOSE_PREVIOUS has to bring back this state.
        const std::vector<uint8_t> before = canvas;
        for (int y = 0; y < desc.Height; ++y) {
            for (int x = 0; x < desc.Width; ++x) {
                const int nIndex = image.RasterBits[size_t(y) * size_t(desc.Width) + size_t(x)];
                // A transparent pixel keeps whatever earlier frames left on the canvas.
                if (nIndex == control.TransparentColor) continue;
                uint8_t* p =
                    &canvas[(size_t(desc.Top + y) * size_t(out.width) + size_t(desc.Left + x)) * 4];
                const GifColorType colour =
                    nIndex < pMap->ColorCount ? pMap->Colors[nIndex] : GifColorType{0, 0, 0};
                p[0] = colour.Red;
                p[1] = colour.Green;
                p[2] = colour.Blue;
                p[3] = 255;
            }
        }
        // The frame is captured before disposal, which affects only what the next image is drawn
        // over.
        Frame frame;
        frame.rgba = canvas;
        frame.nCs = control.DelayTime;
        frame.nMs = control.DelayTime * 10;
        out.frames.push_back(std::move(frame));
        // Clears just this image's rectangle, to transparent rather than to the file's background
        // colour.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = 0; y < desc.Height; ++y) {
                std::memset(
                    &canvas[(size_t(desc.Top + y) * size_t(out.width) + size_t(desc.Left)) * 4], 0,
                    size_t(desc.Width) * 4);
            }
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    DGifCloseFile(pGif, &nError);
    return bOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: preview_decode FILE.webp|FILE.gif DIR\n";
        return 2;
    }
    const std::string path = argv[1], dir = argv[2];
    Decoded decoded;
    // The length test keeps size() - 4 from wrapping on short paths. The match is case-sensitive,
    // and any other name goes to the WebP decoder.
    const bool bGif = path.size() >= 4 && path.compare(path.size() - 4, 4, ".gif") == 0;
    if (!(bGif ? DecodeGif(path, decoded) : DecodeWebp(path, decoded))) {
        std::cerr << "preview_decode: " << path << ": cannot decode\n";
        return 1;
    }
    std::cout << "{\"format\": \"" << decoded.format << "\", \"width\": " << decoded.width
              << ", \"height\": " << decoded.height << ", \"loop\": " << decoded.loop
              << ", \"frames\": [";
    for (size_t i = 0; i < decoded.frames.size(); ++i) {
        const Frame& frame = decoded.frames[i];
        const std::string name = "frame-" + std::to_string(i + 1) + ".rgba";
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.rgba.data()),
                   static_cast<std::streamsize>(frame.rgba.size()));
        std::cout << (i ? ", " : "") << "{\"ms\": " << frame.nMs;
        if (frame.nCs >= 0) std::cout << ", \"cs\": " << frame.nCs;
        std::cout << ", \"rgba\": \"" << name << "\"}";
    }
    std::cout << "]}\n";
    return 0;
}
