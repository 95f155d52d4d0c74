// The page search: the walk from page 1's chunk to page n's, telling whether it got there.
#pragma once

#include <cstdint>

#include "format/ani_records.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

struct PageSearch {
    int32_t nPos = 0;       ///< the page's chunk header, or nlStartPos when it was not reached
    bool bReached = false;  ///< every chunk up to the page was a frame chunk
};

// Reads a chunk header and, when it is an icon chunk, the resource header behind it; true when
// both say frame. Leaves the stream 14 bytes on (8 when the code is wrong).
bool ReadFrameHead(KernelCodecsRedirects* pRedirects, FileHandle fd, _IconSubChunk& chunk);

// Walks frame chunks from nlStartPos (page 1's chunk header) to page nPage's. A chunk of odd size
// is followed by its RIFF pad byte when no frame chunk stands right behind it but one stands a
// byte further. When reached, the stream stands 8 bytes after nPos.
PageSearch SearchPage(DUMMYDISPATCH& pDispatch, FileHandle fd, int32_t nPage, int32_t nlStartPos);

}  // namespace Nimbrel::Kernel::Codecs
