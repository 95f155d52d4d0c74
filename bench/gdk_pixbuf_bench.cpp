// gdk-pixbuf's ANI loader on the same files: the whole animation decoded, every frame visited as
// an RGBA pixbuf. Built only when pkg-config finds gdk-pixbuf-2.0.
#include <benchmark/benchmark.h>

// The frame iteration takes GTimeVal, which newer GLib marks deprecated.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "bench/cases.h"

namespace anibench {

namespace {

// Visits `frames` frames of the animation, reading one byte of each so that none is skipped.
bool VisitFrames(GdkPixbufAnimation* animation, int32_t frames) {
    GTimeVal now = {0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &now);
    if (iter == nullptr) return false;
    bool ok = true;
    for (int32_t i = 0; i < frames && ok; ++i) {
        GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        ok = frame != nullptr && gdk_pixbuf_get_n_channels(frame) == 4;
        if (ok) benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(frame)[0]);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        g_time_val_add(&now, static_cast<glong>(delay > 0 ? delay : 1) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &now);
    }
    g_object_unref(iter);
    return ok;
}

bool DecodeFile(const BenchFile& input, std::string& error) {
    GError* gerror = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(input.path.c_str(), &gerror);
    if (animation == nullptr) {
        error = gerror != nullptr ? gerror->message : "no animation";
        if (gerror != nullptr) g_error_free(gerror);
        return false;
    }
    const bool ok = VisitFrames(animation, input.shape.pages);
    g_object_unref(animation);
    if (!ok) error = "a frame is missing or not RGBA";
    return ok;
}

bool DecodeMemory(const BenchFile& input, std::string& error) {
    GError* gerror = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ani", &gerror);
    bool ok = loader != nullptr &&
              gdk_pixbuf_loader_write(loader, input.bytes.data(), input.bytes.size(), &gerror);
    // Closing is needed whatever happened, so that the loader lets go of its state.
    ok = loader != nullptr && gdk_pixbuf_loader_close(loader, ok ? &gerror : nullptr) && ok;
    GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    ok = animation != nullptr && VisitFrames(animation, input.shape.pages);
    if (!ok) error = gerror != nullptr ? gerror->message : "no animation, or a frame is missing";
    if (gerror != nullptr) g_error_free(gerror);
    if (loader != nullptr) g_object_unref(loader);
    return ok;
}

}  // namespace

bool RegisterGdkPixbuf(const Case& c, Stream stream) {
    // gdk-pixbuf decodes whole animations: it stands beside loads of every page of a file.
    if (c.op != Op::LoadRgba || (c.page != 0 && c.shape.pages != 1)) return false;
    auto* benchmark = benchmark::RegisterBenchmark(
        BenchmarkName(c, "gdk_" + StreamName(stream)).c_str(),
        [c, stream](benchmark::State& state) {
            const BenchFile& input = Corpus::Get().File(c.shape);
            std::string error;
            for (auto _ : state) {
                const bool ok =
                    stream == Stream::File ? DecodeFile(input, error) : DecodeMemory(input, error);
                if (!ok) {
                    state.SkipWithError(("gdk-pixbuf: " + error).c_str());
                    break;
                }
            }
            state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.bytes.size()));
            SetFileCounters(state, input);
        });
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (c.minTime > 0) benchmark->MinTime(c.minTime);
    return true;
}

}  // namespace anibench
