// Writes the seed corpora of the fuzz targets: files made with the tests' builder, each followed
// by control bytes that pick pages, modes and buffer sizes, into OUT/info, OUT/load, OUT/edit and
// OUT/save. Files of a real corpus directory, when one is named, are added with the same control
// bytes (only those small enough for the fuzzers' input limit); they are copied into OUT only.
//
//   ani_fuzz_seeds OUT [REAL_CORPUS_DIR]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ani_builder.h"
#include "tests/support/png_fixture.h"

namespace {

namespace fs = std::filesystem;
using anitest::AniFile;
using anitest::Frame;
using anitest::MakeAni;
using anitest::MakeImage;
using Bytes = std::vector<uint8_t>;

// Inputs larger than this are not seeds: the fuzzers run with -max_len of the same size.
constexpr size_t kMaxSeedBytes = 65536;

struct Fixture {
    std::string name;
    Bytes bytes;
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    auto add = [&](std::string name, const AniFile& file) {
        fixtures.push_back({std::move(name), file.Build()});
    };
    add("one-page", MakeAni(1, 32, 32, 4));
    add("three-pages-1bit", MakeAni(3, 9, 6, 1));
    add("five-pages-8bit", MakeAni(5, 5, 4, 8));
    add("two-pages-24bit", MakeAni(2, 3, 3, 24));
    add("wide-1bit", MakeAni(2, 33, 2, 1));

    AniFile tables = MakeAni(3, 6, 5, 4);
    tables.infoList = Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'a', 'b', 'c', 0};
    tables.rate = std::vector<uint32_t>{5, 6, 7, 8};
    tables.seq = std::vector<int32_t>{0, 1, 2, 1};
    add("list-rate-seq", tables);

    AniFile bare = MakeAni(3, 4, 4, 8);
    bare.rate.reset();
    add("no-tables", bare);

    AniFile seqOnly = MakeAni(2, 4, 3, 4);
    seqOnly.rate.reset();
    seqOnly.seq = std::vector<int32_t>{1, 0};
    add("seq-only", seqOnly);

    AniFile mixed;
    for (int32_t bits : {1, 4, 8, 16, 24}) {
        Frame frame;
        frame.images.push_back(MakeImage(3 + bits % 5, 2 + bits % 3, bits, uint32_t(bits)));
        mixed.frames.push_back(frame);
    }
    mixed.frames[1].images[0].xPelsPerMeter = 3780;
    mixed.frames[1].images[0].yPelsPerMeter = 2835;
    add("mixed-depths", mixed);

    AniFile multi;
    Frame frame;
    frame.images.push_back(MakeImage(4, 4, 4, 3));
    frame.images.push_back(MakeImage(4, 4, 8, 4));
    multi.frames.push_back(frame);
    multi.frames.push_back(frame);
    multi.rate = std::vector<uint32_t>{3, 4};
    add("two-images", multi);

