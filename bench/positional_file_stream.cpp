// pread/pwrite file stream with the position held in the process.
#include "bench/positional_file_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace anibench {

using namespace Nimbrel::Kernel::Codecs;

// Turns the codec's mode and access into open flags and records the file with position 0. A null
// name, an unknown mode or access, or a failed open gives a null handle and leaves no entry
// behind.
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
    OpenFile file;
    file.descriptor = descriptor;
    struct stat info {};
    // mmap refuses a length of zero, hence the size test. When mapping fails, pMapped stays null
    // and Read falls back to pread. The descriptor stays open beside a mapping, because Seek asks
    // it for the file size.
    if (bMapReadOnlyFiles_ && nAccess == OPEN_ACCESS_READ && ::fstat(descriptor, &info) == 0 &&
        info.st_size > 0) {
        void* pMapped = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE,
                               descriptor, 0);
        if (pMapped != MAP_FAILED) {
            file.pMapped = static_cast<const uint8_t*>(pMapped);
            file.mappedSize = static_cast<uint64_t>(info.st_size);
        }
    }
    // The handle is a counter value dressed as a pointer and must not be dereferenced. Counting
    // from 1 keeps it apart from the null of a failed Open, and since numbers are not reused, a
    // closed handle is not found again.
    const auto handle = reinterpret_cast<FileHandle>(nextHandle_++);
    files_[handle] = file;
    return handle;
}

// Close erases the entry it is given, which is what ends this loop.
PositionalFileRedirects::~PositionalFileRedirects() {
    while (!files_.empty()) Close(files_.begin()->first);
}

// An unknown handle is ignored, so closing the same one twice does nothing the second time.
void PositionalFileRedirects::Close(FileHandle fd) {
    auto found = files_.find(fd);
    if (found == files_.end()) return;
    if (found->second.pMapped != nullptr) {
        ::munmap(const_cast<uint8_t*>(found->second.pMapped), found->second.mappedSize);
    }
    ::close(found->second.descriptor);
    files_.erase(found);
}

// Returns the bytes read, fewer than asked near the end of the file and 0 at it; 0xFFFFFFFF means
// failure.
uint32_t PositionalFileRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    auto found = files_.find(fd);
    if (found == files_.end()) return 0xFFFFFFFFu;
    OpenFile& file = found->second;
    // Keeps a count from ever equalling the failure value or turning negative in FastRead's cast
    // to int32_t.
    if (uCount > INT32_MAX) uCount = INT32_MAX;
    if (file.pMapped != nullptr) {
        // The mapping is the file as it was opened; reading never changes it.
        const uint64_t position = static_cast<uint64_t>(file.position);
        // Seek allows positions past the end, where the plain subtraction would wrap around. With
        // 100 bytes mapped and position 90, a request for 20 yields 10, and the next one 0.
        const uint64_t left = position < file.mappedSize ? file.mappedSize - position : 0;
        const auto n = static_cast<uint32_t>(left < uCount ? left : uCount);
        if (n > 0) std::memcpy(pBuffer, file.pMapped + position, n);
        file.position += n;
        return n;
    }
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    // pread may deliver less than asked and does not move the descriptor's own offset, so each
    // round adds uDone to both the file position and the buffer. A signal only repeats the round.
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

// An error in the loop ends it and returns the bytes written so far, possibly 0, so callers detect
// failure by comparing with uCount, as WriteNew does.
uint32_t PositionalFileRedirects::Write(FileHandle fd, const void* pBuffer, uint32_t uCount) {
    auto found = files_.find(fd);
    if (found == files_.end()) return 0xFFFFFFFFu;
    OpenFile& file = found->second;
    // Has to come before the loop, which would do nothing for zero bytes. MoveTail uses this to
    // cut a file it has shrunk.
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

// Returns the new position, or -1 with the old one kept. Only seeking from the end costs a system
// call.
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
            // The size is asked for each time, because writes and cuts change it while the file is
            // open.
            if (::fstat(file.descriptor, &info) != 0) return -1;
            base = info.st_size;
            break;
        }
        default:
            return -1;
    }
    // Both tests avoid overflow, as base is not negative. From position 10 an offset of -10 gives
    // 0, while -11 is refused.
    if ((nOffset < 0 && base + nOffset < 0) || (nOffset > 0 && base > INT64_MAX - nOffset)) {
        return -1;
    }
    file.position = base + nOffset;
    return file.position;
}

// nOffset counts into aBuffer, not into the file. The cast turns Read's 0xFFFFFFFF into -1.
int32_t PositionalFileRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset,
                                          int32_t nCount) {
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

int32_t PositionalFileRedirects::FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                                           int32_t nCount) {
    // Zero must not reach Write, where it would cut the file at the current position.
    if (nCount == 0) return 0;
    if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
    return static_cast<int32_t>(Write(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
}

}  // namespace anibench
