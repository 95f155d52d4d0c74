// The manifest of an extracted cursor, written and read as text.
#include "tools/commands/cursor_manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tools/images/png_io.h"

namespace anitool {

namespace {

// Writes a cursor's manifest as text and reads such text, or a plain xcursorgen config, back into
// a Manifest. ManifestText puts each `#@ image` line just before its picture line, and
// ReadManifest relies on that order: it holds the page and depth until the next picture line takes
// them. Text passes through OneLine on the way out and numbers through Number on the way in, so
// one value cannot spill into another line and a malformed number stops the read. This first line
// is also the mark by which IsManifestText knows a manifest.
constexpr const char* kFirstLine = "# anitool cursor manifest";
// A manifest of the largest cursor is a few hundred kilobytes; more is not one.
constexpr uint64_t kMaxManifestBytes = uint64_t{16} << 20;
// xcursorgen takes a missing delay as 50 ms.
constexpr uint32_t kXcursorgenDelayMs = 50;

// A text on one line: the manifest is read line by line.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& ch : line) {
        // Each break becomes one space, so the length stays the same. Without this, a title
        // holding a newline and then `#@ rate 5` would read back as a rate.
        if (ch == '\n' || ch == '\r') ch = ' ';
    }
    return line;
}

// A whole number from lo to hi, all of word.
bool Number(const std::string& word, int64_t lo, int64_t hi, int64_t& value) {
    // Twelve characters hold every 32-bit value and are too few to overflow strtoll.
    if (word.empty() || word.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(word.c_str(), &end, 10);
    // strtoll skips leading blanks and takes a plus sign, so both are refused here; a minus sign
    // is left to the range check. value is set only on success.
    if (errno != 0 || end == nullptr || *end != '\0' || word[0] == '+' || word[0] == ' ') {
        return false;
    }
    if (parsed < lo || parsed > hi) return false;
    value = parsed;
    return true;
}

// Splits at any run of whitespace, with no quoting, so a file name with a space in it counts as
// two words and its picture line is refused.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

}  // namespace

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    // Compares whole path parts, so `a..b.png` passes while `a/../b.png` does not.
    for (const auto& part : std::filesystem::path(name)) {
        if (part == "..") return false;
    }
    return true;
}

std::string ManifestText(const Manifest& manifest, const std::string& source) {
    std::ostringstream out;
    out << kFirstLine << " of " << OneLine(source) << "\n";
    out << "# xcursorgen reads the lines `size xhot yhot file delay_ms`; the `#@` lines are "
           "anitool's:\n";
    out << "# the page and depth of the image line after each, the steps, the INFO texts.\n";
    if (manifest.title) out << "#@ title " << OneLine(*manifest.title) << "\n";
    if (manifest.author) out << "#@ author " << OneLine(*manifest.author) << "\n";
    if (manifest.rate) out << "#@ rate " << *manifest.rate << "\n";
    for (const ManifestImage& image : manifest.images) {
        out << "#@ image " << image.nPage << " " << image.nBits << (image.bPng ? " png" : "")
            << "\n";
        // The file name goes out as it is and must hold no whitespace to be read back as one word.
        out << image.nSize << " " << image.nHotspotX << " " << image.nHotspotY << " " << image.file
            << " " << image.uDelayMs << "\n";
    }
    for (const ManifestStep& step : manifest.steps) {
        out << "#@ step " << step.nPage << " " << step.uJiffies << "\n";
    }
    return out.str();
}

bool IsManifestText(const std::string& head) {
    // Only the start is compared, since the source's name follows it; a head shorter than the mark
    // gives false.
    return head.compare(0, std::string(kFirstLine).size(), kFirstLine) == 0;
}

