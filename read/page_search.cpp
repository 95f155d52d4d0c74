// The page search: counts frame chunks from page 1, each checked as an icon resource.
#include "read/page_search.h"

#include "format/ani_records.h"
#include "format/record_io.h"
#include "read/header_walk.h"

namespace Nimbrel::Kernel::Codecs {

bool ReadFrameHead(KernelCodecsRedirects* pRedirects, FileHandle fd, _IconSubChunk& chunk) {
    ReadRecord(pRedirects, fd, chunk);
    if (chunk.ckID != FOURCC_icon) return false;
    _tagICONHEADER header;
    ReadRecord(pRedirects, fd, header);
    return header.idReserved == 0 && (header.idType == 1 || header.idType == 2);
}

PageSearch SearchPage(DUMMYDISPATCH& pDispatch, FileHandle fd, int32_t nPage, int32_t nlStartPos) {
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    PageSearch search;
    search.nPos = nlStartPos;
    int64_t nStreamPos = pRedirects->Seek(fd, nlStartPos, SEEK_ORIGIN_START);
    int32_t nPos = Position32(nStreamPos);
    bool bPadPossible = false;
    // Every pass reads 14 bytes and moves on by at least 8 from the chunk it checked, so a walk
    // ends at the end of the stream however large nPage is: the zeros read there fail the check.
    for (int32_t nCount = 0; nPage > 0;) {
        _IconSubChunk chunk;
        bool bFrame = ReadFrameHead(pRedirects, fd, chunk);
        if (!bFrame && bPadPossible && nStreamPos >= 0) {
            // From the stream's own position, not the 32-bit one: a huge odd size that wrapped
            // must not lead the walk back into the file.
            nStreamPos = pRedirects->Seek(fd, nStreamPos + 1, SEEK_ORIGIN_START);
            nPos = Position32(nStreamPos);
            bFrame = ReadFrameHead(pRedirects, fd, chunk);
        }
        if (!bFrame) return search;
        pRedirects->Seek(fd, -static_cast<int64_t>(sizeof(_tagICONHEADER)), SEEK_ORIGIN_CURRENT);
        if (++nCount >= nPage) break;
        bPadPossible = (chunk.ckSize & 1) != 0;
        nStreamPos = SkipPayload(pRedirects, fd, chunk.ckSize);
        nPos = Position32(nStreamPos);
    }
    search.nPos = nPos != 0 ? nPos : nlStartPos;
    search.bReached = true;
    return search;
}

}  // namespace Nimbrel::Kernel::Codecs
