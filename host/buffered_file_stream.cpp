// Buffered read-only file streams, and one held file shared by the streams opened on its name.
#include "host/buffered_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/posix_file_io.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

constexpr uint32_t kFailed = kFileReadFailed;

}  // namespace

// A read-only descriptor and its blocks; counted by the streams on it and by the hold. The size
// is the file's when it was opened: a reader's walks measure it on every load.
struct BufferedFileRedirects::Block {
    int64_t nStart = -1;  // a multiple of the block size; -1: holds nothing
    uint32_t uFill = 0;
    uint64_t uLastUse = 0;
    uint8_t* pBytes = nullptr;
};

struct BufferedFileRedirects::ReadOnlyFile {
    int descriptor = -1;
    uint32_t uUsers = 0;
    int64_t nSize = 0;
    uint64_t uUses = 0;
    Block aBlocks[BufferedFileRedirects::kBlocks];
    uint8_t* pMemory = nullptr;
};

namespace {

// What a handle points at: a stream of a read-only file, or one of the plain redirects.
struct Stream {
    BufferedFileRedirects::ReadOnlyFile* pFile;
    FileHandle plain;
    int64_t position;
};

Stream* StreamOf(FileHandle fd) {
    return static_cast<Stream*>(fd);
}

}  // namespace

BufferedFileRedirects::BufferedFileRedirects(uint32_t uBlockSize)
    : uBlockSize_(uBlockSize == 0 ? 1 : uBlockSize) {}

BufferedFileRedirects::~BufferedFileRedirects() {
    Release();
}

BufferedFileRedirects::ReadOnlyFile* BufferedFileRedirects::OpenReadOnly(const char* pszName) {
    int64_t nSize = 0;
    const int descriptor = OpenRegularFile(pszName, O_RDONLY, &nSize);
    if (descriptor < 0) return nullptr;
    auto* pFile = new (std::nothrow) ReadOnlyFile;
    auto* pMemory = static_cast<uint8_t*>(std::malloc(size_t{uBlockSize_} * kBlocks));
    if (pFile == nullptr || pMemory == nullptr) {
        delete pFile;
        std::free(pMemory);
        ::close(descriptor);
        return nullptr;
    }
    pFile->descriptor = descriptor;
    pFile->nSize = nSize;
    pFile->pMemory = pMemory;
    for (uint32_t i = 0; i < kBlocks; ++i) {
        pFile->aBlocks[i].pBytes = pMemory + size_t{uBlockSize_} * i;
    }
    return pFile;
}

void BufferedFileRedirects::Unref(ReadOnlyFile* pFile) {
    if (pFile == nullptr || --pFile->uUsers != 0) return;
    ::close(pFile->descriptor);
    std::free(pFile->pMemory);
    delete pFile;
}

bool BufferedFileRedirects::Hold(const char* pszName) {
    Release();
    if (pszName == nullptr) return false;
    ReadOnlyFile* pFile = OpenReadOnly(pszName);
    if (pFile == nullptr) return false;
    pFile->uUsers = 1;
    pHeld_ = pFile;
    heldName_ = pszName;
    return true;
}

void BufferedFileRedirects::Release() {
    Unref(pHeld_);
    pHeld_ = nullptr;
    heldName_.clear();
}

FileHandle BufferedFileRedirects::Open(const char* pszName, int32_t nMode, int32_t nAccess,
                                       int32_t nShare) {
    if (pszName == nullptr) return nullptr;
    const bool bHeldName = pHeld_ != nullptr && heldName_ == pszName;
    ReadOnlyFile* pFile = nullptr;
    FileHandle plain = nullptr;
    if (nMode == OPEN_MODE_OPEN && nAccess == OPEN_ACCESS_READ) {
        pFile = bHeldName ? pHeld_ : OpenReadOnly(pszName);
        if (pFile == nullptr) return nullptr;
        ++pFile->uUsers;
    } else {
        plain = plain_.Open(pszName, nMode, nAccess, nShare);
        if (plain == nullptr) return nullptr;
        // The file may change through this stream: the held block no longer tells its bytes.
        if (bHeldName) {
            for (auto& block : pHeld_->aBlocks) block.nStart = -1;
        }
    }
    auto* pStream = new (std::nothrow) Stream{pFile, plain, 0};
    if (pStream == nullptr) {
        Unref(pFile);
        if (plain != nullptr) plain_.Close(plain);
    }
    return pStream;
}

