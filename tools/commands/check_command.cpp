// `anitool check`: load every page, check the chunks, write nothing. A file is ok only when all
// its pages loaded and its chunks hold no error; anything unsure fails.
#include "tools/commands/check_command.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "codec/layout_rewrite.h"
#include "codec/result_codes.h"
#include "tools/commands/icon_commands.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_session.h"
#include "tools/cursors/structure_check.h"
#include "tools/files/file_batch.h"

namespace anitool {

namespace {

// "1-3,5" for a sorted list of page numbers.
std::string PageRanges(const std::vector<int32_t>& pages) {
    std::ostringstream text;
    // The loop has no increment because each pass consumes a whole run: j ends on the run's last
    // index and i restarts after it. For 1,2,3,5 the first pass takes j to 2 and writes "1-3", the
    // second writes ",5". Pages must come in ascending without repeats, or the runs break up.
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
        if (i > 0) text << ",";
        text << pages[i];
        if (j > i) text << "-" << pages[j];
        i = j + 1;
    }
    return text.str();
}

// "10 x8 jiffies (167 ms)" for runs of equal times, "6,6,10" reads as "6 x2,10 jiffies (100,
// 167 ms)": the loaded Delays (16 x the jiffies) in the units info shows.
std::string DelayRuns(const std::vector<uint32_t>& delays) {
    // Two texts grow side by side, jiffies and milliseconds, one entry per run in each. The repeat
    // count goes into the jiffies text alone, so delays 96,96,160 give "6 x2,10" and "100, 167".
    std::ostringstream text, ms;
    for (size_t i = 0; i < delays.size();) {
        size_t j = i;
        while (j + 1 < delays.size() && delays[j + 1] == delays[i]) ++j;
        if (i > 0) text << ",", ms << ", ";
        text << delays[i] / 16;
        ms << JiffiesToMs(delays[i] / 16);
        if (j > i) text << " x" << (j - i + 1);
        i = j + 1;
    }
    return text.str() + " jiffies (" + ms.str() + " ms)";
}

std::string Plural(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What was found in one file.
struct FileCheck {
    std::string path;
    bool bCounted = false;  // the page count was read
    // Set when the file could not be opened or counted, and printed without the path in front of
    // it.
    std::string countError;
    int32_t nPages = 0;
    // Can be lower than nPages less the failures, since a page that loads behind damage is not
    // counted.
    int32_t nLoaded = 0;
    std::vector<PageLoad> failures;
    // CheckFile adds its own zero-time finding to these; for a .cur or .ico file it stays as
    // constructed.
    StructureReport structure;
    // What `repair` would do to the layout: nothing when canonical (or not known).
    bool bPlanned = false;
    // Means something only when bPlanned is set.
    bool bCanonical = false;
    std::vector<std::string> repairChanges;
    std::string line;  // the summary line, without the status word

    // An uncounted file returns from CheckFile before any page or chunk is looked at, so bCounted
    // has to be tested as well as the two lists of problems.
    bool Failed() const { return !bCounted || !failures.empty() || structure.HasErrors(); }
    bool Warned() const { return structure.Warnings() != 0; }
    // Why the file is not ok, one key per kind of reason, for the tally of many files.
    std::vector<std::string> Reasons() const {
        std::vector<std::string> reasons;
        if (!bCounted) {
            // Cutting the message after its first ": " lets files with the same cause share one
            // key: "a.ani: cannot read" and "b.ani: cannot read" both become "cannot read".
            const size_t colon = countError.find(": ");
            reasons.push_back(colon == std::string::npos ? countError
                                                         : countError.substr(colon + 2));
        }
        for (const StructureFinding& finding : structure.findings) {
            // Warnings give no reason here; RunCheck adds one of its own when they are made to
            // fail the file.
            if (finding.bError) reasons.push_back(finding.key);
        }
        // The prefix keeps a page's failure apart from the keys of the chunk findings.
        for (const PageLoad& page : failures) reasons.push_back("page: " + page.failure);
        // std::unique drops only neighbours, so the sort has to come first. Forty pages failing
        // alike then give one reason, and RunCheck's tally counts files, not pages.
        std::sort(reasons.begin(), reasons.end());
        reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
        return reasons;
    }
};

// Gathers everything into the returned FileCheck and prints nothing itself, as RunCheck calls it
// from worker threads. The order matters: the page count bounds the page loop, and the chunk
// findings must exist before that loop, which uses them to decide which loaded pages count.
FileCheck CheckFile(const std::string& path, bool bRgba) {
    FileCheck check;
    check.path = path;
    std::string error;
    // A .cur or .ico file named on the line: a still cursor of one page, loaded as previews do.
    if (IsIconFile(path)) {
        CursorAnimation still;
        // Returning with bCounted still false is what makes the file fail.
        if (!LoadIconFile(path, still, error)) {
            check.countError = error;
            return check;
        }
        const RgbaImage& image = still.pages.front().image;
        check.bCounted = true;
        check.nPages = check.nLoaded = 1;
        check.line = path + ": a still cursor, 1 page; " + std::to_string(image.width) + " x " +
                     std::to_string(image.height);
        return check;
    }
    // One open file and one walk of the frame list serve every page.
    const std::unique_ptr<PageSession> session = OpenSession(path);
    // The session may be null here, and the count and the page loads are then given a null pointer
    // in its place.
    if (!CountPages(path, check.nPages, error, nullptr, session.get())) {
        check.countError = error;
        return check;
    }
    // Comes after the count, which it takes as its argument, and before the first LoadPage that
    // shares the session.
    if (session) session->Index(check.nPages);
    check.bCounted = true;
    // The session's map; under --page-walk, which holds no session, a map of its own.
    Nimbrel::Kernel::Codecs::FileMap ownMap;
    // Not owned: it points into the session or at ownMap, and both live until this function
    // returns.
    const Nimbrel::Kernel::Codecs::FileMap* pMap = session ? session->Map() : nullptr;
    if (pMap == nullptr && MapFile(path, ownMap)) pMap = &ownMap;
    check.structure = pMap != nullptr ? CheckStructure(*pMap) : StructureReport{};
    if (pMap != nullptr) {
        Nimbrel::Kernel::Codecs::LayoutPlan plan;
        Nimbrel::Kernel::Codecs::fltPlanLayout(*pMap, plan);
        // A refused plan leaves bPlanned false, so the text output says nothing of a repair and
        // the JSON holds null.
        if (!plan.bRefused) {
            check.bPlanned = true;
            check.bCanonical = plan.bCanonical;
            check.repairChanges = plan.changes;
            for (const std::string& dropped : plan.dropped) {
                check.repairChanges.push_back("drop " + dropped);
            }
        }
        // A step of 0 jiffies is skipped by players (gdk-pixbuf gives up on a file of such
        // steps).
        std::vector<int32_t> zero;
        // Steps are reported from 1, and they are entries of the play order, not pages. PageRanges
        // serves for them too: times of 5,0,0,0,2 jiffies collect 2,3,4 and read "steps 2-4".
        for (size_t i = 0; i < pMap->steps.size(); ++i) {
            if (pMap->steps[i].uJiffies == 0) zero.push_back(int32_t(i + 1));
        }
        if (!zero.empty()) {
            StructureFinding finding;
            finding.key = "zero-time";
            finding.text = std::string(zero.size() == 1 ? "step " : "steps ") + PageRanges(zero) +
                           " show for 0 jiffies: players skip " +
                           (zero.size() == 1 ? "it" : "them");
            check.structure.findings.push_back(finding);
        }
    }
    using Shape = std::tuple<int32_t, int32_t, int32_t>;
    // Keyed by width, height and depth, so the summary lists shapes in ascending order, not by
    // first page. Each page list fills in ascending order, as PageRanges needs.
    std::map<Shape, std::vector<int32_t>> shapes;
    std::vector<uint32_t> delays;
    for (int32_t nPage = 1; nPage <= check.nPages; ++nPage) {
        PageLoad page = LoadPage(path, nPage, session.get(), bRgba);
        // A page that failed to load still counts under its shape if any of these fields was
        // filled in; all three at 0 means nothing is known of it.
        if (page.info.Width != 0 || page.info.Height != 0 || page.info.BitsPerPixel != 0) {
            shapes[Shape{page.info.Width, page.info.Height, page.info.BitsPerPixel}].push_back(
                nPage);
        }
        if (page.bLoaded) {
            // A page at or behind a cut or a broken chunk is not itself, even when it loads.
            const uint64_t uBad = check.structure.uFirstBadPage;
            const std::vector<uint64_t>& past = check.structure.pagesPastChunk;
            const bool bPast = std::find(past.begin(), past.end(), uint64_t(nPage)) != past.end();
            // uFirstBadPage is 0 when there is no such page. With 10 pages and a first bad page of
            // 7, pages 7 to 10 may all load, yet nLoaded stops at 6.
            if ((uBad == 0 || uint64_t(nPage) < uBad) && !bPast) ++check.nLoaded;
            // Taken from every page that loads, even one not counted above. Failed pages add
            // nothing, so equal times on either side of one join into a single run.
            delays.push_back(page.uDelay);
        } else {
            // Failures are kept until the file is reported, so the pixels are dropped before the
            // page is moved there.
            page.rgba = RgbaImage{};
            check.failures.push_back(std::move(page));
        }
    }
    std::ostringstream line;
    // Three equal pages give "a.ani: 3 pages; 32 x 32 at 32 bits: all pages; times 10 x3 jiffies
    // (167 ms)".
    line << path << ": " << Plural(size_t(check.nPages), "page", "pages");
    for (const auto& [shape, pages] : shapes) {
        line << "; " << std::get<0>(shape) << " x " << std::get<1>(shape) << " at "
             << std::get<2>(shape) << (std::get<2>(shape) == 1 ? " bit: " : " bits: ");
        if (int32_t(pages.size()) == check.nPages) {
            line << "all pages";
        } else {
            line << (pages.size() == 1 ? "page " : "pages ") << PageRanges(pages);
        }
    }
    if (!delays.empty()) line << "; times " << DelayRuns(delays);
    if (!check.failures.empty()) line << "; " << check.failures.size() << " failed";
    // Every finding that is not a warning is an error. Failed pages are not among them and have
    // their own count above.
    const size_t nErrors = check.structure.findings.size() - check.structure.Warnings();
    if (nErrors != 0) line << "; " << Plural(nErrors, "error", "errors");
    if (check.Warned()) line << "; " << Plural(check.structure.Warnings(), "warning", "warnings");
    check.line = line.str();
    return check;
}

// The one place where the option that fails warnings is applied, so the status word, the JSON
// status and the exit code agree.
bool FileFails(const FileCheck& check, const CheckOptions& options) {
    return check.Failed() || (options.bWarningsAsErrors && check.Warned());
}

void PrintFile(const FileCheck& check, const CheckOptions& options) {
    // Tested before -q, so a file that could not be counted is shown in either mode; its summary
    // line was never built.
    if (!check.bCounted) {
        std::cout << "FAIL " << check.countError << "\n";
        return;
    }
    // -q: a sound file is only counted in the summary.
    if (options.bQuiet && !FileFails(check, options) && !check.Warned()) return;
    // Failure is tested first, so a file with both errors and warnings reads FAIL. The words are
    // padded to five characters to line up with the indent of the detail lines.
    const char* status = FileFails(check, options) ? "FAIL " : check.Warned() ? "warn " : "ok   ";
    std::cout << status << check.line << "\n";
    for (const StructureFinding& finding : check.structure.findings) {
        std::cout << "     " << check.path << ": " << (finding.bError ? "error: " : "warning: ")
                  << finding.text << "\n";
    }
    for (const PageLoad& page : check.failures) {
        std::cout << "     " << check.path << ": page " << page.nPage << ": " << page.failure
                  << "\n";
    }
    // A layout that is not canonical is only a remark: it changes neither the status nor the exit
    // code.
    if (check.bPlanned && !check.bCanonical) {
        std::cout << "     " << check.path << ": `anitool repair` would rewrite the layout: ";
        for (size_t i = 0; i < check.repairChanges.size(); ++i) {
            std::cout << (i == 0 ? "" : "; ") << check.repairChanges[i];
        }
        std::cout << "\n";
    }
}

nlohmann::ordered_json FileJson(const FileCheck& check, const CheckOptions& options) {
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    // This message has no finding behind it, so it shows under "errors" and not under "findings".
    if (!check.bCounted) errors.push_back(check.countError);
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const StructureFinding& finding : check.structure.findings) {
        (finding.bError ? errors : warnings).push_back(finding.text);
        findings.push_back({{"code", finding.key},
                            {"severity", finding.bError ? "error" : "warning"},
                            {"offset", finding.nOffset},
                            {"text", finding.text}});
    }
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const PageLoad& page : check.failures) {
        // A result code without a known name is written as null, not as an empty string.
        const std::string name = ResultNameOrEmpty(page.nResult);
        pages.push_back({{"page", page.nPage},
                         {"result", page.nResult},
                         {"resultName", name.empty() ? nlohmann::ordered_json(nullptr)
                                                     : nlohmann::ordered_json(name)},
                         {"reason", page.failure}});
    }
    const char* status = FileFails(check, options) ? "failed" : check.Warned() ? "warnings" : "ok";
    // Stays null when no layout plan was made, which differs from a canonical file's object with
    // "canonical" true.
    nlohmann::ordered_json repair = nullptr;
    if (check.bPlanned) {
        repair = {{"canonical", check.bCanonical}, {"changes", check.repairChanges}};
    }
    return nlohmann::ordered_json{
        {"file", check.path},           {"status", status},     {"pages", check.nPages},
        {"pagesLoaded", check.nLoaded}, {"errors", errors},     {"warnings", warnings},
        {"findings", findings},         {"failedPages", pages}, {"repair", repair}};
}

}  // namespace

