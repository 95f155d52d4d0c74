// A cursor page as a .cur file, written by the codec's own frame writer: the page is saved as a
// one-page ANI file in memory, and the payload of its `icon` chunk is a whole cursor resource.
// The browser then sees exactly the frame the codec would put in a file.
#include "tools/images/cur_file.h"

#include "codec/codec.h"
#include "codec/result_codes.h"
#include "host/memory_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

constexpr uint32_t FourCc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// The payload of the first `icon` chunk of the frame list of an ANI file; false when there is
// none whole inside the file.
bool FirstIconPayload(const std::vector<uint8_t>& file, std::vector<uint8_t>& payload) {
    size_t uAt = 12;  // past the RIFF header
    size_t uEnd = file.size();
    while (uAt + 8 <= uEnd) {
        const uint32_t uId = U32At(file, uAt);
        const uint64_t uSize = U32At(file, uAt + 4);
        if (uAt + 8 + uSize > uEnd) return false;
        if (uId == FourCc("LIST") && uSize >= 4 && U32At(file, uAt + 8) == FourCc("fram")) {
            uEnd = uAt + 8 + size_t(uSize);
            uAt += 12;  // into the list
            continue;
        }
        if (uId == FourCc("icon")) {
            payload.assign(file.begin() + long(uAt + 8), file.begin() + long(uAt + 8 + uSize));
            return true;
        }
        uAt += 8 + size_t(uSize) + size_t(uSize & 1);
    }
    return false;
}

}  // namespace

bool EncodeCurFile(const AnimationPage& page, std::vector<uint8_t>& bytes, std::string& error) {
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
    if (!FirstIconPayload(redirects.files["page.ani"], bytes)) {
        error = "the saved page has no cursor resource";
        return false;
    }
    return true;
}

}  // namespace anitool
