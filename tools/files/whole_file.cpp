// Files written whole or not at all.
#include "tools/files/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

bool WriteWholeFile(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                    std::string& error, Durability durability) {
    const std::filesystem::path target(path);
    const std::string stem =
        (target.parent_path() / ("." + target.filename().string() + ".part-")).string() +
        std::to_string(getpid()) + "-";
    std::string temporary;
    int fd = -1;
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
    FILE* pFile = fdopen(fd, "wb");
    if (pFile == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool bWritten = write(pFile, error);
    if (bWritten && std::fflush(pFile) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (bWritten && durability == Durability::Now && fsync(fileno(pFile)) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (std::fclose(pFile) != 0 && bWritten) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (bWritten && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        bWritten = false;
    }
    if (!bWritten) {
        unlink(temporary.c_str());
        return false;
    }
    if (durability == Durability::Now) {
        const std::filesystem::path folder = target.parent_path();
        return SyncFolder(folder.empty() ? "." : folder.string(), error);
    }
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
