// gdk-pixbuf's ANI loader on the same files: the whole animation decoded, every frame visited as
// an RGBA pixbuf; beside it our loader module (gdk-pixbuf/) doing the same through its vtable,
// on the builder's files and on the real files both read. Built only when pkg-config finds
// gdk-pixbuf-2.0.
#include <benchmark/benchmark.h>

// The frame iteration takes GTimeVal, which newer GLib marks deprecated.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace anibench {

namespace {

// Visits `frames` frames of the animation, reading one byte of each so that none is skipped.
bool VisitFrames(GdkPixbufAnimation* animation, int32_t frames) {
    // An invented clock: it is moved on by each frame's delay, so the animation is walked through
    // without waiting. Three frames of 50 ms take it to 50, 100 and 150 ms.
    GTimeVal now = {0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &now);
    if (iter == nullptr) return false;
    bool ok = true;
    for (int32_t i = 0; i < frames && ok; ++i) {
        GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        // A frame without an alpha channel counts as a failure, because the comparison is with
        // loads converted to RGBA.
        ok = frame != nullptr && gdk_pixbuf_get_n_channels(frame) == 4;
        if (ok) benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(frame)[0]);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        // Delays are in milliseconds and g_time_val_add takes microseconds, hence the 1000. A
        // delay of 0, or -1 for a frame shown forever, is counted as 1 ms so that the clock still
        // moves.
        g_time_val_add(&now, static_cast<glong>(delay > 0 ? delay : 1) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &now);
    }
    g_object_unref(iter);
    return ok;
}

// Decodes from the path on disk, so opening and reading the file are part of the time. The
// animation belongs to this function and is released after the visit.
bool DecodeFile(const BenchFile& input, std::string& error) {
    GError* gerror = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(input.path.c_str(), &gerror);
    if (animation == nullptr) {
        // The message is copied into the string before g_error_free releases it.
        error = gerror != nullptr ? gerror->message : "no animation";
        if (gerror != nullptr) g_error_free(gerror);
        return false;
    }
    const bool ok = VisitFrames(animation, input.shape.pages);
    g_object_unref(animation);
    if (!ok) error = "a frame is missing or not RGBA";
    return ok;
}

// Feeds the whole file to a loader in one write. Naming the type skips the format detection that
// the file variant goes through.
bool DecodeMemory(const BenchFile& input, std::string& error) {
    GError* gerror = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ani", &gerror);
    bool ok = loader != nullptr &&
              gdk_pixbuf_loader_write(loader, input.bytes.data(), input.bytes.size(), &gerror);
    // Closing is needed whatever happened, so that the loader lets go of its state.
    ok = loader != nullptr && gdk_pixbuf_loader_close(loader, ok ? &gerror : nullptr) && ok;
    // The loader owns this animation and no reference is added, so the frames must be visited
    // before the loader is released below.
    GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    ok = animation != nullptr && VisitFrames(animation, input.shape.pages);
    // gerror is still null when loading succeeded and only the visit failed, which is why there is
    // a text to fall back on.
    if (!ok) error = gerror != nullptr ? gerror->message : "no animation, or a frame is missing";
    if (gerror != nullptr) g_error_free(gerror);
    if (loader != nullptr) g_object_unref(loader);
    return ok;
}

#ifdef ANI_BENCH_HAVE_PIXBUF_MODULE
}  // namespace
}  // namespace anibench

// The entry point through which a gdk-pixbuf loader module hands out its functions. The module is
// called directly through it, without the library's own module lookup.
extern "C" void fill_vtable(GdkPixbufModule* pModule);

