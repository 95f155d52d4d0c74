// `anitool repair`: the canonical rewrite from the map, in an edit session per file.
#include "tools/commands/repair_command.h"

#include <iostream>

#include "codec/result_codes.h"
#include "host/edit_session.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/layout_edit.h"
#include "tools/cursors/messages.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// Plans the layout first and returns before any edit session when the file is refused, already
// canonical or only a dry run. Otherwise the callback rewrites into a work file and plans that
// again before reporting success.
int RepairOne(const std::string& file, bool bDryRun) {
    LayoutPlan plan;
    std::string error;
    if (!PlanFileLayout(file, plan, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (plan.bRefused) {
        Fail(file, RESULT_BAD_FORMAT, DescribeRefusal(plan));
        return 1;
    }
    if (plan.bCanonical) {
        // Not even opened for writing: same bytes, same time.
        std::cout << file << ": already in the canonical layout; left as it is\n";
        return 0;
    }
    // Tested after refusal and canonical layout, so those files give the same message and exit
    // code with or without a dry run.
    if (bDryRun) {
        std::cout << file << ": would be " << DescribeRewrite(plan) << "\n";
        return 0;
    }
    // Set once the callback has printed its own message, so that onFailure does not add a second
    // one for the same failure.
    bool bReported = false;
    const EditReport report = EditFileSafely(file, [&](const char* pszWork) -> int32_t {
        const int32_t nResult = RewriteInto(file, pszWork, false, plan);
        if (nResult != RESULT_SUCCESS) return nResult;
        // What is committed must itself be canonical: a second repair finds nothing to do.
        LayoutPlan again;
        std::string ignored;
        // A work file that cannot be planned counts as not canonical; its error text is dropped.
        if (!PlanFileLayout(pszWork, again, ignored) || !again.bCanonical) {
            std::cerr << "anitool: " << file
                      << ": the rewrite did not give the canonical layout; the file is unchanged\n";
            bReported = true;
            return RESULT_FAILURE;
        }
        return RESULT_SUCCESS;
    });
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) Fail(file, nResult, SaveMeaning(nResult));
    };
    if (FinishEdit(file, report, onFailure) != 0) return 1;
    std::cout << file << ": " << DescribeRewrite(plan) << "\n";
    return 0;
}

}  // namespace

int RunRepair(const std::vector<std::string>& files, bool bDryRun) {
    int nExit = 0;
    for (const std::string& file : files) {
        // A failure does not end the loop: if the second of three files is refused, the third is
        // still handled and the result is 1.
        if (RepairOne(file, bDryRun) != 0) nExit = 1;
    }
    return nExit;
}

}  // namespace anitool
