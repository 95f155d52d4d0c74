// PNG files in and out of 8-bit RGBA, through libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace anitool {

// An image as 8-bit RGBA, top row first, 4 bytes per pixel with no row padding.
struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    int32_t xDpi = 0;  ///< 0: unknown
    int32_t yDpi = 0;
};

// Opens PATH for reading when it is a regular file, without ever waiting on it (a FIFO or a
// device is refused, not opened blocking); uSize gets its length. Null with error naming the
// file and why (not a regular file, no such file, ...).
FILE* OpenInputFile(const std::string& path, uint64_t& uSize, std::string& error);

// Reads any PNG (palette, grey, 16-bit, with or without alpha or tRNS) as 8-bit RGBA. Colour
// values are taken as stored: no gamma is applied. Images wider or higher than nMaxSide are
// refused before their rows are read, with sizeTooLarge set. On failure returns false with a
// message in error.
// With bHeaderOnly only the header is read: image gets the width and height, no pixels.
bool ReadPng(const std::string& path, RgbaImage& image, std::string& error, int32_t nMaxSide,
             bool& sizeTooLarge, bool bHeaderOnly = false);

// How much time a PNG's compression may take: Fast (level 1, unfiltered rows), or Smallest (the
// smaller of level 9 unfiltered and level 9 with libpng's adaptive filters).
enum class PngSize { Fast, Smallest };

// Writes an 8-bit RGBA PNG; a non-zero resolution goes into the pHYs chunk as pixels per metre.
bool WritePng(const std::string& path, const RgbaImage& image, std::string& error,
              PngSize size = PngSize::Fast);

// Writes an 8-bit RGBA PNG of width x height to FILE (seekable) with the bytes WritePng would
// write, its rows drawn one at a time by row(y, pixels) so that the picture is never held
// whole. For Smallest the rows are drawn twice and once more when the second encoding wins.
bool WritePngRows(FILE* pFile, const std::string& path, int32_t width, int32_t height,
                  const std::function<void(int32_t, uint8_t*)>& row, PngSize size,
                  std::string& error);

// The bytes EncodePngBytes makes, written to FILE as they are made.
bool EncodePngTo(FILE* pFile, const RgbaImage& image, std::string& error);

// The PNG file of an 8-bit RGBA image, in memory (as WritePng's fast encoding), for pictures
// embedded in another file. False with error set when the image is empty or libpng fails.
bool EncodePngBytes(const RgbaImage& image, std::vector<uint8_t>& bytes, std::string& error);

// Puts what the command wrote into FOLDER's file system on disk (one syncfs for many pictures);
// a command reports success only after it. False with error set when the system refuses.
bool SyncWrittenFiles(const std::string& folder, std::string& error);

// Pixels per metre for dots per inch, rounded.
int32_t DpiToPelsPerMeter(int32_t nDpi);

}  // namespace anitool
