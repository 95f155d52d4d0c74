/// @file
/// Edit sessions: a file is edited as a copy, and the copy replaces the original only when the
/// edit succeeded, so that a failed, refused or killed edit leaves the original as it was and a
/// reader never sees a half-edited file. The codec itself still edits in place; the session
/// gives it a copy to edit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Nimbrel::Kernel::Codecs {

/// How a session ended.
enum class EditStatus {
    Committed,     ///< the edited copy is in place of the original, and on disk
    EditFailed,    ///< the edit returned a result other than 1; the original is unchanged
    OpenFailed,    ///< the original cannot be opened for reading and writing (nError says why)
    Busy,          ///< another session held the file for longer than the wait allowed
    Changed,       ///< the original was changed by someone else during the edit; not committed
    CopyFailed,    ///< no copy could be made beside the original (nError says why)
    CommitFailed,  ///< the copy could not be synced or renamed over the original; unchanged
    NotSynced,     ///< the copy is in place, but the folder's sync failed: it may not survive a
                   ///< power loss
    StreamFailed,  ///< writing the copy through to a FIFO or device failed part way (nError)
};

/// What a session reports.
struct EditReport {
    EditStatus status = EditStatus::EditFailed;
    int32_t nResult = 0;  ///< the edit's own result (1 when it succeeded)
    int nError = 0;       ///< the system's error number for a failure of the session itself
};

/// Options of a session.
struct EditSessionOptions {
    /// How long to wait for another session on the same file, in milliseconds; 0 refuses at once.
    int32_t nLockWaitMs = 30000;
    /// The edit writes the whole copy itself (reading the original by its name, which stays
    /// locked): the copy starts empty instead of as a copy of the original, so the file is
    /// written once. It still takes the original's permission bits and owner.
    bool bEditWritesCopy = false;
};

/// The edit: edits the file of the given name (through the codec and the host's redirects) and
/// returns the codec's result; 1 means success.
using EditFunction = std::function<int32_t(const char* pszWorkFile)>;

/// What a session needs of the place where files live. A session calls Begin, then the edit on
/// the work name, then Unchanged and Commit, or Discard; End always comes last.
class EditPlace {
  public:
    virtual ~EditPlace() = default;
    /// Takes the file's edit lock (waiting as the options say) and makes the work copy: a copy
    /// of the original, or an empty file when bFresh (a new file that will replace the original
    /// if there is one). Fills the name under which the edit reaches the copy; on failure fills
    /// the report (OpenFailed, Busy or CopyFailed) and returns false.
    virtual bool Begin(const char* pszFile, bool bFresh, const EditSessionOptions& options,
                       std::string& workName, EditReport& failure) = 0;
    /// Whether the original is still the file that was copied (nothing else replaced or wrote
    /// it in the meantime).
    virtual bool Unchanged() = 0;
    /// Makes the copy durable, puts it in place of the original and makes that durable.
    /// Committed, CommitFailed (nothing replaced), Changed (the original was written while the
    /// copy was synced; nothing replaced), NotSynced, or StreamFailed.
    virtual EditStatus Commit(int& nError) = 0;
    /// Throws the copy away.
    virtual void Discard() = 0;
    /// Gives back the lock and everything Begin took.
    virtual void End() = 0;
};

/// Runs one session in the place: lock, copy, edit, check, commit or discard, unlock.
EditReport RunEditSession(EditPlace& place, const char* pszFile, bool bFresh,
                          const EditFunction& edit, const EditSessionOptions& options = {});

/// The session on this machine's files. The copy is an unnamed file in the original's folder
/// (O_TMPFILE), reached by the edit as /proc/self/fd/N; it gets a name only for the instant
/// between linking it and renaming it over the original. Where the file system has no unnamed
/// files, the copy is ".NAME.edit-PID-XXXXXX" beside the original. Either name left behind by a
/// killed process is removed by the next session on the same file once that process is gone.
/// Edits of one file are serialized by an advisory lock (flock) on the original, taken again
/// after a wait when the file was replaced meanwhile; a writer that takes no lock is caught by
/// comparing the original's identity, size and time after the edit and again once the copy is
/// on disk, right before the rename. The copy keeps the original's permission bits and, where
/// allowed, its owner. A symbolic link is followed: the file it names is edited and the link
/// stays; a new file made through a dangling link becomes the link's target. A new file whose
/// name is a FIFO or a character device (/dev/stdout) is made in the temporary folder and
/// written through to it whole at the commit; a FIFO with no reader is refused at once. Other
/// files that are not regular files are refused.
class FileEditPlace : public EditPlace {
  public:
    FileEditPlace() = default;
    ~FileEditPlace() override;
    FileEditPlace(const FileEditPlace&) = delete;
    FileEditPlace& operator=(const FileEditPlace&) = delete;

    bool Begin(const char* pszFile, bool bFresh, const EditSessionOptions& options,
               std::string& workName, EditReport& failure) override;
    bool Unchanged() override;
    EditStatus Commit(int& nError) override;
    void Discard() override;
    void End() override;

    /// The prefix of the names that copies of FILE get beside it (".NAME.edit-").
    static std::string CopyPrefix(const std::string& fileName);

  protected:
    /// Called when the copy is on disk, right before the last check that the original is
    /// unchanged; a test writes the original here to stand for a writer in that moment.
    virtual void CopySynced() {}

  private:
    std::string target_;     // the original's path, links resolved
    std::string folder_;     // its folder
    std::string tempName_;   // the copy's name, when it has one
    int lockFd_ = -1;        // the original, locked; -1 when there was none
    int workFd_ = -1;        // the copy
    int folderFd_ = -1;      // the folder, for its sync
    int streamFd_ = -1;      // a FIFO or device written through at the commit; else -1
    bool bUnnamed_ = false;  // the copy is an O_TMPFILE
    bool bHadOriginal_ = false;
    uint64_t uDevice_ = 0, uInode_ = 0, uSize_ = 0;
    int64_t nMtimeSec_ = 0, nMtimeNsec_ = 0;
    uint32_t uMode_ = 0;
    uint32_t uOwner_ = 0, uGroup_ = 0;

    bool BeginStream(const char* pszFile, std::string& workName, EditReport& failure);
    EditStatus CommitStream(int& nError);
};

/// Where a file written as PATH lands: PATH with its symbolic links followed, a dangling link's
/// target included (made absolute against the link's folder), so that writing there keeps the
/// link. A path with no link is returned as it is. False with nError (ELOOP, ...) when a link
/// cannot be followed.
bool ResolveWritePath(const std::string& path, std::string& target, int& nError);

/// Removes FOLDER's entries named PREFIX + PID + "-" + anything whose process PID is gone: the
/// temporary names a killed writer left behind.
void RemoveDeadWritersFiles(const std::string& folder, const std::string& prefix);

/// RunEditSession on this machine's files: EDIT changes a copy of FILE, which replaces FILE
/// only when EDIT returns 1.
EditReport EditFileSafely(const std::string& file, const EditFunction& edit,
                          const EditSessionOptions& options = {});

/// A new FILE made safely: EDIT writes an empty file of another name, which then replaces FILE
/// (if it exists) only when EDIT returns 1. The new file gets the mode a newly created file gets.
EditReport CreateFileSafely(const std::string& file, const EditFunction& edit,
                            const EditSessionOptions& options = {});

/// One line on a status, for a user ("another edit of the file is in progress", ...).
std::string DescribeEditStatus(const EditReport& report);

}  // namespace Nimbrel::Kernel::Codecs
