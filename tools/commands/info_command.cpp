// `anitool info`: the information query on one file.
#include "tools/commands/info_command.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "tools/commands/json_report.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// Appends "KEY": VALUE at nIndent spaces, laid out as dump(2) lays it out.
void Field(std::string& out, size_t nIndent, const char* pszKey, int64_t nValue, bool bLast) {
    out.append(nIndent, ' ').append("\"").append(pszKey).append("\": ");
    out.append(std::to_string(nValue)).append(bLast ? "\n" : ",\n");
}

void Flag(std::string& out, size_t nIndent, const char* pszKey, bool bValue, bool bLast) {
    out.append(nIndent, ' ').append("\"").append(pszKey).append("\": ");
    out.append(bValue ? "true" : "false").append(bLast ? "\n" : ",\n");
}

// A page as its JSON object at an indent of 4, without the line end after its closing brace.
// Written by hand: on a file of many pages nlohmann's objects cost more than the file's reading.
void AppendPage(std::string& out, const PageEntry& page, size_t nPage) {
    const ImageEntry first = page.images.empty() ? ImageEntry{} : page.images[0];
    out.append("    {\n");
    Field(out, 6, "page", static_cast<int64_t>(nPage), false);
    Field(out, 6, "Width", first.nWidth, false);
    Field(out, 6, "Height", first.nHeight, false);
    Field(out, 6, "BitsPerPixel", first.nBitsPerPixel, false);
    Flag(out, 6, "png", first.bPng, false);
    Flag(out, 6, "cursor", page.uType == 2, false);
    Field(out, 6, "HotspotX", page.uHotspotX, false);
    Field(out, 6, "HotspotY", page.uHotspotY, false);
    if (page.images.empty()) {
        out.append("      \"images\": []\n");
    } else {
        out.append("      \"images\": [\n");
        for (size_t i = 0; i < page.images.size(); ++i) {
            const ImageEntry& image = page.images[i];
            out.append("        {\n");
            Field(out, 10, "Width", image.nWidth, false);
            Field(out, 10, "Height", image.nHeight, false);
            Field(out, 10, "BitsPerPixel", image.nBitsPerPixel, false);
            Flag(out, 10, "png", image.bPng, false);
            Field(out, 10, "HotspotX", image.uHotspotX, false);
            Field(out, 10, "HotspotY", image.uHotspotY, true);
            out.append(i + 1 < page.images.size() ? "        },\n" : "        }\n");
        }
        out.append("      ]\n");
    }
    out.append("    }");
}

// The record, then the pages and steps as the file's chunks give them, as one JSON object laid
// out as dump(2) would. Pages and steps are printed one by one, not gathered into one JSON
// value: a file's million steps take 4 bytes each in it but hundreds as JSON objects.
void PrintJson(const nlohmann::ordered_json& record, const AniStructure& structure) {
    std::string head = record.dump(2);
    head.resize(head.size() - 2);  // the closing "\n}"
    std::string out = head + ",\n  \"pages\": [";
    // Flushed in blocks, so that the text of a large file is never held whole.
    const auto flush = [&out](size_t uAbove) {
        if (out.size() < uAbove) return;
        std::cout.write(out.data(), std::streamsize(out.size()));
        out.clear();
    };
    for (size_t k = 0; k < structure.pages.size(); ++k) {
        out.append(k == 0 ? "\n" : ",\n");
        AppendPage(out, structure.pages[k], k + 1);
        flush(1 << 16);
    }
    out.append(structure.pages.empty() ? "]" : "\n  ]").append(",\n  \"steps\": [");
    for (size_t i = 0; i < structure.steps.size(); ++i) {
        const Step& step = structure.steps[i];
        out.append(i == 0 ? "\n" : ",\n").append("    {\n");
        Field(out, 6, "step", static_cast<int64_t>(i + 1), false);
        Field(out, 6, "page", step.nPage, false);
        Field(out, 6, "jiffies", step.uJiffies, false);
        Field(out, 6, "ms", JiffiesToMs(step.uJiffies), true);
        out.append("    }");
        flush(1 << 16);
    }
    out.append(structure.steps.empty() ? "]" : "\n  ]").append("\n}\n");
    flush(0);
    std::cout.flush();
}

nlohmann::ordered_json InfoJson(const InfoOutcome& outcome) {
    const FILEINFO& info = outcome.info;
    return nlohmann::ordered_json{
        {"TotalPages", info.TotalPages},
        {"PageNumber", info.PageNumber},
        {"Width", info.Width},
        {"Height", info.Height},
        {"BitsPerPixel", info.BitsPerPixel},
        {"XResolution", info.XResolution},
        {"YResolution", info.YResolution},
        {"GlobalWidth", info.GlobalWidth},
        {"GlobalHeight", info.GlobalHeight},
        {"GlobalLoop", info.GlobalLoop},
        {"Format", info.Format},
        {"Flags", info.Flags},
        {"HotspotX", info.HotspotX},
        {"HotspotY", info.HotspotY},
        {"cursor", info.bCursor},
    };
}

