// Edit sessions: edit a copy, then put it in place of the original whole, or throw it away.
#include "host/edit_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace Nimbrel::Kernel::Codecs {

EditReport RunEditSession(EditPlace& place, const char* pszFile, bool bFresh,
                          const EditFunction& edit, const EditSessionOptions& options) {
    EditReport report;
    std::string workName;
    if (!place.Begin(pszFile, bFresh, options, workName, report)) {
        place.Discard();
        place.End();
        return report;
    }
    report.nResult = edit(workName.c_str());
    if (report.nResult != 1) {
        report.status = EditStatus::EditFailed;
        place.Discard();
    } else if (!place.Unchanged()) {
        report.status = EditStatus::Changed;
        place.Discard();
    } else {
        report.status = place.Commit(report.nError);
        if (report.status == EditStatus::CommitFailed || report.status == EditStatus::Changed) {
            place.Discard();
        }
    }
    place.End();
    return report;
}

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Copies the whole of `from` to `to`: at the same offsets, or, for a stream (a pipe or a
// device: no offsets), in order. False with errno set on failure.
bool CopyAll(int from, int to, bool bStream = false) {
    std::vector<char> buffer(size_t{1} << 18);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const char* pAt = buffer.data() + done;
            const ssize_t w = bStream ? ::write(to, pAt, size_t(n - done))
                                      : ::pwrite(to, pAt, size_t(n - done), offset + done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (w == 0) {
                errno = EIO;
                return false;
            }
            done += w;
        }
        offset += n;
    }
}

// Six characters for a unique name.
std::string RandomTag() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string tag;
    for (int i = 0; i < 6; ++i) tag += kChars[device() % (sizeof(kChars) - 1)];
    return tag;
}

}  // namespace

std::string FileEditPlace::CopyPrefix(const std::string& fileName) {
    return "." + BaseOf(fileName) + ".edit-";
}

FileEditPlace::~FileEditPlace() {
    Discard();
    End();
}

bool ResolveWritePath(const std::string& path, std::string& target, int& nError) {
    std::string current = path;
    for (int nHops = 0;; ++nHops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (nHops == 40) {  // the system's own limit on links in a path
            nError = ELOOP;
            return false;
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size() - 1);
        if (n < 0) {
            nError = errno;
            return false;
        }
        const std::string next(link.data(), size_t(n));
        current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
    }
    // The file, or for a new one its folder, with the links on the way resolved.
    if (char* pszReal = ::realpath(current.c_str(), nullptr)) {
        target = pszReal;
        std::free(pszReal);
    } else if (char* pszFolder = ::realpath(FolderOf(current).c_str(), nullptr)) {
        target = std::string(pszFolder) + (pszFolder[1] == '\0' ? "" : "/") + BaseOf(current);
        std::free(pszFolder);
    } else {
        target = current;
    }
    return true;
}

void RemoveDeadWritersFiles(const std::string& folderName, const std::string& prefix) {
    // The name carries its writer's process id: one whose process is gone was left by a kill or
    // a crash.
    DIR* folder = ::opendir(folderName.c_str());
    if (folder == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* pszPid = name.c_str() + prefix.size();
        char* pszEnd = nullptr;
        errno = 0;
        const long pid = std::strtol(pszPid, &pszEnd, 10);
        if (errno != 0 || pszEnd == pszPid || *pszEnd != '-' || pid <= 0 || pid > INT_MAX) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(folderName + "/" + name);
    }
    ::closedir(folder);
    for (const std::string& path : stale) ::unlink(path.c_str());
}

