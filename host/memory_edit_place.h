/// @file
/// The edit session's place on the in-memory files of MemoryRedirects, for tests and fuzzing:
/// the copy is another entry of the file map, the commit a move of that entry over the original.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "host/edit_session.h"
#include "host/memory_stream.h"

namespace Nimbrel::Kernel::Codecs {

/// Copies are named NAME + ".edit"; they exist only during a session. The copy is made and
/// committed on the file map directly, not through the redirects, so that a fault planned on
/// the redirects hits the edit alone.
class MemoryEditPlace : public EditPlace {
  public:
    explicit MemoryEditPlace(MemoryRedirects& redirects) : redirects_(redirects) {}
    ~MemoryEditPlace() override;
    MemoryEditPlace(const MemoryEditPlace&) = delete;
    MemoryEditPlace& operator=(const MemoryEditPlace&) = delete;

    /// Names locked by a session in progress; a test may add one to play another session.
    std::set<std::string> locked;
    bool bCopyFails = false;    ///< Begin cannot make the copy (CopyFailed)
    bool bCommitFails = false;  ///< the move over the original fails (CommitFailed)
    bool bSyncFails = false;    ///< the move happens, its sync fails (NotSynced)

    bool Begin(const char* pszFile, bool bFresh, const EditSessionOptions& options,
               std::string& workName, EditReport& failure) override;
    bool Unchanged() override;
    EditStatus Commit(int& nError) override;
    void Discard() override;
    void End() override;

  private:
    MemoryRedirects& redirects_;
    std::string target_;
    std::string work_;
    bool bHadOriginal_ = false;
    bool bLocked_ = false;
    std::vector<uint8_t> original_;  // as copied, to see a change by someone else
};

}  // namespace Nimbrel::Kernel::Codecs
