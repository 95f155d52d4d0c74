// The page location: counts frame chunks from page 1, each checked as an icon resource, unless
// the host's position for the page passes the same check.
#include "read/page_search.h"

#include "format/ani_records.h"
#include "format/record_io.h"
#include "read/header_walk.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// The checks the walk makes of every chunk it passes, at a position the host gave.
bool IsPageChunkAt(KernelCodecsRedirects* pRedirects, FileHandle fd, int32_t nPos) {
    if (pRedirects->Seek(fd, nPos, SEEK_ORIGIN_START) != nPos) return false;
    _IconSubChunk chunk;
    return ReadFrameHead(pRedirects, fd, chunk);
}

// A hint is for the page asked for; a page number the codec changed gets no hint. Page 1 stands
// at nlStartPos and no other page does: a hint that says otherwise is not taken, so that a page
// the walk cannot reach is refused with or without one.
bool TakesHint(KernelCodecsRedirects* pRedirects, FileHandle fd, const PageRequest& request) {
    if (!request.bHinted) return false;
    const int32_t nHint = request.nHint;
    const bool bWhereItCanBe =
        request.nPage == 1 ? nHint == request.nlStartPos : nHint > request.nlStartPos;
    return request.nPage == request.nPageAsked && nHint > 0 && bWhereItCanBe &&
           IsPageChunkAt(pRedirects, fd, nHint);
}

// FindPagePos's walk, telling whether it got there.
PageSearch WalkToPage(KernelCodecsRedirects* pRedirects, FileHandle fd, int32_t nPage,
                      int32_t nlStartPos) {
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

}  // namespace

bool ReadFrameHead(KernelCodecsRedirects* pRedirects, FileHandle fd, _IconSubChunk& chunk) {
    ReadRecord(pRedirects, fd, chunk);
    if (chunk.ckID != FOURCC_icon) return false;
    _tagICONHEADER header;
    ReadRecord(pRedirects, fd, header);
    return header.idReserved == 0 && (header.idType == 1 || header.idType == 2);
}

PageSearch LocatePage(DUMMYDISPATCH& pDispatch, FileHandle fd, const PageRequest& request) {
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    if (TakesHint(pRedirects, fd, request)) {
        PageSearch search;
        search.nPos = request.nHint;
        search.bReached = true;
        return search;
    }
    return WalkToPage(pRedirects, fd, request.nPage, request.nlStartPos);
}

bool GoToPage(DUMMYDISPATCH& pDispatch, FileHandle fd, const PageRequest& request,
              int32_t& nPagePos) {
    const PageSearch page = LocatePage(pDispatch, fd, request);
    if (!page.bReached && request.nPage > 1) return false;
    nPagePos = page.nPos;
    pDispatch.pRedirects->Seek(fd, nPagePos, SEEK_ORIGIN_START);
    return true;
}

}  // namespace Nimbrel::Kernel::Codecs
