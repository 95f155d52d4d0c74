// Loading one page the way a host does: information query, a bitmap of the page's size and
// depth, the codec's load through the row callback, then RGBA.
#include "tools/cursors/page_loader.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "codec/codec.h"
#include "host/file_stream.h"
#include "host/rgba_export.h"
#include "host/row_sink.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_query.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// Read buffer the load is asked for; a smaller file gets a buffer of its own size.
constexpr uint32_t kNominalBufSize = 64 * 1024;
// A page whose bitmap and RGBA copy would take more than this is not held: the tool refuses it
// rather than let a header's size claim decide how much memory it takes.
constexpr uint64_t kMaxPageBytes = uint64_t{256} << 20;
// The smallest frame on disk: chunk header, icon header, one directory entry, bitmap header.
constexpr uint64_t kMinFrameBytes = 8 + 6 + 16 + 40;

uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

bool PageFitsInMemory(const FILEINFO& info) {
    if (info.Width <= 0 || info.Height <= 0) return false;
    const uint64_t pixels = uint64_t(uint32_t(info.Width)) * uint64_t(uint32_t(info.Height));
    return pixels <= kMaxPageBytes / 8;  // 4 bytes of bitmap at most and 4 of RGBA per pixel
}

// The page's colour rows, as its header claims them, must fit in the file before the tool sizes a
// bitmap for them: a 150-byte file may claim 5792 x 5792 pixels. A page cut short whose rows
// could fit still loads. A page no larger than a directory entry can name (256 x 256, half a
// megabyte held) is always taken: a PNG frame's rows are compressed, so a 64 x 64 one may take
// a few hundred bytes.
constexpr int32_t kAlwaysHeldSide = 256;

bool RowsFitTheFile(const FILEINFO& info, uint64_t fileSize) {
    if (info.Width <= 0 || info.Height <= 0 || info.BitsPerPixel <= 0) return false;
    if (info.Width <= kAlwaysHeldSide && info.Height <= kAlwaysHeldSide) return true;
    const uint64_t stride =
        (uint64_t(uint32_t(info.Width)) * uint32_t(info.BitsPerPixel) + 31) / 32 * 4;
    return stride * uint64_t(uint32_t(info.Height)) <= fileSize;
}

}  // namespace

bool CountPages(const std::string& path, int32_t& nTotalPages, std::string& error, bool* pOpened,
                PageSession* pSession) {
    const InfoOutcome outcome = pSession != nullptr ? QueryInfo(*pSession, 1) : QueryInfo(path, 1);
    if (pOpened != nullptr) *pOpened = outcome.bOpened;
    if (!outcome.bOpened) {
        error = outcome.openError;
        return false;
    }
    // A failure that comes after the page count was read concerns page 1 only; it shows when that
    // page is loaded.
    if (outcome.info.TotalPages < 1) {
        error = path + ": " + ResultLabel(outcome.nResult) + ": " +
                InfoMeaning(outcome.nResult, outcome.info);
        return false;
    }
    const uint64_t maxPages = FileSize(path) / kMinFrameBytes + 1;
    if (uint64_t(outcome.info.TotalPages) > maxPages) {
        error = path + ": the animation header claims " + std::to_string(outcome.info.TotalPages) +
                " pages, more than a file of " + std::to_string(FileSize(path)) + " bytes can hold";
        return false;
    }
    nTotalPages = outcome.info.TotalPages;
    return true;
}

