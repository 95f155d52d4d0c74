// The stream a benchmark runs on: the reference file stream on the run's temporary folder, or
// the in-memory stream holding the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "bench/cases.h"
#include "bench/mapped_file_stream.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"

namespace anibench {

class BenchStreams {
  public:
    // With bPrivateCopy the benchmark works on its own copy of the input, which it may change
    // and put back (RestoreInput) without disturbing the benchmarks that read the input.
    BenchStreams(Stream stream, const BenchFile& input, bool bPrivateCopy);
    ~BenchStreams();
    BenchStreams(const BenchStreams&) = delete;
    BenchStreams& operator=(const BenchStreams&) = delete;

    Nimbrel::Kernel::Codecs::KernelCodecsRedirects& Redirects();
    // The input file's name as the stream knows it: a path, or a name in the in-memory stream.
    const std::string& InputName() const { return inputName_; }
    // A name for a file that the benchmark makes itself.
    std::string ScratchName(const std::string& name) const;

    // Puts the input (the private copy) back as it was before an edit.
    bool RestoreInput();
    void Remove(const std::string& name);
    uint64_t SizeOf(const std::string& name);
    // The in-memory stream records every call; EndIteration counts them and drops the record,
    // which keeps it from growing.
    void EndIteration();
    // On the in-memory stream, the reads, writes and seeks one iteration made (counters
    // stream_reads, stream_writes, stream_seeks): on the file stream each read and write is a
    // system call.
    void SetCallCounters(benchmark::State& state) const;

  private:
    Stream stream_;
    const BenchFile& input_;
    bool bPrivateCopy_;
    std::string inputName_;
    Nimbrel::Kernel::Codecs::FileRedirects file_;
    Nimbrel::Kernel::Codecs::MemoryRedirects memory_;
    MappedFileRedirects mapped_;
    int64_t nReads_ = 0;
    int64_t nWrites_ = 0;
    int64_t nSeeks_ = 0;
    int64_t nIterations_ = 0;
};

}  // namespace anibench
