// `-` as a file name: standard input read as a file, standard output written as one.
#include "tools/files/standard_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <vector>

namespace anitool {

namespace {

// The most a RIFF file can hold: its size field is 32 bits.
constexpr uint64_t kMaxInput = (uint64_t{1} << 32) + 8;

// Copies the open file FROM to standard output; false with errno set when either fails.
bool CopyToStandardOutput(int from) {
    std::vector<char> buffer(size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDOUT_FILENO, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
    }
}

}  // namespace

int MakeForStandardOutput(const std::function<int(const std::string&)>& make) {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        return make("/dev/stdout");
    }
    // A regular file, a socket: the file is made in a folder only this user can enter.
    std::error_code ec;
    std::string folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) folder = ".";
    std::string pattern = folder + "/anitool-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "anitool: -: cannot make a temporary file: " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string path = pattern + "/out";
    int nExit = make(path);
    const int fd = nExit == 0 ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (nExit == 0 && fd < 0) {
        std::cerr << "anitool: -: cannot read the file made: " << std::strerror(errno) << "\n";
        nExit = 1;
    }
    unlink(path.c_str());
    rmdir(pattern.c_str());
    if (fd >= 0) {
        if (!CopyToStandardOutput(fd)) {
            std::cerr << "anitool: -: cannot write standard output: " << std::strerror(errno)
                      << "\n";
            nExit = 1;
        }
        close(fd);
    }
    return nExit;
}

// A stream buffer that passes its text on line by line, with /dev/stdin written as `-`.
class StandardInputNamed::Renaming : public std::streambuf {
  public:
    Renaming(std::ostream& stream) : stream_(stream), pNext_(stream.rdbuf(this)) {}
    ~Renaming() override {
        PassOn();
        stream_.rdbuf(pNext_);
    }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        line_ += traits_type::to_char_type(c);
        if (c == '\n') PassOn();
        return c;
    }
    std::streamsize xsputn(const char* pText, std::streamsize n) override {
        line_.append(pText, size_t(n));
        // Passed on up to the last whole line; a name is never split, being on one line.
        const size_t uEnd = line_.rfind('\n');
        if (uEnd != std::string::npos) {
            std::string rest = line_.substr(uEnd + 1);
            line_.resize(uEnd + 1);
            PassOn();
            line_ = std::move(rest);
        }
        return n;
    }
    int sync() override {
        PassOn();
        return pNext_->pubsync();
    }

  private:
    void PassOn() {
        static const std::string kCopy = "/dev/stdin";
        for (size_t at = line_.find(kCopy); at != std::string::npos;
             at = line_.find(kCopy, at + 1)) {
            line_.replace(at, kCopy.size(), "-");
        }
        pNext_->sputn(line_.data(), std::streamsize(line_.size()));
        line_.clear();
    }

    std::ostream& stream_;
    std::streambuf* pNext_;
    std::string line_;
};

StandardInputNamed::StandardInputNamed()
    : pOut_(std::make_unique<Renaming>(std::cout)), pErr_(std::make_unique<Renaming>(std::cerr)) {}

StandardInputNamed::~StandardInputNamed() {
    // The last one made gives its stream back first.
    pErr_.reset();
    pOut_.reset();
}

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
