// Opening files through the reference host's file stream, with plain reasons when that fails.
#include "tools/files/file_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace anitool {

std::string DescribeOpenFailure(const std::string& path, bool bForWriting) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            return "cannot open " + path + ": " + ec.message();
        }
        if (bForWriting) {
            const fs::path parent = fs::path(path).parent_path();
            if (!parent.empty() && !fs::is_directory(parent, ec)) {
                return "cannot create " + path + ": the folder " + parent.string() +
                       " does not exist";
            }
            return "cannot create " + path;
        }
        return "cannot open " + path + ": no such file";
    }
    if (fs::is_directory(status)) return "cannot open " + path + ": it is a directory";
    // A FIFO is only ever opened for writing without waiting: that fails when no one reads it.
    if (bForWriting && fs::is_fifo(status)) {
        return "cannot write " + path + ": no program is reading the FIFO";
    }
    if (!fs::is_regular_file(status)) return "cannot open " + path + ": it is not a regular file";
    if (::access(path.c_str(), bForWriting ? (R_OK | W_OK) : R_OK) != 0) {
        return "cannot open " + path + (bForWriting ? " for writing: " : ": ") +
               std::strerror(errno);
    }
    return "cannot open " + path;
}

bool NamesSameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool bSame = fs::equivalent(a, b, ec);
        return !ec && bSame;
    }
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return pa == pb;
}

}  // namespace anitool
