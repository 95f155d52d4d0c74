// The buffered row reader: one host read per buffer-full, rows copied out of the buffer.
#include "read/buffered_reader.h"

#include <cstdlib>

#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The steps in which a wanted size is lowered while the heap refuses it.
constexpr uint32_t kSizeStep = 1024;

}  // namespace

uint8_t* BufferReadStart(uint32_t* pSize) {
    // A wanted size of 0 reads directly: an empty block could never be filled.
    if (*pSize == 0) return nullptr;
    for (;;) {
        if (void* pBlock = std::malloc(*pSize)) return static_cast<uint8_t*>(pBlock);
        if (*pSize <= kSizeStep) return nullptr;
        *pSize -= kSizeStep;
    }
}

int32_t BufferRead(LOADDISPATCH& pDispatch, FileHandle fd, void* p, int32_t bytes, uint8_t* pBuf,
                   uint32_t* pSize, uint32_t* pCounter) {
    // A negative count cannot be delivered; as an unsigned request it would overrun p.
    if (bytes < 0) return 0;
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    // Without a buffer every request is one host read, a 0-byte one included.
    if (pBuf == nullptr)
        return static_cast<int32_t>(pRedirects->Read(fd, p, static_cast<uint32_t>(bytes)));
    if (bytes == 0) return 0;

    auto* pOut = static_cast<uint8_t*>(p);
    uint32_t uRemaining = static_cast<uint32_t>(bytes);
    while (uRemaining != 0) {
        if (*pCounter >= *pSize) {
            *pCounter = 0;
            const uint32_t uAsked = *pSize;
            uint32_t uFill = pRedirects->Read(fd, pBuf, uAsked);
            // A failure (negative taken as signed) or a count beyond what was asked would send
            // the copy past the block: both end the stream here.
            if (uFill > uAsked) uFill = 0;
            *pSize = uFill;
            if (uFill == 0) break;
        }
        const uint32_t uAvailable = *pSize - *pCounter;
        const uint32_t uTake = uAvailable < uRemaining ? uAvailable : uRemaining;
        Memory::Copy(pOut, pBuf + *pCounter, uTake);
        pOut += uTake;
        uRemaining -= uTake;
        *pCounter += uTake;
    }
    return bytes - static_cast<int32_t>(uRemaining);
}

int32_t BufferReadEnd(uint8_t* pBuf) {
    std::free(pBuf);
    return 1;
}

}  // namespace Nimbrel::Kernel::Codecs
