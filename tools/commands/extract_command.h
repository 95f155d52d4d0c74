// `anitool extract`: pages to PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/png_io.h"

namespace anitool {

// Which image of each page extract writes: every one (nothing set; one page: its first), the one
// of nSize pixels wide, or image nImage (from 1) of the page's directory.
struct ImagePick {
    int32_t nSize = 0;
    int32_t nImage = 0;
    bool Any() const { return nSize != 0 || nImage != 0; }
};

// One page (its picked image) to OUT.png.
int RunExtractPage(const std::string& path, int32_t nPage, const std::string& out, bool bJson,
                   PngSize size = PngSize::Fast, const ImagePick& pick = {});
// Every page to DIR: page-01.png .. page-NN.png (the number as wide as the page count's, at
// least two digits), a page of several images as page-01-32.png, page-01-48.png (the size, then
// the depth, page-01-48-8bit.png, when two images share one size), and the manifest
// (kManifestName) that `create --from` rebuilds the cursor from. A name that holds another kind
// of file is refused, before any page is written, unless bForce.
int RunExtractAll(const std::string& path, const std::string& dir, bool bJson,
                  PngSize size = PngSize::Fast, bool bForce = false, const ImagePick& pick = {});

}  // namespace anitool
