// Opening files through the reference host's file stream, with plain reasons when that fails.
#include "tools/files/file_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace anitool {

// Explains a failed open by examining the path itself, since no error code is passed in. The tests
// run from a missing file through the wrong type to permissions, and the first that applies gives
// the text; the edit and describe variants both go through this chain. NamesSameFile stands apart,
// comparing two paths.
std::string OpenFailureReason(const std::string& path, bool bForWriting) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        // A missing file also sets ec, so that one error is let through to the more exact reasons
        // below.
        if (ec && ec != std::errc::no_such_file_or_directory) return "cannot open: " + ec.message();
        if (bForWriting) {
            const fs::path parent = fs::path(path).parent_path();
            if (!parent.empty() && !fs::is_directory(parent, ec)) {
                return "cannot create: the folder " + parent.string() + " does not exist";
            }
            return "cannot create the file";
        }
        return "no such file";
    }
    if (fs::is_directory(status)) return "is a directory";
    // A FIFO is only ever opened for writing without waiting: that fails when no one reads it.
    if (bForWriting && fs::is_fifo(status)) return "cannot write: no program is reading the FIFO";
    if (!fs::is_regular_file(status)) return "cannot open: not a regular file";
    if (::access(path.c_str(), bForWriting ? (R_OK | W_OK) : R_OK) != 0) {
        return std::string(bForWriting ? "cannot open for writing: " : "cannot open: ") +
               std::strerror(errno);
    }
    return "cannot open the file";
}

std::string EditOpenFailureReason(const std::string& path) {
    std::error_code ec;
    // Existence picks the mode: a missing file is asked about as for reading, which gives "no such
    // file" instead of a reason about creating it.
    return OpenFailureReason(path, std::filesystem::exists(path, ec));
}

std::string DescribeOpenFailure(const std::string& path, bool bForWriting) {
    return path + ": " + OpenFailureReason(path, bForWriting);
}

bool NamesSameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        // Compares the files themselves, so two hard links or a link and its target match whatever
        // their spelling.
        const bool bSame = fs::equivalent(a, b, ec);
        return !ec && bSame;
    }
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return pa == pb;
}

}  // namespace anitool