namespace anibench {
namespace {

// Filled once and shared by all calls. The struct starts zeroed, so an entry that fill_vtable does
// not set stays null.
const GdkPixbufModule& Module() {
    static const GdkPixbufModule module = [] {
        GdkPixbufModule filled{};
        fill_vtable(&filled);
        return filled;
    }();
    return module;
}

// The callback for a prepared animation; pData is the address of the caller's pointer. The extra
// reference keeps the animation alive after stop_load has ended the context that made it.
void TakeAnimation(GdkPixbuf*, GdkPixbufAnimation* pAnimation, gpointer pData) {
    *static_cast<GdkPixbufAnimation**>(pData) = GDK_PIXBUF_ANIMATION(g_object_ref(pAnimation));
}

// The module as gdk-pixbuf's loader drives it for bytes in memory: begin, one increment, stop.
GdkPixbufAnimation* ModuleFromMemory(const std::vector<uint8_t>& bytes, std::string& error) {
    GdkPixbufAnimation* pAnimation = nullptr;
    GError* gerror = nullptr;
    gpointer pContext = Module().begin_load(nullptr, TakeAnimation, nullptr, &pAnimation, &gerror);
    bool ok = pContext != nullptr &&
              Module().load_increment(pContext, bytes.data(), guint(bytes.size()), &gerror);
    // stop_load runs even after a failed increment, since it is what ends the context. It then
    // gets no error pointer, because GLib does not allow a second error to be written over one
    // already set. The && ok at the end keeps the earlier failure in the result.
    if (pContext != nullptr) ok = Module().stop_load(pContext, ok ? &gerror : nullptr) && ok;
    // The animation can already have been delivered when a later step fails. It is then released,
    // so the caller gets either a complete animation that it owns or null with an error text.
    if (!ok || pAnimation == nullptr) {
        error = gerror != nullptr ? gerror->message : "no animation";
        if (pAnimation != nullptr) g_object_unref(pAnimation);
        pAnimation = nullptr;
    }
    if (gerror != nullptr) g_error_free(gerror);
    return pAnimation;
}

// The module as gdk_pixbuf_animation_new_from_file drives it: load_animation on the open file.
GdkPixbufAnimation* ModuleFromFile(const std::string& path, std::string& error) {
    FILE* pFile = std::fopen(path.c_str(), "rb");
    if (pFile == nullptr) {
        error = "cannot open the file";
        return nullptr;
    }
    GError* gerror = nullptr;
    // The module only reads from the open file; closing it stays with this function, on success
    // and failure alike.
    GdkPixbufAnimation* pAnimation = Module().load_animation(pFile, &gerror);
    std::fclose(pFile);
    if (pAnimation == nullptr) error = gerror != nullptr ? gerror->message : "no animation";
    if (gerror != nullptr) g_error_free(gerror);
    return pAnimation;
}

// Loads through the module and visits the same number of frames as the gdk-pixbuf variants, so the
// two times cover equal work. Streams other than File take the bytes in memory.
bool ModuleDecode(const BenchFile& input, Stream stream, std::string& error) {
    GdkPixbufAnimation* pAnimation = stream == Stream::File ? ModuleFromFile(input.path, error)
                                                            : ModuleFromMemory(input.bytes, error);
    if (pAnimation == nullptr) return false;
    const bool ok = VisitFrames(pAnimation, input.shape.pages);
    g_object_unref(pAnimation);
    if (!ok) error = "a frame is missing or not RGBA";
    return ok;
}

// The real files that both loaders read, with the steps to visit in each: the module's.
struct RealFile {
    // Held in memory, so the timed loop does no disk reading.
    std::vector<uint8_t> bytes;
    int32_t steps = 0;
};

// Counts how many advances bring the animation back to its first frame. With frames A, B and C the
// iterator goes to B, C and A again, which makes 3. A still image counts as 1.
int32_t StepsOf(GdkPixbufAnimation* pAnimation) {
    if (gdk_pixbuf_animation_is_static_image(pAnimation)) return 1;
    GTimeVal now = {1, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(pAnimation, &now);
    // One round: until the first frame comes back after as long as the animation lasts.
    int32_t steps = 0;
    // Frames are compared by pointer and not by pixels, so the count depends on the iterator
    // handing out the same pixbuf object when a frame comes round again. Otherwise the limit of
    // 100000 steps ends the loop.
    GdkPixbuf* first = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    do {
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        g_time_val_add(&now, static_cast<glong>(delay > 0 ? delay : 1) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &now);
        ++steps;
    } while (steps < 100000 && gdk_pixbuf_animation_iter_get_pixbuf(iter) != first);
    g_object_unref(iter);
    return steps;
}

// Gathers the files once, on the first benchmark run that asks for them and not at registration.
// Without the folder the list is empty and the benchmarks report themselves skipped.
const std::vector<RealFile>& RealFilesBothRead() {
    static const std::vector<RealFile> files = [] {
        std::vector<RealFile> out;
        const char* pszDir = std::getenv("ANI_BENCH_CORPUS");
        // The default is relative to the working directory; ANI_BENCH_CORPUS overrides it.
        const std::filesystem::path dir = pszDir != nullptr ? pszDir : "../shared/corpus/real";
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) return out;
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            // The comparison is case-sensitive, so a file ending in .ANI is passed over.
            if (entry.path().extension() == ".ani") paths.push_back(entry.path());
        }
        // Directory order is unspecified; sorting gives every run the same sequence of files.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            RealFile file;
            file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            std::string error;
            GdkPixbufAnimation* ours = ModuleFromMemory(file.bytes, error);
            if (ours == nullptr) continue;
            // Taken from the module and later used for both loaders, so both visit equally many
            // steps of a file.
            file.steps = StepsOf(ours);
            g_object_unref(ours);
            GError* gerror = nullptr;
            // Only whether the library can load the file matters here, so the result is dropped
            // again at once. A file that either loader refuses is left out of both series.
            GdkPixbufAnimation* theirs = gdk_pixbuf_animation_new_from_file(path.c_str(), &gerror);
            if (gerror != nullptr) g_error_free(gerror);
            if (theirs == nullptr) continue;
            g_object_unref(theirs);
            out.push_back(std::move(file));
        }
        return out;
    }();
    return files;
}

