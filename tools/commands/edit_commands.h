// `anitool create`, `append`, `insert`, `replace` and `delete`: the codec's save and page
// deletion on files named on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace anitool {

// What a saved page gets besides its image; unset fields take the command's default (create:
// 100 ms and hotspot 0,0; append and insert: the neighbouring page's; replace: the replaced
// page's hotspot).
struct PageOptions {
    int32_t nBits = 0;                ///< 0: the tool chooses
    std::optional<uint32_t> jiffies;  ///< display time, from --delay or --jiffies
    std::optional<std::pair<int32_t, int32_t>> hotspot;  ///< --hotspot X,Y
};

// The default display time of a created page.
constexpr uint32_t kCreateDelayMs = 100;

// Creates OUT from PNGS; the file is written as writeTo where that is given (OUT then only names
// it in what is said: `-`).
int RunCreate(const std::string& out, const std::vector<std::string>& pngs,
              const PageOptions& options, const std::string& writeTo = "");
int RunAppend(const std::string& file, const std::string& png, const PageOptions& options);
int RunInsert(const std::string& file, const std::string& png, int32_t nPage,
              const PageOptions& options);
int RunReplace(const std::string& file, const std::string& png, int32_t nPage,
               const PageOptions& options);
int RunDelete(const std::string& file, int32_t nPage);

// The depth the tool picks for RGBA pixels: 32 bits when a pixel has alpha other than 0 and 255
// and the codec saves 32-bit frames (no --strict); else 1 bit when they are black and white only
// (a 1-bit frame is shown black and white whatever its palette), else the smallest of 4, 8 and 24
// bits that holds every colour exactly.
int32_t SmallestDepth(const std::vector<uint8_t>& rgba);

// Distinct colours of RGBA pixels (alpha not counted), counted up to uEnough + 1.
size_t CountColours(const std::vector<uint8_t>& rgba, size_t uEnough);

// Reduces the colours of RGBA pixels to 2^nBits, black among them, so that transparent pixels
// (black, alpha 0) stay black: a cursor XORs a transparent pixel's colour onto the screen.
void QuantizeKeepingBlack(std::vector<uint8_t>& rgba, int32_t nBits);

}  // namespace anitool
