// `anitool create`, `append`, `insert`, `replace` and `delete`: the codec's save and page
// deletion on files named on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/images/png_io.h"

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

// A picture read for saving, with the depth it is saved at.
struct Frame {
    std::string path;
    RgbaImage image;
    int32_t nBits = 0;
};

// Reads a PNG for saving and fits it to a depth (FitDepth); reported and false when it cannot be
// read or is larger than a frame.
bool ReadFrame(const std::string& path, int32_t nBits, Frame& frame, bool bWarn = true);
// Reads only a PNG's header for its size (frame.image gets no pixels), with ReadFrame's reports
// of a file that is no PNG or a picture larger than a frame.
bool ReadFrameSize(const std::string& path, Frame& frame);
// Picks the frame's depth (nBits, or 0: the smallest that holds it) and makes its pixels what
// that depth shows. Pixels with alpha below 128 lie outside the region; their colour is made
// black because a cursor's transparent pixels are drawn by XOR-ing their colour onto the screen,
// so only black ones are truly see-through. A 32-bit frame keeps every pixel as given, its alpha
// and the colour under it. bWarn tells what is lost (soft alpha, colours reduced).
void FitDepth(Frame& frame, int32_t nBits, bool bWarn = true);

// Reports a failed save under the name the user gave; the file written is a copy of it.
void FailSave(const std::string& file, int32_t nResult);
// One line on what an edit did, with the page count it left (of a regular file only: a FIFO or
// device written through has nothing to read back).
void Done(const std::string& file, const std::string& what);
// The output names one of the inputs: refused (and said) before anything is written.
bool RefuseSameFile(const std::string& out, const std::vector<std::string>& inputs);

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