bool FileEditPlace::BeginStream(const char* pszFile, std::string& workName, EditReport& failure) {
    // Not blocking: a FIFO with no reader is refused (ENXIO) rather than waited on for ever.
    streamFd_ = ::open(pszFile, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (streamFd_ < 0) {
        failure.status = EditStatus::OpenFailed;
        failure.nError = errno;
        return false;
    }
    const int nFlags = ::fcntl(streamFd_, F_GETFL);
    if (nFlags < 0 || ::fcntl(streamFd_, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        failure.status = EditStatus::OpenFailed;
        failure.nError = errno;
        return false;
    }
    // The codec needs a file it can seek in: the copy is made where temporary files go.
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    folder_ = ec ? "." : temporary.string();
    workFd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (workFd_ >= 0) {
        struct stat check {};
        if (::stat(FdPath(workFd_).c_str(), &check) == 0) {
            bUnnamed_ = true;
            workName = FdPath(workFd_);
            return true;
        }
        CloseFd(workFd_);
    }
    RemoveDeadWritersFiles(folder_, CopyPrefix(pszFile));
    for (int nTry = 0; workFd_ < 0; ++nTry) {
        const std::string name =
            folder_ + "/" + CopyPrefix(pszFile) + std::to_string(::getpid()) + "-" + RandomTag();
        workFd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (workFd_ >= 0) {
            tempName_ = name;
            workName = name;
        } else if (errno != EEXIST || nTry == 100) {
            failure.status = EditStatus::CopyFailed;
            failure.nError = errno;
            return false;
        }
    }
    return true;
}

EditStatus FileEditPlace::CommitStream(int& nError) {
    const bool bWritten = CopyAll(workFd_, streamFd_, true);
    if (!bWritten) nError = errno;
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempName_.clear();
    // What went out cannot be taken back: a failure here may have written part of the file.
    return bWritten ? EditStatus::Committed : EditStatus::StreamFailed;
}

bool FileEditPlace::Begin(const char* pszFile, bool bFresh, const EditSessionOptions& options,
                          std::string& workName, EditReport& failure) {
    const auto fail = [&failure](EditStatus status, int nError) {
        failure.status = status;
        failure.nError = nError;
        return false;
    };
    if (pszFile == nullptr || *pszFile == '\0') return fail(EditStatus::OpenFailed, ENOENT);

    // What is not a regular file is never replaced by one: a new file is written through to a
    // FIFO or a device, anything else is refused.
    struct stat named {};
    if (::stat(pszFile, &named) == 0 && !S_ISREG(named.st_mode)) {
        if (bFresh && (S_ISFIFO(named.st_mode) || S_ISCHR(named.st_mode))) {
            return BeginStream(pszFile, workName, failure);
        }
        return fail(EditStatus::OpenFailed, S_ISDIR(named.st_mode) ? EISDIR : EINVAL);
    }

    // Links are followed, so that the file a link names is replaced and the link stays one.
    int nError = 0;
    if (!ResolveWritePath(pszFile, target_, nError)) return fail(EditStatus::OpenFailed, nError);
    folder_ = FolderOf(target_);
    folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return fail(EditStatus::CopyFailed, errno);

    // The lock sits on the original's inode. A session that waited for it may find that the
    // file it locked was replaced meanwhile by the one that held it: it locks the new one.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.nLockWaitMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // An edit needs the right to write the file, as an edit in place does; a new file that
        // replaces it only needs to read it for the lock.
        // Not blocking, should the name have become a FIFO since it was looked at.
        lockFd_ = ::open(target_.c_str(), (bFresh ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
        if (lockFd_ < 0) {
            if (bFresh) break;  // nothing to lock, or nothing we may read: no one to wait for
            return fail(EditStatus::OpenFailed, errno);
        }
        struct stat info {};
        if (::fstat(lockFd_, &info) != 0) return fail(EditStatus::OpenFailed, errno);
        if (!S_ISREG(info.st_mode)) return fail(EditStatus::OpenFailed, EINVAL);
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            struct stat now {};
            if (::stat(target_.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
                now.st_ino == info.st_ino) {
                bHadOriginal_ = true;
                uDevice_ = info.st_dev;
                uInode_ = info.st_ino;
                uSize_ = static_cast<uint64_t>(info.st_size);
                nMtimeSec_ = info.st_mtim.tv_sec;
                nMtimeNsec_ = info.st_mtim.tv_nsec;
                uMode_ = info.st_mode & 07777;
                uOwner_ = info.st_uid;
                uGroup_ = info.st_gid;
                break;
            }
            CloseFd(lockFd_);  // replaced while we waited: lock the file that is there now
            continue;
        }
        const int nError = errno;
        CloseFd(lockFd_);
        if (nError != EWOULDBLOCK && nError != EINTR) return fail(EditStatus::OpenFailed, nError);
        if (std::chrono::steady_clock::now() >= deadline) return fail(EditStatus::Busy, 0);
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(50)) pause *= 2;
    }
    RemoveDeadWritersFiles(folder_, CopyPrefix(target_));
    bHadOriginal_ = bHadOriginal_ && !bFresh;

    // The copy: unnamed where the file system allows, so that a kill leaves nothing behind. A
    // copy of a file is private until it takes the file's mode; a new file gets the mode that
    // any new file gets (the process's umask applied by the system).
    const mode_t createMode = bFresh ? 0666 : 0600;
    workFd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, createMode);
    if (workFd_ >= 0) {
        struct stat check {};
        if (::stat(FdPath(workFd_).c_str(), &check) == 0) {
            bUnnamed_ = true;
            workName = FdPath(workFd_);
        } else {
            CloseFd(workFd_);  // no /proc to reach it by name
        }
    }
    for (int nTry = 0; workFd_ < 0; ++nTry) {
        const std::string name =
            folder_ + "/" + CopyPrefix(target_) + std::to_string(::getpid()) + "-" + RandomTag();
        workFd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, createMode);
        if (workFd_ >= 0) {
            tempName_ = name;
            workName = name;
        } else if (errno != EEXIST || nTry == 100) {
            return fail(EditStatus::CopyFailed, errno);
        }
    }
    if (bFresh) {
        struct stat info {};
        if (::fstat(workFd_, &info) != 0) return fail(EditStatus::CopyFailed, errno);
        uMode_ = info.st_mode & 07777;
    }
    if (bHadOriginal_ && !options.bEditWritesCopy && !CopyAll(lockFd_, workFd_)) {
        return fail(EditStatus::CopyFailed, errno);
    }
    return true;
}

