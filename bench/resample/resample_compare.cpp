// Compares the resamplers a cursor's other sizes could be made with: stb_image_resize (the one
// the tool uses) with its filters, and pixman's separable convolution filters. The test pattern
// is drawn from a continuous picture: thin lines, a checker and a disc with a soft alpha edge
// whose transparent surround holds a colour of its own (magenta) that must not bleed in. The
// reference at each size is the same picture averaged over each target pixel at 16 x 16 samples
// in premultiplied doubles. Prints a Markdown table: error against the reference, halo (alpha
// outside the picture's edge), bleed (the surround's colour or rounding inside the disc's rim),
// time per resize.
//
//   resample_compare [SOURCE_SIDE]   (default 256)
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tools/images/resampler.h"

namespace {

struct Rgba {
    double r, g, b, a;  // straight, 0..1
};

// The continuous picture on [0,1)^2.
Rgba Pattern(double x, double y) {
    if (x < 1.0 / 3) {
        // Thin dark lines, 1/256 wide every 1/32, on opaque white.
        const double t = std::fmod(x * 32.0, 1.0);
        return t < 8.0 / 256 ? Rgba{0.05, 0.05, 0.05, 1} : Rgba{1, 1, 1, 1};
    }
    if (x < 0.6) {
        // A checker of 1/64 cells, red and blue, in the upper half; the lower half transparent.
        if (y >= 0.5) return Rgba{1, 0, 1, 0};
        const int cx = int(x * 64), cy = int(y * 64);
        return (cx + cy) % 2 ? Rgba{0.9, 0.1, 0.1, 1} : Rgba{0.1, 0.1, 0.9, 1};
    }
    // Transparent (magenta under it), then a green disc whose alpha falls off softly over its
    // rim.
    const double dx = x - 5.0 / 6, dy = y - 0.5, d = std::sqrt(dx * dx + dy * dy);
    const double alpha = std::clamp((0.12 - d) / 0.02, 0.0, 1.0);
    return alpha > 0 ? Rgba{0.1, 0.8, 0.2, alpha} : Rgba{1, 0, 1, 0};
}

// Premultiplied doubles of the picture at side, each pixel averaged over n x n samples.
std::vector<double> Render(int side, int n) {
    std::vector<double> out(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const Rgba p = Pattern((x + (i + 0.5) / n) / side, (y + (j + 0.5) / n) / side);
                    acc[0] += p.r * p.a;
                    acc[1] += p.g * p.a;
                    acc[2] += p.b * p.a;
                    acc[3] += p.a;
                }
            }
            for (int k = 0; k < 4; ++k) out[(size_t(y) * side + x) * 4 + k] = acc[k] / (n * n);
        }
    }
    return out;
}

// Straight 8-bit RGBA of premultiplied doubles; the colour under alpha 0 is magenta, as a
// picture's transparent pixels often hold something.
anitool::RgbaImage Straight(const std::vector<double>& premultiplied, int side) {
    anitool::RgbaImage image;
    image.width = image.height = side;
    image.pixels.resize(premultiplied.size());
    for (size_t i = 0; i < premultiplied.size(); i += 4) {
        const double a = premultiplied[i + 3];
        for (int k = 0; k < 3; ++k) {
            const double c = a > 0 ? premultiplied[i + k] / a : (k == 1 ? 0.0 : 1.0);
            image.pixels[i + k] = uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
        }
        image.pixels[i + 3] = uint8_t(std::lround(a * 255));
    }
    return image;
}

// Premultiplied 0..1 of straight 8-bit RGBA.
std::vector<double> Premultiplied(const anitool::RgbaImage& image) {
    std::vector<double> out(image.pixels.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        const double a = image.pixels[i + 3] / 255.0;
        for (int k = 0; k < 3; ++k) out[i + k] = image.pixels[i + k] / 255.0 * a;
        out[i + 3] = a;
    }
    return out;
}

using Resizer = std::function<bool(const anitool::RgbaImage&, int, anitool::RgbaImage&)>;

Resizer Stb(anitool::ResampleFilter filter) {
    return [filter](const anitool::RgbaImage& in, int side, anitool::RgbaImage& out) {
        return anitool::Resample(in, side, side, out, filter);
    };
}

