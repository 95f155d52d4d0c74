// What is measured: the operations, the streams they run on, and the registration of one
// benchmark per case and implementation, named "<operation>/<file shape>/<implementation>".
#pragma once

#include <cstdint>
#include <string>

#include "bench/corpus.h"

namespace benchmark {
class State;
}

namespace anibench {

enum class Op {
    Info,      ///< open, fltInfo, close
    Load,      ///< fltLoad of one page, or of every page
    LoadRgba,  ///< the same loads, each page then converted to RGBA as the tool does
    SaveNew,   ///< fltSave of a one-page file that does not exist yet
    Append,    ///< fltSave with SAVE_FLAG_APPEND into the file
    Insert1,   ///< fltSave inserting a page as page 1
    Replace1,  ///< fltSave replacing page 1 by a page of the same shape
    Delete1,   ///< fltDeletePage of page 1
};

enum class Stream {
    File,    ///< FileRedirects on a file in the run's temporary folder
    Memory,  ///< MemoryRedirects: the same bytes, no kernel
    // FileRedirects with files opened for reading mapped into memory: a read costs no system
    // call, and still one copy, as read() makes. What the reads' system calls cost a load.
    MappedFile,
};

struct Case {
    std::string family;  ///< first part of the benchmark name, e.g. "load_all"
    Op op = Op::Load;
    Shape shape;                  ///< the input file; for SaveNew the one-page file that is written
    int32_t page = 0;             ///< Info: the page asked for; Load: this page, 0 for every page
    uint32_t nominalBufSize = 0;  ///< the host's read buffer for loads; 0: suited to the page
    std::string implSuffix;       ///< appended to the implementation's name
    double minTime = 0;           ///< seconds per benchmark; 0 for the library's default
};

// "ours_file", "limit_mem", ... for names.
std::string StreamName(Stream stream);
std::string BenchmarkName(const Case& c, const std::string& impl);

bool IsEdit(Op op);

// Counters that the plots take their x axes from: file_bytes, pages, width.
void SetFileCounters(benchmark::State& state, const BenchFile& file);

// The codec through the host's entry points, as a host calls it.
void RegisterOurs(const Case& c, Stream stream);
// The limit: one large read of the file's bytes; for saves one write of the file; for edits one
// copy of the file's tail.
void RegisterLimit(const Case& c, Stream stream);
// Saves and edits done as the codec cuts them up, without the codec: one write per row, or a
// tail moved in 1024-byte blocks. What the piece size alone costs.
void RegisterPieces(const Case& c, Stream stream);
// gdk-pixbuf's ANI loader decoding every frame to RGBA; false when it is not built in.
bool RegisterGdkPixbuf(const Case& c, Stream stream);

// The nominal read buffer the host gives a load: as anitool, 64 KiB or the file's size when
// that is smaller.
uint32_t HostBufferSize(const BenchFile& file);

}  // namespace anibench
