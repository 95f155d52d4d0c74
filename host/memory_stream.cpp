// The in-memory redirects with call recording and fault injection.
#include "host/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace Nimbrel::Kernel::Codecs {

namespace {

// Keeps files as byte vectors and runs the stream calls on them, with one planned fault at most in
// force. An open stream is an entry in a list and its address is the handle, which later calls
// look up before use. Open, the reads, the writes and Seek ask Hits whether the planned fault
// concerns them and TakeFault whether it is due, then record the call with its outcome. Hits also
// serves CountFaultable, so planning and counting agree on which operations belong to a fault
// kind.
bool Hits(FaultKind planned, StreamOp op) {
    switch (planned) {
        case FaultKind::FailedRead:
        case FaultKind::ShortRead:
            return op == StreamOp::Read || op == StreamOp::FastRead;
        case FaultKind::ShortWrite:
            return op == StreamOp::Write || op == StreamOp::FastWrite;
        case FaultKind::FailedSeek:
            return op == StreamOp::Seek;
        case FaultKind::FailedOpen:
            return op == StreamOp::Open;
        case FaultKind::None:
            return false;
    }
    return false;
}

}  // namespace

MemoryRedirects::~MemoryRedirects() = default;

// Works from the recorded calls and not from nFaultable_, so it can answer for a kind that was not
// planned.
int64_t MemoryRedirects::CountFaultable(FaultKind kind) const {
    return std::count_if(calls.begin(), calls.end(),
                         [kind](const StreamCall& call) { return Hits(kind, call.op); });
}

// Clearing nFaultable_ makes nFaultAt count from 1 again. Open streams stay open, so closing one
// afterwards can make nCloses exceed nOpens.
void MemoryRedirects::ResetRecording() {
    calls.clear();
    nOpens = 0;
    nCloses = 0;
    nFaultable_ = 0;
    bFaultHit = false;
}

// Compares addresses without following the handle, so an unknown one gives null and freed memory
// is not touched.
MemoryRedirects::OpenStream* MemoryRedirects::Find(FileHandle fd) {
    for (auto& stream : streams_) {
        if (stream.get() == fd) return stream.get();
    }
    return nullptr;
}

bool MemoryRedirects::TakeFault(FaultKind kind) {
    if (faultKind != kind || nFaultAt <= 0) return false;
    // Each call here uses up one count, hit or not, so an operation must ask only once. With
    // nFaultAt 3 the first two matching calls pass and the third is hit; the fourth passes too
    // unless the fault is sticky.
    ++nFaultable_;
    const bool hit = bFaultSticky ? nFaultable_ >= nFaultAt : nFaultable_ == nFaultAt;
    if (hit) bFaultHit = true;
    return hit;
}

