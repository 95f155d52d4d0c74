// gdk-pixbuf's loader module interface over the codec: whole files (a FILE) and bytes fed in
// pieces come to the same gathered block, which AniFrames reads. Every entry catches what C++
// may throw, so that nothing unwinds into gdk-pixbuf's C frames.
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "gdk-pixbuf/ani_animation.h"
#include "gdk-pixbuf/ani_frames.h"

namespace nimbrel_pixbuf {

namespace {

// The state of one incremental load, from begin_load to stop_load.
struct LoadContext {
    GdkPixbufModuleSizeFunc pfnSize = nullptr;
    GdkPixbufModulePreparedFunc pfnPrepared = nullptr;
    GdkPixbufModuleUpdatedFunc pfnUpdated = nullptr;
    gpointer pUserData = nullptr;
    std::vector<uint8_t> bytes;
};

void SetError(GError** ppError, Failure kind, const std::string& message) {
    GdkPixbufError code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    if (kind == Failure::UnknownType) code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    if (kind == Failure::NoMemory) code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    g_set_error_literal(ppError, GDK_PIXBUF_ERROR, code, message.c_str());
}

void SetNoMemory(GError** ppError) {
    SetError(ppError, Failure::NoMemory, "not enough memory to load the animated cursor");
}

// The first bytes tell an ANI file: others are refused before they are gathered.
bool StartsBadly(const std::vector<uint8_t>& bytes) {
    static const char kRiff[] = "RIFF";
    static const char kAcon[] = "ACON";
    for (size_t i = 0; i < bytes.size() && i < 12; ++i) {
        if (i < 4 && bytes[i] != uint8_t(kRiff[i])) return true;
        if (i >= 8 && bytes[i] != uint8_t(kAcon[i - 8])) return true;
    }
    return false;
}

bool Gather(std::vector<uint8_t>& bytes, const guchar* pData, size_t uSize, GError** ppError) {
    if (uSize > kMaxFileBytes - bytes.size()) {
        SetError(ppError, Failure::NoMemory, "the file is larger than this loader takes");
        return false;
    }
    bytes.insert(bytes.end(), pData, pData + uSize);
    if (StartsBadly(bytes)) {
        SetError(ppError, Failure::UnknownType, "not an animated cursor (no RIFF ACON form)");
        return false;
    }
    return true;
}

bool ReadWhole(FILE* pFile, std::vector<uint8_t>& bytes, GError** ppError) {
    guchar aBuffer[64 * 1024];
    for (;;) {
        const size_t uRead = fread(aBuffer, 1, sizeof aBuffer, pFile);
        if (uRead > 0 && !Gather(bytes, aBuffer, uRead, ppError)) return false;
        if (uRead < sizeof aBuffer) break;
    }
    if (ferror(pFile)) {
        SetError(ppError, Failure::Corrupt, "the file cannot be read");
        return false;
    }
    return true;
}

// The animation of BYTES with its first step decoded. pfnSize, when given, is asked about the
// animation's size first, as gdk-pixbuf's loaders do: the size it answers chooses the image of
// each multi-size page, and 0 stops the load (bStopped) without an error.
GdkPixbufAnimation* Build(std::vector<uint8_t> bytes, GdkPixbufModuleSizeFunc pfnSize,
                          gpointer pUserData, bool& bStopped, GError** ppError) {
    bStopped = false;
    std::unique_ptr<AniFrames> frames(new AniFrames);
    Outcome outcome = frames->Open(std::move(bytes));
    if (!outcome.Ok()) {
        SetError(ppError, outcome.kind, outcome.message);
        return nullptr;
    }
    if (pfnSize != nullptr) {
        int nWidth = 0;
        int nHeight = 0;
        frames->AnimationSize(nWidth, nHeight);
        const int nNaturalWidth = nWidth;
        const int nNaturalHeight = nHeight;
        pfnSize(&nWidth, &nHeight, pUserData);
        if (nWidth == 0 || nHeight == 0) {
            bStopped = true;
            return nullptr;
        }
        if (nWidth != nNaturalWidth || nHeight != nNaturalHeight) {
            frames->ChooseSize(nWidth > nHeight ? nWidth : nHeight);
        }
    }
    // The first step whose page decodes; a page that does not loses its steps, as a player
    // skips a frame it cannot show.
    Frame first;
    for (;;) {
        const size_t uPage = frames->Steps().front().uPage;
        outcome = frames->Decode(uPage, first);
        if (outcome.Ok()) break;
        if (outcome.kind == Failure::NoMemory || !frames->DropPage(uPage)) {
            SetError(ppError, outcome.kind, outcome.message);
            return nullptr;
        }
    }
    GdkPixbufAnimation* pAnimation = NewAnimation(std::move(frames), first);
    if (pAnimation == nullptr) SetNoMemory(ppError);
    return pAnimation;
}

GdkPixbufAnimation* LoadAnimationFromFile(FILE* pFile, GError** ppError) {
    try {
        std::vector<uint8_t> bytes;
        if (!ReadWhole(pFile, bytes, ppError)) return nullptr;
        bool bStopped = false;
        return Build(std::move(bytes), nullptr, nullptr, bStopped, ppError);
    } catch (...) {
        SetNoMemory(ppError);
        return nullptr;
    }
}

GdkPixbuf* LoadFromFile(FILE* pFile, GError** ppError) {
    GdkPixbufAnimation* pAnimation = LoadAnimationFromFile(pFile, ppError);
    if (pAnimation == nullptr) return nullptr;
    GdkPixbuf* pStill = gdk_pixbuf_animation_get_static_image(pAnimation);
    g_object_ref(pStill);
    g_object_unref(pAnimation);
    return pStill;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc pfnSize, GdkPixbufModulePreparedFunc pfnPrepared,
                   GdkPixbufModuleUpdatedFunc pfnUpdated, gpointer pUserData, GError** ppError) {
    LoadContext* pContext = new (std::nothrow) LoadContext;
    if (pContext == nullptr) {
        SetNoMemory(ppError);
        return nullptr;
    }
    pContext->pfnSize = pfnSize;
    pContext->pfnPrepared = pfnPrepared;
    pContext->pfnUpdated = pfnUpdated;
    pContext->pUserData = pUserData;
    return pContext;
}

gboolean LoadIncrement(gpointer pData, const guchar* pBuffer, guint uSize, GError** ppError) {
    LoadContext* pContext = static_cast<LoadContext*>(pData);
    try {
        return Gather(pContext->bytes, pBuffer, uSize, ppError) ? TRUE : FALSE;
    } catch (...) {
        SetNoMemory(ppError);
        return FALSE;
    }
}

// The file is whole only now: the animation is made, handed over and shown whole at once.
gboolean StopLoad(gpointer pData, GError** ppError) {
    std::unique_ptr<LoadContext> context(static_cast<LoadContext*>(pData));
    try {
        bool bStopped = false;
        GdkPixbufAnimation* pAnimation = Build(std::move(context->bytes), context->pfnSize,
                                               context->pUserData, bStopped, ppError);
        if (bStopped) return TRUE;
        if (pAnimation == nullptr) return FALSE;
        GdkPixbuf* pStill = gdk_pixbuf_animation_get_static_image(pAnimation);
        if (context->pfnPrepared != nullptr) {
            context->pfnPrepared(pStill, pAnimation, context->pUserData);
        }
        if (context->pfnUpdated != nullptr) {
            context->pfnUpdated(pStill, 0, 0, gdk_pixbuf_get_width(pStill),
                                gdk_pixbuf_get_height(pStill), context->pUserData);
        }
        g_object_unref(pAnimation);
        return TRUE;
    } catch (...) {
        SetNoMemory(ppError);
        return FALSE;
    }
}

}  // namespace

}  // namespace nimbrel_pixbuf

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* pModule);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* pInfo);

