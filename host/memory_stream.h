// An in-memory file system behind the redirects, for tests and fuzzing: named files held as byte
// vectors, every call recorded, and faults injected at the k-th call of a kind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

enum class StreamOp { Open, Close, Read, Write, Seek, FastRead, FastWrite };

// What an injected fault does to the call it hits.
enum class FaultKind {
    None,
    FailedRead,   ///< a read (Read or FastRead) reports failure: 0xFFFFFFFF, or -1 for FastRead
    ShortRead,    ///< a read delivers half of what it could (rounded down)
    ShortWrite,   ///< a write stores half of what it was given (rounded down) and says so
    FailedSeek,   ///< a seek reports -1 and does not move
    FailedOpen,   ///< an open gives null
};

struct StreamCall {
    StreamOp op;
    int64_t nArg1;    ///< count asked, seek offset, or open mode
    int64_t nArg2;    ///< seek origin, open access
    int64_t nResult;  ///< what the call returned
};

class MemoryRedirects : public KernelCodecsRedirects {
public:
    // Files by name. Open mode 3 needs an existing entry; mode 2 creates or empties one.
    std::map<std::string, std::vector<uint8_t>> files;

    // Fault plan: the fault hits the nFaultAt-th call (counted from 1) among the calls that the
    // fault kind can hit (reads for FailedRead and ShortRead, writes for ShortWrite, seeks for
    // FailedSeek, opens for FailedOpen). 0 means never.
    FaultKind faultKind = FaultKind::None;
    int64_t nFaultAt = 0;
    // With bFaultSticky the fault hits every matching call from nFaultAt on.
    bool bFaultSticky = false;

    // A write that would make a file longer than this fails (writes nothing), so that a hostile
    // seek far past the end cannot make the test host allocate gigabytes.
    uint64_t uMaxFileSize = uint64_t{1} << 28;

    std::vector<StreamCall> calls;  ///< every call made, in order
    int64_t nOpens = 0;             ///< successful opens
    int64_t nCloses = 0;
    bool bFaultHit = false;         ///< the planned fault was applied at least once

    // Number of calls that a fault of this kind could hit, in the calls recorded so far.
    int64_t CountFaultable(FaultKind kind) const;
    void ResetRecording();

    // Opens `name` for a test that drives the codec with an already open stream (the
    // information query); not recorded as a call.
    FileHandle OpenDirect(const std::string& name);

    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override;
    void Close(FileHandle fd) override;
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override;
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override;
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override;
    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override;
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
