// The edit session's place on in-memory files.
#include "host/memory_edit_place.h"

#include <cerrno>

namespace Nimbrel::Kernel::Codecs {

// Plays an edit session on entries of a file map. Begin takes the lock and adds the copy as a
// second entry, which Commit moves over the original or Discard erases. Destruction runs Discard
// and End, which do nothing if their work is already done.
MemoryEditPlace::~MemoryEditPlace() {
    Discard();
    End();
}

bool MemoryEditPlace::Begin(const char* pszFile, bool bFresh, const EditSessionOptions& /*options*/,
                            std::string& workName, EditReport& failure) {
    target_ = pszFile != nullptr ? pszFile : "";
    const auto found = redirects_.files.find(target_);
    bHadOriginal_ = found != redirects_.files.end();
    if (!bHadOriginal_ && !bFresh) {
        failure.status = EditStatus::OpenFailed;
        failure.nError = ENOENT;
        return false;
    }
    if (locked.count(target_) != 0) {
        failure.status = EditStatus::Busy;
        return false;
    }
    locked.insert(target_);
    // Set only after this session's own insert, so that End after a Busy refusal does not remove
    // another session's lock.
    bLocked_ = true;
    if (bCopyFails) {
        failure.status = EditStatus::CopyFailed;
        failure.nError = ENOSPC;
        return false;
    }
    if (bHadOriginal_) original_ = found->second;
    work_ = target_ + ".edit";
    redirects_.files[work_] = bFresh ? std::vector<uint8_t>{} : original_;
    workName = work_;
    return true;
}

bool MemoryEditPlace::Unchanged() {
    const auto found = redirects_.files.find(target_);
    if (!bHadOriginal_) return true;
    return found != redirects_.files.end() && found->second == original_;
}

EditStatus MemoryEditPlace::Commit(int& nError) {
    if (bCommitFails) {
        nError = EIO;
        return EditStatus::CommitFailed;
    }
    redirects_.files[target_] = std::move(redirects_.files[work_]);
    redirects_.files.erase(work_);
    // An empty name tells a later Discard that no copy is left. A refused commit returns earlier
    // and keeps the name, so Discard can still erase the copy.
    work_.clear();
    if (bSyncFails) {
        nError = EIO;
        return EditStatus::NotSynced;
    }
    return EditStatus::Committed;
}

void MemoryEditPlace::Discard() {
    if (!work_.empty()) redirects_.files.erase(work_);
    work_.clear();
}

void MemoryEditPlace::End() {
    if (bLocked_) locked.erase(target_);
    bLocked_ = false;
}

}  // namespace Nimbrel::Kernel::Codecs
