// `anitool extract`: pages to PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/png_io.h"

namespace anitool {

// One page to OUT.png.
int RunExtractPage(const std::string& path, int32_t nPage, const std::string& out, bool bJson,
                   PngSize size = PngSize::Fast);
// Every page to DIR/page-1.png .. DIR/page-N.png; a name that holds another kind of file than
// a PNG is refused, before any page is written, unless bForce.
int RunExtractAll(const std::string& path, const std::string& dir, bool bJson,
                  PngSize size = PngSize::Fast, bool bForce = false);

}  // namespace anitool
