// The reference file stream, except that a file opened for reading only is mapped into memory
// and Read copies from the mapping: what a host that maps its read-only files would see, with no
// system call per read. Everything else (seeks, writes, files opened for writing) is the
// reference stream's own.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "host/file_stream.h"

namespace anibench {

class MappedFileRedirects : public Nimbrel::Kernel::Codecs::FileRedirects {
  public:
    using FileHandle = Nimbrel::Kernel::Codecs::FileHandle;

    MappedFileRedirects() = default;
    ~MappedFileRedirects() override;
    MappedFileRedirects(const MappedFileRedirects&) = delete;
    MappedFileRedirects& operator=(const MappedFileRedirects&) = delete;

    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    void Close(FileHandle fd) override;
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;

  private:
    struct Mapping {
        const uint8_t* pBytes;
        uint64_t size;
    };
    // Keyed by the reference stream's handle, which keeps the position.
    std::unordered_map<FileHandle, Mapping> mappings_;
};

}  // namespace anibench
