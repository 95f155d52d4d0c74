// A file stream that keeps the position itself and reads and writes with pread/pwrite, so that a
// seek costs no system call. Measured beside the reference FileRedirects to show what the
// codec's many small seeks cost on a real file.
#pragma once

#include <cstdint>
#include <map>

#include "host/codec_interfaces.h"

namespace anibench {

class PositionalFileRedirects : public Nimbrel::Kernel::Codecs::KernelCodecsRedirects {
  public:
    using FileHandle = Nimbrel::Kernel::Codecs::FileHandle;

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
    };
    std::map<FileHandle, OpenFile> files_;
    intptr_t nextHandle_ = 1;
};

}  // namespace anibench
