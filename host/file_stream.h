/// @file
/// The reference host's file stream: the redirects on POSIX file descriptors.
#pragma once

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

/// Open: mode 3 opens an existing file, mode 2 creates or empties one; access 1 read, 3 read and
/// write. Share values are accepted and not enforced (POSIX has no share modes). Seek takes and
/// reports 64-bit positions, -1 on failure. A zero-length Write truncates the file at the
/// current position. The position is the stream's own, held in the handle (a small record that
/// Close frees) rather than in the descriptor: a Seek is arithmetic, and Read and Write transfer
/// at the held position. The instance holds no state: one may serve any number of streams.
class FileRedirects : public KernelCodecsRedirects {
  public:
    /// Regular files only; null for a directory, a device or a file that cannot be opened.
    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    /// Closes the descriptor and frees the handle.
    void Close(FileHandle fd) override;
    /// Reads until uCount bytes or the end of the file; a short count means the end.
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;
    /// The count written (short when the system refuses more); 0 bytes truncates the file at
    /// the current position.
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override;
    /// The new position, or -1 for an unknown origin or a position below 0 or beyond what the
    /// system can address (the position is then unchanged). Origin 2 measures the file now.
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    /// Read into aBuffer + nOffset; -1 for a negative offset or count.
    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override;
    /// Write from aBuffer + nOffset; -1 for a negative offset or count.
    int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                      int32_t nCount) override;

    /// Opens FILE read-only for an information query; null when it cannot.
    FileHandle OpenForInfo(const char* pszName) { return Open(pszName, 3, 1, 1); }
};

}  // namespace Nimbrel::Kernel::Codecs
