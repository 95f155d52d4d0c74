// The benchmark's stream: file or memory, with a private copy of the input for edits.
#include "bench/streams.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace anibench {

using namespace Nimbrel::Kernel::Codecs;

// Keeps input by reference, so the BenchFile must outlive this object: RestoreInput reads its
// bytes again at each call.
BenchStreams::BenchStreams(Stream stream, const BenchFile& input, bool bPrivateCopy)
    : stream_(stream), input_(input), bPrivateCopy_(bPrivateCopy) {
    // StreamName is part of the name so that private copies of one input on different file streams
    // do not overwrite each other.
    const std::string name =
        bPrivateCopy_ ? "edit-" + StreamName(stream) + "-" + input_.name : input_.name;
    inputName_ = stream_ == Stream::Memory ? name : Corpus::Get().ScratchPath(name);
    // Memory is filled in either case, as memory_ begins with this object; a shared input on a
    // file stream must already stand at its path.
    if (stream_ == Stream::Memory) {
        memory_.files[inputName_] = input_.bytes;
    } else if (bPrivateCopy_) {
        RestoreInput();
    }
}

BenchStreams::~BenchStreams() {
    // The shared input stays on disk for other benchmarks.
    if (bPrivateCopy_ && stream_ != Stream::Memory) std::remove(inputName_.c_str());
}

KernelCodecsRedirects& BenchStreams::Redirects() {
    switch (stream_) {
        case Stream::File:
            return file_;
        case Stream::Memory:
            return memory_;
        case Stream::MappedFile:
            return mapped_;
    }
    return file_;
}

std::string BenchStreams::ScratchName(const std::string& name) const {
    return stream_ == Stream::Memory ? name : Corpus::Get().ScratchPath(name);
}

// On the file streams this needs bPrivateCopy: without it inputName_ is the shared input, which
// would be overwritten.
bool BenchStreams::RestoreInput() {
    if (stream_ == Stream::Memory) {
        memory_.files[inputName_] = input_.bytes;
        return true;
    }
    return PutFileBytes(inputName_, input_.bytes);
}

void BenchStreams::Remove(const std::string& name) {
    if (stream_ == Stream::Memory) {
        memory_.files.erase(name);
    } else {
        std::remove(name.c_str());
    }
}

uint64_t BenchStreams::SizeOf(const std::string& name) {
    if (stream_ == Stream::Memory) {
        auto found = memory_.files.find(name);
        return found == memory_.files.end() ? 0 : found->second.size();
    }
    // Reads the whole file to learn its size, a cost to keep out of timed code.
    return GetFileBytes(name).size();
}

void BenchStreams::EndIteration() {
    if (stream_ != Stream::Memory) return;
    for (const StreamCall& call : memory_.calls) {
        switch (call.op) {
            case StreamOp::Read:
            case StreamOp::FastRead:
                ++nReads_;
                break;
            case StreamOp::Write:
            case StreamOp::FastWrite:
                ++nWrites_;
                break;
            case StreamOp::Seek:
                ++nSeeks_;
                break;
            default:
                break;
        }
    }
    ++nIterations_;
    // Without the reset the next call would count these again: two iterations of 3 reads would add
    // 3, then 6, giving 4.5 per iteration instead of 3.
    memory_.ResetRecording();
}

void BenchStreams::SetCallCounters(benchmark::State& state) const {
    // Zero iterations would divide by zero below. Fractions are kept: 7 reads over 2 iterations
    // give 3.5.
    if (stream_ != Stream::Memory || nIterations_ == 0) return;
    const auto perIteration = [this](int64_t n) {
        return static_cast<double>(n) / static_cast<double>(nIterations_);
    };
    state.counters["stream_reads"] = perIteration(nReads_);
    state.counters["stream_writes"] = perIteration(nWrites_);
    state.counters["stream_seeks"] = perIteration(nSeeks_);
}

}  // namespace anibench