PageLoad LoadPage(const std::string& path, int32_t nPage, PageSession* pSession, bool bRgba,
                  int32_t nImage) {
    PageLoad page;
    page.nPage = nPage;
    const InfoOutcome query =
        pSession != nullptr ? QueryInfo(*pSession, nPage, nImage) : QueryInfo(path, nPage, nImage);
    page.info = query.info;
    if (!query.bOpened) {
        page.nResult = RESULT_OPEN_FOR_READ_FAILED;
        page.failure = query.openError;
        return page;
    }
    if (query.nResult != RESULT_SUCCESS) {
        page.nResult = query.nResult;
        page.failure = ResultLabel(query.nResult) + ": " + InfoMeaning(query.nResult, query.info);
        return page;
    }
    const FILEINFO& info = query.info;

    BitmapHandle bitmap;
    const uint64_t pageFileSize = pSession != nullptr ? pSession->FileSize() : FileSize(path);
    const bool bFits = RowsFitTheFile(info, pageFileSize);
    const bool bHeld =
        PageFitsInMemory(info) && bFits &&
        (bRgba ? PrepareBitmapForPage(bitmap, info.Width, info.Height, info.BitsPerPixel)
               : DescribeBitmapForPage(bitmap, info.Width, info.Height, info.BitsPerPixel));
    if (!bHeld) {
        // The host cannot hold such a bitmap (a depth it does not know, a size of 0 or a huge
        // one). The codec still gets to judge the page, from a bitmap described by hand without
        // pixel memory; if it accepts the page, the row callback stops at the first row. The
        // stand-in has no size of its own, so that a header's claim of a huge width never sizes
        // the load's row buffer (the load sizes it from the wider of the bitmap and the image).
        bitmap.Width = 0;
        bitmap.Height = 0;
        bitmap.BitsPerPixel = info.BitsPerPixel;
        bitmap.nColors =
            info.BitsPerPixel >= 1 && info.BitsPerPixel <= 8 ? (1 << info.BitsPerPixel) : 0;
        bitmap.Order = 2;
    }

    FILEINFO loadInfo = info;
    LOADFILEOPTION loadOption;
    loadOption.PageNumber = nPage;
    loadOption.Flags = LoadOptionFlags();
    FileRedirects redirects;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    if (pSession != nullptr && pSession->Held()) {
        loadOption = pSession->Options(nPage);
        dispatch.pRedirects = &pSession->Redirects();
    }
    PickImage(loadOption, nImage);
    dispatch.pszFile = path.c_str();
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &loadInfo;
    dispatch.pLoadFileOption = &loadOption;
    // Judging needs no pixels: the callback answers as the storing one would.
    dispatch.pfnCallback = bHeld && !bRgba ? JudgeRowCallback : PutRowCallback;
    dispatch.pUserData = nullptr;
    dispatch.uNominalBufSize =
        pageFileSize < kNominalBufSize ? static_cast<uint32_t>(pageFileSize) : kNominalBufSize;
    if (pSession != nullptr) {
        dispatch.uNominalBufSize = pSession->ReadBufferSize(nPage, dispatch.uNominalBufSize);
    }

    Codec codec;
    page.nResult = codec.fltLoad(&dispatch);
    page.nWidth = bHeld ? bitmap.Width : info.Width;
    page.nHeight = bHeld ? bitmap.Height : info.Height;
    page.nBitsPerPixel = bitmap.BitsPerPixel;
    page.uDelay = bitmap.Delay;
    page.nXResolution = bitmap.XResolution;
    page.nYResolution = bitmap.YResolution;
    if (page.nResult != RESULT_SUCCESS || !bHeld) {
        if (!bHeld && (page.nResult == RESULT_SUCCESS || page.nResult == RESULT_FAILURE)) {
            const std::string shape = std::to_string(info.Width) + " x " +
                                      std::to_string(info.Height) + " at " +
                                      std::to_string(info.BitsPerPixel) + " bits per pixel";
            page.failure =
                ResultLabel(page.nResult) +
                (bFits || !PageFitsInMemory(info)
                     ? ": this tool cannot hold a page of " + shape
                     : ": the page claims " + shape + ", more rows than the whole file holds");
            if (page.nResult == RESULT_SUCCESS) page.nResult = RESULT_FAILURE;
        } else {
            page.failure = ResultLabel(page.nResult) + ": " + LoadMeaning(page.nResult, info);
        }
        return page;
    }

    // Judging the page needs no RGBA (nor pixels): the load has delivered every row.
    if (!bRgba) {
        page.bLoaded = true;
        return page;
    }
    if (!LoadedImage(bitmap, page.rgba)) {
        page.nResult = RESULT_FAILURE;
        page.failure =
            ResultLabel(RESULT_FAILURE) + ": the loaded page cannot be turned into RGBA pixels";
        return page;
    }
    page.bLoaded = true;
    return page;
}

bool LoadedImage(const BitmapHandle& bitmap, RgbaImage& image) {
    std::vector<uint8_t> rgba;
    if (!BitmapToRgba(bitmap, rgba)) return false;
    image.width = bitmap.Width;
    image.height = bitmap.Height;
    image.pixels = std::move(rgba);
    image.xDpi = bitmap.XResolution;
    image.yDpi = bitmap.YResolution;
    return true;
}

}  // namespace anitool
