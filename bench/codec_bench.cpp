// The codec measured as a host drives it: the Codec entry points, the reference row callback,
// RGBA conversion and row conversion, on a file stream or the in-memory stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/cases.h"
#include "bench/streams.h"
#include "codec/codec.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "host/row_sink.h"
#include "tests/support/ani_builder.h"

namespace anibench {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// Ends a benchmark with a readable error. ResultName may give null for a code it has no name for;
// the text then falls back to "a host result" with the number behind it, and snprintf cuts
// anything past 159 characters. SkipWithError does not leave the caller's loop, so callers must
// break or return right after this; the returned false carries no news.
bool Fail(benchmark::State& state, const char* what, int32_t result) {
    const char* name = ResultName(result);
    char message[160];
    std::snprintf(message, sizeof(message), "%s gave %s (%d)", what, name ? name : "a host result",
                  result);
    state.SkipWithError(message);
    return false;
}

// Times one whole query per iteration: open, fltInfo, close. The input comes from the corpus
// before the loop, so building the file is never part of the measured time.
void RunInfo(benchmark::State& state, const Case& c, Stream stream) {
    const BenchFile& input = Corpus::Get().File(c.shape);
    BenchStreams host(stream, input, false);
    Codec codec;
    for (auto _ : state) {
        KernelCodecsRedirects& redirects = host.Redirects();
        FileHandle fd = redirects.Open(host.InputName().c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ,
                                       OPEN_SHARE_READ);
        // A fresh info and fresh options for each query, so nothing an earlier iteration left in
        // them can shorten the next one.
        FILEINFO info;
        LOADFILEOPTION options;
        options.PageNumber = c.page;
        INFODISPATCH dispatch;
        dispatch.pRedirects = &redirects;
        dispatch.fd = fd;
        dispatch.pInfo = &info;
        dispatch.pLoadFileOption = &options;
        const int32_t result = codec.fltInfo(&dispatch);
        // Closed before the result is looked at, so a failing fltInfo leaves no handle open when
        // the loop breaks.
        redirects.Close(fd);
        host.EndIteration();
        if (result != RESULT_SUCCESS) {
            Fail(state, "fltInfo", result);
            break;
        }
    }
    // The rate counts the whole file, whatever part of it the query read. It compares runs on one
    // shape and is not a measure of bytes transferred.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.bytes.size()));
    SetFileCounters(state, input);
    host.SetCallCounters(state);
}

// Loads one page or all of them per iteration into a single bitmap. That bitmap and the RGBA
// buffer live outside the loop, so their setup is not timed again for each page. One bitmap is
// enough because all pages of a Shape share width, height and depth.
void RunLoad(benchmark::State& state, const Case& c, Stream stream, bool bRgba) {
    const BenchFile& input = Corpus::Get().File(c.shape);
    BenchStreams host(stream, input, false);
    Codec codec;
    BitmapHandle bitmap;
    if (!PrepareBitmapForPage(bitmap, c.shape.width, c.shape.height, c.shape.bits)) {
        state.SkipWithError("PrepareBitmapForPage failed");
        return;
    }
    std::vector<uint8_t> rgba;
    FILEINFO info;
    LOADFILEOPTION options;
    // The dispatch is filled once and holds pointers to the locals above, so these must outlive
    // the loop. Changing options.PageNumber is all it takes to aim the next fltLoad at another
    // page.
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &host.Redirects();
    dispatch.pszFile = host.InputName().c_str();
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &options;
    dispatch.pfnCallback = PutRowCallback;
    // A case may force a buffer size, as the bufsize series does. With 0 the host's rule applies:
    // a file of 5000 bytes gets 5000, one of 13 MB gets 65536.
    dispatch.uNominalBufSize = c.nominalBufSize != 0 ? c.nominalBufSize : HostBufferSize(input);
    // Page 0 stands for the whole file: with 64 pages the loop runs 1 to 64, while page 1 gives
    // first = last = 1. Pages count from 1.
    const int32_t first = c.page == 0 ? 1 : c.page;
    const int32_t last = c.page == 0 ? c.shape.pages : c.page;
    for (auto _ : state) {
        for (int32_t page = first; page <= last; ++page) {
            options.PageNumber = page;
            const int32_t result = codec.fltLoad(&dispatch);
            if (result != RESULT_SUCCESS) {
                // The return leaves both loops at once and skips the counters below, which would
                // describe a load that did not finish.
                Fail(state, "fltLoad", result);
                return;
            }
            if (bRgba) {
                if (!BitmapToRgba(bitmap, rgba)) {
                    state.SkipWithError("BitmapToRgba failed");
                    return;
                }
                // The pixels are not used afterwards; this and ClobberMemory below keep the
                // compiler from dropping the work that produces them.
                benchmark::DoNotOptimize(rgba.data());
            }
        }
        benchmark::ClobberMemory();
        host.EndIteration();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.bytes.size()));
    SetFileCounters(state, input);
    host.SetCallCounters(state);
}