void BufferedFileRedirects::Close(FileHandle fd) {
    Stream* pStream = StreamOf(fd);
    if (pStream == nullptr) return;
    if (pStream->plain != nullptr) {
        plain_.Close(pStream->plain);
        // Whatever it wrote may be the held file's: its blocks and size are taken afresh.
        if (pHeld_ != nullptr) {
            for (auto& block : pHeld_->aBlocks) block.nStart = -1;
            struct stat info {};
            if (::fstat(pHeld_->descriptor, &info) == 0) {
                pHeld_->nSize = static_cast<int64_t>(info.st_size);
            }
        }
    }
    Unref(pStream->pFile);
    delete pStream;
}

uint32_t BufferedFileRedirects::ReadAt(ReadOnlyFile& file, int64_t nPosition, uint8_t* pOut,
                                       uint32_t uCount) {
    // Until the count is met or the file ends, as FileRedirects reads.
    return ReadFullyAt(file.descriptor, nPosition, pOut, uCount, &uSystemReads_);
}

uint32_t BufferedFileRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    Stream* pStream = StreamOf(fd);
    if (pStream == nullptr) return kFailed;
    if (pStream->plain != nullptr) return plain_.Read(pStream->plain, pBuffer, uCount);
    ReadOnlyFile& file = *pStream->pFile;
    if (uCount > INT32_MAX) uCount = INT32_MAX;
    uCount = RoomAt(pStream->position, uCount);
    auto* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    while (uDone < uCount) {
        const int64_t nAt = pStream->position + uDone;
        const uint32_t uLeft = uCount - uDone;
        if (uLeft >= uBlockSize_) {
            // A large read gains nothing from the blocks: straight into the destination.
            const uint32_t uRead = ReadAt(file, nAt, pOut + uDone, uLeft);
            if (uRead == kFailed) {
                if (uDone == 0) return kFailed;
                break;
            }
            uDone += uRead;
            break;
        }
        Block* pBlock = BlockAt(file, nAt - nAt % uBlockSize_);
        if (pBlock == nullptr) {
            if (uDone == 0) return kFailed;
            break;
        }
        const uint32_t uOffset = static_cast<uint32_t>(nAt - pBlock->nStart);
        if (uOffset >= pBlock->uFill) break;  // the end of the file
        const uint32_t uAvailable = pBlock->uFill - uOffset;
        const uint32_t uTake = uAvailable < uLeft ? uAvailable : uLeft;
        std::memcpy(pOut + uDone, pBlock->pBytes + uOffset, uTake);
        uDone += uTake;
    }
    pStream->position += uDone;
    return uDone;
}

BufferedFileRedirects::Block* BufferedFileRedirects::BlockAt(ReadOnlyFile& file, int64_t nStart) {
    // The walks come back to the same few places (the file head, the rate table, the frame
    // list's head, the page): a few blocks, the one used longest ago refilled.
    Block* pOldest = &file.aBlocks[0];
    for (auto& block : file.aBlocks) {
        if (block.nStart == nStart) {
            block.uLastUse = ++file.uUses;
            return &block;
        }
        if (block.uLastUse < pOldest->uLastUse) pOldest = &block;
    }
    pOldest->nStart = -1;
    const uint32_t uFill = ReadAt(file, nStart, pOldest->pBytes, uBlockSize_);
    if (uFill == kFailed) return nullptr;
    pOldest->nStart = nStart;
    pOldest->uFill = uFill;
    pOldest->uLastUse = ++file.uUses;
    return pOldest;
}

uint32_t BufferedFileRedirects::Write(FileHandle fd, const void* pBuffer, uint32_t uCount) {
    Stream* pStream = StreamOf(fd);
    if (pStream == nullptr) return uCount == 0 ? kFailed : 0;
    // A read-only stream takes no write, not even the truncating one.
    if (pStream->plain == nullptr) return uCount == 0 ? kFailed : 0;
    return plain_.Write(pStream->plain, pBuffer, uCount);
}

int64_t BufferedFileRedirects::Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) {
    Stream* pStream = StreamOf(fd);
    if (pStream == nullptr) return -1;
    if (pStream->plain != nullptr) return plain_.Seek(pStream->plain, nOffset, nOrigin);
    int64_t base = 0;
    switch (nOrigin) {
        case SEEK_ORIGIN_START:
            break;
        case SEEK_ORIGIN_CURRENT:
            base = pStream->position;
            break;
        case SEEK_ORIGIN_END:
            base = pStream->pFile->nSize;
            break;
        default:
            return -1;
    }
    const int64_t nTarget = OffsetFrom(base, nOffset);
    if (nTarget < 0) return -1;
    pStream->position = nTarget;
    return pStream->position;
}

int32_t BufferedFileRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset,
                                        int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

int32_t BufferedFileRedirects::FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                                         int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount <= 0) return nCount == 0 ? 0 : -1;
    return static_cast<int32_t>(Write(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

}  // namespace Nimbrel::Kernel::Codecs
