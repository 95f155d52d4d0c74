// Read-only streams over a block of bytes in memory.
#include "gdk-pixbuf/span_redirects.h"

#include <cstring>
#include <new>

namespace nimbrel_pixbuf {

using namespace Nimbrel::Kernel::Codecs;

// Matches the handle by address among the open streams without dereferencing it, so null, or a
// handle not in the list, gives nullptr.
SpanRedirects::Stream* SpanRedirects::Find(FileHandle fd) {
    for (const auto& stream : streams_) {
        if (stream.get() == fd) return stream.get();
    }
    return nullptr;
}

// Each call makes a separate stream starting at position 0, so two opens of the block read
// independently.
FileHandle SpanRedirects::Open(const char* /*pszName*/, int32_t nMode, int32_t nAccess,
                               int32_t /*nShare*/) {
    if (nMode != OPEN_MODE_OPEN || nAccess != OPEN_ACCESS_READ) return nullptr;
    // The module is compiled with exceptions; a failed allocation is a failed open.
    Stream* pStream = new (std::nothrow) Stream;
    if (pStream == nullptr) return nullptr;
    streams_.emplace_back(pStream);
    return pStream;
}

// Erasing the entry destroys the Stream its unique_ptr owns; a handle not in the list is ignored.
void SpanRedirects::Close(FileHandle fd) {
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].get() == fd) {
            streams_.erase(streams_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

uint32_t SpanRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    Stream* pStream = Find(fd);
    if (pStream == nullptr) return 0xFFFFFFFFu;
    // Seek may leave the position past the end; without this test the subtraction below would wrap
    // to a huge count.
    if (pStream->uPosition >= uSize_) return 0;
    uint64_t uTaken = uSize_ - pStream->uPosition;
    if (uTaken > uCount) uTaken = uCount;
    // Keeps a count distinct from the failure value 0xFFFFFFFF and within the int32 that FastRead
    // returns.
    if (uTaken > 0x7FFFFFFFu) uTaken = 0x7FFFFFFFu;
    std::memcpy(pBuffer, pData_ + pStream->uPosition, static_cast<size_t>(uTaken));
    pStream->uPosition += uTaken;
    return static_cast<uint32_t>(uTaken);
}

uint32_t SpanRedirects::Write(FileHandle /*fd*/, const void* /*pBuffer*/, uint32_t /*uCount*/) {
    return 0;
}

// Returns the new position, or -1 with the old one kept. With 100 bytes, -10 from the end gives
// 90; 20 from the end gives 120, which is accepted, and Read then returns 0.
int64_t SpanRedirects::Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) {
    Stream* pStream = Find(fd);
    if (pStream == nullptr) return -1;
    int64_t nBase = 0;
    if (nOrigin == SEEK_ORIGIN_CURRENT) {
        nBase = static_cast<int64_t>(pStream->uPosition);
    } else if (nOrigin == SEEK_ORIGIN_END) {
        nBase = static_cast<int64_t>(uSize_);
    } else if (nOrigin != SEEK_ORIGIN_START) {
        return -1;
    }
    // Offsets come from the file: keep the sum from overflowing before it is judged.
    if ((nOffset > 0 && nBase > INT64_MAX - nOffset) || nBase + nOffset < 0) return -1;
    pStream->uPosition = static_cast<uint64_t>(nBase + nOffset);
    return nBase + nOffset;
}

// nOffset is where in aBuffer the bytes go, not a place in the stream; the caller provides room
// for nOffset + nCount bytes.
int32_t SpanRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    const uint32_t uRead = Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount));
    return uRead == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(uRead);
}

int32_t SpanRedirects::FastWrite(FileHandle /*fd*/, const uint8_t* /*aBuffer*/, int32_t /*nOffset*/,
                                 int32_t /*nCount*/) {
    return -1;
}

}  // namespace nimbrel_pixbuf