bool FileEditPlace::Unchanged() {
    if (!bHadOriginal_) return true;  // a new file replaces whatever is there
    struct stat info {};
    struct stat now {};
    if (::fstat(lockFd_, &info) != 0 || ::stat(target_.c_str(), &now) != 0) return false;
    return now.st_dev == info.st_dev && now.st_ino == info.st_ino && info.st_dev == uDevice_ &&
           info.st_ino == uInode_ && static_cast<uint64_t>(info.st_size) == uSize_ &&
           info.st_mtim.tv_sec == nMtimeSec_ && info.st_mtim.tv_nsec == nMtimeNsec_;
}

EditStatus FileEditPlace::Commit(int& nError) {
    if (streamFd_ >= 0) return CommitStream(nError);
    if (::fchmod(workFd_, static_cast<mode_t>(uMode_)) != 0) {
        nError = errno;
        return EditStatus::CommitFailed;
    }
    if (bHadOriginal_) {
        struct stat info {};
        if (::fstat(workFd_, &info) == 0 && (info.st_uid != uOwner_ || info.st_gid != uGroup_)) {
            // Only the superuser may give a file away; others keep the copy as theirs.
            if (::fchown(workFd_, uOwner_, uGroup_) != 0 && errno != EPERM) {
                nError = errno;
                return EditStatus::CommitFailed;
            }
        }
    }
    if (::fsync(workFd_) != 0) {
        nError = errno;
        return EditStatus::CommitFailed;
    }
    if (bUnnamed_) {
        // rename needs a name: the copy gets one for the instant before the rename.
        for (int nTry = 0;; ++nTry) {
            std::string name = folder_ + "/" + CopyPrefix(target_) + std::to_string(::getpid()) +
                               "-" + RandomTag();
            if (::linkat(AT_FDCWD, FdPath(workFd_).c_str(), AT_FDCWD, name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = name;
                break;
            }
            if (errno != EEXIST || nTry == 100) {
                nError = errno;
                return EditStatus::CommitFailed;
            }
        }
    }
    // A writer that takes no lock may have written the original while the copy was synced: looked
    // at again in the last moment before the rename, which is all that is left of that window.
    CopySynced();
    if (!Unchanged()) {
        nError = 0;
        return EditStatus::Changed;
    }
    if (::rename(tempName_.c_str(), target_.c_str()) != 0) {
        nError = errno;
        return EditStatus::CommitFailed;
    }
    tempName_.clear();
    if (::fsync(folderFd_) != 0) {
        nError = errno;
        return EditStatus::NotSynced;
    }
    return EditStatus::Committed;
}

void FileEditPlace::Discard() {
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempName_.clear();
    CloseFd(workFd_);
}

void FileEditPlace::End() {
    CloseFd(workFd_);
    CloseFd(lockFd_);  // closing the descriptor gives back the lock
    CloseFd(folderFd_);
    CloseFd(streamFd_);
}

EditReport EditFileSafely(const std::string& file, const EditFunction& edit,
                          const EditSessionOptions& options) {
    FileEditPlace place;
    return RunEditSession(place, file.c_str(), false, edit, options);
}

EditReport CreateFileSafely(const std::string& file, const EditFunction& edit,
                            const EditSessionOptions& options) {
    FileEditPlace place;
    return RunEditSession(place, file.c_str(), true, edit, options);
}

std::string DescribeEditStatus(const EditReport& report) {
    const std::string reason = report.nError != 0 ? std::strerror(report.nError) : "";
    switch (report.status) {
        case EditStatus::Committed:
            return "saved";
        case EditStatus::EditFailed:
            return "the edit failed; the file is unchanged";
        case EditStatus::OpenFailed:
            return "cannot open the file for editing" + (reason.empty() ? "" : ": " + reason);
        case EditStatus::Busy:
            return "another edit of the file is in progress; the file is unchanged, try again";
        case EditStatus::Changed:
            return "the file was changed by another program during the edit; the edit was not "
                   "saved and the file is as that program left it";
        case EditStatus::CopyFailed:
            return "cannot make a working copy beside the file" +
                   (reason.empty() ? "" : ": " + reason) + "; the file is unchanged";
        case EditStatus::CommitFailed:
            return "cannot put the edited copy in place" + (reason.empty() ? "" : ": " + reason) +
                   "; the file is unchanged";
        case EditStatus::StreamFailed:
            return "writing through to the FIFO or device failed" +
                   (reason.empty() ? "" : ": " + reason) + "; part of the file may have gone out";
        case EditStatus::NotSynced:
            return "the edited file is in place, but the system did not confirm that it is on "
                   "disk" +
                   (reason.empty() ? "" : ": " + reason);
    }
    return "unknown";
}

}  // namespace Nimbrel::Kernel::Codecs
