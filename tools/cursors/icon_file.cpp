// A .cur or .ico file read through the codec's own frame code: its bytes are the one icon chunk
// of an ANI file held in memory, which the codec then queries and loads like any other.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "codec/codec.h"
#include "format/ani_records.h"
#include "host/memory_stream.h"
#include "host/row_sink.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// A cursor resource holds a few images of at most 256 x 256 pixels; a PNG-compressed set is a
// few hundred kilobytes. A larger file is refused before it is read.
constexpr uint64_t kMaxIconFileBytes = uint64_t{16} << 20;
// The smallest resource: icon header, one directory entry, a bitmap header.
constexpr uint64_t kMinIconFileBytes = 6 + 16 + 40;
constexpr int32_t kMaxIconSide = 1024;
// The name of the wrapped file inside the memory file system; never a path on disk.
constexpr const char* kMemoryName = "icon.ani";

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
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

bool ReadBoundedFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = DescribeOpenFailure(path, false);
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > kMaxIconFileBytes) {
        error = path + ": larger than the " + std::to_string(kMaxIconFileBytes >> 20) +
                " MB a cursor resource may take";
        return false;
    }
    if (uint64_t(size) < kMinIconFileBytes) {
        error = path + ": too short for a cursor resource (" + std::to_string(size) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool LoadIconFile(const std::string& path, CursorAnimation& animation, std::string& error) {
    animation = CursorAnimation{};
    std::vector<uint8_t> resource;
    if (!ReadBoundedFile(path, resource, error)) return false;

    MemoryRedirects memory;
    memory.files[kMemoryName] = WrapAsAni(resource);
    const uint64_t uWrapped = memory.files[kMemoryName].size();
    resource.clear();
    resource.shrink_to_fit();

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
            error = path + ": " + ResultLabel(nResult) + ": " + InfoMeaning(nResult, info);
            return false;
        }
    }
    // Directory entries give at most 256 pixels a side; a header's claim beyond kMaxIconSide
    // (a PNG's, say) does not size a bitmap.
    if (info.Width <= 0 || info.Height <= 0 || info.Width > kMaxIconSide ||
        info.Height > kMaxIconSide) {
        error = path + ": the image claims " + std::to_string(info.Width) + " x " +
                std::to_string(info.Height) + " pixels; this tool takes at most " +
                std::to_string(kMaxIconSide) + " a side";
        return false;
    }
    BitmapHandle bitmap;
    if (!PrepareBitmapForPage(bitmap, info.Width, info.Height, info.BitsPerPixel)) {
        error = path + ": this tool cannot hold an image of " + std::to_string(info.Width) + " x " +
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
        error = path + ": " + ResultLabel(nResult) + ": " + LoadMeaning(nResult, info);
        return false;
    }
    AnimationPage page;
    if (!LoadedImage(bitmap, page.image)) {
        error = path + ": the loaded image cannot be turned into RGBA pixels";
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
    animation.pages.push_back(std::move(page));
    animation.steps.push_back({0, 0});
    return true;
}

}  // namespace anitool
