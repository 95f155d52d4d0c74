// Building an Xcursor theme folder in a build folder inside it, then moving it into place.
#include "tools/conversions/theme_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/conversions/cursor_roles.h"
#include "tools/conversions/xcursor_io.h"
#include "tools/files/whole_file.h"
#include "tools/images/png_io.h"

namespace anitool {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuildPrefix = ".building-";
// The file that marks a build folder as this tool's.
constexpr const char* kBuildMark = ".anitool-theme-build";
constexpr const char* kBuildMarkText = "anitool theme: a theme being built; removed when done\n";

// The process id of a build folder's name, or 0 for a name that is not one.
pid_t BuildFolderPid(const std::string& name) {
    const std::string prefix = kBuildPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.size() > prefix.size() + 9) {
        return 0;
    }
    pid_t pid = 0;
    for (size_t k = prefix.size(); k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') return 0;
        pid = pid * 10 + (name[k] - '0');
    }
    return pid;
}

// Whether PATH is a build folder that this tool made: a folder (no link) of this user holding
// the mark. Anything else under a build folder's name is the user's, and stays.
bool IsBuildFolder(const std::string& path) {
    struct stat folder;
    struct stat mark;
    return lstat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
           folder.st_uid == geteuid() && lstat((path + "/" + kBuildMark).c_str(), &mark) == 0 &&
           S_ISREG(mark.st_mode);
}

bool ProcessLives(pid_t pid) {
    return pid == getpid() ? false : kill(pid, 0) == 0 || errno == EPERM;
}

