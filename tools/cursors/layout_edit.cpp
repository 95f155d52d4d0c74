// Edits of a file in any layout that loads.
#include "tools/cursors/layout_edit.h"

#include <iostream>

#include "codec/result_codes.h"
#include "host/file_stream.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/edit_reporting.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

// True means only that a plan was made: the plan may still be a refusal, so callers must look at
// plan.bRefused as well.
bool PlanFileLayout(const std::string& file, LayoutPlan& plan, std::string& error) {
    FileRedirects redirects;
    const FileHandle fd = redirects.OpenForInfo(file.c_str());
    if (fd == nullptr) {
        error = file + ": cannot open the file";
        return false;
    }
    FileMap map;
    const int32_t nResult = fltMapFile(&redirects, fd, LoadOptionFlags(), map);
    // The handle can go before the result is looked at, since planning needs only the map.
    redirects.Close(fd);
    if (nResult != RESULT_SUCCESS) {
        error = file + ": not an ANI file (no RIFF ACON form)";
        return false;
    }
    fltPlanLayout(map, plan);
    return true;
}

// Changes are joined with "; " and dropped pieces with ", ". Changes A and B with dropped X and Y
// give "rewrote the layout: A; B; dropped X, Y"; without changes the text goes straight on with
// "dropped X, Y". With both lists empty nothing follows the colon, so it suits plans that are not
// canonical.
std::string DescribeRewrite(const LayoutPlan& plan) {
    std::string text = "rewrote the layout: ";
    for (size_t i = 0; i < plan.changes.size(); ++i) text += (i ? "; " : "") + plan.changes[i];
    if (!plan.dropped.empty()) {
        text += plan.changes.empty() ? "dropped " : "; dropped ";
        for (size_t i = 0; i < plan.dropped.size(); ++i) {
            text += (i ? ", " : "") + plan.dropped[i];
        }
    }
    return text;
}

std::string DescribeRefusal(const LayoutPlan& plan) {
    std::string todo = "`anitool check` tells more";
    // The advice hangs on the exact spelling of the plan's refusal codes. One that matches none of
    // these keeps the general hint to run check, so a renamed code would lose its advice without
    // an error.
    if (plan.refusalCode == "pages-missing" || plan.refusalCode == "page-cut-short") {
        todo =
            "the pages that load can be taken out with `anitool extract --all` and made into "
            "a new file with `anitool create`";
    } else if (plan.refusalCode == "no-anih" || plan.refusalCode == "no-frame-list") {
        todo = "make it again from its images (`anitool create`)";
    }
    return "cannot rewrite a file this system cannot read (" + plan.refusalCode + ": " +
           plan.refusalText + "); the file is unchanged; " + todo;
}

bool ReportRefusal(const std::string& file) {
    LayoutPlan plan;
    std::string ignored;
    // False covers both a file that cannot be mapped and one the map accepts. Nothing is printed
    // in either case, so the caller still has to report its own failure.
    if (!PlanFileLayout(file, plan, ignored) || !plan.bRefused) return false;
    Fail(file, RESULT_BAD_FORMAT, DescribeRefusal(plan));
    return true;
}

