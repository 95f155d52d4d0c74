// `anitool extract`: pages to PNG files.
#include "tools/commands/extract_command.h"

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "codec/result_codes.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_session.h"
#include "tools/files/file_access.h"
#include "tools/files/output_kind.h"
#include "tools/files/progress_line.h"

namespace anitool {

using Nimbrel::Kernel::Codecs::RESULT_SUCCESS;

namespace {

nlohmann::ordered_json PageJson(const PageLoad& page) {
    const std::string name = ResultNameOrEmpty(page.nResult);
    // A page that failed in the query has no bitmap yet: its size is the query's.
    const bool bQueried = page.nWidth == 0 && page.nHeight == 0 && page.nBitsPerPixel == 0;
    return nlohmann::ordered_json{
        {"result", page.nResult},
        {"resultName",
         name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)},
        {"page", page.nPage},
        {"Width", bQueried ? page.info.Width : page.nWidth},
        {"Height", bQueried ? page.info.Height : page.nHeight},
        {"BitsPerPixel", bQueried ? page.info.BitsPerPixel : page.nBitsPerPixel},
        {"Delay", page.uDelay},
        // The codec's Delay is 16 x the jiffies: the same time as info's, in its units.
        {"jiffies", page.uDelay / 16},
        {"ms", JiffiesToMs(page.uDelay / 16)},
        {"XResolution", page.nXResolution},
        {"YResolution", page.nYResolution},
    };
}

void ReportPageFailure(const std::string& path, const PageLoad& page) {
    std::cerr << "anitool: " << path << ": page " << page.nPage << ": " << page.failure << "\n";
}

// Loads the page and writes its PNG; false when either fails (already reported).
bool ExtractOne(const std::string& path, const PageLoad& page, const std::string& out,
                PngSize size) {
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

int RunExtractPage(const std::string& path, int32_t nPage, const std::string& out, bool bJson,
                   PngSize size) {
    // Writing the PNG over the ANI file would lose the file it comes from.
    if (NamesSameFile(out, path)) {
        std::cerr << "anitool: " << out << ": is also the input; choose another output\n";
        return 1;
    }
    int32_t nTotalPages = 0;
    std::string error;
    if (!CountPages(path, nTotalPages, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (nPage < 1 || nPage > nTotalPages) {
        Fail(path, Nimbrel::Kernel::Codecs::RESULT_PAGE_NOT_FOUND, NoSuchPage(nPage, nTotalPages));
        return 1;
    }
    const PageLoad page = LoadPage(path, nPage);
    bool bOk = ExtractOne(path, page, out, size);
    if (bOk && !SyncWrittenFiles(std::filesystem::path(out).parent_path().string(), error)) {
        std::cerr << "anitool: " << error << "\n";
        bOk = false;
    }
    if (bJson) {
        std::cout << PageJson(page).dump(2) << "\n";
    } else if (bOk) {
        std::cout << "wrote " << out << " (page " << nPage << ", " << page.nWidth << " x "
                  << page.nHeight << ")\n";
    }
    return bOk ? 0 : 1;
}

int RunExtractAll(const std::string& path, const std::string& dir, bool bJson, PngSize size,
                  bool bForce) {
    int32_t nTotalPages = 0;
    std::string error;
    const std::unique_ptr<PageSession> session = OpenSession(path);
    if (!CountPages(path, nTotalPages, error, nullptr, session.get())) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (NamesSameFile(dir, path)) {
        std::cerr << "anitool: " << dir << ": is also the input; choose another folder\n";
        return 1;
    }
    const auto pagePath = [&dir](int32_t n) {
        return (std::filesystem::path(dir) / ("page-" + std::to_string(n) + ".png")).string();
    };
    // Every name is looked at before any page is written, so that a refusal writes nothing.
    for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
        if (!MayWriteOver(pagePath(nPage), FileKind::Png, bForce, error)) {
            std::cerr << "anitool: " << error << "\n";
            return 1;
        }
    }
    // A folder made here and left empty (no page written) is removed again.
    if (session) session->Index(nTotalPages);
    std::error_code ec;
    const bool bExisted = std::filesystem::exists(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "anitool: cannot create " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    struct EmptyFolder {
        const std::string& dir;
        bool bRemove;
        int32_t& nWritten;
        ~EmptyFolder() {
            std::error_code ignored;
            if (bRemove && nWritten == 0) std::filesystem::remove(dir, ignored);
        }
    };
    int32_t nWritten = 0;
    const EmptyFolder cleanup{dir, !bExisted, nWritten};
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    ProgressLine progress("extract", size_t(nTotalPages), "pages");
    for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
        progress.Update(size_t(nPage));
        const PageLoad page = LoadPage(path, nPage, session.get());
        const std::string out = pagePath(nPage);
        // A page that fails does not stop the others; the exit status tells.
        if (ExtractOne(path, page, out, size)) ++nWritten;
        if (bJson) pages.push_back(PageJson(page));
    }
    if (nWritten > 0 && !SyncWrittenFiles(dir, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (bJson) {
        std::cout << pages.dump(2) << "\n";
    } else {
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

}  // namespace anitool
