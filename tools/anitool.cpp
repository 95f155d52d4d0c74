// anitool: inspect, extract, create and edit ANI files through the codec. This file holds the
// command line; each command family lives in its own file.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <string>

#include "tools/demo_frames.h"
#include "tools/info_command.h"

#ifndef ANI_VERSION
#define ANI_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    CLI::App app{"anitool: inspect, extract, create and edit ANI (animated cursor) files"};
    app.set_version_flag("--version", std::string("anitool ") + ANI_VERSION);
    app.require_subcommand(1);

    std::string file;
    int32_t nPage = 1;
    bool bJson = false;

    CLI::App* info =
        app.add_subcommand("info", "Show the page count and one page's size and depth");
    info->add_option("FILE", file, "ANI file")->required();
    info->add_option("--page", nPage, "Page to describe, from 1 (default 1)");
    info->add_flag("--json", bJson, "Print the codec's record as JSON");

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

    if (*info) return anitool::RunInfo(file, nPage, bJson);
    if (*demoFrames) return anitool::RunDemoFrames(demoDir);
    return 2;
}