// The opening leaves no trace in calls or nOpens, but a later Close of this stream is recorded and
// counted in nCloses.
FileHandle MemoryRedirects::OpenDirect(const std::string& name) {
    if (files.find(name) == files.end()) return nullptr;
    auto stream = std::make_unique<OpenStream>();
    stream->name = name;
    stream->bWritable = true;
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

FileHandle MemoryRedirects::Open(const char* pszName, int32_t nMode, int32_t nAccess,
                                 int32_t /*nShare*/) {
    // Every return of Open goes through this helper, so refused opens are recorded as well.
    auto record = [&](FileHandle result) {
        calls.push_back({StreamOp::Open, nMode, nAccess, result ? 1 : 0});
        if (result) ++nOpens;
        return result;
    };
    // The fault comes before the mode is acted on, so a create that is made to fail does not empty
    // an existing file.
    if (Hits(faultKind, StreamOp::Open) && TakeFault(FaultKind::FailedOpen)) return record(nullptr);
    if (pszName == nullptr) return record(nullptr);
    const std::string name(pszName);
    if (nMode == OPEN_MODE_OPEN) {
        if (files.find(name) == files.end()) return record(nullptr);
    } else if (nMode == OPEN_MODE_CREATE) {
        files[name].clear();
    } else {
        return record(nullptr);
    }
    auto stream = std::make_unique<OpenStream>();
    stream->name = name;
    stream->bWritable = nAccess == OPEN_ACCESS_READ_WRITE;
    // The list holds pointers, so when it grows the stream objects stay in place and handles given
    // out earlier remain valid.
    streams_.push_back(std::move(stream));
    return record(streams_.back().get());
}

void MemoryRedirects::Close(FileHandle fd) {
    calls.push_back({StreamOp::Close, 0, 0, 0});
    auto it = std::find_if(streams_.begin(), streams_.end(),
                           [fd](const auto& stream) { return stream.get() == fd; });
    // An unknown handle has been recorded by now but does not count as a close.
    if (it == streams_.end()) return;
    streams_.erase(it);
    ++nCloses;
}

uint32_t MemoryRedirects::Read(FileHandle fd, void* pBuffer, uint32_t uCount) {
    OpenStream* stream = Find(fd);
    uint32_t result = 0;
    const uint32_t uAsked = uCount;  // recorded as asked, also when a fault shortens the read
    if (Hits(faultKind, StreamOp::Read) && TakeFault(faultKind)) {
        if (faultKind == FaultKind::FailedRead) {
            result = 0xFFFFFFFFu;
            // The record holds -1 for this failure, while the caller receives 0xFFFFFFFF.
            calls.push_back({StreamOp::Read, uAsked, 0, static_cast<int32_t>(result)});
            return result;
        }
        // Rounds down: 7 becomes 3, and 1 becomes 0, which looks to the caller like the end of the
        // file.
        uCount /= 2;  // short read
    }
    if (stream != nullptr) {
        const std::vector<uint8_t>& data = files[stream->name];
        // A seek may have left the position past the end. Without this test, size 10 and position
        // 12 would make the unsigned subtraction wrap to a huge count.
        if (stream->position < data.size()) {
            const uint64_t available = data.size() - stream->position;
            result = static_cast<uint32_t>(std::min<uint64_t>(available, uCount));
            // A 0-byte read may come with no buffer at all (memcpy must not see a null one).
            if (result != 0) std::memcpy(pBuffer, data.data() + stream->position, result);
            stream->position += result;
        }
    }
    calls.push_back({StreamOp::Read, uAsked, 0, result});
    return result;
}

uint32_t MemoryRedirects::Write(FileHandle fd, const void* pBuffer, uint32_t uCount) {
    OpenStream* stream = Find(fd);
    if (stream == nullptr || !stream->bWritable) {
        calls.push_back({StreamOp::Write, uCount, 0, 0});
        return 0;
    }
    uint32_t toWrite = uCount;
    if (Hits(faultKind, StreamOp::Write) && TakeFault(faultKind)) toWrite = uCount / 2;
    std::vector<uint8_t>& data = files[stream->name];
    // Tests the count asked and not toWrite: a 1-byte write that a fault halves to 0 must not
    // truncate the file.
    if (uCount == 0) {
        // A zero-length write ends the stream at the current position. Past the size limit it
        // fails instead: resizing there is what the limit is for.
        if (stream->position > uMaxFileSize) {
            calls.push_back({StreamOp::Write, 0, 0, static_cast<int32_t>(0xFFFFFFFFu)});
            return 0xFFFFFFFFu;
        }
        // This can also lengthen the file: at position 20 a 10-byte file gains 10 zero bytes.
        data.resize(stream->position);
        calls.push_back({StreamOp::Write, 0, 0, 0});
        return 0;
    }
    // A refused or emptied write leaves the file as it was, even from a position past its end.
    if (stream->position + toWrite > uMaxFileSize) toWrite = 0;
    if (toWrite > 0) {
        // Only ever grows the file, so overwriting its middle keeps the tail. With size 10,
        // position 15 and 4 bytes, it grows to 19 and bytes 10 to 14 are zero.
        if (data.size() < stream->position + toWrite) data.resize(stream->position + toWrite);
        std::memcpy(data.data() + stream->position, pBuffer, toWrite);
        stream->position += toWrite;
    }
    calls.push_back({StreamOp::Write, uCount, 0, toWrite});
    return toWrite;
}

int64_t MemoryRedirects::Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) {
    OpenStream* stream = Find(fd);
    int64_t result = -1;
    if (Hits(faultKind, StreamOp::Seek) && TakeFault(FaultKind::FailedSeek)) {
        calls.push_back({StreamOp::Seek, nOffset, nOrigin, -1});
        return -1;
    }
    if (stream != nullptr) {
        const int64_t size = static_cast<int64_t>(files[stream->name].size());
        // Stays -1 for an unknown origin, which the check below then refuses.
        int64_t base = -1;
        if (nOrigin == SEEK_ORIGIN_START) base = 0;
        if (nOrigin == SEEK_ORIGIN_CURRENT) base = static_cast<int64_t>(stream->position);
        if (nOrigin == SEEK_ORIGIN_END) base = size;
        // Positions past the end are allowed, as on a file; a negative one is a failure, and
        // so is one beyond what 64 bits hold (checked before adding, which would overflow).
        const bool bFits = nOffset >= 0 ? base <= INT64_MAX - nOffset : nOffset >= -base;
        // From base 10 an offset of -4 gives 6, while -11 is refused because it is below -10. A
        // refused seek leaves the position alone.
        if (base >= 0 && bFits) {
            stream->position = static_cast<uint64_t>(base + nOffset);
            result = base + nOffset;
        }
    }
    calls.push_back({StreamOp::Seek, nOffset, nOrigin, result});
    return result;
}

