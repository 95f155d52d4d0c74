// The reference host's file stream: the redirects on POSIX file descriptors.
#pragma once

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Open: mode 3 opens an existing file, mode 2 creates or empties one; access 1 read, 3 read and
// write. Share values are accepted and not enforced (POSIX has no share modes). Seek takes and
// reports 64-bit positions, -1 on failure. A zero-length Write truncates the file at the
// current position.
class FileRedirects : public KernelCodecsRedirects {
public:
    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    void Close(FileHandle fd) override;
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override;
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override;
    int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                      int32_t nCount) override;

    // Opens FILE read-only for an information query; null when it cannot.
    FileHandle OpenForInfo(const char* pszName) { return Open(pszName, 3, 1, 1); }
};

}  // namespace Nimbrel::Kernel::Codecs
