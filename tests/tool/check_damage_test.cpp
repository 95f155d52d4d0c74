// `anitool check` fails closed: fields of every page (and of the headers) damaged one at a time,
// in files built here and in the real-world corpus when it is there; every variant that check
// passes must load every page with the pixels of that page of the undamaged file. Check runs
// in-process, as the command runs it, over a scratch copy patched in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ani_builder.h"
#include "tests/support/png_fixture.h"
#include "tools/commands/check_command.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_session.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using anitest::AniFile;
using anitest::Frame;
using anitest::Image;

uint32_t U32(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? anitest::ReadU32(b, at) : 0;
}
uint16_t U16(const Bytes& b, size_t at) {
    return at + 2 <= b.size() ? anitest::ReadU16(b, at) : 0;
}

// Where the fields lie, walked as the readers walk: the animation header, the step tables and
// each icon chunk (a pad byte after an odd one skipped).
struct Layout {
    size_t uAnih = 0;
    std::vector<size_t> tables;  ///< the rate and seq chunk headers
    size_t uList = 0;
    std::vector<size_t> icons;
};

std::optional<Layout> Walk(const Bytes& b) {
    if (b.size() < 12 || U32(b, 0) != 0x46464952u || U32(b, 8) != 0x4E4F4341u) return {};
    Layout layout;
    size_t pos = 12;
    if (U32(b, pos) == 0x5453494Cu) pos += 8 + size_t{U32(b, pos + 4)};
    if (U32(b, pos) != 0x68696E61u) return {};
    layout.uAnih = pos;
    pos += 44;
    for (const uint32_t code : {0x65746172u, 0x20716573u}) {
        if (U32(b, pos) != code) continue;
        layout.tables.push_back(pos);
        pos += 8 + size_t{U32(b, pos + 4)};
    }
    if (U32(b, pos) != 0x5453494Cu || U32(b, pos + 8) != 0x6D617266u) return {};
    layout.uList = pos;
    pos += 12;
    while (pos + 8 <= b.size()) {
        if (U32(b, pos) != 0x6E6F6369u) {
            if (!layout.icons.empty() && (U32(b, layout.icons.back() + 4) & 1) &&
                U32(b, pos + 1) == 0x6E6F6369u) {
                ++pos;
                continue;
            }
            break;
        }
        layout.icons.push_back(pos);
        pos += 8 + size_t{U32(b, pos + 4)};
    }
    return layout;
}

// One damage: bytes written at an offset, or the file cut to a length.
struct Damage {
    std::string name;
    size_t uAt = 0;
    Bytes value;
    std::optional<size_t> cutTo;
};

void AddU32(std::vector<Damage>& out, const std::string& name, size_t at,
            std::initializer_list<int64_t> values) {
    for (const int64_t v : values) {
        Bytes value(4);
        const uint32_t u = static_cast<uint32_t>(v);
        std::memcpy(value.data(), &u, 4);
        out.push_back({name + "=" + std::to_string(u), at, value, {}});
    }
}
void AddU16(std::vector<Damage>& out, const std::string& name, size_t at,
            std::initializer_list<int64_t> values) {
    for (const int64_t v : values) {
        const uint16_t u = static_cast<uint16_t>(v);
        out.push_back({name + "=" + std::to_string(u), at, Bytes{uint8_t(u), uint8_t(u >> 8)}, {}});
    }
}
void AddU8(std::vector<Damage>& out, const std::string& name, size_t at,
           std::initializer_list<int64_t> values) {
    for (const int64_t v : values) {
        out.push_back({name + "=" + std::to_string(uint8_t(v)), at, Bytes{uint8_t(v)}, {}});
    }
}

