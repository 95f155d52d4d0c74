// The animation and its iterator: a step's page for its time, looping for ever as cursors do.
#include "gdk-pixbuf/ani_animation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace nimbrel_pixbuf {

namespace {

// What the animation owns: the frames, the end of each step (milliseconds from the start of a
// round) and the decoded pages, each pixbuf held once however many steps show it.
struct AnimationState {
    std::unique_ptr<AniFrames> frames;
    std::vector<int64_t> aStepEnds;
    int64_t nRound = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<GdkPixbuf*> pages;  // by page index; null: not decoded
    uint64_t uCachedBytes = 0;
    GdkPixbuf* pFirst = nullptr;  // the first step's, kept for the still image
    GdkPixbuf* pBlank = nullptr;  // shown for a page that does not decode, made when needed

    ~AnimationState() {
        for (GdkPixbuf* pPixbuf : pages) {
            if (pPixbuf != nullptr) g_object_unref(pPixbuf);
        }
        if (pFirst != nullptr) g_object_unref(pFirst);
        if (pBlank != nullptr) g_object_unref(pBlank);
    }
};

uint64_t PixbufBytes(GdkPixbuf* pPixbuf) {
    return uint64_t(gdk_pixbuf_get_rowstride(pPixbuf)) * uint64_t(gdk_pixbuf_get_height(pPixbuf));
}

// The page's pixbuf, decoded now if it is not held. A page that once decoded, then fails (it
// cannot, the bytes do not change, but memory may run out) shows as a transparent frame of the
// animation's size, so that the iterator never hands out null.
GdkPixbuf* PageOf(AnimationState& state, size_t uPage) {
    if (uPage < state.pages.size() && state.pages[uPage] != nullptr) return state.pages[uPage];
    if (state.pFirst != nullptr && uPage == state.frames->Steps().front().uPage) {
        return state.pFirst;
    }
    Frame frame;
    GdkPixbuf* pPixbuf = nullptr;
    if (state.frames->Decode(uPage, frame).Ok()) pPixbuf = PixbufOfFrame(frame);
    if (pPixbuf == nullptr) {
        if (state.pBlank == nullptr) {
            state.pBlank = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, std::max(state.nWidth, 1),
                                          std::max(state.nHeight, 1));
            if (state.pBlank != nullptr) gdk_pixbuf_fill(state.pBlank, 0);
        }
        return state.pBlank;
    }
    // Beyond the budget, let go of every other held page: a long animation of large frames is
    // decoded again on its next round rather than held whole.
    const uint64_t uBytes = PixbufBytes(pPixbuf);
    if (state.uCachedBytes + uBytes > kFrameCacheBytes) {
        for (GdkPixbuf*& pHeld : state.pages) {
            if (pHeld != nullptr) g_object_unref(pHeld);
            pHeld = nullptr;
        }
        state.uCachedBytes = 0;
    }
    if (uPage >= state.pages.size()) state.pages.resize(uPage + 1, nullptr);
    state.pages[uPage] = pPixbuf;
    state.uCachedBytes += uBytes;
    return pPixbuf;
}

}  // namespace

}  // namespace nimbrel_pixbuf

// The GObject types, in C naming as GLib's macros want.
extern "C" {

typedef struct _NimbrelAniAnimation {
    GdkPixbufAnimation parent;
    nimbrel_pixbuf::AnimationState* pState;
} NimbrelAniAnimation;

typedef struct _NimbrelAniAnimationClass {
    GdkPixbufAnimationClass parent_class;
} NimbrelAniAnimationClass;

typedef struct _NimbrelAniIter {
    GdkPixbufAnimationIter parent;
    NimbrelAniAnimation* pAnimation;  // a reference
    gint64 nStartUs;                  // the time of the round's start
    gint64 nPositionUs;               // within the round
    size_t uStep;
    GdkPixbuf* pShown;  // a reference: valid until the next advance, whatever the cache drops
} NimbrelAniIter;

typedef struct _NimbrelAniIterClass {
    GdkPixbufAnimationIterClass parent_class;
} NimbrelAniIterClass;

GType nimbrel_ani_animation_get_type(void);
GType nimbrel_ani_iter_get_type(void);

}  // extern "C"

