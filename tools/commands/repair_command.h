// `anitool repair`: each file rewritten in the canonical layout, with no other change, as
// pngfix and qpdf do for theirs; a file already canonical is left untouched.
#pragma once

#include <string>
#include <vector>

namespace anitool {

// bDryRun: only say what would change. 0 when every file is canonical or was made so.
int RunRepair(const std::vector<std::string>& files, bool bDryRun);

}  // namespace anitool