// The fields of page icon chunk at `c`: the chunk's size, the icon header, the first directory
// entry and the header of the image it names.
void PageDamages(const Bytes& b, size_t c, const std::string& page, bool bFull,
                 std::vector<Damage>& out) {
    const size_t r = c + 8;
    const int64_t ck = U32(b, c + 4);
    AddU32(out, page + " ckSize", c + 4, {ck - 4, ck - 2, ck - 1, ck + 1, ck + 2, ck + 4});
    const int64_t count = U16(b, r + 4);
    AddU16(out, page + " idCount", r + 4, {0, count + 1, 2});
    const size_t e = r + 6;
    const int64_t res = U32(b, e + 8), off = U32(b, e + 12);
    AddU32(out, page + " dwBytesInRes", e + 8,
           {res - 4, res - 2, res - 1, res + 1, res + 2, res + 4});
    AddU32(out, page + " dwImageOffset", e + 12, {off - 4, off - 1, off + 1, off + 4, 0});
    const int64_t hx = U16(b, e + 4), hy = U16(b, e + 6);
    AddU16(out, page + " wXHotspot", e + 4, {hx + 1, 0xFFFF});
    AddU16(out, page + " wYHotspot", e + 6, {hy + 1, 0xFFFF});
    const size_t h = r + (count > 1 ? static_cast<size_t>(off) : 22);
    if (h + 40 > b.size()) return;
    const int64_t w = static_cast<int32_t>(U32(b, h + 4)), ht = static_cast<int32_t>(U32(b, h + 8));
    const int64_t bits = U16(b, h + 14), used = U32(b, h + 32);
    AddU32(out, page + " biSize", h, {41, 39, 0});
    AddU32(out, page + " biWidth", h + 4, {w + 1, w - 1, 2 * w});
    AddU32(out, page + " biHeight", h + 8, {ht + 2, ht - 2, ht + 1, 2 * ht, -ht});
    if (count > 1) {
        // Beside other images only a depth that grows the image is looked for: a header that
        // reads less than its entry's room is what one real writer makes (a 32-bit image whose
        // entry counts its rows twice), so a depth lowered there cannot be told from it.
        for (const int64_t depth : {1, 4, 8, 24, 32}) {
            if (depth > bits) AddU16(out, page + " biBitCount", h + 14, {depth});
        }
        AddU16(out, page + " biBitCount", h + 14, {bits + 1});
    } else {
        AddU16(out, page + " biBitCount", h + 14, {1, 4, 8, 24, 32, bits + 1});
    }
    AddU32(out, page + " biClrUsed", h + 32, {0, used + 1, used - 1, 1});
    if (!bFull) return;
    AddU8(out, page + " bWidth", e, {b.size() > e ? b[e] + 1 : 0});
    AddU8(out, page + " bHeight", e + 1, {b.size() > e + 1 ? b[e + 1] + 1 : 0});
    AddU16(out, page + " idType", r + 2, {1, 3});
    AddU32(out, page + " ckSize", c + 4, {0, ck * 2});
    AddU32(out, page + " dwBytesInRes", e + 8, {0, res * 2});
    AddU32(out, page + " biCompression", h + 16, {1, 3});
    AddU16(out, page + " biPlanes", h + 12, {0, 2});
    AddU32(out, page + " biClrUsed", h + 32, {1 << (bits & 15), 0xFFFFFFFF});
}

// Every damage of a file: each page's fields (of pages picks only), the animation header, the
// step tables, the RIFF and list headers, and cuts.
std::vector<Damage> Damages(const Bytes& b, const Layout& layout, const std::vector<size_t>& pages,
                            bool bFull) {
    std::vector<Damage> out;
    for (const size_t p : pages) {
        PageDamages(b, layout.icons[p], "page " + std::to_string(p + 1), bFull, out);
    }
    const size_t a = layout.uAnih;
    const int64_t frames = static_cast<int32_t>(U32(b, a + 12));
    const int64_t steps = static_cast<int32_t>(U32(b, a + 16));
    AddU32(out, "anih ckSize", a + 4, {35, 37});
    AddU32(out, "cbSize", a + 8, {0, 37});
    AddU32(out, "nFrames", a + 12, {frames - 1, frames + 1, 2 * frames, 0, -1});
    AddU32(out, "nSteps", a + 16, {steps - 1, steps + 1, 0});
    AddU32(out, "iWidth", a + 20, {U32(b, a + 20) + 1});
    AddU32(out, "iBitCount", a + 28, {U32(b, a + 28) + 1});
    AddU32(out, "iDispRate", a + 36, {U32(b, a + 36) + 1});
    AddU32(out, "bfAttributes", a + 40, {0, 3});
    for (const size_t t : layout.tables) {
        const int64_t size = U32(b, t + 4);
        const std::string name = U32(b, t) == 0x65746172u ? "rate" : "seq";
        AddU32(out, name + " ckSize", t + 4, {size - 4, size + 4, size + 1, 0});
        if (size >= 4) AddU32(out, name + " entry 1", t + 8, {U32(b, t + 8) + 1, 0xFFFFFFFF});
    }
    const int64_t list = U32(b, layout.uList + 4);
    AddU32(out, "fram ckSize", layout.uList + 4, {list - 1, list + 1});
    AddU32(out, "RIFF ckSize", 4, {U32(b, 4) + 1});
    out.push_back({"cut by one byte", 0, {}, b.size() - 1});
    out.push_back({"cut in half", 0, {}, b.size() / 2});
    if (!layout.icons.empty())
        out.push_back({"cut after page 1's header", 0, {}, layout.icons[0] + 70});
    return out;
}