void fill_vtable(GdkPixbufModule* pModule) {
    pModule->load = nimbrel_pixbuf::LoadFromFile;
    pModule->load_animation = nimbrel_pixbuf::LoadAnimationFromFile;
    pModule->begin_load = nimbrel_pixbuf::BeginLoad;
    pModule->stop_load = nimbrel_pixbuf::StopLoad;
    pModule->load_increment = nimbrel_pixbuf::LoadIncrement;
}

void fill_info(GdkPixbufFormat* pInfo) {
    // "RIFF", any size, "ACON": x marks the bytes that may be anything.
    static GdkPixbufModulePattern aSignature[] = {
        {const_cast<gchar*>("RIFF    ACON"), const_cast<gchar*>("    xxxx    "), 100},
        {nullptr, nullptr, 0}};
    static const gchar* aMimeTypes[] = {"application/x-navi-animation", nullptr};
    static const gchar* aExtensions[] = {"ani", nullptr};
    pInfo->name = const_cast<gchar*>("ani");
    pInfo->signature = aSignature;
    pInfo->description = const_cast<gchar*>("Windows animated cursor (Nimbrel.Codecs.Ani)");
    pInfo->mime_types = const_cast<gchar**>(aMimeTypes);
    pInfo->extensions = const_cast<gchar**>(aExtensions);
    pInfo->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    pInfo->license = const_cast<gchar*>("Other");
}

}  // extern "C"
