// `anitool extract` (pages to PNG files) and `anitool check` (load every page, write nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace anitool {

// One page to OUT.png.
int RunExtractPage(const std::string& path, int32_t nPage, const std::string& out, bool bJson,
                   PngSize size = PngSize::Fast);
// Every page to DIR/page-1.png .. DIR/page-N.png.
int RunExtractAll(const std::string& path, const std::string& dir, bool bJson,
                  PngSize size = PngSize::Fast);

// Checks each file (a folder: the .ani files under it) on nJobs threads (0: one per core),
// printing the results in the order given. With bRgba every page is also turned into RGBA, as
// extract does (only to measure what that costs).
int RunCheck(const std::vector<std::string>& paths, unsigned nJobs = 0, bool bRgba = false);

}  // namespace anitool
