// `anitool extract`: pages to PNG files, and with --all the manifest that puts them back.
#include "tools/commands/extract_command.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "codec/result_codes.h"
#include "tools/commands/cursor_manifest.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_session.h"
#include "tools/files/file_access.h"
#include "tools/files/output_kind.h"
#include "tools/files/progress_line.h"
#include "tools/files/whole_file.h"

namespace anitool {

using Nimbrel::Kernel::Codecs::RESULT_PAGE_NOT_FOUND;
using Nimbrel::Kernel::Codecs::RESULT_SUCCESS;

namespace {

nlohmann::ordered_json PageJson(const PageLoad& page, int32_t nImage = 1,
                                const std::string& file = "") {
    const std::string name = ResultNameOrEmpty(page.nResult);
    // A page that failed in the query has no bitmap yet: its size is the query's.
    const bool bQueried = page.nWidth == 0 && page.nHeight == 0 && page.nBitsPerPixel == 0;
    nlohmann::ordered_json json{
        {"result", page.nResult},
        {"resultName",
         name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)},
        {"page", page.nPage},
        {"image", nImage},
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
    if (!file.empty()) json["file"] = file;
    return json;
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

std::string SizeName(const ImageEntry& image) {
    return image.nWidth == image.nHeight
               ? std::to_string(image.nWidth)
               : std::to_string(image.nWidth) + "x" + std::to_string(image.nHeight);
}

// The structure of the file: from the session's map when it holds one, else read.
bool StructureOf(const std::string& path, PageSession* pSession, AniStructure& structure,
                 std::string& error) {
    const Nimbrel::Kernel::Codecs::FileMap* pMap = pSession ? pSession->Map() : nullptr;
    return pMap != nullptr ? FromMap(*pMap, structure, path, error)
                           : ReadStructure(path, structure, error);
}

// Page nPage's entry, when the structure lists it.
const PageEntry* EntryOf(const AniStructure& structure, int32_t nPage) {
    return size_t(nPage) <= structure.pages.size() ? &structure.pages[size_t(nPage) - 1] : nullptr;
}

// The images of a page a pick takes (from 1), or why there are none. A page the map does not
// list whole is taken as one image.
std::vector<int32_t> PickedImages(const PageEntry* pEntry, const ImagePick& pick,
                                  std::string& why) {
    const size_t uCount = pEntry != nullptr ? pEntry->images.size() : 0;
    if (pick.nImage != 0) {
        if (size_t(pick.nImage) <= std::max<size_t>(uCount, 1)) return {pick.nImage};
        why = "has no image " + std::to_string(pick.nImage) + " (it has " + std::to_string(uCount) +
              ")";
        return {};
    }
    if (pick.nSize != 0) {
        std::string sizes;
        for (size_t k = 0; k < uCount; ++k) {
            if (pEntry->images[k].nWidth == pick.nSize) return {int32_t(k + 1)};
            sizes += (sizes.empty() ? "" : ", ") + SizeName(pEntry->images[k]);
        }
        why = "has no image " + std::to_string(pick.nSize) + " pixels wide (it has " +
              (sizes.empty() ? std::string("none known") : sizes) + ")";
        return {};
    }
    std::vector<int32_t> all;
    for (size_t k = 0; k < std::max<size_t>(uCount, 1); ++k) all.push_back(int32_t(k + 1));
    return all;
}

// The images of page nPage a pick takes; none, the refusal told, when the page has none of them.
std::vector<int32_t> PickedImages(const std::string& path, int32_t nPage, const PageEntry* pEntry,
                                  const ImagePick& pick) {
    std::string why;
    std::vector<int32_t> images = PickedImages(pEntry, pick, why);
    if (images.empty()) {
        Fail(path, RESULT_PAGE_NOT_FOUND, "page " + std::to_string(nPage) + " " + why);
    }
    return images;
}

// The file names of a page's images: page-NN.png for one, else with the size, then the depth
// and last the image's number where those are shared.
std::vector<std::string> ImageNames(const std::string& stem, const PageEntry* pEntry,
                                    const std::vector<int32_t>& images) {
    if (images.size() == 1 || pEntry == nullptr) return {stem + ".png"};
    std::vector<std::string> names;
    std::map<std::string, int> bySize, byDepth;
    for (const int32_t k : images) ++bySize[SizeName(pEntry->images[size_t(k) - 1])];
    for (const int32_t k : images) {
        const ImageEntry& image = pEntry->images[size_t(k) - 1];
        std::string name = stem + "-" + SizeName(image);
        if (bySize[SizeName(image)] > 1) name += "-" + std::to_string(image.nBitsPerPixel) + "bit";
        names.push_back(name);
        ++byDepth[name];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (byDepth[names[i]] > 1) names[i] += "-" + std::to_string(images[i]);
        names[i] += ".png";
    }
    return names;
}

}  // namespace

int RunExtractPage(const std::string& path, int32_t nPage, const std::string& out, bool bJson,
                   PngSize size, const ImagePick& pick) {
    // Writing the PNG over the ANI file would lose the file it comes from.
    if (NamesSameFile(out, path)) {
        std::cerr << "anitool: " << out << ": is also the input; choose another output\n";
        return 1;
    }
    int32_t nTotalPages = 0;
    std::string error;
    // One session serves the count, the list of the page's images and the load.
    const std::unique_ptr<PageSession> session = OpenSession(path);
    if (!CountPages(path, nTotalPages, error, nullptr, session.get())) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (nPage < 1 || nPage > nTotalPages) {
        Fail(path, RESULT_PAGE_NOT_FOUND, NoSuchPage(nPage, nTotalPages));
        return 1;
    }
    int32_t nImage = 1;
    if (pick.Any()) {
        AniStructure structure;
        if (!StructureOf(path, session.get(), structure, error)) {
            std::cerr << "anitool: " << error << "\n";
            return 1;
        }
        const std::vector<int32_t> images =
            PickedImages(path, nPage, EntryOf(structure, nPage), pick);
        if (images.empty()) return 1;
        nImage = images.front();
    }
    const PageLoad page = LoadPage(path, nPage, session.get(), true, nImage);
    bool bOk = ExtractOne(path, page, out, size);
    if (bOk && !SyncWrittenFiles(std::filesystem::path(out).parent_path().string(), error)) {
        std::cerr << "anitool: " << error << "\n";
        bOk = false;
    }
    if (bJson) {
        std::cout << PageJson(page, nImage).dump(2) << "\n";
    } else if (bOk) {
        std::cout << "wrote " << out << " (page " << nPage;
        if (nImage != 1) std::cout << ", image " << nImage;
        std::cout << ", " << page.nWidth << " x " << page.nHeight << ")\n";
    }
    return bOk ? 0 : 1;
}

namespace {

// One image to write: its page and place in the page, its file name.
struct Planned {
    int32_t nPage = 0;
    int32_t nImage = 1;
    std::string name;
    const ImageEntry* pEntry = nullptr;  ///< the map's, when it lists the image
    uint16_t uHotspotX = 0;
    uint16_t uHotspotY = 0;
};

std::string Digits(int32_t n, size_t uWidth) {
    std::string text = std::to_string(n);
    return std::string(uWidth > text.size() ? uWidth - text.size() : 0, '0') + text;
}

}  // namespace

int RunExtractAll(const std::string& path, const std::string& dir, bool bJson, PngSize size,
                  bool bForce, const ImagePick& pick) {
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
    AniStructure structure;
    if (!StructureOf(path, session.get(), structure, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    // Names sort as the pages go: the number as wide as the largest, at least two digits.
    const size_t uDigits = std::max<size_t>(2, std::to_string(nTotalPages).size());
    std::vector<Planned> planned;
    bool bAllPicked = true;
    for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
        const PageEntry* pEntry = EntryOf(structure, nPage);
        const std::vector<int32_t> images = PickedImages(path, nPage, pEntry, pick);
        if (images.empty()) {
            bAllPicked = false;
            continue;
        }
        const std::vector<std::string> names =
            ImageNames("page-" + Digits(nPage, uDigits), pEntry, images);
        for (size_t i = 0; i < images.size(); ++i) {
            Planned one;
            one.nPage = nPage;
            one.nImage = images[i];
            one.name = names[i];
            if (pEntry != nullptr && size_t(images[i]) <= pEntry->images.size()) {
                one.pEntry = &pEntry->images[size_t(images[i]) - 1];
                one.uHotspotX = one.pEntry->uHotspotX;
                one.uHotspotY = one.pEntry->uHotspotY;
            } else if (pEntry != nullptr) {
                one.uHotspotX = pEntry->uHotspotX;
                one.uHotspotY = pEntry->uHotspotY;
            }
            planned.push_back(one);
        }
    }
    if (!bAllPicked) return 1;
    const auto inDir = [&dir](const std::string& name) {
        return (std::filesystem::path(dir) / name).string();
    };
    const std::string manifestPath = inDir(kManifestName);
    // Every name is looked at before any page is written, so that a refusal writes nothing.
    for (const Planned& one : planned) {
        if (!MayWriteOver(inDir(one.name), FileKind::Png, bForce, error)) {
            std::cerr << "anitool: " << error << "\n";
            return 1;
        }
    }
    {
        // The manifest is text: only an earlier manifest (or an empty file) is written over.
        std::error_code ec;
        std::string head;
        if (!bForce && std::filesystem::is_regular_file(manifestPath, ec) &&
            std::filesystem::file_size(manifestPath, ec) > 0) {
            uint64_t uSize = 0;
            FILE* pFile = OpenInputFile(manifestPath, uSize, error);
            if (pFile != nullptr) {
                head.resize(64);
                head.resize(std::fread(head.data(), 1, head.size(), pFile));
                std::fclose(pFile);
            }
            if (!IsManifestText(head)) {
                std::cerr << "anitool: " << manifestPath
                          << ": holds a file that is not an extracted cursor's manifest; "
                             "use --force to replace it\n";
                return 1;
            }
        }
    }
    if (session) session->Index(nTotalPages);
    std::error_code ec;
    const bool bExisted = std::filesystem::exists(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "anitool: cannot create " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    // A folder made here and left empty (no page written) is removed again.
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
    Manifest manifest;
    ProgressLine progress("extract", planned.size(), "images");
    for (size_t i = 0; i < planned.size(); ++i) {
        const Planned& one = planned[i];
        progress.Update(i + 1);
        const PageLoad page = LoadPage(path, one.nPage, session.get(), true, one.nImage);
        // A page that fails does not stop the others; the exit status tells.
        const bool bOk = ExtractOne(path, page, inDir(one.name), size);
        if (bOk) ++nWritten;
        if (bJson) pages.push_back(PageJson(page, one.nImage, bOk ? inDir(one.name) : ""));
        ManifestImage image;
        image.nSize = page.nWidth;
        image.nHotspotX = one.uHotspotX;
        image.nHotspotY = one.uHotspotY;
        image.file = one.name;
        image.uDelayMs = JiffiesToMs(PageJiffies(structure, one.nPage));
        image.nPage = one.nPage;
        image.nBits = page.nBitsPerPixel;
        image.bPng = one.pEntry != nullptr && one.pEntry->bPng;
        manifest.images.push_back(image);
    }
    const bool bWhole = nWritten == int32_t(planned.size());
    // The manifest tells the whole cursor, so it is written only when every picture was.
    if (bWhole) {
        if (!structure.title.empty()) manifest.title = structure.title;
        if (!structure.author.empty()) manifest.author = structure.author;
        manifest.rate = structure.uDispRate;
        if (structure.bStepsKnown) {
            for (const Step& step : structure.steps) {
                manifest.steps.push_back({step.nPage, step.uJiffies});
            }
        } else {
            for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
                manifest.steps.push_back({nPage, PageJiffies(structure, nPage)});
            }
        }
        const std::string text =
            ManifestText(manifest, std::filesystem::path(path).filename().string());
        if (!WriteWholeFile(manifestPath, std::vector<uint8_t>(text.begin(), text.end()), error,
                            Durability::Later)) {
            std::cerr << "anitool: " << error << "\n";
            return 1;
        }
    }
    if (nWritten > 0 && !SyncWrittenFiles(dir, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (bJson) {
        std::cout << pages.dump(2) << "\n";
    } else if (bWhole) {
        std::cout << "wrote " << inDir(planned.front().name);
        if (planned.size() > 1) std::cout << " .. " << inDir(planned.back().name);
        std::cout << " and " << manifestPath << "\n";
    } else {
        std::cout << "wrote " << nWritten << " of " << planned.size() << " images to " << dir
                  << " (no manifest: it would name pictures that are missing)\n";
    }
    return bWhole ? 0 : 1;
}

}  // namespace anitool