// The page a save writes: the builder's image of that shape as the tool would hand it over, a
// 24-bit bitmap whose region leaves out the transparent pixels.
bool MakeSourceBitmap(const Shape& shape, BitmapHandle& bitmap) {
    // The last argument is fixed, so every run and both streams save the same image.
    const anitest::Image image = anitest::MakeImage(shape.width, shape.height, shape.bits, 7);
    std::vector<uint8_t> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t colour = image.pixels[i];
        // Up to 8 bits a pixel is an index and the colour comes from the palette; above that the
        // pixel is the colour itself. Either way 0x112233 is split into red 0x11, green 0x22 and
        // blue 0x33.
        if (shape.bits <= 8) colour = image.palette[colour];
        rgba[4 * i + 0] = static_cast<uint8_t>(colour >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(colour >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(colour);
        // Alpha carries the transparency into RgbaToBitmap: 0 for a transparent pixel, 255 for an
        // opaque one.
        rgba[4 * i + 3] = image.transparent[i] ? 0 : 255;
    }
    return RgbaToBitmap(rgba.data(), shape.width, shape.height, bitmap);
}

// One fltSave call as a host makes it, shared by new files and edits. uFlags goes to the dispatch
// and uOptionFlags to the page options: append is asked for through the first, insert and replace
// through the second. nBits is the depth asked for in the file, independent of the source bitmap's
// own.
int32_t Save(Codec& codec, KernelCodecsRedirects& redirects, const std::string& name,
             BitmapHandle& source, int32_t nBits, uint32_t uFlags, int32_t nPage,
             uint32_t uOptionFlags) {
    SAVEFILEOPTION options;
    options.PageNumber = nPage;
    options.Flags = uOptionFlags;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = name.c_str();
    dispatch.pBitmap = &source;
    dispatch.nBits = nBits;
    dispatch.uFlags = uFlags;
    dispatch.pSaveFileOption = &options;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    return codec.fltSave(&dispatch);
}

void RunSaveNew(benchmark::State& state, const Case& c, Stream stream) {
    const BenchFile& reference = Corpus::Get().File(c.shape);
    BenchStreams host(stream, reference, false);
    Codec codec;
    BitmapHandle source;
    if (!MakeSourceBitmap(c.shape, source)) {
        state.SkipWithError("RgbaToBitmap failed");
        return;
    }
    const std::string name = host.ScratchName("save-new-" + StreamName(stream) + ".ani");
    for (auto _ : state) {
        // The previous iteration's file has to go, or the save would meet an existing file and no
        // longer measure creating one. The removal is kept off the clock.
        state.PauseTiming();
        host.Remove(name);
        state.ResumeTiming();
        const int32_t result = Save(codec, host.Redirects(), name, source, c.shape.bits, 0, 1, 0);
        host.EndIteration();
        if (result != RESULT_SUCCESS) {
            Fail(state, "fltSave", result);
            break;
        }
    }
    // The size is that of the file just written, so it must be taken before the Remove at the end.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(host.SizeOf(name)));
    SetFileCounters(state, reference);
    host.SetCallCounters(state);
    host.Remove(name);
}

// Times one edit of page 1, or one append, per iteration. Each edit changes the file, so the input
// is put back first; without that an append series would grow the file from 64 pages to 65, 66 and
// on, and each iteration would measure a different job.
void RunEdit(benchmark::State& state, const Case& c, Stream stream) {
    const BenchFile& input = Corpus::Get().File(c.shape);
    BenchStreams host(stream, input, true);
    Codec codec;
    BitmapHandle source;
    // A delete writes no page, so it needs no source bitmap.
    if (c.op != Op::Delete1 && !MakeSourceBitmap(c.shape, source)) {
        state.SkipWithError("RgbaToBitmap failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool restored = host.RestoreInput();
        state.ResumeTiming();
        // Looked at only after ResumeTiming, so that pausing and resuming stay paired on the
        // failing path too.
        if (!restored) {
            state.SkipWithError("cannot restore the input file");
            break;
        }
        // Starts as a failure, so an operation that the switch does not handle is reported as an
        // error and not timed as an empty success.
        int32_t result = RESULT_FAILURE;
        const std::string& name = host.InputName();
        switch (c.op) {
            case Op::Append:
                // The new page's number is one past the last: 65 for a file of 64 pages.
                result = Save(codec, host.Redirects(), name, source, c.shape.bits, SAVE_FLAG_APPEND,
                              c.shape.pages + 1, 0);
                break;
            case Op::Insert1:
                result = Save(codec, host.Redirects(), name, source, c.shape.bits, 0, 1,
                              SAVE_OPTION_INSERT_PAGE);
                break;
            case Op::Replace1:
                result = Save(codec, host.Redirects(), name, source, c.shape.bits, 0, 1,
                              SAVE_OPTION_REPLACE_PAGE);
                break;
            case Op::Delete1: {
                SAVEFILEOPTION options;
                DELETEPAGEDISPATCH dispatch;
                dispatch.pRedirects = &host.Redirects();
                dispatch.pszFile = name.c_str();
                dispatch.nPage = 1;
                dispatch.pSaveFileOption = &options;
                result = codec.fltDeletePage(&dispatch);
                break;
            }
            default:
                break;
        }
        host.EndIteration();
        if (result != RESULT_SUCCESS) {
            Fail(state, c.op == Op::Delete1 ? "fltDeletePage" : "fltSave", result);
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.bytes.size()));
    SetFileCounters(state, input);
    host.SetCallCounters(state);
}

}  // namespace

// The lambda runs long after registration, when the caller's Case is gone, so it takes its own
// copy.
void RegisterOurs(const Case& c, Stream stream) {
    auto* benchmark =
        benchmark::RegisterBenchmark(BenchmarkName(c, "ours_" + StreamName(stream)).c_str(),
                                     [c, stream](benchmark::State& state) {
                                         switch (c.op) {
                                             case Op::Info:
                                                 RunInfo(state, c, stream);
                                                 break;
                                             case Op::Load:
                                                 RunLoad(state, c, stream, false);
                                                 break;
                                             case Op::LoadRgba:
                                                 RunLoad(state, c, stream, true);
                                                 break;
                                             case Op::SaveNew:
                                                 RunSaveNew(state, c, stream);
                                                 break;
                                             // The four edits share this branch. A new Op without
                                             // its own case lands here as well and fails in
                                             // RunEdit.
                                             default:
                                                 RunEdit(state, c, stream);
                                                 break;
                                         }
                                     });
    // Wall time, because time spent waiting on the file system would not show up in CPU time.
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (c.minTime > 0) benchmark->MinTime(c.minTime);
}

}  // namespace anibench
