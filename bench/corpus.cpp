// The benchmark files: built with the fixture builder, held in memory and in a temporary folder.
#include "bench/corpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/ani_builder.h"

namespace anibench {

// Also the file name in the corpus, so it has to hold every field that operator< compares;
// otherwise two shapes would write to the same path.
std::string Shape::Name() const {
    return std::to_string(pages) + "p_" + std::to_string(width) + "x" + std::to_string(height) +
           "x" + std::to_string(bits);
}

// The local static is built on the first call and destroyed at normal process exit, which is when
// the folder is removed.
Corpus& Corpus::Get() {
    static Corpus corpus;
    return corpus;
}

Corpus::Corpus() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ani-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("ani_bench: cannot create a temporary folder");
        std::exit(1);
    }
    folder_ = buffer.data();
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
Corpus::~Corpus() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string Corpus::ScratchPath(const std::string& name) const {
    return folder_ + "/" + name;
}

// Returned references stay valid while further shapes are added, since map nodes do not move.
// Benchmarks rely on this and hold them throughout a run.
const BenchFile& Corpus::File(const Shape& shape) {
    auto found = files_.find(shape);
    if (found != files_.end()) return found->second;

    const anitest::AniFile ani =
        anitest::MakeAni(shape.pages, shape.width, shape.height, shape.bits);
    BenchFile file;
    file.shape = shape;
    file.bytes = ani.Build();
    file.name = shape.Name() + ".ani";
    file.path = ScratchPath(file.name);
    file.frameListOffset = ani.frameListOffset;
    file.firstPageOffset = ani.frameOffsets.empty() ? 0 : ani.frameOffsets[0];
    // Page 1 ends where page 2 starts; in a one-page file it is taken to end with the file.
    const uint32_t nextPage = ani.frameOffsets.size() > 1
                                  ? ani.frameOffsets[1]
                                  : static_cast<uint32_t>(file.bytes.size());
    file.pageChunkBytes = nextPage - file.firstPageOffset;
    const uint32_t maskStride = anitest::Stride(shape.width, 1);
    file.pageRowBytes = static_cast<uint32_t>(shape.height) *
                        (anitest::Stride(shape.width, shape.bits) + maskStride);
    if (!PutFileBytes(file.path, file.bytes)) {
        std::fprintf(stderr, "ani_bench: cannot write %s\n", file.path.c_str());
        std::exit(1);
    }
    return files_.emplace(shape, std::move(file)).first->second;
}

// Opened without O_TRUNC, so existing contents are overwritten in place and only a surplus is cut
// off at the end.
bool PutFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from what is done.
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    // close comes first in the expression, so the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

std::vector<uint8_t> GetFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Keeps only what was read if the file ended early or a read failed.
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

}  // namespace anibench
