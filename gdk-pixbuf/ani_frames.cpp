// The animation of an ANI file through the codec: the file map's steps and pages, each shown
// page loaded with the codec's own query and load, as a host of the codec does.
#include "gdk-pixbuf/ani_frames.h"

#include <algorithm>
#include <cstring>

#include "codec/codec.h"
#include "format/ani_records.h"
#include "gdk-pixbuf/span_redirects.h"
#include "host/rgba_export.h"
#include "host/row_sink.h"

namespace nimbrel_pixbuf {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// The name the codec opens; the redirects serve the bytes whatever the name.
constexpr const char* kStreamName = "animation.ani";
// Byte sizes of the icon resource's header and of one directory entry. WrapImage both reads the
// old resource and lays out the new one with them.
constexpr uint32_t kResourceHead = 6;
constexpr uint32_t kDirectoryEntry = 16;

// Low byte first, so 36 comes out as 24 00 00 00 in hex, on a host of either byte order.
void PutU32(std::vector<uint8_t>& out, uint32_t uValue) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(uValue >> shift));
}

// The length test comes first, because the second memcmp reads bytes 8 to 11. The RIFF size in
// bytes 4 to 7 is not looked at.
bool HasAniSignature(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "ACON", 4) == 0;
}

bool Readable(const MapImage& image) {
    return image.bKnown && image.nWidth > 0 && image.nHeight > 0;
}

Outcome Fail(Failure kind, std::string message) {
    return Outcome{kind, std::move(message)};
}

// Serves both the query and the load in LoadPage, which test for RESULT_SUCCESS before they come
// here. A code that ResultName has no name for is reported as "stopped".
Outcome LoadFailure(int32_t nResult) {
    switch (nResult) {
        case RESULT_NO_MEMORY:
            return Fail(Failure::NoMemory, "not enough memory to decode a frame");
        case RESULT_READ_FAILED:
            return Fail(Failure::Corrupt, "a frame runs past the end of the file");
        case RESULT_BAD_FORMAT:
            return Fail(Failure::Corrupt, "a frame is of a kind this loader does not read");
        default: {
            const char* pszName = ResultName(nResult);
            return Fail(Failure::Corrupt, std::string("a frame cannot be read (") +
                                              (pszName != nullptr ? pszName : "stopped") + ")");
        }
    }
}

// The page of one image alone, as a one-page ANI file: the resource's header with a count of 1,
// the image's directory entry pointing right behind it, and the image's bytes (cut at the
// page's chunk), so that the codec's load, which takes a resource's first image, reads it.
bool WrapImage(const std::vector<uint8_t>& bytes, const MapPage& page, size_t uImage,
               std::vector<uint8_t>& out) {
    const MapImage& image = page.images[uImage];
    // The 8 bytes skipped are the chunk's id and size, so uResource is where the icon header
    // starts.
    const uint64_t uResource = static_cast<uint64_t>(page.nChunkOffset) + 8;
    const uint64_t uChunkEnd = std::min<uint64_t>(uResource + page.uSize, bytes.size());
    const uint64_t uEntry = uResource + kResourceHead + uint64_t{kDirectoryEntry} * uImage;
    // The sign is tested before the cast below, which would turn a negative offset into a huge
    // one. The entry has to lie whole within the chunk, since its first 8 bytes are copied further
    // down.
    if (image.nOffset < 0 || uEntry + kDirectoryEntry > uChunkEnd) return false;
    const uint64_t uImageAt = static_cast<uint64_t>(image.nOffset);
    if (uImageAt >= uChunkEnd) return false;
    // An image that claims more than the chunk holds is shortened, and the new directory entry
    // gets the shortened length, so the wrapped file agrees with itself.
    const uint64_t uTaken = std::min<uint64_t>(image.uLength, uChunkEnd - uImageAt);
    const uint32_t uIcon = kResourceHead + kDirectoryEntry + static_cast<uint32_t>(uTaken);
    // RIFF chunks start on even offsets. The pad byte counts in the list's size but not in the
    // icon chunk's own: with 101 image bytes uIcon is 6 + 16 + 101 = 123, uPad is 1 and uList is 4
    // + 8 + 123 + 1 = 136.
    const uint32_t uPad = uIcon & 1u;
    const uint32_t uList = 4 + 8 + uIcon + uPad;
    out.clear();
    // 12 bytes of RIFF head, 44 of anih chunk (8 + 36) and 8 of LIST head. For a uList of 136 that
    // makes 200 bytes, and the RIFF size written below is 192, as it leaves out its own id and
    // size.
    out.reserve(12 + 44 + 8 + uList);
    PutU32(out, FOURCC_RIFF);
    PutU32(out, 4 + 44 + 8 + uList);
    PutU32(out, FOURCC_ACON);
    PutU32(out, FOURCC_anih);
    PutU32(out, 36);
    const uint32_t aHeader[9] = {36, 1, 1, 0, 0, 0, 1, 0, 1};  // one page, one step, icon flag
    for (uint32_t uValue : aHeader) PutU32(out, uValue);
    PutU32(out, FOURCC_LIST);
    PutU32(out, uList);
    PutU32(out, FOURCC_fram);
    PutU32(out, FOURCC_icon);
    PutU32(out, uIcon);
    const uint8_t* pResource = bytes.data() + uResource;
    // The type is copied from the source, so a cursor stays a cursor; only the count after it is
    // replaced, by a 16-bit 1.
    out.insert(out.end(), pResource, pResource + 4);  // idReserved, idType
    out.push_back(1);
    out.push_back(0);
    const uint8_t* pEntry = bytes.data() + uEntry;
    out.insert(out.end(), pEntry, pEntry + 8);  // size, colours, planes or hotspot
    PutU32(out, static_cast<uint32_t>(uTaken));
    // The offset counts from the start of the resource: 6 + 16 = 22, right behind the single
    // entry.
    PutU32(out, kResourceHead + kDirectoryEntry);
    out.insert(out.end(), bytes.data() + uImageAt, bytes.data() + uImageAt + uTaken);
    if (uPad != 0) out.push_back(0);
    return true;
}

