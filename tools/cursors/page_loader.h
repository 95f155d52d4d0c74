// Loading one page the way a host does: information query, a bitmap of the page's size and
// depth, the codec's load through the row callback, then RGBA. Shared by extract and check.
#pragma once

#include <cstdint>
#include <string>

#include "host/codec_interfaces.h"
#include "tools/cursors/page_session.h"
#include "tools/images/png_io.h"

namespace anitool {

struct PageLoad {
    int32_t nPage = 0;
    int32_t nResult = 0;                     ///< the query's result when it failed, else the load's
    bool bLoaded = false;                    ///< the page is in rgba
    std::string failure;                     ///< what went wrong, for a user; empty when loaded
    Nimbrel::Kernel::Codecs::FILEINFO info;  ///< the query's record for this page
    int32_t nWidth = 0;                      ///< the bitmap's, after the load
    int32_t nHeight = 0;
    int32_t nBitsPerPixel = 0;
    uint32_t uDelay = 0;
    int32_t nXResolution = 0;
    int32_t nYResolution = 0;
    RgbaImage rgba;
};

// The page count of FILE, from the query of page 1. On failure returns false and sets error to
// one line naming the code and its meaning, or why the file cannot be opened (bOpened false).
// With a session, the query goes through its held stream.
bool CountPages(const std::string& path, int32_t& nTotalPages, std::string& error,
                bool* pOpened = nullptr, PageSession* pSession = nullptr);

// Loads page nPage (counted from 1, within the page count) of FILE. With a session the query
// and the load go through its held stream and page index (the results are the same). Without
// bRgba the page is judged and not turned into RGBA (rgba stays empty).
// nImage picks an image of a page of several (from 1; the first by default).
PageLoad LoadPage(const std::string& path, int32_t nPage, PageSession* pSession = nullptr,
                  bool bRgba = true, int32_t nImage = 1);

// The RGBA picture of a loaded bitmap, with its resolution. False, image untouched, when the
// bitmap cannot be turned into RGBA.
bool LoadedImage(const Nimbrel::Kernel::BitmapHandle& bitmap, RgbaImage& image);

}  // namespace anitool
