// Files written whole or not at all.
#include "tools/files/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "host/edit_session.h"
#include "tools/files/standard_streams.h"

namespace anitool {

bool SyncFolder(const std::string& folder, std::string& error) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        error = "cannot sync " + folder + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    return true;
}

namespace {

// Removes, once per folder and process, the ".NAME.part-PID-N" files whose writer is gone (a
// kill or a crash): a command that writes thousands of files into one folder scans it once, not
// once per file.
void CleanFolderOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(folder).second) return;
    }
    DIR* pFolder = opendir(folder.c_str());
    if (pFolder == nullptr) return;
    std::set<std::string> prefixes;
    while (const dirent* entry = readdir(pFolder)) {
        const std::string name = entry->d_name;
        const size_t at = name.rfind(".part-");
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at == 0) continue;
        prefixes.insert(name.substr(0, at + 6));
    }
    closedir(pFolder);
    for (const std::string& prefix : prefixes) {
        Nimbrel::Kernel::Codecs::RemoveDeadWritersFiles(folder, prefix);
    }
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Writes through write() to the open descriptor fd, which the FILE then owns; false with error
// set when either fails.
bool WriteAndClose(int fd, const std::string& path,
                   const std::function<bool(FILE*, std::string&)>& write, bool bSync,
                   std::string& error) {
    FILE* pFile = fdopen(fd, "wb");
    if (pFile == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    bool bWritten = write(pFile, error);
    if (bWritten && std::fflush(pFile) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (bWritten && bSync && fsync(fileno(pFile)) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (std::fclose(pFile) != 0 && bWritten) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    return bWritten;
}

// A FIFO or a character device (/dev/stdout) gets the file once it is made whole (a writer may
// seek, which a pipe cannot); it is never replaced by a regular file.
// Makes the file through write in a temporary file, then copies it to fd, which stays open.
bool CopyThrough(int fd, const std::string& path,
                 const std::function<bool(FILE*, std::string&)>& write, std::string& error) {
    FILE* pMade = tmpfile();
    if (pMade == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool bWritten = write(pMade, error);
    if (bWritten && (std::fflush(pMade) != 0 || std::fseek(pMade, 0, SEEK_SET) != 0)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    std::vector<char> buffer(size_t{1} << 16);
    while (bWritten) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), pMade);
        if (n == 0) {
            if (std::ferror(pMade)) {
                error = "cannot write " + path + ": " + std::strerror(errno);
                bWritten = false;
            }
            break;
        }
        for (size_t done = 0; bWritten && done < n;) {
            const ssize_t w = ::write(fd, buffer.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = "cannot write " + path + ": " + std::strerror(errno);
                bWritten = false;
            } else {
                done += size_t(w);
            }
        }
    }
    std::fclose(pMade);
    return bWritten;
}

bool WriteThrough(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                  std::string& error) {
    // Not blocking: a FIFO that no one reads is refused instead of waited on for ever.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENXIO ? "cannot write " + path + ": no program is reading the FIFO"
                               : "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags < 0 || fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    bool bWritten = CopyThrough(fd, path, write, error);
    if (close(fd) != 0 && bWritten) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    return bWritten;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                    std::string& error, Durability durability) {
    // `-` is standard output, never a file of that name.
    if (IsStandardStream(path)) return CopyThrough(STDOUT_FILENO, "standard output", write, error);
    struct stat named {};
    if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        if (S_ISFIFO(named.st_mode) || S_ISCHR(named.st_mode)) {
            return WriteThrough(path, write, error);
        }
        error = "cannot write " + path +
                (S_ISDIR(named.st_mode) ? ": it is a directory"
                                        : ": it is not a regular file, a FIFO or a device");
        return false;
    }
    // Links are followed, a dangling one's target included: the file is made where the link
    // points and the link stays.
    std::string resolved;
    int nError = 0;
    if (!Nimbrel::Kernel::Codecs::ResolveWritePath(path, resolved, nError)) {
        error = "cannot create " + path + ": " + std::strerror(nError);
        return false;
    }
    const std::filesystem::path target(resolved);
    const std::string folder =
        target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    const std::string prefix = "." + target.filename().string() + ".part-";
    const std::string stem = folder + "/" + prefix + std::to_string(getpid()) + "-";
    CleanFolderOnce(folder);

    // Unnamed until it is whole, so that a kill leaves nothing behind; it gets a name only for
    // the instant between the link and the rename. Named from the start where the file system
    // has no unnamed files or there is no /proc to link one by.
    std::string temporary;
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    struct stat reachable {};
    if (fd >= 0 && stat(FdPath(fd).c_str(), &reachable) != 0) {
        close(fd);
        fd = -1;
    }
    const bool bUnnamed = fd >= 0;
    // O_EXCL with the mode a plain create uses: the umask applies as it would to PATH itself.
    for (int nTry = 0; fd < 0 && nTry < 100; ++nTry) {
        temporary = stem + std::to_string(nTry);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The descriptor stays open past the write for the link: a duplicate goes to the FILE.
    const int linkFd = bUnnamed ? dup(fd) : -1;
    if (bUnnamed && linkFd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    bool bWritten = WriteAndClose(fd, path, write, durability == Durability::Now, error);
    if (bWritten && bUnnamed) {
        temporary.clear();
        for (int nTry = 0; nTry < 100; ++nTry) {
            const std::string name = stem + std::to_string(nTry);
            if (linkat(AT_FDCWD, FdPath(linkFd).c_str(), AT_FDCWD, name.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                temporary = name;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (temporary.empty()) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            bWritten = false;
        }
    }
    if (linkFd >= 0) close(linkFd);
    if (bWritten && std::rename(temporary.c_str(), resolved.c_str()) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (!bWritten) {
        if (!temporary.empty()) unlink(temporary.c_str());
        return false;
    }
    if (durability == Durability::Now) return SyncFolder(folder, error);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                    Durability durability) {
    return WriteWholeFile(
        path,
        [&](FILE* pFile, std::string& message) {
            if (!bytes.empty() &&
                std::fwrite(bytes.data(), 1, bytes.size(), pFile) != bytes.size()) {
                message = "cannot write " + path + ": " + std::strerror(errno);
                return false;
            }
            return true;
        },
        error, durability);
}

}  // namespace anitool
