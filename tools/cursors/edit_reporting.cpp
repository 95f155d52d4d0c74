// What the editing commands tell a user when an edit is refused or its session does not commit.
#include "tools/cursors/edit_reporting.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "codec/result_codes.h"
#include "tools/cursors/messages.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

// A code that has no name still prints, because ResultLabel puts "host result" before its number.
void Fail(const std::string& subject, int32_t nResult, const std::string& meaning) {
    std::cerr << "anitool: " << subject << ": " << ResultLabel(nResult) << ": " << meaning << "\n";
}

int FinishEdit(const std::string& file, const EditReport& report,
               const std::function<void(int32_t)>& onEditFailure) {
    // Committed alone gives 0 and every other status gives 1, so the value can serve as the
    // command's exit status. An edit's own failure is left to onEditFailure, and nothing is
    // printed here for it.
    switch (report.status) {
        case EditStatus::Committed:
            return 0;
        case EditStatus::EditFailed:
            onEditFailure(report.nResult);
            return 1;
        case EditStatus::OpenFailed:
            // The code shown is fixed and report.nResult is not used; the cause comes from the
            // path alone.
            Fail(file, RESULT_OPEN_FAILED, EditOpenFailureReason(file));
            return 1;
        default:
            std::cerr << "anitool: " << file << ": " << DescribeEditStatus(report) << "\n";
            return 1;
    }
}

int FinishCreate(const std::string& file, const EditReport& report,
                 const std::function<void(int32_t)>& onEditFailure) {
    // This must come before FinishEdit, whose default branch would describe a failed copy in the
    // session's general words.
    if (report.status == EditStatus::CopyFailed) {
        // ENOENT adds nothing to the description; other error numbers append ": " and the system's
        // text.
        std::cerr << "anitool: " << DescribeOpenFailure(file, true)
                  << (report.nError == ENOENT ? ""
                                              : std::string(": ") + std::strerror(report.nError))
                  << "\n";
        return 1;
    }
    return FinishEdit(file, report, onEditFailure);
}

}  // namespace anitool
