// Pieces of the header walk that the information query and the page loader share: the probe for
// an optional chunk, the file's and the frame list's heads and 32-bit position arithmetic.
#pragma once

#include <cstdint>

#include "format/ani_records.h"
#include "format/record_io.h"
#include "format/resource_owners.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// What a probe found. The caller decides which result code each outcome is.
struct ChunkProbe {
    uint32_t uCount = 0;    ///< the header read's count, as the host reported it
    bool bPresent = false;  ///< the header carried the code asked for
    int64_t nPosition = 0;  ///< what the seek after the header reported (-1 on a failure)
};

// Seeks over a chunk's payload: ckSize is an unsigned distance, with no pad byte after an odd one.
inline int64_t SkipPayload(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uSize) {
    return pRedirects->Seek(fd, static_cast<int64_t>(uSize), SEEK_ORIGIN_CURRENT);
}

// Steps back over a header that turned out not to be the chunk looked for.
inline int64_t StepBackOverHeader(KernelCodecsRedirects* pRedirects, FileHandle fd) {
    return pRedirects->Seek(fd, -8, SEEK_ORIGIN_CURRENT);
}

// Reads an 8-byte chunk header (cleared first). Present: the payload is skipped; absent: the
// stream steps back, so that the next read starts where this one did.
template <typename Header>
ChunkProbe ProbeChunk(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uID,
                      Header& header) {
    static_assert(sizeof(Header) == 8, "a probe reads a bare chunk header");
    ChunkProbe probe;
    probe.uCount = ReadRecord(pRedirects, fd, header);
    probe.bPresent = header.ckID == uID;
    probe.nPosition = probe.bPresent ? SkipPayload(pRedirects, fd, header.ckSize)
                                     : StepBackOverHeader(pRedirects, fd);
    return probe;
}

// The head of the file, from the current position: the RIFF header, an optional LIST chunk of
// any type (skipped by its size, no pad byte), then the animation header. What went wrong is
// reported; the query and the load give different codes for the same step.
enum class FileHead { Read, RiffUnread, NotRiffAcon, InfoListUnread, AnihUnread, NotAnih };

inline FileHead ReadFileHead(KernelCodecsRedirects* pRedirects, FileHandle fd,
                             _tagAniHeaderSubChunk& anih) {
    _tagHeaderChunk riff;
    if (!ReadSomething(ReadRecord(pRedirects, fd, riff))) return FileHead::RiffUnread;
    if (riff.ckID != FOURCC_RIFF || riff.fccType != FOURCC_ACON) return FileHead::NotRiffAcon;
    _tagListInfoSubChunk infoList;
    if (!ReadSomething(ReadRecord(pRedirects, fd, infoList))) return FileHead::InfoListUnread;
    if (infoList.ckID == FOURCC_LIST) {
        SkipPayload(pRedirects, fd, infoList.ckSize);
    } else {
        StepBackOverHeader(pRedirects, fd);
    }
    if (!ReadSomething(ReadRecord(pRedirects, fd, anih))) return FileHead::AnihUnread;
    return anih.ckID == FOURCC_anih ? FileHead::Read : FileHead::NotAnih;
}

// A 64-bit stream position as the 32-bit value the walk keeps (two's complement wrap).
inline int32_t Position32(int64_t nPosition) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(nPosition)));
}

// 32-bit position arithmetic that wraps instead of overflowing.
inline int32_t AddPosition(int32_t nPosition, int64_t nDelta) {
    return static_cast<int32_t>(static_cast<uint32_t>(nPosition) +
                                static_cast<uint32_t>(static_cast<uint64_t>(nDelta)));
}

// Behind the rate table: an optional sequence chunk (probed; its read count is not looked at: a
// failed read leaves zeros, so the probe steps back and the list check decides), then the frame
// list's header. nFrameList gets where that header stands; false when it is no LIST fram. The
// caller decides the result code.
inline bool ReadFrameListHead(KernelCodecsRedirects* pRedirects, FileHandle fd,
                              _tagListFrameSubChunk& frameList, int32_t& nFrameList) {
    _tagSequenceSubChunk seq;
    nFrameList = Position32(ProbeChunk(pRedirects, fd, FOURCC_seq, seq).nPosition);
    ReadRecord(pRedirects, fd, frameList);
    return frameList.ckID == FOURCC_LIST && frameList.fccType == FOURCC_fram;
}

}  // namespace Nimbrel::Kernel::Codecs
