// The POSIX calls shared by the plain and the buffered file streams.
#include "host/posix_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Nimbrel::Kernel::Codecs {

int OpenRegularFile(const char* pszName, int nFlags, int64_t* pSize) {
    // Opened without blocking, so that a FIFO (which would wait for a writer) or a device is
    // refused below instead of hanging the caller; cleared again once the kind is known.
    int descriptor;
    do {
        descriptor = ::open(pszName, nFlags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return -1;
    // Only regular files: a directory or a device is no ANI file to read or edit in place, and
    // positional reads and writes need a file that has positions.
    struct stat info {};
    const int nStatus = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || nStatus < 0 ||
        ::fcntl(descriptor, F_SETFL, nStatus & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    if (pSize != nullptr) *pSize = static_cast<int64_t>(info.st_size);
    return descriptor;
}

uint32_t ReadFullyAt(int descriptor, int64_t nPosition, uint8_t* pOut, uint32_t uCount,
                     uint64_t* pCalls) {
    uint32_t uDone = 0;
    while (uDone < uCount) {
        if (pCalls != nullptr) ++*pCalls;
        const ssize_t n = ::pread(descriptor, pOut + uDone, uCount - uDone,
                                  static_cast<off_t>(nPosition + uDone));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (uDone == 0) return kFileReadFailed;
            break;
        }
        if (n == 0) break;
        uDone += static_cast<uint32_t>(n);
    }
    return uDone;
}

}  // namespace Nimbrel::Kernel::Codecs
