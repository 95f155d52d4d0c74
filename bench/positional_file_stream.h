// A file stream that keeps the position itself and reads and writes with pread/pwrite, so that a
// seek costs no system call; optionally a file opened for reading only is mapped into memory and
// read by copying from the mapping, so that no read costs one either. Measured beside the
// reference FileRedirects to show what the codec's many small seeks and reads cost on a file.
#pragma once

#include <cstdint>
#include <map>

#include "host/codec_interfaces.h"

namespace anibench {

class PositionalFileRedirects : public Nimbrel::Kernel::Codecs::KernelCodecsRedirects {
  public:
    using FileHandle = Nimbrel::Kernel::Codecs::FileHandle;

    explicit PositionalFileRedirects(bool bMapReadOnlyFiles = false)
        : bMapReadOnlyFiles_(bMapReadOnlyFiles) {}
    ~PositionalFileRedirects() override;

    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    void Close(FileHandle fd) override;
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override;
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override;
    int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                      int32_t nCount) override;

  private:
    struct OpenFile {
        int descriptor = -1;
        int64_t position = 0;
        const uint8_t* pMapped = nullptr;  ///< the whole file, when mapped
        uint64_t mappedSize = 0;
    };
    bool bMapReadOnlyFiles_;
    std::map<FileHandle, OpenFile> files_;
    intptr_t nextHandle_ = 1;
};

}  // namespace anibench
