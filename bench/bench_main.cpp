// The benchmark program: the table of what is measured, each case registered for the codec and
// for its references side by side, then the scaling series. Run with --help for the library's
// options (--benchmark_filter, --benchmark_out=FILE --benchmark_out_format=json, ...).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace anibench {

std::string StreamName(Stream stream) {
    switch (stream) {
        case Stream::File:
            return "file";
        case Stream::Memory:
            return "mem";
        case Stream::MappedFile:
            return "mfile";
    }
    return "?";
}

std::string BenchmarkName(const Case& c, const std::string& impl) {
    return c.family + "/" + c.shape.Name() + "/" + impl + c.implSuffix;
}

bool IsEdit(Op op) {
    return op == Op::Append || op == Op::Insert1 || op == Op::Replace1 || op == Op::Delete1;
}

void SetFileCounters(benchmark::State& state, const BenchFile& file) {
    state.counters["file_bytes"] = static_cast<double>(file.bytes.size());
    state.counters["pages"] = file.shape.pages;
    state.counters["width"] = file.shape.width;
}

uint32_t HostBufferSize(const BenchFile& file) {
    constexpr uint32_t kToolBufferSize = 64 * 1024;
    return file.bytes.size() < kToolBufferSize ? static_cast<uint32_t>(file.bytes.size())
                                               : kToolBufferSize;
}

namespace {

constexpr Shape kSmallPage{1, 32, 32, 4};
constexpr Shape kLargePage{1, 255, 255, 24};
constexpr Shape kManySmallPages{200, 32, 32, 4};
constexpr Shape kLargeFile{64, 255, 255, 24};
// Edits put a 13 MB file back before every iteration, with the timer paused: a shorter minimum
// keeps their wall time near that of the other cases.
constexpr double kEditMinTime = 0.2;

Case MakeCase(const std::string& family, Op op, const Shape& shape, int32_t page = 0,
              double minTime = 0) {
    Case c;
    c.family = family;
    c.op = op;
    c.shape = shape;
    c.page = page;
    c.minTime = minTime;
    return c;
}

// Every case beside its references: the codec on both streams, the limit on both, the
// piecewise reference where the codec cuts its work up, gdk-pixbuf where it decodes the same.
void RegisterSideBySide(const Case& c) {
    for (Stream stream : {Stream::File, Stream::Memory}) RegisterOurs(c, stream);
    // Mapping serves reads only; edits open the file for writing.
    if (!IsEdit(c.op) && c.op != Op::SaveNew) RegisterOurs(c, Stream::MappedFile);
    for (Stream stream : {Stream::File, Stream::Memory}) RegisterLimit(c, stream);
    for (Stream stream : {Stream::File, Stream::Memory}) RegisterPieces(c, stream);
    for (Stream stream : {Stream::File, Stream::Memory}) RegisterGdkPixbuf(c, stream);
}

void RegisterMain() {
    const std::vector<Case> cases = {
        MakeCase("info_p1", Op::Info, kSmallPage, 1),
        MakeCase("info_last", Op::Info, kManySmallPages, kManySmallPages.pages),
        MakeCase("load_p1", Op::Load, kSmallPage, 1),
        MakeCase("load_p1", Op::Load, kLargePage, 1),
        MakeCase("load_all", Op::Load, kLargeFile, 0),
        MakeCase("rgba_p1", Op::LoadRgba, kSmallPage, 1),
        MakeCase("rgba_p1", Op::LoadRgba, kLargePage, 1),
        MakeCase("rgba_all", Op::LoadRgba, kLargeFile, 0),
        MakeCase("save_new", Op::SaveNew, kSmallPage),
        MakeCase("save_new", Op::SaveNew, kLargePage),
        MakeCase("append", Op::Append, kLargeFile, 0, kEditMinTime),
        MakeCase("insert_p1", Op::Insert1, kLargeFile, 0, kEditMinTime),
        MakeCase("replace_p1", Op::Replace1, kLargeFile, 0, kEditMinTime),
        MakeCase("delete_p1", Op::Delete1, kLargeFile, 0, kEditMinTime),
    };
    for (const Case& c : cases) RegisterSideBySide(c);
}

// Cost against the size of the work: pages of a file, pixels of a page, and the host's choice
// of read buffer. Short minimum times keep the large points to a few iterations.
void RegisterScaling() {
    for (int32_t pages = 8; pages <= 512; pages *= 2) {
        const Shape shape{pages, kLargeFile.width, kLargeFile.height, kLargeFile.bits};
        Case load = MakeCase("scale_load_all", Op::Load, shape, 0, 0.2);
        Case insert = MakeCase("scale_insert_p1", Op::Insert1, shape, 0, 0.2);
        for (const Case& c : {load, insert}) {
            RegisterOurs(c, Stream::File);
            RegisterOurs(c, Stream::Memory);
            if (!IsEdit(c.op)) RegisterOurs(c, Stream::MappedFile);
            RegisterLimit(c, Stream::File);
        }
    }
    for (int32_t side : {1, 2, 4, 8, 16, 32, 64, 128, 255}) {
        Case load = MakeCase("scale_load_size", Op::Load, Shape{1, side, side, 24}, 1, 0.2);
        RegisterOurs(load, Stream::File);
        RegisterOurs(load, Stream::Memory);
        RegisterLimit(load, Stream::File);
    }
    for (uint32_t size : {1024u, 4096u, 16384u, 65536u, 204000u, 262144u, 1048576u}) {
        Case load = MakeCase("bufsize_load_all", Op::Load, kLargeFile, 0);
        load.nominalBufSize = size;
        load.implSuffix = "_buf" + std::to_string(size);
        load.minTime = 0.2;
        RegisterOurs(load, Stream::File);
    }
}

// The CPU model for the report; benchmark's own context has the CPU count and caches.
std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown";
}

}  // namespace

}  // namespace anibench

int main(int argc, char** argv) {
    anibench::RegisterMain();
    anibench::RegisterScaling();
    benchmark::AddCustomContext("cpu_model", anibench::CpuModel());
#ifdef ANI_BENCH_HAVE_GDK_PIXBUF
    benchmark::AddCustomContext("gdk_pixbuf", "built in");
#else
    benchmark::AddCustomContext("gdk_pixbuf", "not found at build time");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
