// The files the benchmarks work on: generated with the test fixture builder on first use, kept in
// memory for the in-memory stream and written to a temporary folder for the file stream.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace anibench {

// A file of `pages` pages, each one image of width x height at `bits` bits per pixel.
struct Shape {
    int32_t pages = 1;
    int32_t width = 1;
    int32_t height = 1;
    int32_t bits = 24;

    bool operator<(const Shape& other) const {
        return std::tie(pages, width, height, bits) <
               std::tie(other.pages, other.width, other.height, other.bits);
    }
    // "64p_255x255x24", used in benchmark and file names.
    std::string Name() const;
};

struct BenchFile {
    Shape shape;
    std::string name;  ///< file name inside the folder, also its name in the in-memory stream
    std::string path;  ///< where it lies on disk
    std::vector<uint8_t> bytes;
    uint32_t frameListOffset = 0;  ///< the LIST "fram" chunk, right behind the step tables
    uint32_t firstPageOffset = 0;  ///< page 1's icon chunk header
    uint32_t pageChunkBytes = 0;   ///< page 1's whole chunk, header included
    // What the buffered reader hands out for one page: colour rows and mask rows.
    uint32_t pageRowBytes = 0;
};

// The run's temporary folder and its files. Created on first use, removed with everything in it
// when the process ends.
class Corpus {
  public:
    static Corpus& Get();

    // The file of this shape; built and written on the first call.
    const BenchFile& File(const Shape& shape);
    // A path inside the folder for a file that a benchmark creates itself.
    std::string ScratchPath(const std::string& name) const;
    const std::string& Folder() const { return folder_; }

    Corpus(const Corpus&) = delete;
    Corpus& operator=(const Corpus&) = delete;
    ~Corpus();

  private:
    Corpus();
    std::string folder_;
    std::map<Shape, BenchFile> files_;
};

// Writes bytes to path from its start and cuts the file there, keeping the same file (an edit
// benchmark puts its input back this way between iterations). False when it cannot.
bool PutFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The file's bytes, or an empty vector.
std::vector<uint8_t> GetFileBytes(const std::string& path);

}  // namespace anibench
