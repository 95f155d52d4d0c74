// anitool: inspect, extract, create and edit ANI files through the codec. This file holds the
// command line; each command family lives in its own file.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "tools/check_command.h"
#include "tools/codec_options.h"
#include "tools/demo_frames.h"
#include "tools/edit_commands.h"
#include "tools/extract_command.h"
#include "tools/file_batch.h"
#include "tools/info_command.h"
#include "tools/page_session.h"

#ifndef ANI_VERSION
#define ANI_VERSION "unknown"
#endif

namespace {

CLI::Option* AddBits(CLI::App* command, int32_t& nBits) {
    return command
        ->add_option("--bits", nBits,
                     "Bits per pixel of the saved frame: 1, 4, 8 or 24 (default: the smallest "
                     "that holds the image's colours exactly)")
        ->check(CLI::IsMember({1, 4, 8, 24}));
}

// Page numbers start at 1; the message says so instead of printing a range.
const CLI::Validator kPageNumber(
    [](std::string& text) -> std::string {
        try {
            if (std::stoll(text) >= 1) return "";
        } catch (const std::exception&) {
        }
        return "pages are numbered from 1, not " + text;
    },
    "PAGE");

CLI::Option* AddPage(CLI::App* command, int32_t& nPage, const std::string& help) {
    return command->add_option("--page", nPage, help)->check(kPageNumber);
}

}  // namespace

int main(int argc, char** argv) {
    anitool::KeepFreedMemory();
    CLI::App app{"anitool: inspect, extract, create and edit ANI (animated cursor) files"};
    app.set_version_flag("--version", std::string("anitool ") + ANI_VERSION);
    app.require_subcommand(1);
    app.add_flag("--strict", anitool::g_strict,
                 "Run the plain codec: no 32-bit alpha or PNG frames, no 256 x 256 saves");
    // Hidden: the page-by-page reading of a host that asks nothing, for measurements.
    app.add_flag("--page-walk", anitool::g_pageWalk, "Query and load every page from page 1")
        ->group("");

    std::string file;
    std::string out;
    std::string png;
    std::vector<std::string> files;
    int32_t nPage = 1;
    int32_t nBits = 0;
    bool bJson = false;
    bool bAll = false;

    CLI::App* info =
        app.add_subcommand("info", "Show the page count and one page's size and depth");
    info->add_option("FILE", file, "ANI file")->required();
    // Any number: the query itself turns one outside 1 to the page count into the last page.
    info->add_option("--page", nPage, "Page to describe, from 1 (default 1)");
    info->add_flag("--json", bJson, "Print the codec's record as JSON");

    CLI::App* extract = app.add_subcommand("extract", "Write pages as RGBA PNG files");
    extract->add_option("FILE", file, "ANI file")->required();
    CLI::Option* extractPage = AddPage(extract, nPage, "Page to write, from 1 (default 1)");
    extract->add_flag("--all", bAll, "Write every page as DIR/page-N.png")->excludes(extractPage);
    extract->add_option("-o,--output", out, "PNG file to write, or folder with --all")->required();
    extract->add_flag("--json", bJson, "Print what was loaded as JSON");
    bool bSmallest = false;
    extract->add_flag("--smallest", bSmallest,
                      "Compress the PNGs as small as zlib can (slower; default: fast, level 1)");

    CLI::App* check = app.add_subcommand(
        "check", "Validate files: load every page and check the chunks, write nothing");
    check->add_option("FILE", files, "ANI files, or folders to search for .ani files")->required();
    anitool::CheckOptions checkOptions;
    check->add_flag("--json", checkOptions.bJson, "Print the findings as JSON");
    check->add_flag("--warnings-as-errors", checkOptions.bWarningsAsErrors,
                    "Fail a file for a warning too (exit 1)");
    check
        ->add_option("-j,--jobs", checkOptions.nJobs,
                     "Files checked at once (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    check->add_flag("--rgba", checkOptions.bRgba, "Also turn every page into RGBA")->group("");

    CLI::App* create = app.add_subcommand("create", "Make a new ANI file, one page per PNG");
    create->add_option("OUT", out, "ANI file to write (overwritten if it exists)")->required();
    create->add_option("PNG", files, "Images, first page first; a folder gives its PNGs in order")
        ->required();
    AddBits(create, nBits);

    CLI::App* append = app.add_subcommand("append", "Add a page after the last page");
    append->add_option("FILE", file, "ANI file to edit")->required();
    append->add_option("PNG", png, "Image of the new page")->required();
    AddBits(append, nBits);

    CLI::App* insert = app.add_subcommand("insert", "Insert a page so that it becomes page N");
    insert->add_option("FILE", file, "ANI file to edit")->required();
    insert->add_option("PNG", png, "Image of the new page")->required();
    AddPage(insert, nPage, "Page number the new page gets (1 to the page count + 1)")->required();
    AddBits(insert, nBits);

    CLI::App* replace = app.add_subcommand("replace", "Replace page N");
    replace->add_option("FILE", file, "ANI file to edit")->required();
    replace->add_option("PNG", png, "Image of the new page")->required();
    AddPage(replace, nPage, "Page to replace")->required();
    AddBits(replace, nBits);

    CLI::App* remove = app.add_subcommand("delete", "Delete page N");
    remove->add_option("FILE", file, "ANI file to edit")->required();
    // Not range-checked here: the codec judges the page number and says why it refuses one.
    remove->add_option("--page", nPage, "Page to delete")->required();

    std::string demoDir;
    CLI::App* demoFrames = app.add_subcommand("demo-frames", "Draw the demo's frames as PNGs");
    demoFrames->group("");  // hidden: the demo's helper, not a user command
    demoFrames->add_option("DIR", demoDir, "Folder for the PNGs")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Usage errors exit 2, so that scripts can tell them from a file the codec refused.
        const int nExit = app.exit(e);
        return nExit == 0 ? 0 : 2;
    }

    using namespace anitool;
    if (*info) return RunInfo(file, nPage, bJson);
    if (*extract) {
        const PngSize size = bSmallest ? PngSize::Smallest : PngSize::Fast;
        return bAll ? RunExtractAll(file, out, bJson, size)
                    : RunExtractPage(file, nPage, out, bJson, size);
    }
    if (*check) return RunCheck(files, checkOptions);
    if (*create) {
        const std::vector<std::string> pngs = ExpandFolders(files, ".png");
        if (pngs.empty()) {
            std::cerr << "anitool: no PNG files in " << files.front() << "\n";
            return 1;
        }
        return RunCreate(out, pngs, nBits);
    }
    if (*append) return RunAppend(file, png, nBits);
    if (*insert) return RunInsert(file, png, nPage, nBits);
    if (*replace) return RunReplace(file, png, nPage, nBits);
    if (*remove) return RunDelete(file, nPage);
    if (*demoFrames) return RunDemoFrames(demoDir);
    return 2;
}
