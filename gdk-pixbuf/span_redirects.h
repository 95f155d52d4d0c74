// The codec's stream redirects over bytes already in memory: the loader gathers a file's bytes
// (from a FILE or in pieces) and lets the codec read them from there, so that every entry point
// of the module reads one way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/codec_interfaces.h"

namespace nimbrel_pixbuf {

/// Read-only streams over one block of bytes that outlives them. Every name opens the block; a
/// write fails. Not for use from two threads at once.
class SpanRedirects : public Nimbrel::Kernel::Codecs::KernelCodecsRedirects {
  public:
    SpanRedirects(const uint8_t* pData, size_t uSize) : pData_(pData), uSize_(uSize) {}

    Nimbrel::Kernel::Codecs::FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess,
                                             int32_t nShare) override;
    void Close(Nimbrel::Kernel::Codecs::FileHandle fd) override;
    uint32_t Read(Nimbrel::Kernel::Codecs::FileHandle fd, void* pBuffer, uint32_t uCount) override;
    uint32_t Write(Nimbrel::Kernel::Codecs::FileHandle fd, const void* pBuffer,
                   uint32_t uCount) override;
    int64_t Seek(Nimbrel::Kernel::Codecs::FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    int32_t FastRead(Nimbrel::Kernel::Codecs::FileHandle fd, uint8_t* aBuffer, int32_t nOffset,
                     int32_t nCount) override;
    int32_t FastWrite(Nimbrel::Kernel::Codecs::FileHandle fd, const uint8_t* aBuffer,
                      int32_t nOffset, int32_t nCount) override;

  private:
    struct Stream {
        uint64_t uPosition = 0;
    };
    const uint8_t* pData_;
    size_t uSize_;
    std::vector<std::unique_ptr<Stream>> streams_;

    Stream* Find(Nimbrel::Kernel::Codecs::FileHandle fd);
};

}  // namespace nimbrel_pixbuf
