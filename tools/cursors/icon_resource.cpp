// Cursor resources held in memory, read through the codec as the one icon chunk of an ANI file.
#include "tools/cursors/icon_resource.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "codec/codec.h"
#include "format/ani_records.h"
#include "host/memory_stream.h"
#include "host/row_sink.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

constexpr int32_t kMaxIconSide = 1024;
// The name of the wrapped file inside the memory file system; never a path on disk.
constexpr const char* kMemoryName = "icon.ani";
constexpr uint32_t kHeaderBytes = 6;
constexpr uint32_t kEntryBytes = 16;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// One page, one step: RIFF ACON, anih, LIST fram with one icon chunk holding RESOURCE.
std::vector<uint8_t> WrapAsAni(const std::vector<uint8_t>& resource) {
    const uint32_t uIcon = static_cast<uint32_t>(resource.size());
    const uint32_t uPad = uIcon & 1u;
    const uint32_t uList = 4 + 8 + uIcon + uPad;
    std::vector<uint8_t> out;
    out.reserve(12 + 44 + 8 + uList);
    PutU32(out, FOURCC_RIFF);
    PutU32(out, 4 + 44 + 8 + uList);
    PutU32(out, FOURCC_ACON);
    PutU32(out, FOURCC_anih);
    PutU32(out, 36);
    PutU32(out, 36);  // cbSize
    PutU32(out, 1);   // nFrames
    PutU32(out, 1);   // nSteps
    PutU32(out, 0);   // iWidth
    PutU32(out, 0);   // iHeight
    PutU32(out, 0);   // iBitCount
    PutU32(out, 1);   // nPlanes
    PutU32(out, 0);   // iDispRate: a still cursor
    PutU32(out, 1);   // bfAttributes: the frame is an icon resource
    PutU32(out, FOURCC_LIST);
    PutU32(out, uList);
    PutU32(out, FOURCC_fram);
    PutU32(out, FOURCC_icon);
    PutU32(out, uIcon);
    out.insert(out.end(), resource.begin(), resource.end());
    if (uPad != 0) out.push_back(0);
    return out;
}

// The resource's first image through the codec, with the depth the query gave. With a budget,
// an image whose RGBA pixels would take more than is left of it is not loaded; one that is
// loaded takes its pixels' bytes from it.
bool LoadFirstImage(const std::vector<uint8_t>& resource, AnimationPage& page,
                    int32_t& nBitsPerPixel, std::string& reason, uint64_t* pBudget = nullptr) {
    MemoryRedirects memory;
    memory.files[kMemoryName] = WrapAsAni(resource);
    const uint64_t uWrapped = memory.files[kMemoryName].size();

    LOADFILEOPTION option;
    option.PageNumber = 1;
    option.Flags = LoadOptionFlags();
    FILEINFO info;
    {
        INFODISPATCH query;
        query.pRedirects = &memory;
        query.fd = memory.OpenDirect(kMemoryName);
        query.pInfo = &info;
        query.pLoadFileOption = &option;
        Codec codec;
        const int32_t nResult = codec.fltInfo(&query);
        memory.Close(query.fd);
        if (nResult != RESULT_SUCCESS) {
            reason = ResultLabel(nResult) + ": " + InfoMeaning(nResult, info);
            return false;
        }
    }
    // Directory entries give at most 256 pixels a side; a header's claim beyond kMaxIconSide
    // (a PNG's, say) does not size a bitmap.
    if (info.Width <= 0 || info.Height <= 0 || info.Width > kMaxIconSide ||
        info.Height > kMaxIconSide) {
        reason = "the image claims " + std::to_string(info.Width) + " x " +
                 std::to_string(info.Height) + " pixels; this tool takes at most " +
                 std::to_string(kMaxIconSide) + " a side";
        return false;
    }
    const uint64_t uRgbaBytes = uint64_t(info.Width) * uint64_t(info.Height) * 4;
    if (pBudget != nullptr) {
        if (uRgbaBytes > *pBudget) {
            reason = "the images taken so far leave no room for this one";
            return false;
        }
        *pBudget -= uRgbaBytes;
    }
    BitmapHandle bitmap;
    if (!PrepareBitmapForPage(bitmap, info.Width, info.Height, info.BitsPerPixel)) {
        reason = "this tool cannot hold an image of " + std::to_string(info.Width) + " x " +
                 std::to_string(info.Height) + " at " + std::to_string(info.BitsPerPixel) +
                 " bits per pixel";
        return false;
    }

    FILEINFO loadInfo = info;
    LOADDISPATCH load;
    load.pRedirects = &memory;
    load.pszFile = kMemoryName;
    load.pBitmap = &bitmap;
    load.pFileInfo = &loadInfo;
    load.pLoadFileOption = &option;
    load.pfnCallback = PutRowCallback;
    load.pUserData = nullptr;
    load.uNominalBufSize = static_cast<uint32_t>(std::min<uint64_t>(uWrapped, 64 * 1024));
    Codec codec;
    const int32_t nResult = codec.fltLoad(&load);
    if (nResult != RESULT_SUCCESS) {
        reason = ResultLabel(nResult) + ": " + LoadMeaning(nResult, info);
        return false;
    }
    page = AnimationPage{};
    if (!LoadedImage(bitmap, page.image)) {
        reason = "the loaded image cannot be turned into RGBA pixels";
        return false;
    }
    if (info.bCursor) {
        page.nHotspotX = std::clamp<int32_t>(info.HotspotX, 0, page.image.width - 1);
        page.nHotspotY = std::clamp<int32_t>(info.HotspotY, 0, page.image.height - 1);
    } else {
        // An icon's directory holds planes and depth where a cursor's holds its hotspot; an icon
        // shown as a cursor points with its centre, as Windows does.
        page.nHotspotX = page.image.width / 2;
        page.nHotspotY = page.image.height / 2;
    }
    nBitsPerPixel = info.BitsPerPixel;
    return true;
}

}  // namespace

