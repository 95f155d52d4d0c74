// One RGBA picture saved as a page of an ANI file through the codec.
#include "tools/cursors/page_save.h"

#include "codec/codec.h"
#include "host/file_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "tools/cursors/codec_options.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

int32_t SavePageImage(const char* pszFile, const RgbaImage& image, const PageSave& save) {
    FileRedirects redirects;
    return SavePageImage(redirects, pszFile, image, save);
}

int32_t SavePageImage(KernelCodecsRedirects& redirects, const char* pszFile, const RgbaImage& image,
                      const PageSave& save) {
    BitmapHandle bitmap;
    if (!RgbaToBitmap(image.pixels.data(), image.width, image.height, bitmap, save.nBits == 32)) {
        return RESULT_NO_MEMORY;
    }
    SAVEFILEOPTION option;
    option.PageNumber = save.nPage;
    option.Flags = save.uOptionFlags | SaveOptionFlags() | SAVE_OPTION_HOTSPOT;
    option.HotspotX = save.nHotspotX;
    option.HotspotY = save.nHotspotY;
    // The codec takes a page's time from its Delay, 16 per jiffy.
    if (option.Flags & SAVE_OPTION_PAGE_DELAY) bitmap.Delay = save.uJiffies * 16;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = pszFile;
    dispatch.pBitmap = &bitmap;
    dispatch.nBits = save.nBits;
    dispatch.uFlags = save.uFlags;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    Codec codec;
    return codec.fltSave(&dispatch);
}

}  // namespace anitool
