// The file redirects on POSIX descriptors.
#include "host/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Nimbrel::Kernel::Codecs {

namespace {

// The handle carries the descriptor; 0 is a valid descriptor, so it is stored plus one.
int Descriptor(FileHandle fd) { return static_cast<int>(reinterpret_cast<intptr_t>(fd)) - 1; }
FileHandle Handle(int descriptor) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(descriptor) + 1); }

}  // namespace

FileHandle FileRedirects::Open(const char* pszName, int32_t nMode, int32_t nAccess,
                               int32_t /*nShare*/) {
    if (pszName == nullptr) return nullptr;
    int flags = O_CLOEXEC;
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
    int descriptor;
    do {
        descriptor = ::open(pszName, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    // Only regular files: a directory or a device is no ANI file to read or edit in place.
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    return Handle(descriptor);
}

void FileRedirects::Close(FileHandle fd) {
    if (fd != nullptr) ::close(Descriptor(fd));
}

uint32_t FileRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    // Read until the count is met or the file ends, so that a count short of the request means
    // the end of the file, never an interrupted call.
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    if (uCount > INT32_MAX) uCount = INT32_MAX;
    while (uDone < uCount) {
        const ssize_t n = ::read(Descriptor(fd), pBytes + uDone, uCount - uDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            return uDone > 0 ? uDone : 0xFFFFFFFFu;
        }
        if (n == 0) break;
        uDone += static_cast<uint32_t>(n);
    }
    return uDone;
}

uint32_t FileRedirects::Write(FileHandle fd, const void* pBuffer, uint32_t uCount) {
    const int descriptor = Descriptor(fd);
    if (uCount == 0) {
        // A zero-length write ends the file at the current position.
        const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
        if (position < 0 || ::ftruncate(descriptor, position) != 0) return 0xFFFFFFFFu;
        return 0;
    }
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    while (uDone < uCount) {
        const ssize_t n = ::write(descriptor, pBytes + uDone, uCount - uDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        uDone += static_cast<uint32_t>(n);
    }
    return uDone;
}

int64_t FileRedirects::Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) {
    int whence;
    switch (nOrigin) {
        case SEEK_ORIGIN_START: whence = SEEK_SET; break;
        case SEEK_ORIGIN_CURRENT: whence = SEEK_CUR; break;
        case SEEK_ORIGIN_END: whence = SEEK_END; break;
        default: return -1;
    }
    const off_t position = ::lseek(Descriptor(fd), static_cast<off_t>(nOffset), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

int32_t FileRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

int32_t FileRedirects::FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                                 int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount <= 0) return nCount == 0 ? 0 : -1;
    return static_cast<int32_t>(Write(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

}  // namespace Nimbrel::Kernel::Codecs