bool LoadIconResource(const std::vector<uint8_t>& resource, AnimationPage& page,
                      std::string& reason) {
    int32_t nBitsPerPixel = 0;
    return LoadFirstImage(resource, page, nBitsPerPixel, reason);
}

bool CutResourceImage(const std::vector<uint8_t>& resource, uint32_t k, std::vector<uint8_t>& out) {
    if (resource.size() < kHeaderBytes) return false;
    const uint32_t uCount = Le16(&resource[4]);
    const uint64_t uEntry = kHeaderBytes + uint64_t{kEntryBytes} * k;
    if (k >= uCount || uEntry + kEntryBytes > resource.size()) return false;
    const uint64_t uBytes = Le32(&resource[size_t(uEntry) + 8]);
    const uint64_t uOffset = Le32(&resource[size_t(uEntry) + 12]);
    // An image cut short at the resource's end is the codec's to judge; one that starts outside
    // it, or inside the directory, is no image.
    if (uBytes == 0 || uOffset < kHeaderBytes + uint64_t{kEntryBytes} * uCount ||
        uOffset >= resource.size()) {
        return false;
    }
    const uint64_t uTaken = std::min<uint64_t>(uBytes, resource.size() - uOffset);
    out.assign(resource.begin(), resource.begin() + 4);
    out.push_back(1);  // one entry
    out.push_back(0);
    out.insert(out.end(), resource.begin() + long(uEntry), resource.begin() + long(uEntry) + 8);
    PutU32(out, static_cast<uint32_t>(uTaken));
    PutU32(out, kHeaderBytes + kEntryBytes);
    out.insert(out.end(), resource.begin() + long(uOffset),
               resource.begin() + long(uOffset + uTaken));
    return true;
}

std::vector<AnimationPage> ResourceOtherSizes(const std::vector<uint8_t>& resource,
                                              int32_t nMainSide, uint64_t& uBudget) {
    std::vector<AnimationPage> sizes;
    if (resource.size() < kHeaderBytes) return sizes;
    const uint32_t uCount = std::min<uint32_t>(Le16(&resource[4]), kMaxResourceImages);
    // Side -> (depth, image): the deepest of each side; an image as deep as one before it does
    // not displace it.
    std::map<int32_t, std::pair<int32_t, AnimationPage>> chosen;
    for (uint32_t k = 1; k < uCount; ++k) {
        std::vector<uint8_t> alone;
        if (!CutResourceImage(resource, k, alone)) continue;
        AnimationPage page;
        int32_t nBitsPerPixel = 0;
        std::string reason;
        if (!LoadFirstImage(alone, page, nBitsPerPixel, reason, &uBudget)) continue;
        const int32_t nSide = LargestSide(page);
        if (nSide == nMainSide) continue;
        const auto found = chosen.find(nSide);
        if (found != chosen.end() && found->second.first >= nBitsPerPixel) continue;
        chosen[nSide] = {nBitsPerPixel, std::move(page)};
    }
    for (auto& entry : chosen) sizes.push_back(std::move(entry.second.second));
    return sizes;
}

}  // namespace anitool
