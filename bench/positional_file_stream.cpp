// pread/pwrite file stream with the position held in the process.
#include "bench/positional_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace anibench {

using namespace Nimbrel::Kernel::Codecs;

PositionalFileRedirects::FileHandle PositionalFileRedirects::Open(const char* pszName,
                                                                  int32_t nMode, int32_t nAccess,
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
    const int descriptor = ::open(pszName, flags, 0666);
    if (descriptor < 0) return nullptr;
    const auto handle = reinterpret_cast<FileHandle>(nextHandle_++);
    files_[handle] = OpenFile{descriptor, 0};
    return handle;
}

void PositionalFileRedirects::Close(FileHandle fd) {
    auto found = files_.find(fd);
    if (found == files_.end()) return;
    ::close(found->second.descriptor);
    files_.erase(found);
}

uint32_t PositionalFileRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    auto found = files_.find(fd);
    if (found == files_.end()) return 0xFFFFFFFFu;
    OpenFile& file = found->second;
    if (uCount > INT32_MAX) uCount = INT32_MAX;
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    while (uDone < uCount) {
        const ssize_t n = ::pread(file.descriptor, pBytes + uDone, uCount - uDone,
                                  static_cast<off_t>(file.position + uDone));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return uDone > 0 ? uDone : 0xFFFFFFFFu;
        if (n == 0) break;
        uDone += static_cast<uint32_t>(n);
    }
    file.position += uDone;
    return uDone;
}

uint32_t PositionalFileRedirects::Write(FileHandle fd, const void* pBuffer, uint32_t uCount) {
    auto found = files_.find(fd);
    if (found == files_.end()) return 0xFFFFFFFFu;
    OpenFile& file = found->second;
    if (uCount == 0) {
        // A zero-length write ends the file at the current position.
        return ::ftruncate(file.descriptor, static_cast<off_t>(file.position)) == 0 ? 0
                                                                                    : 0xFFFFFFFFu;
    }
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    while (uDone < uCount) {
        const ssize_t n = ::pwrite(file.descriptor, pBytes + uDone, uCount - uDone,
                                   static_cast<off_t>(file.position + uDone));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        uDone += static_cast<uint32_t>(n);
    }
    file.position += uDone;
    return uDone;
}

int64_t PositionalFileRedirects::Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) {
    auto found = files_.find(fd);
    if (found == files_.end()) return -1;
    OpenFile& file = found->second;
    int64_t base = 0;
    switch (nOrigin) {
        case SEEK_ORIGIN_START:
            break;
        case SEEK_ORIGIN_CURRENT:
            base = file.position;
            break;
        case SEEK_ORIGIN_END: {
            struct stat info {};
            if (::fstat(file.descriptor, &info) != 0) return -1;
            base = info.st_size;
            break;
        }
        default:
            return -1;
    }
    if ((nOffset < 0 && base + nOffset < 0) || (nOffset > 0 && base > INT64_MAX - nOffset)) {
        return -1;
    }
    file.position = base + nOffset;
    return file.position;
}

int32_t PositionalFileRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset,
                                          int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

int32_t PositionalFileRedirects::FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                                           int32_t nCount) {
    if (nCount == 0) return 0;
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Write(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

}  // namespace anibench
