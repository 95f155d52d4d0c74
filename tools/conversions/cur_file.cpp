// A cursor page as a .cur file, written by the codec's own frame writer: the page is saved as a
// one-page ANI file in memory, and the payload of its `icon` chunk is a whole cursor resource.
// The browser then sees exactly the frame the codec would put in a file.
#include "tools/conversions/cur_file.h"

#include "codec/codec.h"
#include "codec/file_map.h"
#include "codec/result_codes.h"
#include "host/memory_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "tools/cursors/page_save.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// The payload of the saved file's first page, where its map finds it; false when there is
// none whole inside the file.
bool FirstPagePayload(MemoryRedirects& redirects, const char* pszFile,
                      std::vector<uint8_t>& payload) {
    FileHandle fd = redirects.Open(pszFile, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (fd == nullptr) return false;
    FileMap map;
    const int32_t nResult = fltMapFile(&redirects, fd, LOAD_OPTION_MODERN_FRAMES, map);
    redirects.Close(fd);
    if (nResult != RESULT_SUCCESS || map.pages.empty() || !map.pages[0].bWhole) return false;
    const std::vector<uint8_t>& file = redirects.files[pszFile];
    const size_t uStart = static_cast<size_t>(map.pages[0].nChunkOffset) + 8;
    payload.assign(file.begin() + long(uStart), file.begin() + long(uStart + map.pages[0].uSize));
    return true;
}

}  // namespace

bool EncodeCurFile(const AnimationPage& page, std::vector<uint8_t>& bytes, std::string& error,
                   bool bEverySize) {
    if (bEverySize) {
        // The tool's own page save, which writes a page of several images and PNG ones as --png
        // says; the modern frames always, as a .cur of alpha needs them.
        MemoryRedirects redirects;
        PageSave save;
        save.uOptionFlags = SAVE_OPTION_MODERN_FRAMES;
        save.nHotspotX = page.nHotspotX;
        save.nHotspotY = page.nHotspotY;
        for (const AnimationPage& other : page.otherSizes) {
            save.more.push_back({&other.image, 32, other.nHotspotX, other.nHotspotY});
        }
        const int32_t nResult = SavePageImage(redirects, "page.ani", page.image, save);
        if (nResult != RESULT_SUCCESS) {
            error = "the codec does not save the page as a cursor (result " +
                    std::to_string(nResult) + ")";
            return false;
        }
        if (!FirstPagePayload(redirects, "page.ani", bytes)) {
            error = "the saved page has no cursor resource";
            return false;
        }
        return true;
    }
    BitmapHandle bitmap;
    if (!RgbaToBitmap(page.image.pixels.data(), page.image.width, page.image.height, bitmap,
                      true)) {
        error = "out of memory";
        return false;
    }
    // Always the 32-bit frame with alpha, also under --strict: this file is for a browser,
    // which reads it, and not a page of the user's cursor.
    MemoryRedirects redirects;
    SAVEFILEOPTION option;
    option.Flags = SAVE_OPTION_MODERN_FRAMES | SAVE_OPTION_HOTSPOT;
    option.HotspotX = page.nHotspotX;
    option.HotspotY = page.nHotspotY;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = "page.ani";
    dispatch.pBitmap = &bitmap;
    dispatch.nBits = 32;
    dispatch.uFlags = 0;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    Codec codec;
    const int32_t nResult = codec.fltSave(&dispatch);
    if (nResult != RESULT_SUCCESS) {
        error =
            "the codec does not save the page as a cursor (result " + std::to_string(nResult) + ")";
        return false;
    }
    if (!FirstPagePayload(redirects, "page.ani", bytes)) {
        error = "the saved page has no cursor resource";
        return false;
    }
    return true;
}

}  // namespace anitool
