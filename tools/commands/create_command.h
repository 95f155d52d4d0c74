// `anitool create`: a new ANI file from PNG pictures (one or several sizes per page, or sizes
// made from the largest), or from the manifest `extract --all` wrote (or an xcursorgen config).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/commands/edit_commands.h"

namespace anitool {

// What create takes besides its pictures.
struct CreateOptions {
    PageOptions page;            ///< --bits, the time and the hotspot of every page
    std::vector<int32_t> sizes;  ///< --sizes: every page in each, made from its largest picture
};

// Creates OUT from PAGES, each page one or several PNGs (one per size; the first's hotspot, when
// given, is scaled to the others). The file is written as writeTo where that is given (OUT then
// only names it in what is said: `-`).
int RunCreate(const std::string& out, const std::vector<std::vector<std::string>>& pages,
              const CreateOptions& options, const std::string& writeTo = "");

// Creates OUT from the manifest (or xcursorgen config) at MANIFEST; the options given override
// what it says (the time of every step, the hotspot of every page, the depth).
int RunCreateFrom(const std::string& out, const std::string& manifest, const CreateOptions& options,
                  const std::string& writeTo = "");

// The groups of NAMES split at each "/" (no PNG can be named so: it is a folder): one page each.
// Without a "/", each name its own page. False when a group is empty.
bool GroupPages(const std::vector<std::string>& names,
                std::vector<std::vector<std::string>>& pages);

}  // namespace anitool