// pixman works in premultiplied a8r8g8b8 (native order); the straight picture goes in and comes
// out through it.
Resizer Pixman(pixman_kernel_t kernel) {
    return [kernel](const anitool::RgbaImage& in, int side, anitool::RgbaImage& out) {
        std::vector<uint32_t> src(size_t(in.width) * in.height), dst(size_t(side) * side);
        for (size_t i = 0; i < src.size(); ++i) {
            const uint8_t* p = &in.pixels[i * 4];
            const uint32_t a = p[3];
            const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
            src[i] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
        }
        pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, in.width, in.height,
                                                     src.data(), in.width * 4);
        pixman_image_t* d =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, dst.data(), side * 4);
        const double scale = double(in.width) / side;
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(scale),
                                    pixman_double_to_fixed(scale));
        pixman_image_set_transform(s, &t);
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale), PIXMAN_KERNEL_IMPULSE,
            PIXMAN_KERNEL_IMPULSE, kernel, kernel, 4, 4);
        pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, side, side);
        free(params);
        pixman_image_unref(s);
        pixman_image_unref(d);
        out.width = out.height = side;
        out.pixels.resize(dst.size() * 4);
        for (size_t i = 0; i < dst.size(); ++i) {
            const uint32_t v = dst[i], a = v >> 24;
            const auto st = [a](uint32_t c) {
                return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
            };
            out.pixels[i * 4] = uint8_t(st((v >> 16) & 255));
            out.pixels[i * 4 + 1] = uint8_t(st((v >> 8) & 255));
            out.pixels[i * 4 + 2] = uint8_t(st(v & 255));
            out.pixels[i * 4 + 3] = uint8_t(a);
        }
        return true;
    };
}

struct Measure {
    double rmse = 0;   // premultiplied, in 8-bit steps
    double halo = 0;   // largest alpha (8-bit) where the reference has none
    double bleed = 0;  // largest straight colour error (8-bit) in the disc's pixels of alpha 8 up
};

Measure Compare(const anitool::RgbaImage& out, const std::vector<double>& ref, int side) {
    Measure m;
    const std::vector<double> got = Premultiplied(out);
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) sum += (got[i] - ref[i]) * (got[i] - ref[i]);
    m.rmse = std::sqrt(sum / double(got.size())) * 255;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const size_t i = (size_t(y) * side + x) * 4;
            if (ref[i + 3] == 0) m.halo = std::max(m.halo, out.pixels[i + 3] + 0.0);
            // The disc is one colour (0.1, 0.8, 0.2): any other there came from the surround
            // or from rounding its faint rim.
            if (x * 10 >= 7 * side && out.pixels[i + 3] >= 8) {
                const double green[3] = {0.1 * 255, 0.8 * 255, 0.2 * 255};
                for (int k = 0; k < 3; ++k) {
                    m.bleed = std::max(m.bleed, std::fabs(out.pixels[i + k] - green[k]));
                }
            }
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const int source = argc > 1 ? std::atoi(argv[1]) : 256;
    const anitool::RgbaImage picture = Straight(Render(source, 4), source);
    const int sizes[] = {32, 48, 64, 96};
    std::vector<std::vector<double>> refs;
    for (const int side : sizes) refs.push_back(Render(side, 16));
    struct Candidate {
        const char* name;
        Resizer resize;
    };
    const Candidate candidates[] = {
        {"stb Mitchell", Stb(anitool::ResampleFilter::Mitchell)},
        {"stb Catmull-Rom", Stb(anitool::ResampleFilter::CatmullRom)},
        {"stb triangle", Stb(anitool::ResampleFilter::Triangle)},
        {"stb box (the tool's, smaller)", Stb(anitool::ResampleFilter::Box)},
        {"pixman Lanczos3", Pixman(PIXMAN_KERNEL_LANCZOS3)},
        {"pixman cubic", Pixman(PIXMAN_KERNEL_CUBIC)},
        {"pixman box", Pixman(PIXMAN_KERNEL_BOX)},
    };
    std::printf(
        "| resampler | error 32 | error 48 | error 64 | error 96 | halo | bleed | "
        "us per %d to 48 |\n|---|---|---|---|---|---|---|---|\n",
        source);
    for (const Candidate& candidate : candidates) {
        std::printf("| %s |", candidate.name);
        double halo = 0, bleed = 0;
        for (size_t k = 0; k < 4; ++k) {
            anitool::RgbaImage out;
            if (!candidate.resize(picture, sizes[k], out)) return 1;
            const Measure m = Compare(out, refs[k], sizes[k]);
            halo = std::max(halo, m.halo);
            bleed = std::max(bleed, m.bleed);
            std::printf(" %.2f |", m.rmse);
        }
        anitool::RgbaImage out;
        const int runs = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) candidate.resize(picture, 48, out);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            runs;
        std::printf(" %.0f | %.0f | %.0f |\n", halo, bleed, us);
    }
    return 0;
}