struct Page {
    int32_t nWidth = 0, nHeight = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Page& o) const {
        return nWidth == o.nWidth && nHeight == o.nHeight && pixels == o.pixels;
    }
};

std::optional<Page> LoadedPage(const std::string& path, int32_t nPage,
                               anitool::PageSession* pSession = nullptr) {
    const anitool::PageLoad load = anitool::LoadPage(path, nPage, pSession);
    if (!load.bLoaded) return {};
    return Page{load.rgba.width, load.rgba.height, load.rgba.pixels};
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void Patch(const std::string& path, size_t at, const Bytes& value) {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(at));
    io.write(reinterpret_cast<const char*>(value.data()),
             static_cast<std::streamsize>(value.size()));
}

struct Tally {
    std::mutex lock;
    size_t uFiles = 0, uVariants = 0, uPassed = 0, uPagesCompared = 0;
    std::vector<std::string> mismatches;
};

// Damages one file every way, each on the scratch copy at `scratch`, and compares the pages of
// every variant check passes.
void DamageAndCompare(const std::string& name, const Bytes& original, const std::string& scratch,
                      size_t uMaxPages, bool bFull, Tally& tally) {
    const std::optional<Layout> layout = Walk(original);
    if (!layout || layout->icons.empty()) return;
    WriteFile(scratch, original);
    const anitool::CheckVerdict verdict = anitool::CheckOneFile(scratch);
    if (verdict.bFailed) return;  // a file check fails is not a reference
    std::vector<Page> pages;
    for (int32_t n = 1; n <= verdict.nPages; ++n) {
        const std::optional<Page> page = LoadedPage(scratch, n);
        if (!page) return;
        pages.push_back(*page);
    }
    // Every page of a small file; of a large one the first two, the last and some between.
    std::vector<size_t> picks;
    const size_t uIcons = layout->icons.size();
    for (size_t p = 0; p < uIcons; ++p) {
        const size_t uStep = (uIcons + uMaxPages - 1) / uMaxPages;
        if (uIcons <= uMaxPages || p < 2 || p + 1 == uIcons || p % uStep == 0) picks.push_back(p);
    }
    size_t uVariants = 0, uPassed = 0, uCompared = 0;
    std::vector<std::string> mismatches;
    for (const Damage& damage : Damages(original, *layout, picks, bFull)) {
        if (damage.cutTo) {
            WriteFile(scratch, Bytes(original.begin(), original.begin() + *damage.cutTo));
        } else {
            if (damage.uAt + damage.value.size() > original.size()) continue;
            if (std::equal(damage.value.begin(), damage.value.end(),
                           original.begin() + damage.uAt)) {
                continue;  // the field had that value already
            }
            Patch(scratch, damage.uAt, damage.value);
        }
        ++uVariants;
        const anitool::CheckVerdict damaged = anitool::CheckOneFile(scratch);
        if (!damaged.bFailed) {
            ++uPassed;
            const std::unique_ptr<anitool::PageSession> session = anitool::OpenSession(scratch);
            if (session) session->Index(damaged.nPages);
            for (int32_t n = 1; n <= damaged.nPages; ++n) {
                ++uCompared;
                const std::optional<Page> page = LoadedPage(scratch, n, session.get());
                if (n > static_cast<int32_t>(pages.size()) || !page || !(*page == pages[n - 1])) {
                    mismatches.push_back(name + ", " + damage.name + ": check passes, page " +
                                         std::to_string(n) + " is not itself");
                    break;
                }
            }
        }
        if (damage.cutTo) {
            WriteFile(scratch, original);
        } else {
            Patch(scratch, damage.uAt,
                  Bytes(original.begin() + damage.uAt,
                        original.begin() + damage.uAt + damage.value.size()));
        }
    }
    const std::lock_guard<std::mutex> hold(tally.lock);
    ++tally.uFiles;
    tally.uVariants += uVariants;
    tally.uPassed += uPassed;
    tally.uPagesCompared += uCompared;
    tally.mismatches.insert(tally.mismatches.end(), mismatches.begin(), mismatches.end());
}