G_DEFINE_TYPE(NimbrelAniAnimation, nimbrel_ani_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(NimbrelAniIter, nimbrel_ani_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

namespace {

using nimbrel_pixbuf::AnimationState;

NimbrelAniAnimation* AsAnimation(gpointer p) {
    return G_TYPE_CHECK_INSTANCE_CAST(p, nimbrel_ani_animation_get_type(), NimbrelAniAnimation);
}

NimbrelAniIter* AsIter(gpointer p) {
    return G_TYPE_CHECK_INSTANCE_CAST(p, nimbrel_ani_iter_get_type(), NimbrelAniIter);
}

void AnimationFinalize(GObject* pObject) {
    NimbrelAniAnimation* pAnimation = AsAnimation(pObject);
    delete pAnimation->pState;
    pAnimation->pState = nullptr;
    G_OBJECT_CLASS(nimbrel_ani_animation_parent_class)->finalize(pObject);
}

gboolean IsStaticImage(GdkPixbufAnimation* pAnimation) {
    return AsAnimation(pAnimation)->pState->frames->IsStill();
}

GdkPixbuf* GetStaticImage(GdkPixbufAnimation* pAnimation) {
    return AsAnimation(pAnimation)->pState->pFirst;
}

void GetSize(GdkPixbufAnimation* pAnimation, int* pWidth, int* pHeight) {
    const AnimationState& state = *AsAnimation(pAnimation)->pState;
    if (pWidth != nullptr) *pWidth = state.nWidth;
    if (pHeight != nullptr) *pHeight = state.nHeight;
}

gint64 Microseconds(const GTimeVal* pTime) {
    if (pTime == nullptr) return g_get_real_time();
    return gint64(pTime->tv_sec) * G_USEC_PER_SEC + pTime->tv_usec;
}

// Puts the iterator on the step shown at nNowUs; true when that is another page's pixbuf.
gboolean MoveTo(NimbrelAniIter* pIter, gint64 nNowUs) {
    AnimationState& state = *pIter->pAnimation->pState;
    // A clock that went back starts the round again, as a player would.
    if (nNowUs < pIter->nStartUs) pIter->nStartUs = nNowUs;
    const gint64 nRoundUs = state.nRound * 1000;
    pIter->nPositionUs = nRoundUs > 0 ? (nNowUs - pIter->nStartUs) % nRoundUs : 0;
    const gint64 nPositionMs = pIter->nPositionUs / 1000;
    const auto end = std::upper_bound(state.aStepEnds.begin(), state.aStepEnds.end(), nPositionMs);
    size_t uStep = static_cast<size_t>(end - state.aStepEnds.begin());
    if (uStep >= state.aStepEnds.size()) uStep = state.aStepEnds.size() - 1;
    pIter->uStep = uStep;
    GdkPixbuf* pPixbuf = nimbrel_pixbuf::PageOf(state, state.frames->Steps()[uStep].uPage);
    if (pPixbuf == pIter->pShown) return FALSE;
    g_object_ref(pPixbuf);
    if (pIter->pShown != nullptr) g_object_unref(pIter->pShown);
    pIter->pShown = pPixbuf;
    return TRUE;
}

GdkPixbufAnimationIter* GetIter(GdkPixbufAnimation* pAnimation, const GTimeVal* pStart) {
    NimbrelAniIter* pIter = AsIter(g_object_new(nimbrel_ani_iter_get_type(), nullptr));
    pIter->pAnimation = AsAnimation(g_object_ref(pAnimation));
    pIter->nStartUs = Microseconds(pStart);
    MoveTo(pIter, pIter->nStartUs);
    return GDK_PIXBUF_ANIMATION_ITER(pIter);
}

void IterFinalize(GObject* pObject) {
    NimbrelAniIter* pIter = AsIter(pObject);
    if (pIter->pShown != nullptr) g_object_unref(pIter->pShown);
    if (pIter->pAnimation != nullptr) g_object_unref(pIter->pAnimation);
    G_OBJECT_CLASS(nimbrel_ani_iter_parent_class)->finalize(pObject);
}

int IterDelay(GdkPixbufAnimationIter* pBase) {
    NimbrelAniIter* pIter = AsIter(pBase);
    const AnimationState& state = *pIter->pAnimation->pState;
    if (state.frames->IsStill()) return -1;
    // What is left of the step, rounded up, so that a caller that waits this long reaches the
    // next step.
    const gint64 nLeftUs = state.aStepEnds[pIter->uStep] * 1000 - pIter->nPositionUs;
    return static_cast<int>((nLeftUs + 999) / 1000);
}

GdkPixbuf* IterPixbuf(GdkPixbufAnimationIter* pIter) {
    return AsIter(pIter)->pShown;
}

gboolean IterLoading(GdkPixbufAnimationIter* /*pIter*/) {
    return FALSE;  // the whole file is in hand before the animation exists
}

gboolean IterAdvance(GdkPixbufAnimationIter* pIter, const GTimeVal* pNow) {
    return MoveTo(AsIter(pIter), Microseconds(pNow));
}

}  // namespace

static void nimbrel_ani_animation_class_init(NimbrelAniAnimationClass* pClass) {
    G_OBJECT_CLASS(pClass)->finalize = AnimationFinalize;
    GdkPixbufAnimationClass* pAnimation = GDK_PIXBUF_ANIMATION_CLASS(pClass);
    pAnimation->is_static_image = IsStaticImage;
    pAnimation->get_static_image = GetStaticImage;
    pAnimation->get_size = GetSize;
    pAnimation->get_iter = GetIter;
}

static void nimbrel_ani_animation_init(NimbrelAniAnimation* pAnimation) {
    pAnimation->pState = nullptr;
}

static void nimbrel_ani_iter_class_init(NimbrelAniIterClass* pClass) {
    G_OBJECT_CLASS(pClass)->finalize = IterFinalize;
    GdkPixbufAnimationIterClass* pIter = GDK_PIXBUF_ANIMATION_ITER_CLASS(pClass);
    pIter->get_delay_time = IterDelay;
    pIter->get_pixbuf = IterPixbuf;
    pIter->on_currently_loading_frame = IterLoading;
    pIter->advance = IterAdvance;
}

static void nimbrel_ani_iter_init(NimbrelAniIter* pIter) {
    pIter->pAnimation = nullptr;
    pIter->nStartUs = 0;
    pIter->nPositionUs = 0;
    pIter->uStep = 0;
    pIter->pShown = nullptr;
}

namespace nimbrel_pixbuf {

GdkPixbuf* PixbufOfFrame(Frame& frame) {
    // The pixbuf takes the frame's pixels as they are (rows of 4 * width bytes), without a copy:
    // they move into a holder the pixbuf frees with itself.
    auto* pHolder = new (std::nothrow) std::vector<uint8_t>(std::move(frame.rgba));
    if (pHolder == nullptr) return nullptr;
    GdkPixbuf* pPixbuf = gdk_pixbuf_new_from_data(
        pHolder->data(), GDK_COLORSPACE_RGB, TRUE, 8, frame.nWidth, frame.nHeight, frame.nWidth * 4,
        [](guchar*, gpointer pData) { delete static_cast<std::vector<uint8_t>*>(pData); }, pHolder);
    if (pPixbuf == nullptr) {
        delete pHolder;
        return nullptr;
    }
    if (frame.bCursor) {
        // As gdk-pixbuf's .cur loader gives a cursor's hotspot.
        gdk_pixbuf_set_option(pPixbuf, "x_hot", std::to_string(frame.nHotspotX).c_str());
        gdk_pixbuf_set_option(pPixbuf, "y_hot", std::to_string(frame.nHotspotY).c_str());
    }
    return pPixbuf;
}

GdkPixbufAnimation* NewAnimation(std::unique_ptr<AniFrames> frames, Frame& first) {
    const int32_t nFirstWidth = first.nWidth;
    const int32_t nFirstHeight = first.nHeight;
    GdkPixbuf* pFirst = PixbufOfFrame(first);
    if (pFirst == nullptr) return nullptr;
    AnimationState* pState = new (std::nothrow) AnimationState;
    if (pState == nullptr) {
        g_object_unref(pFirst);
        return nullptr;
    }
    pState->pFirst = pFirst;
    int64_t nEnd = 0;
    for (const ShownStep& step : frames->Steps()) {
        nEnd += step.nMilliseconds;
        pState->aStepEnds.push_back(nEnd);
    }
    pState->nRound = nEnd;
    frames->AnimationSize(pState->nWidth, pState->nHeight);
    pState->nWidth = std::max(pState->nWidth, nFirstWidth);
    pState->nHeight = std::max(pState->nHeight, nFirstHeight);
    pState->frames = std::move(frames);
    NimbrelAniAnimation* pAnimation =
        AsAnimation(g_object_new(nimbrel_ani_animation_get_type(), nullptr));
    pAnimation->pState = pState;
    return GDK_PIXBUF_ANIMATION(pAnimation);
}

}  // namespace nimbrel_pixbuf
