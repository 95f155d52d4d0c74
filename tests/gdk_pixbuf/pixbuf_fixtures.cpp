// Writes the ANI files the loader module's tests read through gdk-pixbuf, one of every kind,
// built with the tests' builder: DIR/NAME.ani, and for the multi-size file the pixels each of its
// sizes must show (DIR/multisize-SIDE.rgba, 8-bit RGBA, top row first). The hostile ones start
// with "hostile-", those to be refused with "error-".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/ani_builder.h"
#include "tests/support/png_fixture.h"

namespace {

using anitest::AniFile;
using anitest::Frame;
using anitest::Image;

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

// A raw chunk: four-character code, size, payload (and its pad byte).
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(id, id + 4);
    PutU32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2) out.push_back(0);
    return out;
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) PutU32(out, w);
    return out;
}

// Straight RGBA of an image as a host shows it (palette looked up, mask as alpha 0).
std::vector<uint8_t> ExpectedRgba(const Image& image) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t v = image.pixels[i];
        const uint32_t rgb =
            image.bits <= 8 ? (v < image.palette.size() ? image.palette[v] : 0) : v;
        rgba.push_back(uint8_t(rgb >> 16));
        rgba.push_back(uint8_t(rgb >> 8));
        rgba.push_back(uint8_t(rgb));
        rgba.push_back(i < image.transparent.size() && image.transparent[i] ? 0 : 255);
    }
    return rgba;
}

Image WithHotspot(Image image, uint16_t x, uint16_t y) {
    image.hotspotX = x;
    image.hotspotY = y;
    return image;
}

