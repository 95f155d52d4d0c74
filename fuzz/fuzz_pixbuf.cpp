// The gdk-pixbuf loader module driven as gdk-pixbuf drives it, through its vtable: the input fed
// in pieces (the last input byte chooses their size and whether a size is asked for), then the
// animation walked for a few steps. Broken promises abort: a refusal without gdk-pixbuf's error,
// a success without an animation, a frame that is missing or larger than the loader's limit.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" void fill_vtable(GdkPixbufModule* pModule);

namespace {

struct Seen {
    GdkPixbufAnimation* pAnimation = nullptr;
    int nAskedSide = 0;
    int nUpdates = 0;
};

[[noreturn]] void Broken(const char* pszWhat) {
    std::fprintf(stderr, "fuzz_pixbuf: %s\n", pszWhat);
    std::fflush(stderr);
    std::abort();
}

void AskSize(gint* pWidth, gint* pHeight, gpointer pData) {
    const Seen& seen = *static_cast<Seen*>(pData);
    if (*pWidth <= 0 || *pHeight <= 0) Broken("the size asked about is not positive");
    if (seen.nAskedSide != 0) *pWidth = *pHeight = seen.nAskedSide;
}

void Prepared(GdkPixbuf* pPixbuf, GdkPixbufAnimation* pAnimation, gpointer pData) {
    Seen& seen = *static_cast<Seen*>(pData);
    if (pPixbuf == nullptr || pAnimation == nullptr || seen.pAnimation != nullptr) {
        Broken("prepared without a pixbuf and an animation, or twice");
    }
    seen.pAnimation = GDK_PIXBUF_ANIMATION(g_object_ref(pAnimation));
}

void Updated(GdkPixbuf* pPixbuf, int x, int y, int width, int height, gpointer pData) {
    if (pPixbuf == nullptr || x < 0 || y < 0 || x + width > gdk_pixbuf_get_width(pPixbuf) ||
        y + height > gdk_pixbuf_get_height(pPixbuf)) {
        Broken("an update outside its pixbuf");
    }
    ++static_cast<Seen*>(pData)->nUpdates;
}

void CheckError(GError* pError) {
    if (pError == nullptr || pError->domain != GDK_PIXBUF_ERROR || pError->message == nullptr ||
        pError->message[0] == '\0') {
        Broken("a refusal without gdk-pixbuf's error and a message");
    }
    g_error_free(pError);
}

void CheckFrame(GdkPixbuf* pFrame) {
    if (pFrame == nullptr) Broken("the iterator gave no pixbuf");
    const int nWidth = gdk_pixbuf_get_width(pFrame);
    const int nHeight = gdk_pixbuf_get_height(pFrame);
    if (nWidth < 1 || nHeight < 1 || nWidth > 1024 || nHeight > 1024) {
        Broken("a frame of a size the loader does not make");
    }
    const guchar* pPixels = gdk_pixbuf_read_pixels(pFrame);
    volatile guchar last =
        pPixels[size_t(nHeight - 1) * size_t(gdk_pixbuf_get_rowstride(pFrame)) + 4 * (nWidth - 1)];
    (void)last;
}

void Walk(GdkPixbufAnimation* pAnimation) {
    GTimeVal now = {1, 0};
    GdkPixbufAnimationIter* pIter = gdk_pixbuf_animation_get_iter(pAnimation, &now);
    for (int step = 0; step < 12; ++step) {
        CheckFrame(gdk_pixbuf_animation_iter_get_pixbuf(pIter));
        const int nDelay = gdk_pixbuf_animation_iter_get_delay_time(pIter);
        if (nDelay == 0 || nDelay < -1) Broken("a delay that is neither -1 nor positive");
        if (nDelay < 0) break;
        g_time_val_add(&now, glong(nDelay) * 1000);
        gdk_pixbuf_animation_iter_advance(pIter, &now);
    }
    g_object_unref(pIter);
    CheckFrame(gdk_pixbuf_animation_get_static_image(pAnimation));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    static GdkPixbufModule module = [] {
        GdkPixbufModule filled{};
        fill_vtable(&filled);
        return filled;
    }();
    if (uSize == 0) return 0;
    const uint8_t uControl = pData[uSize - 1];
    const size_t uBytes = uSize - 1;
    // Pieces of 1 to 8 bytes, or all at once; a size asked for in 1 of 4 runs.
    const size_t uPiece = (uControl & 7) == 7 ? (uBytes > 0 ? uBytes : 1) : (uControl & 7) + 1;
    Seen seen;
    if ((uControl & 0x18) == 0x18) seen.nAskedSide = 8 + (uControl >> 5) * 8;

    GError* pError = nullptr;
    gpointer pContext = module.begin_load(AskSize, Prepared, Updated, &seen, &pError);
    if (pContext == nullptr) Broken("begin_load failed");
    bool bOk = true;
    for (size_t at = 0; at < uBytes && bOk; at += uPiece) {
        const size_t uTake = uBytes - at < uPiece ? uBytes - at : uPiece;
        bOk = module.load_increment(pContext, pData + at, guint(uTake), &pError);
    }
    if (!bOk) CheckError(pError);
    pError = nullptr;
    // gdk-pixbuf stops every load it began, also after a failed increment.
    const bool bStopped = module.stop_load(pContext, bOk ? &pError : nullptr);
    if (bOk && !bStopped) CheckError(pError);
    if (bOk && bStopped && seen.pAnimation == nullptr) Broken("a success without an animation");
    if (seen.pAnimation != nullptr) {
        if (seen.nUpdates == 0) Broken("an animation never shown as updated");
        Walk(seen.pAnimation);
        g_object_unref(seen.pAnimation);
    }
    return 0;
}
