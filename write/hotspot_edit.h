// In-place edit of one page's hotspot.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Sets the hotspot of page nPage in every directory entry of its resource (an icon resource
// becomes a cursor). RESULT_PAGE_NOT_FOUND, RESULT_BAD_HOTSPOT outside an image of the page.
int32_t fltSetHotspot(HOTSPOTDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
