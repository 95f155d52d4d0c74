// The information query (headers only, on a stream the host owns), and FindPagePos, the page
// location without a hint.
#include "read/info_query.h"

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/record_io.h"
#include "read/header_walk.h"
#include "read/load_switches.h"
#include "read/modern_frames.h"
#include "read/page_image.h"
#include "read/page_search.h"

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
    const LoadSwitches switches = ReadLoadSwitches(*pDispatch.pLoadFileOption);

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

    // A failed read ends the query at once, before the probe would seek.
    _tagRateSubChunk rate;
    if (ReadFailed(ReadRecord(pRedirects, fd, rate))) return RESULT_READ_FAILED;
    if (rate.ckID == FOURCC_rate) {
        SkipPayload(pRedirects, fd, rate.ckSize);
    } else {
        StepBackOverHeader(pRedirects, fd);
    }

    _tagListFrameSubChunk frameList;
    int32_t nFrameList = 0;
    if (!ReadFrameListHead(pRedirects, fd, frameList, nFrameList)) return RESULT_BAD_FORMAT;

    const int32_t nFirstPage = AddPosition(nFrameList, sizeof(_tagListFrameSubChunk));
    int32_t nPagePos = 0;
    if (!GoToPage(dummy, fd, RequestPage(switches, info.PageNumber, nFirstPage, nWanted),
                  nPagePos)) {
        return RESULT_BAD_FORMAT;
    }

    _IconSubChunk icon;
    ReadRecord(pRedirects, fd, icon);
    if (icon.ckID != FOURCC_icon) return RESULT_BAD_FORMAT;

    _tagICONHEADER iconHeader;
    ReadRecord(pRedirects, fd, iconHeader);
    if (!ImageInResource(switches, iconHeader.idCount)) return RESULT_PAGE_NOT_FOUND;
    _tagCURSORDIRENTRY entry;
    if (switches.bImage) {
        SeekToImage(pRedirects, fd, static_cast<int64_t>(nPagePos) + sizeof(_IconSubChunk),
                    iconHeader.idCount, switches.nImage, entry);
    } else {
        ReadRecord(pRedirects, fd, entry);
    }

    if (iconHeader.idCount > 1 && !switches.bImage) {
        // An offset below the directory's end wraps to a seek some 4 GB on; the header read then
        // gives nothing and the query fails below.
        const uint32_t uDistance = entry.dwImageOffset - SINGLE_IMAGE_OFFSET;
        pRedirects->Seek(fd, static_cast<int64_t>(uDistance), SEEK_ORIGIN_CURRENT);
    }

    W_BITMAPINFOHEADER bitmapInfo;
    if (ReadRecord(pRedirects, fd, bitmapInfo) != sizeof(bitmapInfo)) return RESULT_READ_FAILED;
    // A PNG frame: its size from the PNG's header, and 32 bits, as it loads.
    if (IsPngFrame(bitmapInfo, switches.bModernFrames)) {
        const int32_t nResult = DescribePngImage(bitmapInfo, info);
        if (nResult == RESULT_SUCCESS) {
            info.HotspotX = entry.wXHotspot;
            info.HotspotY = entry.wYHotspot;
            info.bCursor = iconHeader.idType == 2;
        }
        return nResult;
    }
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
    PageRequest request;
    request.nPage = nPage;
    request.nlStartPos = nlStartPos;
    return LocatePage(pDispatch, nFileHandle, request).nPos;
}

}  // namespace Nimbrel::Kernel::Codecs
