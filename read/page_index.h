// The page index: one walk of the frame list that lists where every page's chunk starts, and the
// page search that takes such a position from the host instead of walking from page 1.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"
#include "read/page_search.h"

namespace Nimbrel::Kernel::Codecs {

// Walks the headers of the stream pDispatch.fd (left open) to the frame list, then the frame
// list once, and fills pDispatch.aPositions with the offsets the page search gives for pages 1
// to nCapacity. A page behind a chunk that fails the search's checks gets 0, so that a load of
// it walks as it would without the index. Result codes as fltInfo's up to the frame list.
int32_t fltPageIndex(PAGEINDEXDISPATCH& pDispatch);

// The page search for a host that gave nHint as the chunk offset of page nPageAsked: taken when
// nPage is that page and the chunk there passes the search's checks; SearchPage otherwise. A hint
// taken counts as reached.
PageSearch SearchHintedPage(DUMMYDISPATCH& pDispatch, FileHandle fd, int32_t nPage,
                            int32_t nlStartPos, int32_t nPageAsked, int32_t nHint);

}  // namespace Nimbrel::Kernel::Codecs