// Query and load of page nPage of the bytes, the page's chunk at nPosition (0: walk to it).
Outcome LoadPage(const uint8_t* pData, size_t uSize, int32_t nPage, int64_t nPosition,
                 uint32_t uChunkSize, Frame& frame) {
    SpanRedirects redirects(pData, uSize);
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = LOAD_OPTION_MODERN_FRAMES;
    // Without a position that fits the option's 32 bits the flag stays off, and the codec finds
    // the page by its number.
    if (nPosition > 0 && nPosition <= INT32_MAX) {
        option.Flags |= LOAD_OPTION_PAGE_POSITION;
        option.PagePosition = static_cast<int32_t>(nPosition);
    }
    Codec codec;
    FILEINFO info;
    INFODISPATCH query;
    query.pRedirects = &redirects;
    query.fd = redirects.Open(kStreamName, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    query.pInfo = &info;
    query.pLoadFileOption = &option;
    if (query.fd == nullptr) return Fail(Failure::NoMemory, "not enough memory to read the file");
    const int32_t nQuery = codec.fltInfo(&query);
    // Closed before the result is looked at, so that a failed query does not leave the handle
    // open. The load below gets the name instead of this handle.
    redirects.Close(query.fd);
    if (nQuery != RESULT_SUCCESS) return LoadFailure(nQuery);
    // The size comes from the file, so it is bounded before a bitmap is prepared from it. The
    // lower bound also keeps the hotspot clamps at the end valid, as they need a side of at least
    // 1.
    if (info.Width <= 0 || info.Height <= 0 || info.Width > kMaxFrameSide ||
        info.Height > kMaxFrameSide) {
        return Fail(Failure::Corrupt, "a frame claims a size beyond " +
                                          std::to_string(kMaxFrameSide) + " pixels a side");
    }
    BitmapHandle bitmap;
    if (!PrepareBitmapForPage(bitmap, info.Width, info.Height, info.BitsPerPixel)) {
        return Fail(Failure::Corrupt, "a frame of " + std::to_string(info.BitsPerPixel) +
                                          " bits per pixel cannot be held");
    }
    // The load works on a copy, so the size and hotspot given to the frame below are those the
    // query found.
    FILEINFO loadInfo = info;
    LOADDISPATCH load;
    load.pRedirects = &redirects;
    load.pszFile = kStreamName;
    load.pBitmap = &bitmap;
    load.pFileInfo = &loadInfo;
    load.pLoadFileOption = &option;
    load.pfnCallback = PutRowCallback;
    // The read buffer is filled whole from the page on: sized to the page's chunk, a small
    // frame of a large file costs no 64 KiB copy.
    const uint64_t uWanted = std::max<uint64_t>(uint64_t{uChunkSize} + 512, 4096);
    // A chunk of 1000 bytes wants 1512, is raised to 4096, and is then cut to the file's size if
    // that is smaller; a chunk of 300000 bytes stops at 65536.
    load.uNominalBufSize =
        static_cast<uint32_t>(std::min<uint64_t>({uWanted, uSize, uint64_t{64} * 1024}));
    const int32_t nLoad = codec.fltLoad(&load);
    if (nLoad != RESULT_SUCCESS) return LoadFailure(nLoad);
    if (!BitmapToRgba(bitmap, frame.rgba)) {
        return Fail(Failure::NoMemory, "not enough memory for a frame's pixels");
    }
    frame.nWidth = info.Width;
    frame.nHeight = info.Height;
    frame.bCursor = info.bCursor;
    // A hotspot outside the picture is moved to its nearest edge pixel.
    frame.nHotspotX = std::clamp<int32_t>(info.HotspotX, 0, info.Width - 1);
    frame.nHotspotY = std::clamp<int32_t>(info.HotspotY, 0, info.Height - 1);
    return Outcome{};
}

}  // namespace

