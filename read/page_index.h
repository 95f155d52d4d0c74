// The page index: one walk of the frame list that lists where every page's chunk starts, the
// positions that a query or a load takes as hints (see LocatePage).
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Walks the headers of the stream pDispatch.fd (left open) to the frame list, then the frame
// list once, and fills pDispatch.aPositions with the offsets the page search gives for pages 1
// to nCapacity. A page behind a chunk that fails the search's checks gets 0, so that a load of
// it walks as it would without the index. Result codes as fltInfo's up to the frame list.
int32_t fltPageIndex(PAGEINDEXDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
