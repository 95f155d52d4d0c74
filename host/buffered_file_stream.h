/// @file
/// File redirects for a host that reads many small records: read-only streams are served from a
/// small block of the file, and one file can be held open for a run of queries and loads.
#pragma once

#include <cstdint>
#include <string>

#include "host/file_stream.h"

namespace Nimbrel::Kernel::Codecs {

/// Read-only streams read the file in blocks of the block size (4 KiB by default: the codec's
/// walks read 6 to 44 bytes at a time, and larger blocks cost more on large pages than they save)
/// and copy small reads out of the block; a read of a block or more goes straight to the
/// destination. Streams opened for writing are FileRedirects' own, unbuffered.
///
/// Hold(name) opens a file once: every read-only Open of that name until Release (or the end of
/// the instance) gets a stream on the same descriptor and the same block, with a position of its
/// own, and its Close leaves the descriptor open. An Open of the held name for writing drops the
/// block, so that what is read after it comes from the file. An instance serves one thread.
class BufferedFileRedirects : public KernelCodecsRedirects {
  public:
    explicit BufferedFileRedirects(uint32_t uBlockSize = 4096);
    ~BufferedFileRedirects() override;
    BufferedFileRedirects(const BufferedFileRedirects&) = delete;
    BufferedFileRedirects& operator=(const BufferedFileRedirects&) = delete;

    /// Opens pszName read-only and keeps it open; false when it cannot (regular files only).
    /// A file held before is released first.
    bool Hold(const char* pszName);
    /// Closes the held file once no stream of it is open; streams still open keep it meanwhile.
    void Release();
    /// System reads made so far (each pread counts one), for measurements.
    uint64_t SystemReads() const { return uSystemReads_; }

    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    void Close(FileHandle fd) override;
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override;
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override;
    int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                      int32_t nCount) override;

    struct Block;
    struct ReadOnlyFile;
    /// Blocks kept per read-only file.
    static constexpr uint32_t kBlocks = 8;

  private:
    ReadOnlyFile* OpenReadOnly(const char* pszName);
    void Unref(ReadOnlyFile* pFile);
    uint32_t ReadAt(ReadOnlyFile& file, int64_t nPosition, uint8_t* pOut, uint32_t uCount);
    Block* BlockAt(ReadOnlyFile& file, int64_t nStart);

    uint32_t uBlockSize_;
    FileRedirects plain_;
    ReadOnlyFile* pHeld_ = nullptr;
    std::string heldName_;
    uint64_t uSystemReads_ = 0;
};

}  // namespace Nimbrel::Kernel::Codecs
