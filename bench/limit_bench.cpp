// The references the codec is held against, through the same redirects: the limit (one large read,
// one large write, one copy of a file's tail) and the same moves cut into the codec's pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/cases.h"
#include "bench/streams.h"

namespace anibench {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// The bytes at [from, end) of the stream moved to start at `to`, in blocks of blockSize, as an
// in-place edit has to: back to front when growing, front to back and then cut when shrinking.
void MoveTail(KernelCodecsRedirects& r, FileHandle fd, uint32_t from, uint32_t to,
              uint32_t blockSize, std::vector<uint8_t>& block) {
    if (from == to) return;
    block.resize(blockSize);
    const auto end = static_cast<uint32_t>(r.Seek(fd, 0, SEEK_ORIGIN_END));
    if (from > to) {
        uint32_t src = from;
        uint32_t dst = to;
        while (src < end) {
            const uint32_t n = std::min(blockSize, end - src);
            r.Seek(fd, src, SEEK_ORIGIN_START);
            r.Read(fd, block.data(), n);
            r.Seek(fd, dst, SEEK_ORIGIN_START);
            r.Write(fd, block.data(), n);
            src += n;
            dst += n;
        }
        r.Seek(fd, dst, SEEK_ORIGIN_START);
        r.Write(fd, block.data(), 0);
        return;
    }
    uint32_t src = end;
    uint32_t dst = end + (to - from);
    while (src > from) {
        const uint32_t n = std::min(blockSize, src - from);
        r.Seek(fd, src - n, SEEK_ORIGIN_START);
        r.Read(fd, block.data(), n);
        r.Seek(fd, dst - n, SEEK_ORIGIN_START);
        r.Write(fd, block.data(), n);
        src -= n;
        dst -= n;
    }
}

// Writes count bytes of data at pos in one write.
void WriteAt(KernelCodecsRedirects& r, FileHandle fd, uint32_t pos, const uint8_t* data,
             uint32_t count) {
    r.Seek(fd, pos, SEEK_ORIGIN_START);
    r.Write(fd, data, count);
}

constexpr uint32_t kStepBytes = 4;  // one rate table entry, added or removed by page edits

// One edit of the input file. The limit moves the tail once, in one block; the piecewise
// reference moves it as often as the codec does (once per step table change and once per page
// change) and in the codec's 1024-byte blocks.
bool Edit(KernelCodecsRedirects& r, const std::string& name, const BenchFile& input, Op op,
          bool bPieces, std::vector<uint8_t>& block) {
    FileHandle fd = r.Open(name.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    if (fd == nullptr) return false;
    const uint32_t length = static_cast<uint32_t>(input.bytes.size());
    const uint32_t blockSize = bPieces ? 1024 : length;
    const uint32_t list = input.frameListOffset;
    const uint32_t page = input.firstPageOffset;
    const uint32_t chunk = input.pageChunkBytes;
    const uint8_t* chunkBytes = input.bytes.data() + page;
    switch (op) {
        case Op::Append:
            // The rate table grows by one entry; the new page goes at the end.
            MoveTail(r, fd, list, list + kStepBytes, blockSize, block);
            WriteAt(r, fd, length + kStepBytes, chunkBytes, chunk);
            break;
        case Op::Insert1:
            if (bPieces) {
                MoveTail(r, fd, list, list + kStepBytes, blockSize, block);
                MoveTail(r, fd, page + kStepBytes, page + kStepBytes + chunk, blockSize, block);
            } else {
                MoveTail(r, fd, list, list + kStepBytes + chunk, blockSize, block);
            }
            WriteAt(r, fd, page + kStepBytes, chunkBytes, chunk);
            break;
        case Op::Replace1:
            WriteAt(r, fd, page, chunkBytes, chunk);
            break;
        case Op::Delete1:
            if (bPieces) {
                MoveTail(r, fd, list, list - kStepBytes, blockSize, block);
                MoveTail(r, fd, page - kStepBytes + chunk, page - kStepBytes, blockSize, block);
            } else {
                MoveTail(r, fd, page + chunk, page - kStepBytes, blockSize, block);
            }
            break;
        default:
            break;
    }
    r.Close(fd);
    return true;
}

// A new file written in one write, or as the codec writes it: the headers and palette in one
// go, then one write per colour row and per mask row.
bool WriteNew(KernelCodecsRedirects& r, const std::string& name, const BenchFile& reference,
              bool bPieces) {
    FileHandle fd =
        r.Open(name.c_str(), OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    if (fd == nullptr) return false;
    const uint8_t* bytes = reference.bytes.data();
    const auto length = static_cast<uint32_t>(reference.bytes.size());
    bool ok = true;
    if (!bPieces) {
        ok = r.Write(fd, bytes, length) == length;
    } else {
        const Shape& s = reference.shape;
        const uint32_t colourStride = ((static_cast<uint32_t>(s.width) * s.bits + 31) / 32) * 4;
        const uint32_t maskStride = ((static_cast<uint32_t>(s.width) + 31) / 32) * 4;
        uint32_t at = length - reference.pageRowBytes;
        ok = r.Write(fd, bytes, at) == at;
        for (int32_t row = 0; ok && row < 2 * s.height; ++row) {
            const uint32_t n = row < s.height ? colourStride : maskStride;
            ok = r.Write(fd, bytes + at, n) == n;
            at += n;
        }
    }
    r.Close(fd);
    return ok;
}

void Run(benchmark::State& state, const Case& c, Stream stream, bool bPieces) {
    const BenchFile& input = Corpus::Get().File(c.shape);
    BenchStreams streams(stream, input, IsEdit(c.op));
    KernelCodecsRedirects& r = streams.Redirects();
    std::vector<uint8_t> buffer(input.bytes.size());
    std::vector<uint8_t> block;
    const std::string& inputName = streams.InputName();
    const std::string newName = streams.ScratchName("limit-new-" + StreamName(stream) + ".ani");
    for (auto _ : state) {
        bool ok = true;
        switch (c.op) {
            case Op::Info:
            case Op::Load:
            case Op::LoadRgba: {
                FileHandle fd =
                    r.Open(inputName.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
                ok = fd != nullptr && r.Read(fd, buffer.data(),
                                             static_cast<uint32_t>(buffer.size())) == buffer.size();
                if (fd != nullptr) r.Close(fd);
                benchmark::DoNotOptimize(buffer.data());
                break;
            }
            case Op::SaveNew:
                state.PauseTiming();
                streams.Remove(newName);
                state.ResumeTiming();
                ok = WriteNew(r, newName, input, bPieces);
                break;
            default:
                state.PauseTiming();
                ok = streams.RestoreInput();
                state.ResumeTiming();
                ok = ok && Edit(r, inputName, input, c.op, bPieces, block);
                break;
        }
        streams.EndIteration();
        if (!ok) {
            state.SkipWithError("a stream call failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.bytes.size()));
    SetFileCounters(state, input);
    if (c.op == Op::SaveNew) streams.Remove(newName);
}

void Register(const Case& c, Stream stream, bool bPieces) {
    auto* benchmark = benchmark::RegisterBenchmark(
        BenchmarkName(c, (bPieces ? "pieces_" : "limit_") + StreamName(stream)).c_str(),
        [c, stream, bPieces](benchmark::State& state) { Run(state, c, stream, bPieces); });
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (c.minTime > 0) benchmark->MinTime(c.minTime);
}

}  // namespace

void RegisterLimit(const Case& c, Stream stream) {
    Register(c, stream, false);
}

void RegisterPieces(const Case& c, Stream stream) {
    // A replacement by a page of the same size moves nothing: its pieces are the limit's.
    if (c.op == Op::SaveNew || (IsEdit(c.op) && c.op != Op::Replace1)) Register(c, stream, true);
}

}  // namespace anibench