int32_t MemoryRedirects::FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset,
                                  int32_t nCount) {
    OpenStream* stream = Find(fd);
    int32_t result = 0;
    // Bad arguments are turned away before the fault check, so such a call is recorded but does
    // not advance the count towards nFaultAt.
    if (nCount < 0 || nOffset < 0 || (aBuffer == nullptr && nCount > 0)) {
        calls.push_back({StreamOp::FastRead, nCount, nOffset, -1});
        return -1;
    }
    const int32_t nAsked = nCount;
    if (Hits(faultKind, StreamOp::FastRead) && TakeFault(faultKind)) {
        if (faultKind == FaultKind::FailedRead) {
            calls.push_back({StreamOp::FastRead, nAsked, nOffset, -1});
            return -1;
        }
        nCount /= 2;
    }
    if (stream != nullptr) {
        const std::vector<uint8_t>& data = files[stream->name];
        if (stream->position < data.size()) {
            const uint64_t available = data.size() - stream->position;
            result =
                static_cast<int32_t>(std::min<uint64_t>(available, static_cast<uint64_t>(nCount)));
            std::memcpy(aBuffer + nOffset, data.data() + stream->position,
                        static_cast<size_t>(result));
            stream->position += static_cast<uint64_t>(result);
        }
    }
    calls.push_back({StreamOp::FastRead, nAsked, nOffset, result});
    return result;
}

int32_t MemoryRedirects::FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                                   int32_t nCount) {
    OpenStream* stream = Find(fd);
    // A refusal here returns 0 and not -1 as in FastRead, so it shows only as a short count.
    if (stream == nullptr || !stream->bWritable || nCount < 0 || nOffset < 0 ||
        (aBuffer == nullptr && nCount > 0)) {
        calls.push_back({StreamOp::FastWrite, nCount, nOffset, 0});
        return 0;
    }
    int32_t toWrite = nCount;
    if (Hits(faultKind, StreamOp::FastWrite) && TakeFault(faultKind)) toWrite = nCount / 2;
    std::vector<uint8_t>& data = files[stream->name];
    // All or nothing: with a limit of 100, 8 bytes at position 96 store nothing, not 4. Seek
    // allows positions up to INT64_MAX, so adding a 32-bit count cannot wrap in 64 unsigned bits.
    if (stream->position + static_cast<uint64_t>(toWrite) > uMaxFileSize) toWrite = 0;
    // Nothing to store (an empty, refused or emptied write): the file keeps its size, even from a
    // position past its end. Unlike Write, an empty FastWrite does not truncate.
    if (toWrite > 0) {
        const uint64_t end = stream->position + static_cast<uint64_t>(toWrite);
        if (data.size() < end) data.resize(end);
        std::memcpy(data.data() + stream->position, aBuffer + nOffset,
                    static_cast<size_t>(toWrite));
        stream->position = end;
    }
    calls.push_back({StreamOp::FastWrite, nCount, nOffset, toWrite});
    return toWrite;
}

}  // namespace Nimbrel::Kernel::Codecs