namespace {

// Opens SOURCE to read and the target to write, hands both to RUN and closes them on every way
// out.
template <typename Run>
int32_t WithStreams(const std::string& source, const char* pszTarget, const Run& run) {
    // One redirects object opens both handles and has to close both. When the target does not
    // open, the source is closed before returning, and the caller gets the same RESULT_OPEN_FAILED
    // for either file.
    FileRedirects redirects;
    const FileHandle from = redirects.OpenForInfo(source.c_str());
    if (from == nullptr) return RESULT_OPEN_FAILED;
    const FileHandle to =
        redirects.Open(pszTarget, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    if (to == nullptr) {
        redirects.Close(from);
        return RESULT_OPEN_FAILED;
    }
    const int32_t nResult = run(redirects, from, to);
    redirects.Close(to);
    redirects.Close(from);
    return nResult;
}

}  // namespace

int32_t RewriteInto(const std::string& source, const char* pszTarget, bool bForEdit,
                    LayoutPlan& plan, const LayoutChanges* pChanges) {
    // The plan is filled by the codec during the rewrite, so the caller can read the changes or
    // the refusal from it afterwards.
    return WithStreams(
        source, pszTarget, [&](FileRedirects& redirects, FileHandle from, FileHandle to) {
            return fltRewriteLayout(&redirects, from, to, LoadOptionFlags(),
                                    bForEdit ? REWRITE_FLAG_FOR_EDIT : 0, plan, pChanges);
        });
}

EditReport RewriteFileSafely(const std::string& file, const RewritePreparation& prepare,
                             bool& bReported) {
    // One map of the original, inside the session: it judges the layout and gives the pieces.
    LayoutPlan plan;
    // The plan is declared outside the edit function because it is read again after the session
    // ends, to choose between a refusal and the line on the layout.
    EditSessionOptions options;
    options.bEditWritesCopy = true;
    const EditReport report = EditFileSafely(
        file,
        [&](const char* pszWork) -> int32_t {
            // The original is read through its own path while pszWork takes the output, so the
            // map's pieces come from a file that this edit does not write.
            FileRedirects redirects;
            const FileHandle from = redirects.OpenForInfo(file.c_str());
            if (from == nullptr) return RESULT_OPEN_FAILED;
            FileMap map;
            int32_t nResult = fltMapFile(&redirects, from, LoadOptionFlags(), map);
            if (nResult != RESULT_SUCCESS) {
                // No plan is made when mapping fails, so the refusal is set by hand. The code
                // "not-ani" selects the shorter message below, as there is no refusal text to
                // show.
                plan.bRefused = true;
                plan.refusalCode = "not-ani";
            } else {
                // A file the map refuses is told as such before the edit looks at its pages.
                fltPlanLayout(map, plan);
                // A refused plan becomes an error result, which skips both the preparation and the
                // write that follow.
                if (plan.bRefused) nResult = RESULT_BAD_FORMAT;
            }
            LayoutChanges changes;
            MemoryRedirects memory;
            // Each step runs only while nResult is still success, so a failed preparation keeps
            // its own result and the working copy is never opened for writing.
            if (nResult == RESULT_SUCCESS) nResult = prepare(changes, memory, map);
            if (nResult == RESULT_SUCCESS) {
                const FileHandle to = redirects.Open(pszWork, OPEN_MODE_OPEN,
                                                     OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
                nResult = to == nullptr
                              ? RESULT_OPEN_FAILED
                              : fltRewriteMapped(&redirects, map, from, to, 0, plan, &changes);
                if (to != nullptr) redirects.Close(to);
            }
            // A page stream that the preparation opened is closed here whether or not the rewrite
            // succeeded. It has to happen inside this function, while the memory file system it
            // may belong to still exists.
            if (changes.pageSource != nullptr && changes.pPageRedirects != nullptr) {
                changes.pPageRedirects->Close(changes.pageSource);
            }
            redirects.Close(from);
            return nResult;
        },
        options);
    // Both conditions are needed: an edit can also fail by the preparation's or the codec's
    // result, which stays with the caller. bReported is only ever set to true, so the caller must
    // start it as false.
    if (report.status == EditStatus::EditFailed && plan.bRefused) {
        if (plan.refusalCode == "not-ani") {
            Fail(file, RESULT_BAD_FORMAT, "not an ANI file (no RIFF ACON form)");
        } else {
            Fail(file, RESULT_BAD_FORMAT, DescribeRefusal(plan));
        }
        bReported = true;
    }
    // The line on the layout goes to stdout, as news of an edit that took place, while refusals go
    // to stderr. NotSynced gets it as well as Committed.
    if (!plan.bCanonical &&
        (report.status == EditStatus::Committed || report.status == EditStatus::NotSynced)) {
        std::cout << file << ": " << DescribeRewrite(plan) << "\n";
    }
    return report;
}

}  // namespace anitool
