// Read-only files served from a mapping; the reference stream does the rest.
#include "bench/mapped_file_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace anibench {

using namespace Nimbrel::Kernel::Codecs;

MappedFileRedirects::~MappedFileRedirects() {
    for (const auto& entry : mappings_) {
        ::munmap(const_cast<uint8_t*>(entry.second.pBytes), entry.second.size);
    }
}

FileHandle MappedFileRedirects::Open(const char* pszName, int32_t nMode, int32_t nAccess,
                                     int32_t nShare) {
    FileHandle fd = FileRedirects::Open(pszName, nMode, nAccess, nShare);
    if (fd == nullptr || nAccess != OPEN_ACCESS_READ || nMode != OPEN_MODE_OPEN) return fd;
    // The reference stream keeps its descriptor to itself: map through a second one, which the
    // mapping does not need once it is made. An empty file, or one that cannot be mapped, is
    // read through the reference stream.
    const int descriptor = ::open(pszName, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return fd;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<uint64_t>(info.st_size);
        void* pMapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (pMapped != MAP_FAILED) mappings_[fd] = Mapping{static_cast<uint8_t*>(pMapped), size};
    }
    ::close(descriptor);
    return fd;
}

void MappedFileRedirects::Close(FileHandle fd) {
    auto found = mappings_.find(fd);
    if (found != mappings_.end()) {
        ::munmap(const_cast<uint8_t*>(found->second.pBytes), found->second.size);
        mappings_.erase(found);
    }
    FileRedirects::Close(fd);
}

uint32_t MappedFileRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    auto found = mappings_.find(fd);
    if (found == mappings_.end()) return FileRedirects::Read(fd, pBuffer, uCount);
    // The position is the reference stream's; asking for it and setting it are arithmetic.
    const int64_t position = FileRedirects::Seek(fd, 0, SEEK_ORIGIN_CURRENT);
    if (position < 0) return 0xFFFFFFFFu;
    const Mapping& mapping = found->second;
    const auto at = static_cast<uint64_t>(position);
    const uint64_t left = at < mapping.size ? mapping.size - at : 0;
    if (uCount > INT32_MAX) uCount = INT32_MAX;
    const auto n = static_cast<uint32_t>(left < uCount ? left : uCount);
    if (n > 0) std::memcpy(pBuffer, mapping.pBytes + at, n);
    FileRedirects::Seek(fd, position + n, SEEK_ORIGIN_START);
    return n;
}

}  // namespace anibench