CheckVerdict CheckOneFile(const std::string& path) {
    const FileCheck check = CheckFile(path, false);
    CheckVerdict verdict;
    // Uses Failed() alone, so warnings never fail the file here; they show only in bWarned, and
    // their texts are not passed on.
    verdict.bFailed = check.Failed();
    verdict.bWarned = check.Warned();
    verdict.nPages = check.nPages;
    if (!check.bCounted) verdict.errors.push_back(check.countError);
    for (const StructureFinding& finding : check.structure.findings) {
        if (finding.bError) verdict.errors.push_back(finding.text);
    }
    for (const PageLoad& page : check.failures) {
        verdict.errors.push_back("page " + std::to_string(page.nPage) + ": " + page.failure);
    }
    return verdict;
}

int RunCheck(const std::vector<std::string>& arguments, const CheckOptions& options) {
    const std::vector<std::string> paths = ExpandFolders(arguments);
    // Finding nothing to check is a failure, not a success. The message reads arguments.front(),
    // so callers must pass at least one argument.
    if (paths.empty()) {
        std::cerr << "anitool: " << arguments.front() << ": no ANI files"
                  << (arguments.size() > 1 ? " in it or the rest" : " in it") << "\n";
        return 1;
    }
    size_t nFailed = 0, nWarned = 0;
    int64_t nPages = 0, nLoaded = 0;
    std::map<std::string, size_t> reasons;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    // Each file is checked on a worker into its own slot; the tally and the printing happen
    // here, in the order given.
    std::vector<FileCheck> checks(paths.size());
    RunInOrder(
        paths.size(), options.nJobs == 0 ? DefaultJobs() : options.nJobs,
        [&](size_t i) {
            checks[i] = CheckFile(paths[i], options.bRgba);
            // The result travels through checks, so the text handed to the second callback is
            // empty and ignored there.
            return std::string();
        },
        [&](size_t i, const std::string&) {
            // Moving the result out lets its strings and failures go when this callback ends,
            // instead of piling up until the last file.
            FileCheck check = std::move(checks[i]);
            const bool bFails = FileFails(check, options);
            nFailed += bFails ? 1 : 0;
            // Counts failing files too, so the files with warnings may overlap those with
            // failures.
            nWarned += check.Warned() ? 1 : 0;
            nPages += check.nPages;
            nLoaded += check.nLoaded;
            for (const std::string& reason : check.Reasons()) ++reasons[reason];
            // A file that fails through warnings alone has no reason of its own, and without this
            // key the tally would not explain it.
            if (options.bWarningsAsErrors && check.Warned())
                ++reasons["warnings, failed on request"];
            if (options.bJson) {
                // Held back until the end, as the output has to be one JSON document; text lines
                // go out file by file.
                files.push_back(FileJson(check, options));
            } else {
                PrintFile(check, options);
            }
            std::cout << std::flush;
        });
    // The reasons, most files first.
    std::vector<std::pair<std::string, size_t>> tally(reasons.begin(), reasons.end());
    // The map hands its entries over sorted by text, and the stable sort keeps that order among
    // equal counts: bad 2, cut 5, gap 2 becomes cut, bad, gap. A file with several reasons counts
    // under each, so the counts can add up to more than nFailed.
    std::stable_sort(tally.begin(), tally.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (options.bJson) {
        nlohmann::ordered_json why = nlohmann::ordered_json::array();
        for (const auto& [reason, count] : tally)
            why.push_back({{"reason", reason}, {"files", count}});
        const nlohmann::ordered_json summary{
            {"files", paths.size()}, {"ok", paths.size() - nFailed},
            {"failed", nFailed},     {"withWarnings", nWarned},
            {"pages", nPages},       {"pagesLoaded", nLoaded},
            {"reasons", why}};
        std::cout << nlohmann::ordered_json{{"files", files}, {"summary", summary}}.dump(2) << "\n";
    } else if (paths.size() > 1) {
        std::cout << paths.size() << " files checked: " << paths.size() - nFailed << " load fully, "
                  << nFailed << " with failures";
        if (nWarned != 0) std::cout << ", " << nWarned << " with warnings";
        if (nFailed != 0) std::cout << "; " << nLoaded << " of " << nPages << " pages load";
        std::cout << "\n";
        for (const auto& [reason, count] : tally) {
            std::cout << "     " << Plural(count, "file", "files") << ": " << reason << "\n";
        }
    }
    return nFailed == 0 ? 0 : 1;
}

}  // namespace anitool