// Puts FROM at TO. An existing TO (the previous theme's cursors) is swapped out in one step
// where the file system can, and lands at FROM, which the build folder's removal then takes.
bool MoveIntoPlace(const std::string& from, const std::string& to, const std::string& previous,
                   std::string& error) {
    std::error_code ec;
    const bool bExists = fs::symlink_status(to, ec).type() != fs::file_type::not_found && !ec;
    if (!bExists) {
        if (rename(from.c_str(), to.c_str()) == 0) return true;
        error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = "cannot replace " + to + ": " + std::strerror(errno);
        return false;
    }
    // No exchange on this file system: the previous one steps aside first, and comes back when
    // the new one cannot take its place.
    if (rename(to.c_str(), previous.c_str()) != 0) {
        error = "cannot move " + to + " aside: " + std::strerror(errno);
        return false;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
        rename(previous.c_str(), to.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string ThemeLineText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

ThemeBuild::~ThemeBuild() {
    std::error_code ec;
    if (!buildDir_.empty()) fs::remove_all(buildDir_, ec);
    if (bMadeThemeDir_ && !bFinished_) rmdir(themeDir_.c_str());  // only when empty again
    if (lockFd_ >= 0) close(lockFd_);
}

bool ThemeBuild::Begin(const std::string& themeDir, bool bReplace, std::string& error,
                       BuildKind kind) {
    themeDir_ = themeDir;
    // mkdir itself decides whether the folder is new: a check before it would race with another
    // run making it.
    const bool bMade = mkdir(themeDir.c_str(), 0777) == 0;
    if (!bMade && errno != EEXIST) {
        error = "cannot make " + themeDir + ": " + std::strerror(errno);
        return false;
    }
    lockFd_ = open(themeDir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (lockFd_ < 0) {
        const int openErrno = errno;
        struct stat st;
        if (openErrno == ENOTDIR) {
            error = themeDir + " exists and is not a folder";
        } else if (openErrno == ENOENT && lstat(themeDir.c_str(), &st) == 0 &&
                   S_ISLNK(st.st_mode)) {
            error = themeDir + " is a link that leads nowhere";
        } else {
            error = themeDir + ": cannot open: " + std::strerror(openErrno);
        }
        return false;
    }
    // Held until the run ends (a kill lets it go): two runs never interleave their moves into
    // one theme. Where the file system has no locks, the build folders' process ids still keep
    // a second run out.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = themeDir + " is being built by another run";
        return false;  // a folder this run made is the other run's now: it stays
    }
    bMadeThemeDir_ = bMade;

    // Everything is looked at before anything is removed, so that a refused run changes
    // nothing.
    std::error_code ec;
    bool bHoldsOther = false;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(themeDir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path path = it->path();
        const pid_t pid = BuildFolderPid(path.filename().string());
        if (pid == 0 || !IsBuildFolder(path.string())) {
            bHoldsOther = true;
        } else if (ProcessLives(pid)) {
            error =
                themeDir + " is being built by another run (process " + std::to_string(pid) + ")";
            return false;
        } else {
            leftovers.push_back(path);  // left by a run that died
        }
    }
    if (ec) {
        error = "cannot list " + themeDir + ": " + ec.message();
        return false;
    }
    if (bHoldsOther && !bReplace) {
        error = themeDir + (kind == BuildKind::XTheme
                                ? " exists; --force replaces its cursors/ and index.theme"
                                : " exists; --force replaces its cursor files and install.inf");
        return false;
    }
    for (const fs::path& leftover : leftovers) {
        fs::remove_all(leftover, ec);
        if (ec) {
            error = "cannot remove " + leftover.string() + ": " + ec.message();
            return false;
        }
    }

    const std::string buildDir =
        (fs::path(themeDir) / (kBuildPrefix + std::to_string(getpid()))).string();
    if (mkdir(buildDir.c_str(), 0777) != 0) {
        error = "cannot make " + buildDir + ": " + std::strerror(errno);
        return false;
    }
    buildDir_ = buildDir;
    // The mark first: from here on a kill leaves a folder that a later run knows for its own.
    const std::string mark = buildDir + "/" + kBuildMark;
    const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool bMarked = fd >= 0 && write(fd, kBuildMarkText, std::strlen(kBuildMarkText)) ==
                                        static_cast<ssize_t>(std::strlen(kBuildMarkText));
    const int markErrno = errno;
    if (fd >= 0) close(fd);
    if (!bMarked) {
        error = "cannot write " + mark + ": " + std::strerror(markErrno);
        return false;
    }
    if (kind == BuildKind::XTheme && mkdir((buildDir + "/cursors").c_str(), 0777) != 0) {
        error = "cannot make " + buildDir + "/cursors: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ThemeBuild::AddCursor(size_t role, const CursorAnimation& animation, std::string& error) {
    const CursorRole& entry = CursorRoles().at(role);
    const fs::path cursors = fs::path(buildDir_) / "cursors";
    if (!WriteXcursor((cursors / entry.pszXName).string(), animation, error, Durability::Later)) {
        return false;
    }
    for (const char* pszAlias : entry.aliases) {
        std::error_code ec;
        // Relative, naming a file beside it: the link stays inside the theme wherever it lies.
        fs::create_symlink(entry.pszXName, cursors / pszAlias, ec);
        if (ec) {
            error = "cannot make the link " + (cursors / pszAlias).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool ThemeBuild::Done(std::string& error) {
    // What was moved in is on disk once the folder's entries are; the build folder goes then.
    if (!SyncFolder(themeDir_, error)) return false;
    bFinished_ = true;
    std::error_code ec;
    fs::remove_all(buildDir_, ec);
    buildDir_.clear();
    return true;
}

bool ThemeBuild::Finish(const std::string& name, const std::string& comment, std::string& error) {
    const std::string text =
        "[Icon Theme]\nName=" + ThemeLineText(name) + "\nComment=" + ThemeLineText(comment) + "\n";
    const fs::path build(buildDir_);
    const fs::path theme(themeDir_);
    if (!WriteWholeFile((build / "index.theme").string(),
                        std::vector<uint8_t>(text.begin(), text.end()), error, Durability::Later) ||
        !SyncWrittenFiles(buildDir_, error) || !SyncFolder((build / "cursors").string(), error) ||
        !SyncFolder(buildDir_, error)) {
        return false;
    }
    // cursors/ first: index.theme, the mark of a finished theme, comes last.
    if (!MoveIntoPlace((build / "cursors").string(), (theme / "cursors").string(),
                       (build / "previous-cursors").string(), error)) {
        return false;
    }
    if (rename((build / "index.theme").c_str(), (theme / "index.theme").c_str()) != 0) {
        error = "cannot move index.theme into " + themeDir_ + ": " + std::strerror(errno);
        // The new cursors go again, so that the theme stays the one it was (or none).
        std::error_code ec;
        if (fs::symlink_status(build / "cursors", ec).type() != fs::file_type::not_found) {
            renameat2(AT_FDCWD, (build / "cursors").c_str(), AT_FDCWD, (theme / "cursors").c_str(),
                      RENAME_EXCHANGE);
        } else {
            fs::remove_all(theme / "cursors", ec);
            if (fs::exists(build / "previous-cursors", ec)) {
                rename((build / "previous-cursors").c_str(), (theme / "cursors").c_str());
            }
        }
        return false;
    }
    return Done(error);
}

bool ThemeBuild::FinishPack(const std::vector<std::string>& files, std::string& error) {
    const fs::path build(buildDir_);
    const fs::path theme(themeDir_);
    // Checked before anything moves: a rename would put a regular file in place of a link.
    for (const std::string& name : files) {
        struct stat st;
        if (lstat((theme / name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = (theme / name).string() + " exists and is not a regular file; not replaced";
            return false;
        }
    }
    if (!SyncWrittenFiles(buildDir_, error) || !SyncFolder(buildDir_, error)) return false;
    for (const std::string& name : files) {
        if (rename((build / name).c_str(), (theme / name).c_str()) != 0) {
            error = "cannot move " + name + " into " + themeDir_ + ": " + std::strerror(errno);
            return false;
        }
    }
    return Done(error);
}

}  // namespace anitool
