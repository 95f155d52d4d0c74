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
        if (report.status == EditStatus::CommitFailed) place.Discard();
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

// Copies the whole of `from` to `to` from offset 0; false with errno set on failure.
bool CopyAll(int from, int to) {
    std::vector<char> buffer(size_t{1} << 18);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(to, buffer.data() + done, size_t(n - done), offset + done);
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

void FileEditPlace::RemoveStaleCopies() const {
    // A copy's name carries its process id: one whose process is gone was left by a kill or a
    // crash, between the link and the rename or on a file system without unnamed files.
    const std::string prefix = CopyPrefix(target_);
    DIR* folder = ::opendir(folder_.c_str());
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
        stale.push_back(folder_ + "/" + name);
    }
    ::closedir(folder);
    for (const std::string& path : stale) ::unlink(path.c_str());
}

bool FileEditPlace::Begin(const char* pszFile, bool bFresh, const EditSessionOptions& options,
                          std::string& workName, EditReport& failure) {
    const auto fail = [&failure](EditStatus status, int nError) {
        failure.status = status;
        failure.nError = nError;
        return false;
    };
    if (pszFile == nullptr || *pszFile == '\0') return fail(EditStatus::OpenFailed, ENOENT);

    // Links are followed, so that the file a link names is replaced and the link stays one.
    if (char* pszReal = ::realpath(pszFile, nullptr)) {
        target_ = pszReal;
        std::free(pszReal);
    } else if (bFresh && errno == ENOENT) {
        target_ = pszFile;
    } else {
        return fail(EditStatus::OpenFailed, errno);
    }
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
        lockFd_ = ::open(target_.c_str(), (bFresh ? O_RDONLY : O_RDWR) | O_CLOEXEC);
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
    RemoveStaleCopies();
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
    if (bHadOriginal_ && !CopyAll(lockFd_, workFd_)) return fail(EditStatus::CopyFailed, errno);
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
        case EditStatus::NotSynced:
            return "the edited file is in place, but the system did not confirm that it is on "
                   "disk" +
                   (reason.empty() ? "" : ": " + reason);
    }
    return "unknown";
}

}  // namespace Nimbrel::Kernel::Codecs
