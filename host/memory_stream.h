/// @file
/// An in-memory file system behind the redirects, for tests and fuzzing: named files held as
/// byte vectors, every call recorded, and faults injected at the k-th call of a kind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

/// The stream operation a recorded call was.
enum class StreamOp { Open, Close, Read, Write, Seek, FastRead, FastWrite };

/// What an injected fault does to the call it hits.
enum class FaultKind {
    None,         ///< no fault
    FailedRead,   ///< a read (Read or FastRead) reports failure: 0xFFFFFFFF, or -1 for FastRead
    ShortRead,    ///< a read delivers half of what it could (rounded down)
    ShortWrite,   ///< a write stores half of what it was given (rounded down) and says so
    FailedSeek,   ///< a seek reports -1 and does not move
    FailedOpen,   ///< an open gives null
};

/// One recorded call.
struct StreamCall {
    StreamOp op;      ///< which operation
    int64_t nArg1;    ///< count asked, seek offset, or open mode
    int64_t nArg2;    ///< seek origin, open access
    int64_t nResult;  ///< what the call returned
};

/// The redirects on files held in memory. Streams are positions into files; a file outlives
/// its streams. Not for use from two threads at once.
class MemoryRedirects : public KernelCodecsRedirects {
public:
    /// Files by name. Open mode 3 needs an existing entry; mode 2 creates or empties one.
    std::map<std::string, std::vector<uint8_t>> files;

    // Fault plan: the fault hits the nFaultAt-th call (counted from 1) among the calls that the
    // fault kind can hit (reads for FailedRead and ShortRead, writes for ShortWrite, seeks for
    // FailedSeek, opens for FailedOpen). 0 means never.
    FaultKind faultKind = FaultKind::None;  ///< the fault planned
    int64_t nFaultAt = 0;  ///< which matching call it hits, from 1; 0 means never
    /// With bFaultSticky the fault hits every matching call from nFaultAt on.
    bool bFaultSticky = false;

    /// A write that would make a file longer than this fails (writes nothing), so that a hostile
    /// seek far past the end cannot make the test host allocate gigabytes.
    uint64_t uMaxFileSize = uint64_t{1} << 28;

    std::vector<StreamCall> calls;  ///< every call made, in order
    int64_t nOpens = 0;             ///< successful opens
    int64_t nCloses = 0;            ///< closes of streams that were open
    bool bFaultHit = false;         ///< the planned fault was applied at least once

    /// Number of calls that a fault of this kind could hit, in the calls recorded so far.
    int64_t CountFaultable(FaultKind kind) const;
    /// Forgets the recorded calls, the open and close counts and which faults were hit; keeps
    /// the files and the fault plan.
    void ResetRecording();

    /// Opens `name` for a test that drives the codec with an already open stream (the
    /// information query); not recorded as a call.
    FileHandle OpenDirect(const std::string& name);

    /// Modes, access and results as KernelCodecsRedirects says; recorded, and faults applied.
    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    /// Closes the stream; recorded.
    void Close(FileHandle fd) override;
    /// Reads from the stream's position; recorded, and faults applied.
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;
    /// Writes at the stream's position, filling a gap past the end with zeros; 0 bytes
    /// truncates. Recorded, and faults applied.
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override;
    /// Moves the stream's position, also past the end; -1 before the start. Recorded.
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    /// Read into aBuffer + nOffset. Recorded, and faults applied.
    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override;
    /// Write from aBuffer + nOffset. Recorded, and faults applied.
    int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                      int32_t nCount) override;

    ~MemoryRedirects() override;

private:
    struct OpenStream {
        std::string name;
        uint64_t position = 0;
        bool bWritable = false;
    };
    std::vector<std::unique_ptr<OpenStream>> streams_;
    int64_t nFaultable_ = 0;  // matching calls seen so far

    OpenStream* Find(FileHandle fd);
    bool TakeFault(FaultKind kind);  // counts a matching call; true when the fault applies
};

}  // namespace Nimbrel::Kernel::Codecs
