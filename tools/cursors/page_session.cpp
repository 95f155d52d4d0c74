// One file read page after page through the page index and a held, buffered stream.
#include "tools/cursors/page_session.h"

#include <malloc.h>

#include <filesystem>
#include <system_error>

#include "codec/codec.h"
#include "codec/result_codes.h"
#include "tools/cursors/codec_options.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// A page's read buffer is its chunk's length, within these bounds: a chunk size from the file
// must not decide how much memory a load takes.
constexpr uint32_t kMinReadBuffer = 64;
constexpr uint32_t kMaxReadBuffer = 4u << 20;

}  // namespace

// The size is read apart from the hold, and a failed read leaves it at 0.
PageSession::PageSession(const std::string& path) : path_(path) {
    bHeld_ = redirects_.Hold(path.c_str());
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    nFileSize_ = ec ? 0 : static_cast<int64_t>(size);
}

// Old positions are dropped first, so a failure at any later step leaves the list empty and each
// page is searched for from page 1 again. Calling this is optional for correctness and only saves
// walking.
void PageSession::Index(int32_t nTotalPages) {
    positions_.clear();
    if (!bHeld_ || nTotalPages < 1) return;
    FileHandle fd =
        redirects_.Open(path_.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (fd == nullptr) return;
    // A 0 left in an entry means the page's start is not known; Options and ReadBufferSize both
    // test for it.
    std::vector<int32_t> positions(static_cast<size_t>(nTotalPages), 0);
    PAGEINDEXDISPATCH dispatch;
    dispatch.pRedirects = &redirects_;
    dispatch.fd = fd;
    dispatch.aPositions = positions.data();
    dispatch.nCapacity = nTotalPages;
    dispatch.uLoadFlags = LoadOptionFlags();
    Codec codec;
    const int32_t nResult = codec.fltPageIndex(&dispatch);
    redirects_.Close(fd);
    if (nResult == RESULT_SUCCESS) positions_ = std::move(positions);
}

const FileMap* PageSession::Map() {
    if (!bMapped_ && bHeld_) {
        // Set before the attempt, so a failed mapping is remembered and not tried again. The
        // pointer returned below refers to a member and lives no longer than the session.
        bMapped_ = true;
        FileHandle fd =
            redirects_.Open(path_.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        if (fd != nullptr) {
            bMapOk_ = fltMapFile(&redirects_, fd, LoadOptionFlags(), map_) == RESULT_SUCCESS;
            redirects_.Close(fd);
        }
    }
    return bMapOk_ ? &map_ : nullptr;
}

LOADFILEOPTION PageSession::Options(int32_t nPage) const {
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = LoadOptionFlags();
    // The plain codec (--strict) walks from page 1 and reads the whole rate table every time.
    if (!bHeld_ || g_strict) return option;
    option.Flags |= LOAD_OPTION_ONE_DELAY;
    // Pages count from 1 and the list from 0: page 3 uses positions_[2].
    if (nPage >= 1 && static_cast<size_t>(nPage) <= positions_.size() &&
        positions_[static_cast<size_t>(nPage) - 1] != 0) {
        option.Flags |= LOAD_OPTION_PAGE_POSITION;
        option.PagePosition = positions_[static_cast<size_t>(nPage) - 1];
    }
    return option;
}

// The length runs from this page's start to the next one's, or to the end of the file when the
// next start is missing, 0 or not larger. With starts 100 and 900 in a file of 2000 bytes, page 1
// gets 800 and page 2 gets 1100. A start at or past the known file size gives no positive length,
// and the default is used.
uint32_t PageSession::ReadBufferSize(int32_t nPage, uint32_t uDefault) const {
    if (nPage < 1 || static_cast<size_t>(nPage) > positions_.size()) return uDefault;
    const size_t i = static_cast<size_t>(nPage) - 1;
    const int64_t nStart = positions_[i];
    if (nStart == 0) return uDefault;
    const int64_t nEnd =
        i + 1 < positions_.size() && positions_[i + 1] > nStart ? positions_[i + 1] : nFileSize_;
    const int64_t nLength = nEnd - nStart;
    if (nLength <= 0) return uDefault;
    if (nLength < kMinReadBuffer) return kMinReadBuffer;
    return nLength > kMaxReadBuffer ? kMaxReadBuffer : static_cast<uint32_t>(nLength);
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
    // These settings hold for the whole process. Blocks below 32 MiB come from the heap, which
    // keeps up to 256 MiB free at its top before trimming; larger blocks may still be mapped and
    // returned on each free.
    constexpr int kKeep = 256 << 20;
    mallopt(M_TRIM_THRESHOLD, kKeep);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

std::unique_ptr<PageSession> OpenSession(const std::string& path) {
    // Null is a normal answer here: callers then take the path that opens the file anew.
    if (g_pageWalk) return nullptr;
    return std::make_unique<PageSession>(path);
}

InfoOutcome QueryInfo(PageSession& session, int32_t nPage, int32_t nImage) {
    if (!session.Held()) return QueryInfo(session.Path(), nPage, nImage);
    InfoOutcome outcome;
    outcome.nPageAsked = nPage;
    KernelCodecsRedirects& redirects = session.Redirects();
    FileHandle fd =
        redirects.Open(session.Path().c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    // Falling back to the plain query gives the caller either a real answer or a worded open
    // error.
    if (fd == nullptr) return QueryInfo(session.Path(), nPage, nImage);
    outcome.bOpened = true;
    LOADFILEOPTION loadOption = session.Options(nPage);
    PickImage(loadOption, nImage);
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = fd;
    dispatch.pInfo = &outcome.info;
    dispatch.pLoadFileOption = &loadOption;
    Codec codec;
    outcome.nResult = codec.fltInfo(&dispatch);
    // Closed by hand, since this handle has no owning object; a return added above would have to
    // close it too.
    redirects.Close(fd);
    return outcome;
}

}  // namespace anitool
