// Writes the ANI files that the tool-level tests run anitool on, built with the tests' builder,
// with what each page must load as: DIR/NAME.ani, DIR/NAME-pN.rgba (the page's pixels as 8-bit
// RGBA, top row first) and DIR/manifest.json (per file: each page's size, depth, delay and
// resolution).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/ani_builder.h"

namespace {

using anitest::AniFile;
using anitest::Frame;
using anitest::Image;

struct Fixture {
    std::string name;
    AniFile file;
    bool bReadable = true;       ///< every page loads, so the manifest lists the pages
    std::vector<uint8_t> bytes;  ///< used instead of file.Build() when not empty
};

uint8_t Widen5(uint32_t c) {
    return static_cast<uint8_t>((c << 3) | (c >> 2));
}

// The page as a host shows it: palette looked up, 16 bits 5-5-5 widened by bit replication,
// 24 and 32 bits as 0xRRGGBB; alpha 0 where the mask bit is set.
std::vector<uint8_t> ExpectedRgba(const Image& image) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t v = image.pixels[i];
        uint32_t rgb = 0;
        if (image.bits <= 8) {
            rgb = v < image.palette.size() ? (image.palette[v] & 0xFFFFFF) : 0;
        } else if (image.bits == 16) {
            rgb = (uint32_t(Widen5((v >> 10) & 31)) << 16) |
                  (uint32_t(Widen5((v >> 5) & 31)) << 8) | Widen5(v & 31);
        } else {
            rgb = v & 0xFFFFFF;
        }
        rgba.push_back(uint8_t(rgb >> 16));
        rgba.push_back(uint8_t(rgb >> 8));
        rgba.push_back(uint8_t(rgb));
        rgba.push_back(i < image.transparent.size() && image.transparent[i] ? 0 : 255);
    }
    return rgba;
}

