// `anitool info`: the information query on one file.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cursors/page_query.h"

namespace anitool {

int RunInfo(const std::string& path, int32_t nPage, bool bJson);

}  // namespace anitool
