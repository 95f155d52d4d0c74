// The page location: the walk from page 1's chunk to page n's, or a position the host gave for
// the page checked and taken instead. The query, the load and the page index all find pages
// through LocatePage.
#pragma once

#include <cstdint>

#include "format/ani_records.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

struct PageSearch {
    int32_t nPos = 0;       ///< the page's chunk header, or nlStartPos when it was not reached
    bool bReached = false;  ///< every chunk up to the page was a frame chunk
};

// What a page location is asked: page nPage counted from nlStartPos (page 1's chunk header),
// and, with bHinted, the host's position nHint of the page it asked for, nPageAsked.
struct PageRequest {
    int32_t nPage = 1;
    int32_t nlStartPos = 0;
    bool bHinted = false;
    int32_t nPageAsked = 0;
    int32_t nHint = 0;
};

// Reads a chunk header and, when it is an icon chunk, the resource header behind it; true when
// both say frame. Leaves the stream 14 bytes on (8 when the code is wrong).
bool ReadFrameHead(KernelCodecsRedirects* pRedirects, FileHandle fd, _IconSubChunk& chunk);

// Locates the page. A hint is taken when it is for the page located and the chunk there passes
// the search's checks, and then counts as reached; otherwise the frame chunks are walked from
// nlStartPos. A chunk of odd size is followed by its RIFF pad byte when no frame chunk stands
// right behind it but one stands a byte further. When reached by the walk, the stream stands 8
// bytes after nPos.
PageSearch LocatePage(DUMMYDISPATCH& pDispatch, FileHandle fd, const PageRequest& request);

// Locates the page for a query or a load and seeks to its chunk header, from the start, into
// nPagePos. False when a page beyond page 1 cannot be reached: it is refused, not taken as page 1.
bool GoToPage(DUMMYDISPATCH& pDispatch, FileHandle fd, const PageRequest& request,
              int32_t& nPagePos);

}  // namespace Nimbrel::Kernel::Codecs