bool ReadManifest(const std::string& path, Manifest& manifest, std::string& error) {
    uint64_t uSize = 0;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(OpenInputFile(path, uSize, error), &fclose);
    if (!file) return false;
    // Checked before the text is allocated, so an oversized file costs no memory.
    if (uSize > kMaxManifestBytes) {
        error = path + ": " + std::to_string(uSize) + " bytes is more than a cursor's manifest";
        return false;
    }
    std::string text(size_t(uSize), '\0');
    if (uSize > 0 && std::fread(text.data(), 1, text.size(), file.get()) != text.size()) {
        error = path + ": cannot read it";
        return false;
    }
    // Failures above leave the caller's manifest as it was; those below leave it partly filled.
    manifest = Manifest{};
    bool bPending = false;
    ManifestImage pending;
    size_t uLine = 0;
    size_t uWithPage = 0;
    std::istringstream in(text);
    std::string line;
    // Reads uLine by reference, so the message names the line reached when it is called.
    const auto bad = [&](const std::string& what) {
        error = path + ": line " + std::to_string(uLine) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++uLine;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Has to come before the skip of `#` lines below, which would drop these too.
        if (line.rfind("#@ ", 0) == 0) {
            const std::vector<std::string> words = Words(line.substr(3));
            if (words.empty()) continue;
            const std::string& key = words[0];
            // Skips `#@ `, the key and one space, keeping the spaces inside the text: for `#@
            // title My Cursor` that is 4 + 5 = 9 characters, leaving `My Cursor`.
            const std::string rest =
                line.size() > 4 + key.size() ? line.substr(4 + key.size()) : std::string();
            int64_t a = 0, b = 0;
            if (key == "title") {
                manifest.title = rest;
            } else if (key == "author") {
                manifest.author = rest;
            } else if (key == "rate") {
                if (words.size() != 2 || !Number(words[1], 0, UINT32_MAX, a)) {
                    return bad("#@ rate takes the default time in jiffies");
                }
                manifest.rate = uint32_t(a);
            } else if (key == "image") {
                const bool bPng = words.size() == 4 && words[3] == "png";
                if ((words.size() != 3 && !bPng) || !Number(words[1], 1, INT32_MAX, a) ||
                    !Number(words[2], 0, 32, b)) {
                    return bad("#@ image takes a page from 1, a depth in bits and png");
                }
                // A depth the save does not write (2, 16 bits) is left to the tool, which picks
                // one that holds the picture.
                if (b != 1 && b != 4 && b != 8 && b != 24 && b != 32) b = 0;
                // Comments and empty lines do not use this up; a second `#@ image` before the
                // picture line replaces the first.
                bPending = true;
                pending = ManifestImage{};
                pending.nPage = int32_t(a);
                pending.nBits = int32_t(b);
                pending.bPng = bPng;
            } else if (key == "step") {
                if (words.size() != 3 || !Number(words[1], 1, INT32_MAX, a) ||
                    !Number(words[2], 0, UINT32_MAX, b)) {
                    return bad("#@ step takes a page from 1 and a time in jiffies");
                }
                // Kept in reading order; the page is checked for range only, not against the
                // images.
                manifest.steps.push_back({int32_t(a), uint32_t(b)});
            }
            // Other keys are left to later versions.
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        ManifestImage image = bPending ? pending : ManifestImage{};
        bPending = false;
        // The delay stays at 50 when the line has four words: `32 4 4 a.png` gives size 32,
        // hotspot 4,4 and 50 ms.
        int64_t size = 0, x = 0, y = 0, delay = kXcursorgenDelayMs;
        if ((words.size() != 4 && words.size() != 5) || !Number(words[0], 1, 1 << 16, size) ||
            !Number(words[1], 0, 1 << 16, x) || !Number(words[2], 0, 1 << 16, y) ||
            (words.size() == 5 && !Number(words[4], 0, UINT32_MAX / 16, delay))) {
            return bad("not `size xhot yhot file [delay_ms]`");
        }
        if (!IsSafeRelativeName(words[3])) {
            return bad(words[3] +
                       ": names outside the manifest's folder are refused (an absolute name or "
                       "one with ..); keep the pictures beside it");
        }
        image.nSize = int32_t(size);
        image.nHotspotX = int32_t(x);
        image.nHotspotY = int32_t(y);
        image.file = words[3];
        image.uDelayMs = uint32_t(delay);
        image.uLine = uLine;
        if (image.nPage != 0) ++uWithPage;
        manifest.images.push_back(image);
    }
    uLine = 0;
    if (manifest.images.empty()) return bad("no image lines");
    // Pages are given for all images or for none: with three images of which two have a page, the
    // read fails and names the line of the third.
    if (uWithPage != 0 && uWithPage != manifest.images.size()) {
        uLine = 0;
        for (const ManifestImage& image : manifest.images) {
            if (image.nPage == 0) {
                uLine = image.uLine;
                break;
            }
        }
        return bad("every image line needs its #@ image line, or none has one");
    }
    return true;
}

}  // namespace anitool
