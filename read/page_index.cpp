// The page index, built from the page location itself, one page on from the last, so that the
// positions it lists are those a walk from page 1 reaches.
#include "read/page_index.h"

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/record_io.h"
#include "read/header_walk.h"
#include "read/page_search.h"

namespace Nimbrel::Kernel::Codecs {

int32_t fltPageIndex(PAGEINDEXDISPATCH& pDispatch) {
    if (pDispatch.pRedirects == nullptr || pDispatch.aPositions == nullptr ||
        pDispatch.nCapacity < 1) {
        return RESULT_FAILURE;
    }
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    const FileHandle fd = pDispatch.fd;
    DUMMYDISPATCH dummy(pRedirects);
    pDispatch.nReached = 0;
    for (int32_t i = 0; i < pDispatch.nCapacity; ++i) pDispatch.aPositions[i] = 0;

    pRedirects->Seek(fd, 0, SEEK_ORIGIN_START);
    _tagAniHeaderSubChunk anih;
    switch (ReadFileHead(pRedirects, fd, anih)) {
        case FileHead::Read:
            break;
        case FileHead::RiffUnread:
        case FileHead::InfoListUnread:
            return RESULT_READ_FAILED;
        case FileHead::AnihUnread:
            return RESULT_FAILURE;
        case FileHead::NotRiffAcon:
        case FileHead::NotAnih:
            return RESULT_BAD_FORMAT;
    }
    _tagRateSubChunk rate;
    if (ReadFailed(ProbeChunk(pRedirects, fd, FOURCC_rate, rate).uCount)) {
        return RESULT_READ_FAILED;
    }
    _tagListFrameSubChunk frameList;
    int32_t nFrameList = 0;
    if (!ReadFrameListHead(pRedirects, fd, frameList, nFrameList)) return RESULT_BAD_FORMAT;

    // Page 1 is where the search starts, and what it gives when it fails.
    const int32_t nFirst = AddPosition(nFrameList, sizeof(_tagListFrameSubChunk));
    if (nFirst <= 0) return RESULT_SUCCESS;
    pDispatch.aPositions[0] = nFirst;
    pDispatch.nReached = 1;
    // The search for page 2 from page k checks both chunks and steps once; it gives its start
    // back when either fails, and every page from there on is left to the search itself. (The
    // search takes no option bits yet; pDispatch.uLoadFlags is for when it does.)
    for (int32_t k = 1; k < pDispatch.nCapacity; ++k) {
        const int32_t nHere = pDispatch.aPositions[k - 1];
        PageRequest next;
        next.nPage = 2;
        next.nlStartPos = nHere;
        const int32_t nNext = LocatePage(dummy, fd, next).nPos;
        // A position past 2 GiB wraps in 32 bits; the search from page 1 would still reach it
        // by relative seeks, so such pages are left to it.
        if (nNext <= nHere) break;
        pDispatch.aPositions[k] = nNext;
        pDispatch.nReached = k + 1;
    }
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