    // Modern frames: 32 bits with alpha, with zero alpha, BI_BITFIELDS; PNG frames alone and
    // beside a bitmap image; a rate table after the frame list.
    AniFile deep;
    for (int32_t k = 0; k < 3; ++k) {
        Frame deepFrame;
        anitest::Image image = MakeImage(5 + k, 4, 32, uint32_t(k + 9));
        image.pixelAlpha = true;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            image.pixels[i] |= k == 1 ? 0u : uint32_t(i * 53 % 256) << 24;
        }
        if (k == 2) {
            image.biCompression = 3;
            image.bitfieldMasks = {0x00FF0000, 0x0000FF00, 0x000000FF};
        }
        deepFrame.images.push_back(image);
        deep.frames.push_back(deepFrame);
    }
    add("alpha-32bit", deep);

    AniFile pngs;
    for (int32_t nSide : {1, 12, 33}) {
        Frame pngFrame;
        anitest::Image image;
        image.width = image.height = nSide;
        image.bits = 32;
        image.png = anitest::EncodePng(nSide, nSide, anitest::SoftAlphaPicture(nSide, nSide));
        pngFrame.images.push_back(image);
        if (nSide == 12) pngFrame.images.push_back(MakeImage(12, 12, 8, 5));
        pngs.frames.push_back(pngFrame);
    }
    pngs.rate.reset();
    pngs.trailing = Bytes{'r', 'a', 't', 'e', 12, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    add("png-frames-trailing-rate", pngs);

    AniFile odd = MakeAni(3, 5, 3, 4);
    odd.frames[0].payloadTail = {0x11};
    odd.frames[0].padByte = true;
    odd.frames[1].images[0].clrUsed = 7;
    add("pad-byte-short-palette", odd);
    return fixtures;
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes With(const Bytes& file, std::initializer_list<uint8_t> controls) {
    Bytes out = file;
    out.insert(out.end(), controls.begin(), controls.end());
    return out;
}

// The seeds of the four targets from one file.
void WriteSeeds(const fs::path& out, const std::string& name, const Bytes& file) {
    if (file.size() + 8 > kMaxSeedBytes) return;
    // info: page, all pages
    Write(out / "info" / (name + "-p1"), With(file, {1, 1}));
    Write(out / "info" / (name + "-p0"), With(file, {0, 0}));
    Write(out / "info" / (name + "-p2"), With(file, {2, 0}));
    Write(out / "info" / (name + "-modern-all"), With(file, {1, 3}));
    Write(out / "info" / (name + "-modern-p2"), With(file, {2, 2}));
    // load: page, buffer, mode, mode value, fault
    Write(out / "load" / (name + "-all"), With(file, {1, 0, 4, 0, 0}));
    Write(out / "load" / (name + "-last-direct"), With(file, {0, 1, 0, 0, 0}));
    Write(out / "load" / (name + "-small-buffer"), With(file, {2, 4, 0, 0, 0}));
    Write(out / "load" / (name + "-depth8"), With(file, {1, 0, 1, 2, 0}));
    Write(out / "load" / (name + "-wider"), With(file, {1, 0, 2, 7, 0}));
    Write(out / "load" / (name + "-stop"), With(file, {1, 5, 3, 1, 0}));
    Write(out / "load" / (name + "-short-read"), With(file, {1, 0, 4, 0, 5 | (3 << 3)}));
    Write(out / "load" / (name + "-modern-all"), With(file, {1, 0, 4 | 8, 0, 0}));
    Write(out / "load" / (name + "-modern-small-buffer"), With(file, {2, 4, 8, 0, 0}));
    Write(out / "load" / (name + "-modern-depth32"), With(file, {1, 0, 1 | 8, 5, 0}));
    Write(out / "load" / (name + "-modern-failed-read"),
          With(file, {1, 0, 4 | 8, 0, 4 | (6 << 3)}));
    // edit: kind, page, shape and depth, source look, fault
    static constexpr const char* kKinds[] = {"delete", "insert",      "replace",
                                             "append", "append-page", "overwrite"};
    for (uint8_t kind = 0; kind < 6; ++kind) {
        for (uint8_t page : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
            const uint8_t shape = static_cast<uint8_t>((kind * 37 + page * 11) | (page << 6));
            Write(out / "edit" / (name + "-" + kKinds[kind] + "-p" + std::to_string(page)),
                  With(file, {kind, page, shape, uint8_t(kind * 9), 0}));
        }
    }
    Write(out / "edit" / (name + "-insert-short-write"), With(file, {1, 1, 0x5B, 0, 6 | (4 << 3)}));
    // The modern frames: a 32-bit page with alpha inserted, a 256-wide page appended.
    Write(out / "edit" / (name + "-insert-32"), With(file, {1 | 0x38, 2, 0x1B, 0x04, 0}));
    Write(out / "edit" / (name + "-append-256"), With(file, {3 | 0x48, 1, 0x09, 0x01, 0}));
    Write(out / "edit" / (name + "-delete-failed-read"), With(file, {0, 2, 0, 0, 4 | (9 << 3)}));
    // check: the file alone; map: with the load's flags and without
    Write(out / "check" / name, file);
    Write(out / "map" / (name + "-modern"), With(file, {1}));
    Write(out / "map" / (name + "-plain"), With(file, {0}));
    // pixbuf: all at once, 1 and 5 bytes at a time, and sizes of 8 and 32 asked for
    Write(out / "pixbuf" / (name + "-whole"), With(file, {7}));
    Write(out / "pixbuf" / (name + "-bytes"), With(file, {0}));
    Write(out / "pixbuf" / (name + "-pieces"), With(file, {4}));
    Write(out / "pixbuf" / (name + "-size8"), With(file, {0x1F}));
    Write(out / "pixbuf" / (name + "-size32"), With(file, {0x7F}));
    // The in-place timing edits (high bit of the first control): step rate, hotspot, sequence,
    // default rate, one with a short write each.
    for (uint8_t edit = 0; edit < 4; ++edit) {
        const uint8_t kind = static_cast<uint8_t>(0x80 | (edit << 4));
        Write(out / "edit" / (name + "-timing-" + std::to_string(edit)),
              With(file, {kind, 1, 0x35, 2, 0}));
        Write(out / "edit" / (name + "-timing-" + std::to_string(edit) + "-short-write"),
              With(file, {kind, 0, 0x26, 1, 6 | (1 << 3)}));
    }
}

void WriteSaveSeeds(const fs::path& out) {
    // pixels..., then width, height, source look, flags, second page, seed
    const Bytes pixels = MakeAni(1, 16, 16, 8).Build();
    const Bytes few(pixels.begin() + 100, pixels.begin() + 400);
    int n = 0;
    for (uint8_t flags : {0x00, 0x01, 0x02, 0x03, 0x07, 0x0B, 0x21, 0x42, 0x63, 0x10, 0x90}) {
        for (uint8_t look : {0x00, 0x01, 0x0A, 0x13, 0x24, 0x35}) {
            const uint8_t w = static_cast<uint8_t>(3 + n % 40),
                          h = static_cast<uint8_t>(2 + n % 31);
            Write(out / "save" / ("save-" + std::to_string(n)),
                  With(few, {w, h, look, flags, static_cast<uint8_t>(n * 7), uint8_t(n)}));
            ++n;
        }
    }
    Write(out / "save" / "save-255", With({}, {255, 255, 0, 0x13, 0, 0}));
    Write(out / "save" / "save-256", With({}, {255, 0, 0, 0x10, 0, 1}));
    Write(out / "save" / "save-0", With({}, {0, 4, 0, 0x10, 0, 0}));
    // The modern frames: 32 bits with alpha, then 256 and 257 pixels.
    Write(out / "save" / "save-modern-32", With(few, {20, 9, 0x04, 0x23, 0xC0, 3}));
    Write(out / "save" / "save-modern-256", With({}, {255, 255, 0, 0x10, 0xC0, 3}));
    Write(out / "save" / "save-modern-257", With({}, {255, 9, 0, 0x10, 0x40, 5}));
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT [REAL_CORPUS_DIR]\n", argv[0]);
        return 2;
    }
    const fs::path out(argv[1]);
    for (const char* target : {"info", "load", "edit", "save", "check", "map", "pixbuf"})
        fs::create_directories(out / target);
    size_t nFiles = 0;
    for (const Fixture& fixture : Fixtures()) {
        WriteSeeds(out, fixture.name, fixture.bytes);
        ++nFiles;
    }
    WriteSaveSeeds(out);
    std::error_code ec;
    if (argc > 2 && fs::is_directory(argv[2], ec)) {
        for (const auto& entry : fs::directory_iterator(argv[2], ec)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".ani") continue;
            const Bytes bytes = ReadFile(entry.path());
            if (bytes.size() + 8 > kMaxSeedBytes) continue;
            WriteSeeds(out, "real-" + entry.path().stem().string(), bytes);
            ++nFiles;
        }
    }
    std::printf("seeds from %zu files in %s\n", nFiles, out.string().c_str());
    return 0;
}
