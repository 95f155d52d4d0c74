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

// Turns RGBA pictures into bitmaps, gathers them with their hotspots and flags into one option
// record, and hands it all to the codec in a single save call. The form of each image, PNG or
// bitmap, is decided per image, so one page can mix both. The dispatch holds plain pointers to
// local objects, which therefore have to outlive the fltSave call. A picture that cannot be
// converted ends the save before the codec is called.
bool WritesPng(int32_t nWidth, int32_t nHeight, int32_t nBits) {
    if (nBits != 32 || (SaveOptionFlags() & SAVE_OPTION_MODERN_FRAMES) == 0) return false;
    switch (g_png) {
        case PngFrames::Always:
            return true;
        case PngFrames::Never:
            return false;
        case PngFrames::Auto:
            break;
    }
    // Either side is enough: 64 x 16 goes out as PNG, 63 x 63 does not.
    return nWidth >= 64 || nHeight >= 64;
}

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
    // The further images' bitmaps live as long as the save.
    std::vector<BitmapHandle> moreBitmaps(save.more.size());
    std::vector<SAVEPAGEIMAGE> more(save.more.size());
    for (size_t i = 0; i < save.more.size(); ++i) {
        const PageImage& given = save.more[i];
        if (!RgbaToBitmap(given.pImage->pixels.data(), given.pImage->width, given.pImage->height,
                          moreBitmaps[i], given.nBits == 32)) {
            return RESULT_NO_MEMORY;
        }
        // Both vectors got their full size before the loop, so this address stays good; growing
        // moreBitmaps afterwards would leave it dangling.
        more[i].pBitmap = &moreBitmaps[i];
        more[i].nBits = given.nBits;
        more[i].HotspotX = given.nHotspotX;
        more[i].HotspotY = given.nHotspotY;
        more[i].Flags =
            WritesPng(given.pImage->width, given.pImage->height, given.nBits) ? SAVE_IMAGE_PNG : 0;
    }
    SAVEFILEOPTION option;
    option.PageNumber = save.nPage;
    // The hotspot bit is set on every save, so a hotspot of 0,0 is passed on as a real choice and
    // not as an absent one.
    option.Flags = save.uOptionFlags | SaveOptionFlags() | SAVE_OPTION_HOTSPOT;
    if (WritesPng(image.width, image.height, save.nBits)) option.Flags |= SAVE_OPTION_PNG_IMAGE;
    if (!more.empty()) {
        option.Flags |= SAVE_OPTION_MORE_IMAGES;
        option.pMoreImages = more.data();
        option.nMoreImages = int32_t(more.size());
    }
    option.HotspotX = save.nHotspotX;
    option.HotspotY = save.nHotspotY;
    // The codec takes a page's time from its Delay, 16 per jiffy.
    if (option.Flags & SAVE_OPTION_PAGE_DELAY) bitmap.Delay = save.uJiffies * 16;
    // A page time of 6 jiffies has by now become a Delay of 96, and only when the delay flag was
    // given.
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
