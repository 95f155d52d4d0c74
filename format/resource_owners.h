// Owners for what an operation takes from the host and the C heap: a stream it opened, and heap
// blocks. Each gives its resource back once, on every way out.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Owns a stream that an operation opened: closed once, on every way out. Open may be called
// again after Close (a save closes an existing file before it creates a new one).
class StreamOwner {
  public:
    explicit StreamOwner(KernelCodecsRedirects* pRedirects, FileHandle fd = nullptr)
        : pRedirects_(pRedirects), fd_(fd) {}
    ~StreamOwner() { Close(); }
    StreamOwner(const StreamOwner&) = delete;
    StreamOwner& operator=(const StreamOwner&) = delete;

    bool Open(const char* pszFile, int32_t nMode, int32_t nAccess, int32_t nShare) {
        Close();
        fd_ = pRedirects_->Open(pszFile, nMode, nAccess, nShare);
        return fd_ != nullptr;
    }
    void Close() {
        if (fd_ == nullptr) return;
        pRedirects_->Close(fd_);
        fd_ = nullptr;
    }
    FileHandle Get() const { return fd_; }

  private:
    KernelCodecsRedirects* pRedirects_;
    FileHandle fd_;
};

// A block from the C heap, given back with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T = uint8_t>
using HeapArray = std::unique_ptr<T, FreeDeleter>;
using HeapBlock = HeapArray<uint8_t>;

// A zero-filled block of uBytes (at least 1), or an empty owner when the heap refuses.
inline HeapBlock AllocateZeroed(size_t uBytes) {
    return HeapBlock(static_cast<uint8_t*>(std::calloc(uBytes == 0 ? 1 : uBytes, 1)));
}

}  // namespace Nimbrel::Kernel::Codecs
