// The extension switches of a query or a load, read from the host's options in one place: with
// none of them set the read side is the classic one.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"
#include "read/page_search.h"

namespace Nimbrel::Kernel::Codecs {

struct LoadSwitches {
    bool bModernFrames = false;  ///< LOAD_OPTION_MODERN_FRAMES: 32-bit and PNG frames, late rates
    bool bPagePosition = false;  ///< LOAD_OPTION_PAGE_POSITION: nPagePosition is a hint
    bool bOneDelay = false;      ///< LOAD_OPTION_ONE_DELAY: only the page's own rate entry
    int32_t nPagePosition = 0;   ///< the host's position of the page it asked for
    /// LOAD_OPTION_IMAGE: image nImage (from 1) of the page's resource is taken by its directory
    /// entry instead of the classic image search.
    bool bImage = false;
    int32_t nImage = 1;
};

inline LoadSwitches ReadLoadSwitches(const LOADFILEOPTION& option) {
    LoadSwitches switches;
    switches.bModernFrames = (option.Flags & LOAD_OPTION_MODERN_FRAMES) != 0;
    switches.bPagePosition = (option.Flags & LOAD_OPTION_PAGE_POSITION) != 0;
    switches.bOneDelay = (option.Flags & LOAD_OPTION_ONE_DELAY) != 0;
    switches.nPagePosition = option.PagePosition;
    switches.bImage = (option.Flags & LOAD_OPTION_IMAGE) != 0;
    if (switches.bImage) switches.nImage = option.ImageNumber;
    return switches;
}

// The page location of page nPage from page 1's chunk at nlStartPos, for a host that asked for
// page nPageAsked; hinted when the switches say so.
// With LOAD_OPTION_IMAGE: the image asked for lies in a resource of uCount entries (a resource
// that counts none still holds the image behind its directory, as the classic read takes it).
inline bool ImageInResource(const LoadSwitches& switches, uint16_t uCount) {
    if (!switches.bImage) return true;
    return switches.nImage >= 1 && switches.nImage <= (uCount > 1 ? int32_t{uCount} : 1);
}

inline PageRequest RequestPage(const LoadSwitches& switches, int32_t nPage, int32_t nlStartPos,
                               int32_t nPageAsked) {
    PageRequest request;
    request.nPage = nPage;
    request.nlStartPos = nlStartPos;
    request.bHinted = switches.bPagePosition;
    request.nPageAsked = nPageAsked;
    request.nHint = switches.nPagePosition;
    return request;
}

}  // namespace Nimbrel::Kernel::Codecs