int64_t StepMilliseconds(uint32_t uJiffies) {
    // A jiffy is 1/60 s, and the 30 rounds to the nearest millisecond: 1 jiffy gives 17 and 10
    // give 167. The product is taken in 64 bits, as a large count times 1000 overflows 32.
    const int64_t nMs = (int64_t{uJiffies} * 1000 + 30) / 60;
    return std::min(nMs, kMaxStepMilliseconds);
}

// Has to succeed before a page is decoded: the map made here holds offsets into bytes_, which
// DecodeImage follows. Steps are reduced to those with a readable page and a time above zero, or
// else to one still step.
Outcome AniFrames::Open(std::vector<uint8_t> bytes) {
    if (bytes.size() > kMaxFileBytes) {
        return Fail(Failure::NoMemory, "the file is larger than this loader takes");
    }
    bytes_ = std::move(bytes);
    steps_.clear();
    SpanRedirects redirects(bytes_.data(), bytes_.size());
    FileHandle fd = redirects.Open(kStreamName, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (fd == nullptr) return Fail(Failure::NoMemory, "not enough memory to read the file");
    const int32_t nMap = fltMapFile(&redirects, fd, LOAD_OPTION_MODERN_FRAMES, map_);
    redirects.Close(fd);
    // Tested ahead of the map's result, so that a file of another type is reported as unknown and
    // not as a damaged animation.
    if (!HasAniSignature(bytes_)) {
        return Fail(Failure::UnknownType, "not an animated cursor (no RIFF ACON form)");
    }
    if (nMap != RESULT_SUCCESS || !map_.bAnih) {
        return Fail(Failure::Corrupt, "the animation header cannot be read");
    }
    if (map_.pages.empty()) return Fail(Failure::Corrupt, "the file holds no frames");

    auto readable = [this](size_t uPage) {
        const MapPage& page = map_.pages[uPage];
        return std::any_of(page.images.begin(), page.images.end(), Readable);
    };
    // Pages past nFrames are not the load's to reach by number.
    size_t uReachable = map_.pages.size();
    // With 10 pages and an nFrames of 8, only the first 8 can be reached; an nFrames of 0 or less
    // sets no limit.
    if (map_.anih.nFrames > 0) {
        uReachable = std::min(uReachable, static_cast<size_t>(map_.anih.nFrames));
    }
    // The steps as the tables give them; without any (nSteps 0), one per page, as players do.
    std::vector<MapStep> given = map_.steps;
    if (given.empty()) {
        for (size_t p = 0; p < uReachable; ++p) {
            // Steps number their pages from 1, while map_.pages and ShownStep count from 0.
            given.push_back(MapStep{static_cast<int32_t>(p + 1), map_.pages[p].uLoadJiffies});
        }
    }
    // The page count stands for "none found yet", as no page has that index.
    size_t uFirstShown = map_.pages.size();
    for (const MapStep& step : given) {
        if (step.nPage < 1) continue;
        const size_t uPage = static_cast<size_t>(step.nPage - 1);
        if (!readable(uPage)) continue;
        // Noted before the zero-time test, so that a file whose steps all have 0 jiffies still
        // shows the page its first usable step names.
        if (uFirstShown == map_.pages.size()) uFirstShown = uPage;
        if (step.uJiffies == 0) continue;  // never on screen
        steps_.push_back(ShownStep{uPage, StepMilliseconds(step.uJiffies)});
    }
    if (steps_.empty()) {
        // Every step has 0 jiffies, or none names a readable page: the first such page, still.
        if (uFirstShown == map_.pages.size()) {
            for (size_t p = 0; p < uReachable && uFirstShown == map_.pages.size(); ++p) {
                if (readable(p)) uFirstShown = p;
            }
        }
        if (uFirstShown == map_.pages.size()) {
            return Fail(Failure::Corrupt, "no frame of the file can be read");
        }
        // The time of 0 makes the animation's round 0 as well, and MoveTo then stays at position 0
        // instead of dividing by it.
        steps_.push_back(ShownStep{uFirstShown, 0});
    }
    return Outcome{};
}

// Picks the image nearest in longer side to nWantedSide_, or the largest by area when no side is
// wanted. Unreadable images are passed over; if none is left the result is 0, which is a valid
// index only on a page that has images.
size_t AniFrames::ShownImage(size_t uPage) const {
    const MapImages& images = map_.pages[uPage].images;
    size_t uBest = 0;
    bool bFound = false;
    for (size_t i = 0; i < images.size(); ++i) {
        const MapImage& image = images[i];
        if (!Readable(image)) continue;
        if (!bFound) {
            uBest = i;
            bFound = true;
            continue;
        }
        const MapImage& best = images[uBest];
        const int64_t nSide = std::max(image.nWidth, image.nHeight);
        const int64_t nBestSide = std::max(best.nWidth, best.nHeight);
        bool bBetter = false;
        if (nWantedSide_ <= 0) {
            const int64_t nArea = int64_t{image.nWidth} * image.nHeight;
            const int64_t nBestArea = int64_t{best.nWidth} * best.nHeight;
            // At equal area the deeper image wins; a full tie keeps the earlier one.
            bBetter = nArea > nBestArea || (nArea == nBestArea && image.nBits > best.nBits);
        } else {
            const int64_t nGap = std::abs(nSide - nWantedSide_);
            const int64_t nBestGap = std::abs(nBestSide - nWantedSide_);
            // At equal distance the larger image wins: for a wanted side of 40, sides of 32 and 48
            // both miss by 8 and 48 is taken. Bit depth decides only between equal sides.
            bBetter = nGap < nBestGap || (nGap == nBestGap && nSide > nBestSide) ||
                      (nGap == nBestGap && nSide == nBestSide && image.nBits > best.nBits);
        }
        if (bBetter) uBest = i;
    }
    return uBest;
}

void AniFrames::ShownSize(size_t uPage, int32_t& nWidth, int32_t& nHeight) const {
    nWidth = nHeight = 0;
    // A page without images has to stop here, since ShownImage would return 0 for it and the index
    // below would be out of range.
    if (uPage >= map_.pages.size() || map_.pages[uPage].images.empty()) return;
    const MapImage& image = map_.pages[uPage].images[ShownImage(uPage)];
    nWidth = std::clamp<int32_t>(image.nWidth, 0, kMaxFrameSide);
    nHeight = std::clamp<int32_t>(image.nHeight, 0, kMaxFrameSide);
}

// Width and height are maximised apart, so steps of 32x48 and 48x32 give 48x48. Only pages still
// in steps_ count.
void AniFrames::AnimationSize(int32_t& nWidth, int32_t& nHeight) const {
    nWidth = nHeight = 0;
    for (const ShownStep& step : steps_) {
        int32_t nW = 0;
        int32_t nH = 0;
        ShownSize(step.uPage, nW, nH);
        nWidth = std::max(nWidth, nW);
        nHeight = std::max(nHeight, nH);
    }
}

Outcome AniFrames::Decode(size_t uPage, Frame& frame) const {
    if (uPage >= map_.pages.size()) return Fail(Failure::Corrupt, "no such frame");
    return DecodeImage(uPage, ShownImage(uPage), frame);
}

// The caller checks uPage, as Decode does. Image 0 is loaded straight from the whole file at its
// chunk's position; a later one is first wrapped by WrapImage into a file of its own.
Outcome AniFrames::DecodeImage(size_t uPage, size_t uImage, Frame& frame) const {
    const MapPage& page = map_.pages[uPage];
    if (uImage == 0) {
        return LoadPage(bytes_.data(), bytes_.size(), static_cast<int32_t>(uPage + 1),
                        page.nChunkOffset, page.uSize, frame);
    }
    std::vector<uint8_t> alone;
    if (!WrapImage(bytes_, page, uImage, alone)) {
        return Fail(Failure::Corrupt, "a frame's image lies outside its chunk");
    }
    // In the wrapped file the image is page 1, and position 0 has the codec walk to it. The buffer
    // lives until LoadPage returns, by which time the pixels are in the frame.
    return LoadPage(alone.data(), alone.size(), 1, 0, static_cast<uint32_t>(alone.size()), frame);
}

// Removes every step that shows the page and returns false when no step is left. The map is
// untouched, so other page indexes stay valid. It belongs before NewAnimation, which builds its
// table of step ends from these steps: MoveTo uses one index for both, and a later removal would
// set them apart.
bool AniFrames::DropPage(size_t uPage) {
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(),
                                [uPage](const ShownStep& step) { return step.uPage == uPage; }),
                 steps_.end());
    return !steps_.empty();
}

}  // namespace nimbrel_pixbuf