std::vector<Fixture> Fixtures(std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra) {
    std::vector<Fixture> out;
    auto add = [&out](const std::string& name, const AniFile& file) {
        out.push_back(Fixture{name, file.Build()});
    };

    // Every depth the codec reads, at widths that need row padding, with hotspots.
    for (int32_t bits : {1, 4, 8, 16, 24}) {
        AniFile file = anitest::MakeAni(3, 13 + bits, 9, bits);
        file.frames[1].images[0].hotspotX = 5;
        file.frames[1].images[0].hotspotY = 3;
        add("depth" + std::to_string(bits), file);
    }
    AniFile deep = anitest::MakeAni(2, 16, 12, 32);
    for (Frame& frame : deep.frames) {
        Image& image = frame.images[0];
        image.pixelAlpha = true;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            image.pixels[i] = (uint32_t(i * 37 % 256) << 24) | (image.pixels[i] & 0xFFFFFF);
        }
    }
    add("depth32", deep);

    // PNG-compressed frames, with soft alpha.
    AniFile png = anitest::MakeAni(2, 24, 24, 32);
    for (size_t p = 0; p < png.frames.size(); ++p) {
        png.frames[p].images[0].png =
            anitest::EncodePng(24, 24, anitest::SoftAlphaPicture(24, 24, uint32_t(p + 1)));
    }
    add("pngframes", png);

    // One page of three sizes, the largest not first, each with its own hotspot.
    AniFile multi = anitest::MakeAni(2, 16, 16, 8);
    for (size_t p = 0; p < multi.frames.size(); ++p) {
        const uint32_t seed = uint32_t(10 * p);
        multi.frames[p].images = {WithHotspot(anitest::MakeImage(16, 16, 8, seed + 1), 3, 4),
                                  WithHotspot(anitest::MakeImage(48, 48, 8, seed + 2), 11, 12),
                                  WithHotspot(anitest::MakeImage(32, 32, 24, seed + 3), 7, 8)};
    }
    add("multisize", multi);
    for (const Image& image : multi.frames[0].images) {
        extra.emplace_back("multisize-" + std::to_string(image.width) + ".rgba",
                           ExpectedRgba(image));
    }

    // A sequence that goes back and forth, each step with its own time.
    AniFile seq = anitest::MakeAni(3, 8, 8, 4);
    seq.seq = std::vector<int32_t>{0, 1, 2, 1, 0};
    seq.rate = std::vector<uint32_t>{6, 3, 12, 1, 7};
    seq.bfAttributes = 3;
    add("seq", seq);

    // The tables after the frame list, as many real files have them.
    AniFile after = anitest::MakeAni(3, 8, 8, 4);
    after.rate.reset();
    after.nSteps = 4;
    after.bfAttributes = 3;
    after.trailing = Chunk("rate", Words({5, 9, 2, 4}));
    const std::vector<uint8_t> seqAfter = Chunk("seq ", Words({2, 0, 1, 0}));
    after.trailing.insert(after.trailing.end(), seqAfter.begin(), seqAfter.end());
    add("tablesafter", after);

    // An INFO list before anih, with a title and an author.
    AniFile info = anitest::MakeAni(2, 8, 8, 4);
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O'};
    const std::vector<uint8_t> title = Chunk("INAM", {'S', 'p', 'i', 'n', 0});
    const std::vector<uint8_t> author = Chunk("IART", {'M', 'e', 0});
    list.insert(list.end(), title.begin(), title.end());
    list.insert(list.end(), author.begin(), author.end());
    info.infoList = std::vector<uint8_t>(list.begin() + 4, list.end());
    add("infofirst", info);

    // Steps of 0 jiffies among others, and a file whose steps all have 0.
    AniFile zeros = anitest::MakeAni(3, 8, 8, 4);
    zeros.rate = std::vector<uint32_t>{6, 0, 9};
    add("somezero", zeros);
    AniFile allZero = anitest::MakeAni(2, 8, 8, 4);
    allZero.rate = std::vector<uint32_t>{0, 0};
    add("allzero", allZero);

    // No rate table: every step takes iDispRate.
    AniFile noRate = anitest::MakeAni(2, 8, 8, 4);
    noRate.rate.reset();
    noRate.iDispRate = 4;
    add("norate", noRate);

    // More pages than gdk-pixbuf's own loader takes.
    AniFile many = anitest::MakeAni(1030, 2, 2, 4);
    add("manyframes", many);

    // The shape of CVE-2022-48622 (heap corruption in gdk-pixbuf's ANI loader), rebuilt from
    // its public description: chunks that contradict the counts the animation header gave,
    // after those counts sized the loader's arrays. A second anih claims ten times the pages and
    // steps, its tables sized to match, and the frame list holds more icon chunks than either.
    AniFile cve = anitest::MakeAni(2, 8, 8, 4);
    cve.nFrames = 2;
    cve.nSteps = 2;
    cve.rate = std::vector<uint32_t>{6, 6};
    std::vector<uint8_t> second = Chunk("anih", Words({36, 20, 20, 0, 0, 0, 1, 6, 3}));
    const std::vector<uint8_t> bigRate = Chunk("rate", Words(std::vector<uint32_t>(20, 6)));
    const std::vector<uint8_t> bigSeq = Chunk("seq ", Words(std::vector<uint32_t>(20, 7)));
    second.insert(second.end(), bigRate.begin(), bigRate.end());
    second.insert(second.end(), bigSeq.begin(), bigSeq.end());
    cve.extraBeforeFrameList = second;
    for (int i = 0; i < 5; ++i) cve.frames.push_back(cve.frames[0]);
    add("hostile-cve-2022-48622", cve);
    // Its other half: step tables longer than nSteps, and seq entries naming pages far away.
    AniFile longTables = anitest::MakeAni(2, 8, 8, 4);
    longTables.nSteps = 1;
    longTables.rate = std::vector<uint32_t>(64, 6);
    longTables.seq = std::vector<int32_t>(64, 0x7FFFFFFF);
    longTables.bfAttributes = 3;
    add("hostile-long-tables", longTables);
    // Counts near the limits of their fields.
    AniFile counts = anitest::MakeAni(1, 8, 8, 4);
    counts.nFrames = 0x7FFFFFFF;
    counts.nSteps = 0x7FFFFFFF;
    add("hostile-counts", counts);
    // A PNG frame that claims a huge size in a few bytes.
    AniFile claim = anitest::MakeAni(1, 8, 8, 32);
    claim.frames[0].images[0].png = anitest::EncodePng(8, 8, anitest::SoftAlphaPicture(8, 8));
    claim.frames[0].images[0].png[16] = 0x7F;  // IHDR width's high byte
    add("hostile-png-claim", claim);
    // A directory entry pointing outside its chunk.
    AniFile outside = anitest::MakeAni(2, 8, 8, 4);
    outside.frames[0].imageOffsets = {0x7FFFFFF0};
    add("hostile-entry-outside", outside);

    // Refusals, each with its error code: no RIFF ACON form; a form without frames.
    AniFile wave = anitest::MakeAni(1, 8, 8, 4);
    wave.formType = 0x45564157;  // "WAVE"
    add("error-notani", wave);
    AniFile empty = anitest::MakeAni(1, 8, 8, 4);
    empty.frames.clear();
    empty.nFrames = 1;
    add("error-noframes", empty);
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
        std::cerr << "usage: pixbuf_fixtures DIR\n";
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
    for (const Fixture& fixture : Fixtures(extra)) {
        if (!WriteBytes(dir / (fixture.name + ".ani"), fixture.bytes)) {
            std::cerr << "pixbuf_fixtures: cannot write " << fixture.name << "\n";
            return 1;
        }
    }
    for (const auto& [name, bytes] : extra) {
        if (!WriteBytes(dir / name, bytes)) return 1;
    }
    return 0;
}
