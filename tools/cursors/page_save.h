// One RGBA picture handed to the codec's save as a page of an ANI file: the bitmap, the option
// record and the dispatch every save of the tool builds the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "host/codec_interfaces.h"
#include "tools/images/png_io.h"

namespace anitool {

// One more image of a page of several (sizes, depths): its picture, depth, hotspot and form.
struct PageImage {
    const RgbaImage* pImage = nullptr;
    int32_t nBits = 32;
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
};

// What one save writes besides the picture, and how.
struct PageSave {
    int32_t nBits = 32;         ///< the page's depth in the file; 32 keeps the picture's alpha
    uint32_t uFlags = 0;        ///< SAVEDISPATCH::uFlags: 0 makes a new file
    int32_t nPage = 1;          ///< SAVEFILEOPTION::PageNumber, from 1
    uint32_t uOptionFlags = 0;  ///< SAVE_OPTION_* bits beyond the tool's own and the hotspot's
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
    uint32_t uJiffies = 0;  ///< the page's time, given only with SAVE_OPTION_PAGE_DELAY
    /// The page's further images, after the picture's own (a new file only).
    std::vector<PageImage> more;
};

// Whether an image of this size and depth is written PNG-compressed under the tool's --png
// choice: never below 32 bits or without the modern frames; by default (auto) from 64 pixels
// a side up, where PNG is smaller than the bitmap.
bool WritesPng(int32_t nWidth, int32_t nHeight, int32_t nBits);

// One call of the codec's save of IMAGE (straight RGBA) into FILE, with the page's hotspot and
// the bits of SaveOptionFlags(); each image WritesPng picks is written PNG-compressed. Returns the
// codec's result, RESULT_NO_MEMORY when the bitmap cannot be made.
int32_t SavePageImage(const char* pszFile, const RgbaImage& image, const PageSave& save);
// The same through the given redirects (a file in memory, for one page at a time).
int32_t SavePageImage(Nimbrel::Kernel::Codecs::KernelCodecsRedirects& redirects,
                      const char* pszFile, const RgbaImage& image, const PageSave& save);

}  // namespace anitool
