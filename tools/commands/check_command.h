// `anitool check`: a validator that fails closed. Every page of each file is loaded, and the
// file's chunks are checked as a validator does; nothing is written.
#pragma once

#include <string>
#include <vector>

namespace anitool {

struct CheckOptions {
    bool bJson = false;              ///< one JSON document instead of lines
    bool bWarningsAsErrors = false;  ///< a warning fails the file too
    unsigned nJobs = 0;              ///< files checked at once; 0: one per core
    bool bRgba = false;              ///< also turn every page into RGBA (to measure its cost)
    bool bQuiet = false;             ///< -q: list only the files that fail or warn, and the sum
};

// What check says of one file, as RunCheck reaches it.
struct CheckVerdict {
    bool bFailed = false;  ///< the file fails (exit 1)
    bool bWarned = false;  ///< it has warnings
    int32_t nPages = 0;
    std::vector<std::string> errors;  ///< error findings and failing pages, one line each
};
CheckVerdict CheckOneFile(const std::string& path);

// Each path may be a folder: the .ani files under it are checked. Files are checked on several
// threads and reported in the order given. Exit status: 0 when every file is sound (warnings
// allowed unless bWarningsAsErrors), else 1.
int RunCheck(const std::vector<std::string>& paths, const CheckOptions& options);

}  // namespace anitool
