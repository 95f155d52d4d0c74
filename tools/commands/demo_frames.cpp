// Frames the demo draws itself: a spinner and two single frames for the edit commands.
#include "tools/commands/demo_frames.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/images/png_io.h"

namespace anitool {

namespace {

constexpr int32_t kSide = 32;
constexpr int32_t kDots = 8;
constexpr double kPi = 3.14159265358979323846;

RgbaImage Blank() {
    RgbaImage image;
    image.width = kSide;
    image.height = kSide;
    image.pixels.assign(size_t(kSide) * kSide * 4, 0);
    return image;
}

void Put(RgbaImage& image, int32_t x, int32_t y, uint32_t rgb, uint8_t alpha = 255) {
    uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    p[0] = uint8_t(rgb >> 16);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb);
    p[3] = alpha;
}

// Frame `step` of the spinner: eight dots on a ring, the leading dot dark blue and the three
// behind it fading, the rest light grey; everything else transparent. Six colours in all, so the
// tool stores the frames at 4 bits per pixel.
RgbaImage SpinnerFrame(int32_t step) {
    static const uint32_t kTrail[4] = {0x1E3A8A, 0x3B82F6, 0x93C5FD, 0xDBEAFE};
    RgbaImage image = Blank();
    for (int32_t dot = 0; dot < kDots; ++dot) {
        const double angle = 2 * kPi * dot / kDots - kPi / 2;
        const double cx = 15.5 + 11 * std::cos(angle);
        const double cy = 15.5 + 11 * std::sin(angle);
        const int32_t behind = (step - dot + kDots) % kDots;
        const uint32_t colour = behind < 4 ? kTrail[behind] : 0xD1D5DB;
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                if (dx * dx + dy * dy <= 3.6 * 3.6) Put(image, x, y, colour);
            }
        }
    }
    return image;
}

// A colour wheel inside a circle: hundreds of colours, stored at 24 bits.
RgbaImage WheelFrame() {
    RgbaImage image = Blank();
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const double dx = x + 0.5 - 16;
            const double dy = y + 0.5 - 16;
            if (dx * dx + dy * dy > 15 * 15) continue;
            const double hue = (std::atan2(dy, dx) + kPi) / (2 * kPi) * 6;
            const double f = hue - std::floor(hue);
            const uint8_t up = uint8_t(255 * f);
            const uint8_t down = uint8_t(255 - up);
            uint8_t r = 0, g = 0, b = 0;
            switch (int(hue) % 6) {
                case 0:
                    r = 255, g = up;
                    break;
                case 1:
                    r = down, g = 255;
                    break;
                case 2:
                    g = 255, b = up;
                    break;
                case 3:
                    g = down, b = 255;
                    break;
                case 4:
                    r = up, b = 255;
                    break;
                default:
                    r = 255, b = down;
                    break;
            }
            Put(image, x, y, (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
        }
    }
    return image;
}

// A black cross with a white outline, transparent elsewhere: two colours, stored at 1 bit.
RgbaImage CrossFrame() {
    RgbaImage image = Blank();
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const int32_t ax = std::abs(2 * x - 31);
            const int32_t ay = std::abs(2 * y - 31);
            const bool inner = (ax <= 3 && ay <= 25) || (ay <= 3 && ax <= 25);
            const bool outer = (ax <= 7 && ay <= 29) || (ay <= 7 && ax <= 29);
            if (inner) {
                Put(image, x, y, 0x000000);
            } else if (outer) {
                Put(image, x, y, 0xFFFFFF);
            }
        }
    }
    return image;
}

bool Save(const std::filesystem::path& file, const RgbaImage& image) {
    std::string error;
    if (!WritePng(file.string(), image, error)) {
        std::cerr << "anitool: " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunDemoFrames(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "anitool: cannot create " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    const std::filesystem::path base(dir);
    for (int32_t step = 0; step < kDots; ++step) {
        if (!Save(base / ("spinner-" + std::to_string(step + 1) + ".png"), SpinnerFrame(step))) {
            return 1;
        }
    }
    if (!Save(base / "insert.png", WheelFrame()) || !Save(base / "replace.png", CrossFrame())) {
        return 1;
    }
    return 0;
}

}  // namespace anitool
