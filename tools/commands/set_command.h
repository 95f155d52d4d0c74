// `anitool set`: display times, hotspots, the sequence and the default display time of an
// existing file, changed in place through the codec's edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace anitool {

struct SetOptions {
    std::optional<int32_t> page;                         ///< --page N: only that page
    std::optional<std::vector<int32_t>> steps;           ///< --step N,A-B: only those steps
    std::optional<uint32_t> jiffies;                     ///< --delay MS or --jiffies N
    std::optional<std::pair<int32_t, int32_t>> hotspot;  ///< --hotspot X,Y
    std::optional<std::vector<int32_t>> sequence;        ///< --sequence, pages from 1
    std::optional<uint32_t> defaultJiffies;              ///< --default-delay MS
};

int RunSet(const std::string& file, const SetOptions& options);

}  // namespace anitool