int32_t Dpi(int32_t nPelsPerMeter) {
    return (nPelsPerMeter * 254 + 5000) / 10000;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    auto add = [&out](const std::string& name, AniFile file, bool bReadable = true) {
        out.push_back(Fixture{name, std::move(file), bReadable, {}});
    };

    // One file per depth, at widths that need row padding.
    AniFile depth1 = anitest::MakeAni(2, 33, 7, 1);
    depth1.frames[0].images[0].xPelsPerMeter = 3780;
    depth1.frames[0].images[0].yPelsPerMeter = 2835;
    add("depth1", depth1);
    add("depth4", anitest::MakeAni(3, 5, 3, 4));
    add("depth8", anitest::MakeAni(2, 31, 4, 8));
    add("depth16", anitest::MakeAni(2, 1, 5, 16));
    add("depth24", anitest::MakeAni(2, 255, 2, 24));

    AniFile noRate = anitest::MakeAni(2, 8, 8, 4);
    noRate.rate.reset();
    noRate.iDispRate = 12;
    add("norate", noRate);

    add("onepage", anitest::MakeAni(1, 16, 16, 4));

    // Page 2 is 32 bits deep, which the codec does not load.
    AniFile mixed = anitest::MakeAni(3, 16, 16, 4);
    mixed.frames[1].images[0] = anitest::MakeImage(16, 16, 32, 2);
    mixed.frames[2].images[0] = anitest::MakeImage(16, 16, 8, 3);
    add("mixed32", mixed, false);

    // A frame whose image is PNG-compressed.
    AniFile pngFrame = anitest::MakeAni(1, 16, 16, 4);
    std::vector<uint8_t> payload = {0, 0, 2, 0,  1, 0, 16, 16, 0, 0, 0,
                                    0, 0, 0, 32, 0, 0, 0,  22, 0, 0, 0};
    const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                           'I',  'H', 'D', 'R', 0,    0,    0,    16,   0, 0, 0, 16,
                           8,    6,   0,   0,   0,    0,    0,    0,    0, 0, 0, 0,
                           0,    0,   0,   0,   0,    0,    0,    0,    0, 0, 0, 0};
    payload.insert(payload.end(), std::begin(png), std::end(png));
    pngFrame.frames[0].rawPayload = payload;
    add("pngframe", pngFrame, false);

    AniFile notAni = anitest::MakeAni(1, 16, 16, 4);
    notAni.formType = 0x45564157;  // "WAVE"
    add("notani", notAni, false);

    // Ends right after the RIFF header.
    Fixture truncated{"truncated", AniFile{}, false, anitest::MakeAni(1, 16, 16, 4).Build()};
    truncated.bytes.resize(12);
    out.push_back(truncated);

    // A rate table after the frame list, as many real files have: readable, not editable.
    AniFile trailingRate = anitest::MakeAni(2, 16, 16, 4);
    trailingRate.rate.reset();
    trailingRate.trailing = {'r', 'a', 't', 'e', 8, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0};
    add("trailingrate", trailingRate);

    // Odd frames with their pad bytes, the tables, an INFO list and an unknown chunk after the
    // frame list, and bytes after the last chunk: every layout the rewrite mends at once.
    AniFile padded = anitest::MakeAni(3, 16, 16, 4);
    padded.rate.reset();
    padded.nSteps = 4;
    for (anitest::Frame& frame : padded.frames) {
        frame.payloadTail = {0x5A};
        frame.padByte = true;
    }
    padded.frames[1].images[0].hotspotX = 3;
    padded.frames[1].images[0].hotspotY = 5;
    padded.trailing = {'r', 'a', 't', 'e', 16,  0,   0,   0,  6,   0,   0,   0,   7,   0,   0,
                       0,   8,   0,   0,   0,   9,   0,   0,  0,   's', 'e', 'q', ' ', 16,  0,
                       0,   0,   2,   0,   0,   0,   1,   0,  0,   0,   0,   0,   0,   0,   1,
                       0,   0,   0,   'L', 'I', 'S', 'T', 18, 0,   0,   0,   'I', 'N', 'F', 'O',
                       'I', 'N', 'A', 'M', 6,   0,   0,   0,  'T', 'i', 't', 'l', 'e', 0,   'j',
                       'u', 'n', 'k', 3,   0,   0,   0,   1,  2,   3,   0,   0,   0,   0};
    add("padded", padded, false);

    // Page 2 of 3 runs past the end of the file: not readable as itself.
    Fixture cutPage{"cutpage", AniFile{}, false, anitest::MakeAni(3, 16, 16, 4).Build()};
    cutPage.bytes.resize(cutPage.bytes.size() - 200);
    out.push_back(cutPage);

    // An animation header that claims far more pages than the file holds.
    AniFile hostile = anitest::MakeAni(1, 16, 16, 4);
    hostile.nFrames = 0x7FFFFFFF;
    add("hostile", hostile, false);
    return out;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ani_fixtures DIR\n";
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    std::string manifest = "{\n";
    bool bFirst = true;
    for (const Fixture& fixture : Fixtures()) {
        const std::vector<uint8_t> bytes =
            fixture.bytes.empty() ? fixture.file.Build() : fixture.bytes;
        if (!WriteBytes(dir / (fixture.name + ".ani"), bytes)) {
            std::cerr << "ani_fixtures: cannot write " << fixture.name << "\n";
            return 1;
        }
        if (!fixture.bReadable) continue;
        manifest += std::string(bFirst ? "" : ",\n") + "  \"" + fixture.name + "\": [";
        bFirst = false;
        const AniFile& file = fixture.file;
        for (size_t p = 0; p < file.frames.size(); ++p) {
            const Image& image = file.frames[p].images[0];
            const uint32_t jiffies =
                file.rate && p < file.rate->size() ? (*file.rate)[p] : file.iDispRate;
            const std::string rgbaName = fixture.name + "-p" + std::to_string(p + 1) + ".rgba";
            if (!WriteBytes(dir / rgbaName, ExpectedRgba(image))) return 1;
            manifest += std::string(p ? ", " : "") + "{\"width\": " + std::to_string(image.width) +
                        ", \"height\": " + std::to_string(image.height) +
                        ", \"bits\": " + std::to_string(image.bits) +
                        ", \"delay\": " + std::to_string(jiffies * 16) +
                        ", \"xdpi\": " + std::to_string(Dpi(image.xPelsPerMeter)) +
                        ", \"ydpi\": " + std::to_string(Dpi(image.yPelsPerMeter)) +
                        ", \"rgba\": \"" + rgbaName + "\"}";
        }
        manifest += "]";
    }
    manifest += "\n}\n";
    std::ofstream(dir / "manifest.json") << manifest;
    return 0;
}