// The library's counterpart to ModuleFromMemory, returning an animation the caller owns. Errors
// are not kept, since the caller needs only null or not null.
GdkPixbufAnimation* SystemFromMemory(const std::vector<uint8_t>& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ani", nullptr);
    if (loader == nullptr) return nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbufAnimation* pAnimation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    // The reference must be taken before the loader is released, as the loader's own may be the
    // last one.
    if (pAnimation != nullptr) g_object_ref(pAnimation);
    g_object_unref(loader);
    return pAnimation;
}

// Every real file both read, decoded and every step of one round visited, once per iteration.
void RegisterRealFiles() {
    for (const bool bModule : {true, false}) {
        auto* benchmark = benchmark::RegisterBenchmark(
            bModule ? "rgba_real/both_read/module_mem" : "rgba_real/both_read/gdk_mem",
            [bModule](benchmark::State& state) {
                const std::vector<RealFile>& files = RealFilesBothRead();
                if (files.empty()) {
                    state.SkipWithError("no real files that both loaders read");
                    return;
                }
                int64_t bytes = 0;
                for (auto _ : state) {
                    for (const RealFile& file : files) {
                        // Loading, visiting and releasing all lie inside the timed loop, so the
                        // cost of freeing an animation counts for both loaders.
                        std::string error;
                        GdkPixbufAnimation* pAnimation = bModule
                                                             ? ModuleFromMemory(file.bytes, error)
                                                             : SystemFromMemory(file.bytes);
                        if (pAnimation == nullptr || !VisitFrames(pAnimation, file.steps)) {
                            state.SkipWithError("a real file stopped loading");
                            // The load may have worked and only the visit failed, so the animation
                            // still has to be released before leaving.
                            if (pAnimation != nullptr) g_object_unref(pAnimation);
                            return;
                        }
                        g_object_unref(pAnimation);
                        // Summed file by file because sizes differ; the total already covers all
                        // iterations and is not multiplied by them.
                        bytes += int64_t(file.bytes.size());
                    }
                }
                state.SetBytesProcessed(bytes);
                state.counters["files"] = double(files.size());
            });
        benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
    }
}
#endif

}  // namespace

// Registers nothing and returns false for other operations, or for one page out of several. A
// one-page file with page = 1 qualifies, as does a 64-page file with page = 0; page 3 of 64 would
// not, as the library would decode 63 pages more.
bool RegisterGdkPixbuf(const Case& c, Stream stream) {
    // gdk-pixbuf decodes whole animations: it stands beside loads of every page of a file.
    if (c.op != Op::LoadRgba || (c.page != 0 && c.shape.pages != 1)) return false;
    auto* benchmark = benchmark::RegisterBenchmark(
        BenchmarkName(c, "gdk_" + StreamName(stream)).c_str(),
        [c, stream](benchmark::State& state) {
            // Fetched before the loop, so building a file on first use stays out of the time.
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
#ifdef ANI_BENCH_HAVE_PIXBUF_MODULE
    // The module gets its own benchmark under the same family and shape, so its line can be set
    // beside the library's.
    auto* module = benchmark::RegisterBenchmark(
        BenchmarkName(c, "module_" + StreamName(stream)).c_str(),
        [c, stream](benchmark::State& state) {
            const BenchFile& input = Corpus::Get().File(c.shape);
            std::string error;
            for (auto _ : state) {
                if (!ModuleDecode(input, stream, error)) {
                    state.SkipWithError(("the module: " + error).c_str());
                    break;
                }
            }
            state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.bytes.size()));
            SetFileCounters(state, input);
        });
    module->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (c.minTime > 0) module->MinTime(c.minTime);
    // The real files do not depend on the case, but this point is reached once per qualifying case
    // and stream: three RGBA cases on two streams make six passes. The static's initialiser runs
    // on the first only, so the names are not registered again.
    static const bool bRealRegistered = (RegisterRealFiles(), true);
    (void)bRealRegistered;
#endif
    return true;
}

}  // namespace anibench
