// A stream and the position the editors keep beside it. The in-place editors hand positions to
// MoveFileTail and compare them with the file's length; those positions come from here, from what
// the host's calls reported, never from an unchecked seek result.
#pragma once

#include <cstdint>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/record_io.h"
#include "format/resource_owners.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs::Editing {

class StreamCursor {
  public:
    StreamCursor(KernelCodecsRedirects* pRedirects, FileHandle fd)
        : pRedirects_(pRedirects), fd_(fd) {}

    // Each call returns false when the host reported a failure or moved fewer bytes than asked;
    // Failure() then gives the code for it. A failed seek leaves the position where it was.
    bool SeekTo(uint64_t uPos) { return Seek(static_cast<int64_t>(uPos), SEEK_ORIGIN_START); }
    bool SeekBy(int64_t nOffset) { return Seek(nOffset, SEEK_ORIGIN_CURRENT); }
    // The stream's length (seek 0 from the end); the position is then the end.
    bool SeekToEnd(uint64_t& uLength) {
        if (!Seek(0, SEEK_ORIGIN_END)) return false;
        uLength = uPos_;
        return true;
    }

    bool ReadBytes(void* pBuffer, uint32_t uCount) {
        return Delivered(pRedirects_->Read(fd_, pBuffer, uCount), uCount);
    }
    bool WriteBytes(const void* pBuffer, uint32_t uCount) {
        const uint32_t uWritten = pRedirects_->Write(fd_, pBuffer, uCount);
        if (uWritten <= uCount) uPos_ += uWritten;
        return uWritten == uCount || Fail(RESULT_WRITE_FAILED);
    }
    // Clears the record first, so that a short read leaves zeros behind.
    template <typename Record>
    bool Read(Record& record) {
        return Delivered(ReadRecord(pRedirects_, fd_, record), sizeof(record));
    }
    // One Write of the whole record.
    template <typename Record>
    bool Write(const Record& record) {
        return WriteBytes(&record, sizeof(record));
    }

    uint64_t Position() const { return uPos_; }
    int32_t Failure() const { return nFailure_; }
    KernelCodecsRedirects* Redirects() const { return pRedirects_; }
    FileHandle Handle() const { return fd_; }

  private:
    bool Seek(int64_t nOffset, int32_t nOrigin) {
        const int64_t nResult = pRedirects_->Seek(fd_, nOffset, nOrigin);
        if (nResult < 0) return Fail(RESULT_SEEK_FAILED);
        uPos_ = static_cast<uint64_t>(nResult);
        return true;
    }
    // A failed read moves nothing; a short one moves by what it delivered.
    bool Delivered(uint32_t uRead, uint32_t uCount) {
        if (static_cast<int32_t>(uRead) < 0) return Fail(RESULT_READ_FAILED);
        uPos_ += uRead;
        return uRead == uCount || Fail(RESULT_READ_FAILED);
    }
    bool Fail(int32_t nCode) {
        nFailure_ = nCode;
        return false;
    }

    KernelCodecsRedirects* pRedirects_;
    FileHandle fd_;
    uint64_t uPos_ = 0;
    int32_t nFailure_ = RESULT_FAILURE;  // only read after a call that failed
};

enum class ProbeResult { Present, Absent, Failed };

// Probing for an optional chunk: reads an 8-byte chunk header; when its ckID is uId the payload is
// skipped by ckSize (unsigned, no pad byte), otherwise the stream steps back 8 bytes.
template <typename Header>
ProbeResult ProbeOptionalChunk(StreamCursor& cursor, uint32_t uId, Header& header) {
    static_assert(sizeof(Header) == 8, "a chunk header");
    if (!cursor.Read(header)) return ProbeResult::Failed;
    if (header.ckID == uId) {
        return cursor.SeekBy(static_cast<int64_t>(header.ckSize)) ? ProbeResult::Present
                                                                  : ProbeResult::Failed;
    }
    return cursor.SeekBy(-8) ? ProbeResult::Absent : ProbeResult::Failed;
}

}  // namespace Nimbrel::Kernel::Codecs::Editing
