// Animated WebP through WebPAnimEncoder.
#include "tools/images/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

namespace anitool {

namespace {

struct EncoderDelete {
    void operator()(WebPAnimEncoder* pEncoder) const { WebPAnimEncoderDelete(pEncoder); }
};

// A picture whose pixels libwebp owns, freed on every way out.
struct OwnedPicture {
    WebPPicture picture;
    OwnedPicture() { WebPPictureInit(&picture); }
    ~OwnedPicture() { WebPPictureFree(&picture); }
    OwnedPicture(const OwnedPicture&) = delete;
    OwnedPicture& operator=(const OwnedPicture&) = delete;
};

struct OwnedData {
    WebPData data;
    OwnedData() { WebPDataInit(&data); }
    ~OwnedData() { WebPDataClear(&data); }
    OwnedData(const OwnedData&) = delete;
    OwnedData& operator=(const OwnedData&) = delete;
};

}  // namespace

bool EncodeWebpAnimation(const std::vector<AnimationFrame>& frames, int32_t width, int32_t height,
                         std::vector<uint8_t>& bytes, std::string& error) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
        error = "libwebp does not match the version it was built with";
        return false;
    }
    options.anim_params.loop_count = 0;  // forever
    options.anim_params.bgcolor = 0;     // transparent, where a viewer uses it
    options.allow_mixed = 0;
    config.lossless = 1;
    config.method = 4;
    config.quality = 75;  // for lossless: effort, not loss
    std::unique_ptr<WebPAnimEncoder, EncoderDelete> encoder(
        WebPAnimEncoderNew(width, height, &options));
    if (!encoder) {
        error = "libwebp cannot make an animation of " + std::to_string(width) + " x " +
                std::to_string(height);
        return false;
    }
    int nTimestamp = 0;
    for (const AnimationFrame& frame : frames) {
        OwnedPicture picture;
        picture.picture.use_argb = 1;
        picture.picture.width = width;
        picture.picture.height = height;
        if (!WebPPictureImportRGBA(&picture.picture, frame.pImage->pixels.data(), width * 4) ||
            !WebPAnimEncoderAdd(encoder.get(), &picture.picture, nTimestamp, &config)) {
            const char* pszWhy = WebPAnimEncoderGetError(encoder.get());
            error = std::string("libwebp refused a frame: ") +
                    (pszWhy != nullptr && *pszWhy ? pszWhy : "out of memory");
            return false;
        }
        nTimestamp += static_cast<int>(frame.uDuration);
    }
    OwnedData data;
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, nTimestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &data.data)) {
        error = std::string("libwebp cannot assemble the animation: ") +
                WebPAnimEncoderGetError(encoder.get());
        return false;
    }
    bytes.assign(data.data.bytes, data.data.bytes + data.data.size);
    return true;
}

}  // namespace anitool
