// The file redirects on POSIX descriptors, the position held in the handle.
#include "host/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "host/posix_file_io.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// Serves the codec's stream calls from regular files on disk. Open pairs a descriptor with a
// position of 0 in a heap record, whose address is the handle, and Close releases both. Read and
// Write transfer at the held position and advance it by the bytes moved, while Seek only replaces
// it. FastRead and FastWrite check their arguments first and then go through Read and Write, so
// they share the same position.
constexpr uint32_t kFailed = kFileReadFailed;

// What a handle points at. The codec's walks seek before nearly every small read, so the
// position is kept here and every transfer names it (pread/pwrite): a seek costs no system call.
struct OpenFile {
    int descriptor;
    int64_t position;  // 0 to kMaxFileOffset
};

// The cast checks nothing: the handle must come from Open and not be closed yet. Null stays null,
// which the callers test for.
OpenFile* FileOf(FileHandle fd) {
    return static_cast<OpenFile*>(fd);
}

}  // namespace

FileHandle FileRedirects::Open(const char* pszName, int32_t nMode, int32_t nAccess,
                               int32_t /*nShare*/) {
    if (pszName == nullptr) return nullptr;
    int flags = 0;
    if (nAccess == OPEN_ACCESS_READ) {
        flags |= O_RDONLY;
    } else if (nAccess == OPEN_ACCESS_READ_WRITE) {
        flags |= O_RDWR;
    } else {
        return nullptr;
    }
    if (nMode == OPEN_MODE_CREATE) {
        flags |= O_CREAT | O_TRUNC;
    } else if (nMode != OPEN_MODE_OPEN) {
        return nullptr;
    }
    const int descriptor = OpenRegularFile(pszName, flags, nullptr);
    if (descriptor < 0) return nullptr;
    auto* pFile = new (std::nothrow) OpenFile{descriptor, 0};
    // Without a record nothing would hold the descriptor, so it is closed here; the null record
    // then reports a failed open.
    if (pFile == nullptr) ::close(descriptor);
    return pFile;
}

void FileRedirects::Close(FileHandle fd) {
    OpenFile* pFile = FileOf(fd);
    if (pFile == nullptr) return;
    ::close(pFile->descriptor);
    delete pFile;
}

uint32_t FileRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    OpenFile* pFile = FileOf(fd);
    if (pFile == nullptr) return kFailed;
    if (uCount > INT32_MAX) uCount = INT32_MAX;
    uCount = RoomAt(pFile->position, uCount);
    const uint32_t uDone = ReadFullyAt(pFile->descriptor, pFile->position,
                                       static_cast<uint8_t*>(pBuffer), uCount, nullptr);
    // A failed read leaves the position where it was.
    if (uDone == kFailed) return kFailed;
    pFile->position += uDone;
    return uDone;
}

uint32_t FileRedirects::Write(FileHandle fd, const void* pBuffer, uint32_t uCount) {
    OpenFile* pFile = FileOf(fd);
    // The empty write is settled before the general null check because a null handle gives kFailed
    // here but a count of 0 below.
    if (uCount == 0) {
        // A zero-length write ends the file at the current position.
        if (pFile == nullptr ||
            ::ftruncate(pFile->descriptor, static_cast<off_t>(pFile->position)) != 0) {
            return kFailed;
        }
        return 0;
    }
    if (pFile == nullptr) return 0;
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    uCount = RoomAt(pFile->position, uCount);
    uint32_t uDone = 0;
    // The system may store only part of a request. With 10 bytes at position 100 and 4 stored, the
    // next turn writes 6 bytes at 104. An interrupted call is repeated; another error ends the
    // loop, and the bytes stored so far still count.
    while (uDone < uCount) {
        const ssize_t n = ::pwrite(pFile->descriptor, pBytes + uDone, uCount - uDone,
                                   static_cast<off_t>(pFile->position + uDone));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        uDone += static_cast<uint32_t>(n);
    }
    pFile->position += uDone;
    return uDone;
}

int64_t FileRedirects::Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) {
    OpenFile* pFile = FileOf(fd);
    if (pFile == nullptr) return -1;
    int64_t base = 0;
    switch (nOrigin) {
        case SEEK_ORIGIN_START:
            break;
        case SEEK_ORIGIN_CURRENT:
            base = pFile->position;
            break;
        case SEEK_ORIGIN_END: {
            // The size now, not at open: the codec seeks to the end of a file it has extended.
            struct stat info {};
            if (::fstat(pFile->descriptor, &info) != 0) return -1;
            base = static_cast<int64_t>(info.st_size);
            break;
        }
        default:
            return -1;
    }
    const int64_t nTarget = OffsetFrom(base, nOffset);
    // The check comes before the assignment, so a refused seek keeps the old position.
    if (nTarget < 0) return -1;
    pFile->position = nTarget;
    return pFile->position;
}

int32_t FileRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

int32_t FileRedirects::FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                                 int32_t nCount) {
    // An empty write has to end here, because Write takes a count of 0 as an order to truncate the
    // file. A count of -5 gives -1.
    if (aBuffer == nullptr || nOffset < 0 || nCount <= 0) return nCount == 0 ? 0 : -1;
    return static_cast<int32_t>(Write(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

}  // namespace Nimbrel::Kernel::Codecs