// Runs DamageAndCompare over the files on a few threads, each with its own scratch copy.
void RunAll(const std::vector<std::pair<std::string, Bytes>>& files, size_t uMaxPages, bool bFull,
            Tally& tally) {
    const fs::path dir = fs::temp_directory_path() /
                         ("ani-check-damage-" + std::to_string(::getpid()) + "-" +
                          std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    fs::create_directories(dir);
    std::atomic<size_t> next{0};
    const unsigned nThreads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < nThreads; ++t) {
        workers.emplace_back([&, t] {
            const std::string scratch = (dir / ("scratch" + std::to_string(t) + ".ani")).string();
            for (size_t i = next++; i < files.size(); i = next++) {
                DamageAndCompare(files[i].first, files[i].second, scratch, uMaxPages, bFull, tally);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    fs::remove_all(dir);
}

void Report(const char* what, const Tally& tally) {
    std::cout << what << ": " << tally.uFiles << " files, " << tally.uVariants
              << " damaged variants, " << tally.uPassed << " passed by check, "
              << tally.uPagesCompared << " pages compared, " << tally.mismatches.size()
              << " not themselves\n";
    for (size_t i = 0; i < tally.mismatches.size() && i < 400; ++i) {
        ADD_FAILURE() << tally.mismatches[i];
    }
    EXPECT_TRUE(tally.mismatches.empty());
}

std::vector<std::pair<std::string, Bytes>> Fixtures() {
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("8 bits", anitest::MakeAni(3, 16, 16, 8).Build());
    files.emplace_back("1 bit", anitest::MakeAni(2, 32, 32, 1).Build());
    files.emplace_back("24 bits", anitest::MakeAni(2, 9, 7, 24).Build());
    {
        AniFile file = anitest::MakeAni(2, 8, 8, 32);
        for (Frame& frame : file.frames) frame.images[0].pixelAlpha = true;
        files.emplace_back("32 bits with alpha", file.Build());
    }
    {
        // Short palettes, one as its size says and one whose size is off.
        AniFile file = anitest::MakeAni(3, 9, 5, 4);
        for (Frame& frame : file.frames) {
            Image& image = frame.images[0];
            for (uint32_t& v : image.pixels) v %= 3;
            image.clrUsed = 3;
        }
        file.frames[1].images[0].bytesInRes =
            static_cast<uint32_t>(file.frames[1].images[0].Encode().size() + 2);
        files.emplace_back("4 bits, biClrUsed 3", file.Build());
    }
    {
        // Two images per resource, with a sequence and an info list.
        AniFile file = anitest::MakeAni(2, 8, 8, 4);
        for (Frame& frame : file.frames) frame.images.push_back(anitest::MakeImage(8, 8, 8, 7));
        file.seq = std::vector<int32_t>{1, 0, 1};
        file.rate = std::vector<uint32_t>{5, 6, 7};
        file.infoList = Bytes{'I', 'N', 'F', 'O'};
        files.emplace_back("two images, seq, info list", file.Build());
    }
    {
        AniFile file = anitest::MakeAni(2, 8, 8, 8);
        Image& image = file.frames[0].images[0];
        image.png = anitest::EncodePng(8, 8, anitest::SoftAlphaPicture(8, 8));
        files.emplace_back("PNG frame", file.Build());
    }
    return files;
}

TEST(CheckDamage, FixturesCheckPassesAreThemselves) {
    Tally tally;
    RunAll(Fixtures(), 1000, true, tally);
    EXPECT_EQ(tally.uFiles, Fixtures().size());
    Report("fixtures", tally);
}

TEST(CheckDamage, CorpusCheckPassesAreThemselves) {
    const fs::path dir = fs::path(ANI_SHARED_DIR) / "corpus" / "real";
    std::vector<std::pair<std::string, Bytes>> files;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".ani") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    if (files.empty()) GTEST_SKIP() << "no corpus at " ANI_SHARED_DIR "/corpus/real";
    // The largest first, so that no thread is left with one at the end.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    Tally tally;
    RunAll(files, 4, false, tally);
    Report("corpus", tally);
}

}  // namespace
