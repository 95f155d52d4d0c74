// `-` as a file name: standard input read as a file, standard output written as one.
#include "tools/files/standard_streams.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace anitool {

namespace {

// The most a RIFF file can hold: its size field is 32 bits.
constexpr uint64_t kMaxInput = (uint64_t{1} << 32) + 8;

}  // namespace

bool StandardInputAsFile(std::string& path, std::string& error) {
    path = "/dev/stdin";
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) {
        error = "-: cannot read standard input: " + std::string(std::strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    // A pipe or a terminal cannot seek: its bytes go into a file in memory that replaces
    // standard input, so that /dev/stdin opens that file.
    const int memory = memfd_create("anitool-stdin", MFD_CLOEXEC);
    if (memory < 0) {
        error = "-: cannot hold standard input: " + std::string(std::strerror(errno));
        return false;
    }
    std::vector<char> buffer(size_t{1} << 16);
    uint64_t uTotal = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "-: cannot read standard input: " + std::string(std::strerror(errno));
            close(memory);
            return false;
        }
        if (n == 0) break;
        uTotal += uint64_t(n);
        if (uTotal > kMaxInput) {
            error = "-: standard input holds more than an ANI file can (4 GiB)";
            close(memory);
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(memory, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = "-: cannot hold standard input: " + std::string(std::strerror(errno));
                close(memory);
                return false;
            }
            done += w;
        }
    }
    const bool bMoved = dup2(memory, STDIN_FILENO) >= 0;
    if (!bMoved) error = "-: cannot hold standard input: " + std::string(std::strerror(errno));
    close(memory);
    return bMoved;
}

}  // namespace anitool
