// `anitool extract` (pages to PNG files) and `anitool check` (load every page, write nothing).
#include "tools/extract_command.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <tuple>

#include "codec/result_codes.h"
#include "tools/file_batch.h"
#include "tools/messages.h"
#include "tools/page_loader.h"
#include "tools/page_session.h"

namespace anitool {

using Nimbrel::Kernel::Codecs::RESULT_SUCCESS;

namespace {

// Loads the pages of an ANI file and either writes them out as PNG files or reports how they load.
// Each run counts the pages first, then loads them by number from 1; a failed count ends the work
// on that file, while a failed page is reported and the next one still loads. Extracting all pages
// and checking share one page session between the count and the loads, and index it in between.
// Checking spreads files over threads, so it collects its text in a stream rather than printing
// directly. Exit status is 0 only when nothing failed.
nlohmann::ordered_json PageJson(const PageLoad& page) {
    // A result code without a name goes out as JSON null, not as an empty string.
    const std::string name = ResultNameOrEmpty(page.nResult);
    // A page that failed in the query has no bitmap yet: its size is the query's.
    const bool bQueried = page.nWidth == 0 && page.nHeight == 0 && page.nBitsPerPixel == 0;
    // The ordered JSON type keeps the keys in the order written here.
    return nlohmann::ordered_json{
        {"result", page.nResult},
        {"resultName",
         name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)},
        {"page", page.nPage},
        {"Width", bQueried ? page.info.Width : page.nWidth},
        {"Height", bQueried ? page.info.Height : page.nHeight},
        {"BitsPerPixel", bQueried ? page.info.BitsPerPixel : page.nBitsPerPixel},
        {"Delay", page.uDelay},
        {"XResolution", page.nXResolution},
        {"YResolution", page.nYResolution},
    };
}

// Failures go to stderr, so JSON on stdout stays parseable.
void ReportPageFailure(const std::string& path, const PageLoad& page) {
    std::cerr << "anitool: " << path << ": page " << page.nPage << ": " << page.failure << "\n";
}

// Loads the page and writes its PNG; false when either fails (already reported).
bool ExtractOne(const std::string& path, const PageLoad& page, const std::string& out,
                PngSize size) {
    // The caller has already done the load; only its outcome is looked at here, and a page that
    // did not load leaves no PNG written by this call.
    if (!page.bLoaded) {
        ReportPageFailure(path, page);
        return false;
    }
    std::string error;
    if (!WritePng(out, page.rgba, error, size)) {
        std::cerr << "anitool: " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace

// The count comes before the load so that a page number outside 1 to the count gets its own
// message, and no load is tried. These early exits print no JSON.
int RunExtractPage(const std::string& path, int32_t nPage, const std::string& out, bool bJson,
                   PngSize size) {
    int32_t nTotalPages = 0;
    std::string error;
    if (!CountPages(path, nTotalPages, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (nPage < 1 || nPage > nTotalPages) {
        std::cerr << "anitool: " << path << ": " << NoSuchPage(nPage, nTotalPages) << "\n";
        return 1;
    }
    const PageLoad page = LoadPage(path, nPage);
    const bool bOk = ExtractOne(path, page, out, size);
    // The JSON is printed for a failed page too. Its result is that of the load: when only the PNG
    // could not be written, the exit status and stderr tell.
    if (bJson) {
        std::cout << PageJson(page).dump(2) << "\n";
    } else if (bOk) {
        std::cout << "wrote " << out << " (page " << nPage << ", " << page.nWidth << " x "
                  << page.nHeight << ")\n";
    }
    return bOk ? 0 : 1;
}

int RunExtractAll(const std::string& path, const std::string& dir, bool bJson, PngSize size) {
    int32_t nTotalPages = 0;
    std::string error;
    // The session may be null. The count and the loads are then handed a null pointer, and
    // indexing is skipped.
    const std::unique_ptr<PageSession> session = OpenSession(path);
    if (!CountPages(path, nTotalPages, error, nullptr, session.get())) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (session) session->Index(nTotalPages);
    std::error_code ec;
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "anitool: cannot create " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    int32_t nWritten = 0;
    // Made an array from the start: a default JSON value would print as null if no page were
    // added.
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
        const PageLoad page = LoadPage(path, nPage, session.get());
        const std::string out =
            (std::filesystem::path(dir) / ("page-" + std::to_string(nPage) + ".png")).string();
        // A page that fails does not stop the others; the exit status tells.
        if (ExtractOne(path, page, out, size)) ++nWritten;
        // Failed pages are added as well, so entry n - 1 of the array describes page n.
        if (bJson) pages.push_back(PageJson(page));
    }
    if (bJson) {
        std::cout << pages.dump(2) << "\n";
    } else {
        const auto pagePath = [&dir](int32_t n) {
            return (std::filesystem::path(dir) / ("page-" + std::to_string(n) + ".png")).string();
        };
        // With 8 pages in "out" this prints the first and last path, "out/page-1.png ..
        // out/page-8.png"; one page prints a single path. A partial run gives counts instead,
        // since the gaps would make a range untrue.
        if (nWritten == nTotalPages) {
            std::cout << "wrote " << pagePath(1);
            if (nTotalPages > 1) std::cout << " .. " << pagePath(nTotalPages);
            std::cout << "\n";
        } else {
            std::cout << "wrote " << nWritten << " of " << nTotalPages << " pages to " << dir
                      << "\n";
        }
    }
    return nWritten == nTotalPages ? 0 : 1;
}

namespace {

// "1-3,5" for a sorted list of page numbers.
std::string PageRanges(const std::vector<int32_t>& pages) {
    // For 1,2,3,5 the first run goes from index 0 to 2 and gives "1-3"; the next starts at index
    // 3, stands alone and gives ",5". A repeated number would end a run, so the list must hold
    // each page once.
    std::ostringstream text;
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

// "160 x8" for runs of equal delays, "96,96,160" reads as "96 x2,160".
std::string DelayRuns(const std::vector<uint32_t>& delays) {
    // A single delay is written without a count: 96,96,160 makes a run of two, then one of length
    // 1 that prints just "160".
    std::ostringstream text;
    for (size_t i = 0; i < delays.size();) {
        size_t j = i;
        while (j + 1 < delays.size() && delays[j + 1] == delays[i]) ++j;
        if (i > 0) text << ",";
        text << delays[i];
        if (j > i) text << " x" << (j - i + 1);
        i = j + 1;
    }
    return text.str();
}

// Checks one file into out; true when every page loads.
bool CheckFile(const std::string& path, std::ostream& out, bool bRgba) {
    // Nothing here writes to the console, because several of these calls may run at once on
    // different threads.
    int32_t nTotalPages = 0;
    std::string error;
    const std::unique_ptr<PageSession> session = OpenSession(path);
    if (!CountPages(path, nTotalPages, error, nullptr, session.get())) {
        out << "FAIL " << error << "\n";
        return false;
    }
    if (session) session->Index(nTotalPages);
    using Shape = std::tuple<int32_t, int32_t, int32_t>;
    // The map's order lists shapes by width, then height, then depth. Page numbers are added in
    // rising order, which PageRanges needs to find its runs.
    std::map<Shape, std::vector<int32_t>> shapes;
    std::vector<uint32_t> delays;
    std::vector<PageLoad> failures;
    for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
        PageLoad page = LoadPage(path, nPage, session.get(), bRgba);
        // The size comes from the query, so a page that failed later still counts under its shape.
        // One with all three values zero has no shape to list.
        if (page.info.Width != 0 || page.info.Height != 0 || page.info.BitsPerPixel != 0) {
            shapes[Shape{page.info.Width, page.info.Height, page.info.BitsPerPixel}].push_back(
                nPage);
        }
        if (page.bLoaded) {
            // Failed pages add no delay, so a run can close over them: 160, a failure, then 160
            // reads "160 x2".
            delays.push_back(page.uDelay);
        } else {
            // Failures are kept until the end of the file for their messages; dropping the pixels
            // keeps them small.
            page.rgba = RgbaImage{};
            failures.push_back(std::move(page));
        }
    }
    std::ostringstream line;
    line << (failures.empty() ? "ok   " : "FAIL ") << path << ": " << nTotalPages
         << (nTotalPages == 1 ? " page" : " pages");
    for (const auto& [shape, pages] : shapes) {
        line << "; " << std::get<0>(shape) << " x " << std::get<1>(shape) << " at "
             << std::get<2>(shape) << (std::get<2>(shape) == 1 ? " bit: " : " bits: ");
        // "all pages" needs this shape to cover the whole count; 3 of 8 pages would read "pages
        // 1-3".
        if (int32_t(pages.size()) == nTotalPages) {
            line << "all pages";
        } else {
            line << (pages.size() == 1 ? "page " : "pages ") << PageRanges(pages);
        }
    }
    if (!delays.empty()) line << "; delays " << DelayRuns(delays);
    if (!failures.empty()) line << "; " << failures.size() << " failed";
    out << line.str() << "\n";
    for (const PageLoad& page : failures) {
        out << "     " << path << ": page " << page.nPage << ": " << page.failure << "\n";
    }
    return failures.empty();
}

}  // namespace

int RunCheck(const std::vector<std::string>& arguments, unsigned nJobs, bool bRgba) {
    // At least one argument is needed, as the message below names the first. The list is empty
    // only when every argument is a folder that yielded no .ani file.
    const std::vector<std::string> paths = ExpandFolders(arguments);
    if (paths.empty()) {
        std::cout << "no ANI files in " << arguments.front()
                  << (arguments.size() > 1 ? " and the rest" : "") << "\n";
        return 1;
    }
    size_t nFailed = 0;
    // Each file's lines are made on a worker and printed here, in the order given.
    RunInOrder(
        paths.size(), nJobs == 0 ? DefaultJobs() : nJobs,
        [&paths, bRgba](size_t i) {
            // The verdict travels as the first character of the text, "1" or "0", because the
            // workers hand back only a string. The printing side strips it.
            std::ostringstream out;
            const bool bOk = CheckFile(paths[i], out, bRgba);
            return std::string(bOk ? "1" : "0") + out.str();
        },
        [&nFailed](size_t, const std::string& result) {
            // Printing happens on the calling thread alone, so the counter needs no lock.
            if (result[0] != '1') ++nFailed;
            std::cout << result.substr(1) << std::flush;
        });
    if (paths.size() > 1) {
        std::cout << paths.size() << " files checked: " << paths.size() - nFailed << " load fully, "
                  << nFailed << " with failures\n";
    }
    return nFailed == 0 ? 0 : 1;
}

}  // namespace anitool
