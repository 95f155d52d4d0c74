// The information query (headers only, on a stream the host owns) and the page search that the
// page loader shares.
#include "read/info_query.h"

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/record_io.h"
#include "read/header_walk.h"
#include "read/page_index.h"

namespace Nimbrel::Kernel::Codecs {

int32_t fltInfo(INFODISPATCH& pDispatch) {
    // A record without its parts cannot be answered; nothing has touched the stream yet.
    if (pDispatch.pRedirects == nullptr || pDispatch.pInfo == nullptr ||
        pDispatch.pLoadFileOption == nullptr) {
        return RESULT_FAILURE;
    }
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    const FileHandle fd = pDispatch.fd;
    FILEINFO& info = *pDispatch.pInfo;
    DUMMYDISPATCH dummy(pRedirects);

    pRedirects->Seek(fd, 0, SEEK_ORIGIN_START);

    _tagAniHeaderSubChunk anih;
    switch (ReadFileHead(pRedirects, fd, anih)) {
        case FileHead::Read:
            break;
        case FileHead::RiffUnread:
            return RESULT_READ_FAILED;
        case FileHead::InfoListUnread:
            return RESULT_READ_FAILED;
        case FileHead::AnihUnread:
            return RESULT_FAILURE;
        case FileHead::NotRiffAcon:
        case FileHead::NotAnih:
            return RESULT_BAD_FORMAT;
    }

    const int32_t nTotal = anih.nFrames >= 1 ? anih.nFrames : 1;
    info.TotalPages = nTotal;
    const int32_t nWanted = pDispatch.pLoadFileOption->PageNumber;
    if (nWanted >= 1 && nWanted <= nTotal) {
        info.PageNumber = nWanted;
    } else {
        // Out of range selects the last page, and the host is told so through its options too.
        pDispatch.pLoadFileOption->PageNumber = nTotal;
        info.PageNumber = nTotal;
    }
    info.GlobalWidth = anih.iWidth;
    info.GlobalHeight = anih.iHeight;
    info.GlobalLoop = 0;
    info.Flags |= FILEINFO_FLAG_ANIMATION;

    _tagRateSubChunk rate;
    const ChunkProbe rateProbe = ProbeChunk(pRedirects, fd, FOURCC_rate, rate);
    if (ReadFailed(rateProbe.uCount)) return RESULT_READ_FAILED;

    // The sequence probe's count is not looked at: a failed read leaves zeros, so the probe
    // steps back and the frame list check below decides.
    _tagSequenceSubChunk seq;
    const int32_t nFrameList = Position32(ProbeChunk(pRedirects, fd, FOURCC_seq, seq).nPosition);

    _tagListFrameSubChunk frameList;
    ReadRecord(pRedirects, fd, frameList);
    if (frameList.ckID != FOURCC_LIST || frameList.fccType != FOURCC_fram) {
        return RESULT_BAD_FORMAT;
    }

    const int32_t nFirstPage = AddPosition(nFrameList, sizeof(_tagListFrameSubChunk));
    int32_t nPagePos;
    if (pDispatch.pLoadFileOption->Flags & LOAD_OPTION_PAGE_POSITION) {
        nPagePos = FindHintedPagePos(dummy, fd, info.PageNumber, nFirstPage, nWanted,
                                     pDispatch.pLoadFileOption->PagePosition);
    } else {
        nPagePos = FindPagePos(dummy, fd, info.PageNumber, nFirstPage);
    }
    pRedirects->Seek(fd, nPagePos, SEEK_ORIGIN_START);

    _IconSubChunk icon;
    ReadRecord(pRedirects, fd, icon);
    if (icon.ckID != FOURCC_icon) return RESULT_BAD_FORMAT;

    _tagICONHEADER iconHeader;
    ReadRecord(pRedirects, fd, iconHeader);
    _tagCURSORDIRENTRY entry;
    ReadRecord(pRedirects, fd, entry);

    if (iconHeader.idCount > 1) {
        // An offset below the directory's end wraps to a seek some 4 GB on; the header read then
        // gives nothing and the query fails below.
        const uint32_t uDistance = entry.dwImageOffset - SINGLE_IMAGE_OFFSET;
        pRedirects->Seek(fd, static_cast<int64_t>(uDistance), SEEK_ORIGIN_CURRENT);
    }

    W_BITMAPINFOHEADER bitmapInfo;
    if (ReadRecord(pRedirects, fd, bitmapInfo) != sizeof(bitmapInfo)) return RESULT_READ_FAILED;
    if (bitmapInfo.biSize != sizeof(W_BITMAPINFOHEADER)) return RESULT_FAILURE;

    info.Width = bitmapInfo.biWidth;
    info.Height = bitmapInfo.biHeight / 2;
    info.BitsPerPixel = bitmapInfo.biBitCount;
    info.Format = FILE_FORMAT_ANI;
    // The hotspot of the first directory entry, read above anyway: no extra stream call.
    info.HotspotX = entry.wXHotspot;
    info.HotspotY = entry.wYHotspot;
    info.bCursor = iconHeader.idType == 2;
    if (bitmapInfo.biXPelsPerMeter != 0) {
        info.XResolution = PelsPerMeterToDpi(bitmapInfo.biXPelsPerMeter);
    }
    if (bitmapInfo.biYPelsPerMeter != 0) {
        info.YResolution = PelsPerMeterToDpi(bitmapInfo.biYPelsPerMeter);
    }
    return RESULT_SUCCESS;
}

int32_t FindPagePos(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, int32_t nPage,
                    int32_t nlStartPos) {
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    int32_t nPos = Position32(pRedirects->Seek(nFileHandle, nlStartPos, SEEK_ORIGIN_START));
    // Every pass reads 14 bytes and moves on by at least 8 from the chunk it checked, so a walk
    // ends at the end of the stream however large nPage is: the zeros read there fail the check.
    for (int32_t nCount = 0; nPage > 0;) {
        _IconSubChunk chunk;
        ReadRecord(pRedirects, nFileHandle, chunk);
        if (chunk.ckID != FOURCC_icon) return nlStartPos;
        _tagICONHEADER header;
        ReadRecord(pRedirects, nFileHandle, header);
        if (header.idReserved != 0) return nlStartPos;
        if (header.idType != 1 && header.idType != 2) return nlStartPos;
        pRedirects->Seek(nFileHandle, -static_cast<int64_t>(sizeof(header)), SEEK_ORIGIN_CURRENT);
        if (++nCount >= nPage) break;
        nPos = Position32(SkipPayload(pRedirects, nFileHandle, chunk.ckSize));
    }
    return nPos != 0 ? nPos : nlStartPos;
}

}  // namespace Nimbrel::Kernel::Codecs