std::string Bits(int32_t nBits) {
    return std::to_string(nBits) + (nBits == 1 ? " bit" : " bits");
}

std::string Time(uint32_t uJiffies) {
    return std::to_string(JiffiesToMs(uJiffies)) + " ms (" + std::to_string(uJiffies) +
           (uJiffies == 1 ? " jiffy)" : " jiffies)");
}

void PrintSummary(const std::string& path, const InfoOutcome& outcome,
                  const AniStructure& structure) {
    const FILEINFO& info = outcome.info;
    std::cout << path << ": ANI file, " << info.TotalPages
              << (info.TotalPages == 1 ? " page" : " pages") << ", " << structure.nSteps
              << (structure.nSteps == 1 ? " step" : " steps") << "\n";
    if (!structure.title.empty()) std::cout << "  title: " << structure.title << "\n";
    if (!structure.author.empty()) std::cout << "  author: " << structure.author << "\n";
    std::cout << "  page " << info.PageNumber << " (as the codec reports it): " << info.Width
              << " x " << info.Height << ", " << Bits(info.BitsPerPixel) << " per pixel";
    if (info.XResolution != 0 || info.YResolution != 0) {
        std::cout << ", " << info.XResolution << " x " << info.YResolution << " dpi";
    }
    std::cout << ", hotspot " << info.HotspotX << "," << info.HotspotY << "\n";
    std::cout << "  animation header: " << info.GlobalWidth << " x " << info.GlobalHeight
              << ", default display time " << Time(structure.uDispRate) << "\n";

    std::cout << "  pages:\n";
    for (size_t k = 0; k < structure.pages.size(); ++k) {
        const PageEntry& page = structure.pages[k];
        std::cout << "    " << k + 1 << ": ";
        for (size_t i = 0; i < page.images.size(); ++i) {
            const ImageEntry& image = page.images[i];
            if (i > 0) std::cout << "; ";
            if (!image.bKnown) {
                std::cout << "unreadable image";
                continue;
            }
            std::cout << image.nWidth << " x " << image.nHeight << ", " << Bits(image.nBitsPerPixel)
                      << ", " << (image.bPng ? "PNG" : "bitmap");
        }
        std::cout << (page.uType == 2 ? ", hotspot " + std::to_string(page.uHotspotX) + "," +
                                            std::to_string(page.uHotspotY)
                                      : std::string(", icon (no hotspot)"));
        if (page.images.size() > 1) std::cout << " (" << page.images.size() << " images)";
        std::cout << "\n";
    }
    std::cout << "  steps";
    if (!structure.bRate) std::cout << " (no rate table: every step shows for the default)";
    std::cout << ":\n";
    for (size_t i = 0; i < structure.steps.size(); ++i) {
        const Step& step = structure.steps[i];
        std::cout << "    " << i + 1 << ": page " << step.nPage << ", " << Time(step.uJiffies)
                  << "\n";
    }
    if (!structure.bStepsKnown) {
        std::cout << "    (the step tables do not match the step count; steps not listed)\n";
    }
    std::cout << "  A jiffy is 1/60 s. Loaded, a page's Delay is 16 x the jiffies of the step "
                 "with its number (the loader reads the rate table by page).\n";
}

}  // namespace

int RunInfo(const std::string& path, int32_t nPage, bool bJson) {
    const InfoOutcome outcome = QueryInfo(path, nPage);
    if (!outcome.bOpened) {
        std::cerr << "anitool: " << outcome.openError << "\n";
        return 1;
    }
    // A page beyond the count is refused, as by every command; the codec itself would report
    // the last page instead.
    if (outcome.nResult == RESULT_SUCCESS && nPage > outcome.info.TotalPages) {
        Fail(path, RESULT_PAGE_NOT_FOUND, NoSuchPage(nPage, outcome.info.TotalPages));
        return 1;
    }
    // A file the codec refuses gets the error line alone: its chunks are not read for a
    // record, since what they claim is what made the codec refuse it.
    if (outcome.nResult != RESULT_SUCCESS) {
        std::cerr << "anitool: " << path << ": " << ResultLabel(outcome.nResult) << ": "
                  << InfoMeaning(outcome.nResult, outcome.info) << "\n";
        return 1;
    }
    AniStructure structure;
    std::string ignored;
    ReadStructure(path, structure, ignored);
    if (bJson) {
        // The report's head, the codec's record in the codec's field names, then the file's.
        nlohmann::ordered_json report = ReportHead("info", path, 0, {}, {});
        report["result"] = outcome.nResult;
        report["resultName"] = ResultNameOrEmpty(outcome.nResult);
        const nlohmann::ordered_json record = InfoJson(outcome);
        report.update(record);
        report["title"] = TextOrNull(structure.title);
        report["author"] = TextOrNull(structure.author);
        PrintJson(report, structure);
    } else {
        PrintSummary(path, outcome, structure);
    }
    return 0;
}

}  // namespace anitool
