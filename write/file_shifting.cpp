// In-place shifting of a file's tail, and the fix-up of the RIFF and frame list sizes.
#include "write/file_shifting.h"

#include <algorithm>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

constexpr uint32_t BLOCK = 1024;

// Front to back: each block is read before the bytes in front of it are overwritten. The length
// taken first tells a short read at the true end of the tail, which ends the move, from one that
// lost bytes on the way, which fails it. Positions only move forward and the length bounds them,
// so the loop cannot outlast the tail. Any failure stops the move where it is: going on at an
// unknown position, or cutting the stream there, would only spread the damage.
int32_t ShrinkTail(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t nOldPos,
                   uint32_t nNewPos, uint8_t* aBlock) {
    const int64_t nLength = pRedirects->Seek(fd, 0, SEEK_ORIGIN_END);
    if (nLength < 0) return RESULT_SEEK_FAILED;
    // Positions are 32-bit; a stream longer than that cannot be moved.
    if (nLength > int64_t{UINT32_MAX}) return RESULT_SEEK_FAILED;
    const uint32_t uLength = static_cast<uint32_t>(nLength);
    uint32_t n = 0;
    do {
        // What the read must deliver: a whole block, or the rest of the tail (nothing when the
        // move starts at or beyond the end).
        const uint32_t uExpected = nOldPos < uLength ? std::min(uLength - nOldPos, BLOCK) : 0;
        if (pRedirects->Seek(fd, nOldPos, SEEK_ORIGIN_START) < 0) return RESULT_SEEK_FAILED;
        n = pRedirects->Read(fd, aBlock, BLOCK);
        if (n != uExpected) return RESULT_READ_FAILED;
        if (pRedirects->Seek(fd, nNewPos, SEEK_ORIGIN_START) < 0) return RESULT_SEEK_FAILED;
        if (pRedirects->Write(fd, aBlock, n) != n) return RESULT_WRITE_FAILED;
        nOldPos += n;
        nNewPos += n;
    } while (n == BLOCK);
    // A zero-length write ends the stream here, so no stale copy of the last bytes stays behind.
    if (pRedirects->Write(fd, aBlock, 0) != 0) return RESULT_WRITE_FAILED;
    return RESULT_SUCCESS;
}

// Lengthen first, then move the tail back to front, last block first. The loops are bounded by
// the gap and by the tail; every block must be read and written whole, or the move fails.
int32_t GrowTail(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t nOldPos,
                 uint32_t nNewPos, uint8_t* aBlock) {
    const uint32_t uGap = nNewPos - nOldPos;
    const uint32_t uStart = nOldPos;
    const int64_t nLength = pRedirects->Seek(fd, 0, SEEK_ORIGIN_END);
    if (nLength < 0) return RESULT_SEEK_FAILED;
    // No caller grows from beyond the end: there is no tail there, the file ends too soon. Doing
    // nothing is the only move that corrupts nothing.
    if (nLength < int64_t{uStart}) return RESULT_READ_FAILED;
    // The moved tail must still be reachable with 32-bit positions.
    if (nLength + uGap > int64_t{UINT32_MAX}) return RESULT_SEEK_FAILED;
    const uint32_t uLength = static_cast<uint32_t>(nLength);

    int64_t nRemaining = uGap;
    while (nRemaining > 0) {
        const uint32_t uPiece = static_cast<uint32_t>(std::min<int64_t>(nRemaining, BLOCK));
        if (pRedirects->Write(fd, aBlock, uPiece) != uPiece) return RESULT_WRITE_FAILED;
        nRemaining -= BLOCK;
    }

    // The tail is only moved into room that the stream really gave.
    const int64_t nEnd = pRedirects->Seek(fd, 0, SEEK_ORIGIN_END);
    if (nEnd < 0) return RESULT_SEEK_FAILED;
    if (nEnd != int64_t{uLength} + uGap) return RESULT_WRITE_FAILED;
    uint32_t uSrc = uLength;
    uint32_t uDst = static_cast<uint32_t>(nEnd);
    while (uSrc > uStart) {
        const uint32_t n = std::min(uSrc - uStart, BLOCK);
        if (pRedirects->Seek(fd, uSrc - n, SEEK_ORIGIN_START) < 0) return RESULT_SEEK_FAILED;
        // These bytes lie inside the stream: anything less than all of them is lost data.
        if (pRedirects->Read(fd, aBlock, n) != n) return RESULT_READ_FAILED;
        if (pRedirects->Seek(fd, uDst - n, SEEK_ORIGIN_START) < 0) return RESULT_SEEK_FAILED;
        if (pRedirects->Write(fd, aBlock, n) != n) return RESULT_WRITE_FAILED;
        uSrc -= n;
        uDst -= n;
    }
    return RESULT_SUCCESS;
}

}  // namespace

int32_t MoveFileTail(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t nOldPos,
                     uint32_t nNewPos) {
    if (nOldPos == nNewPos) return RESULT_SUCCESS;
    uint8_t aBlock[BLOCK] = {};
    if (nOldPos > nNewPos) {
        return ShrinkTail(pDispatch.pRedirects, nFileHandle, nOldPos, nNewPos, aBlock);
    }
    return GrowTail(pDispatch.pRedirects, nFileHandle, nOldPos, nNewPos, aBlock);
}

void SplitFile(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t nOldPos,
               uint32_t nNewPos) {
    // The same move; whoever calls this form has no use for the outcome.
    static_cast<void>(MoveFileTail(pDispatch, nFileHandle, nOldPos, nNewPos));
}

int32_t WriteSizeOfMajorChunks(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle) {
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    uint64_t uLength = 0;
    if (!cursor.SeekTo(0) || !cursor.SeekToEnd(uLength) || !cursor.SeekTo(0)) {
        return cursor.Failure();
    }
    // Positions are 32-bit in this format; a longer stream cannot be described by its sizes.
    if (uLength > UINT32_MAX) return RESULT_READ_FAILED;
    const uint32_t uLength32 = static_cast<uint32_t>(uLength);

    // The RIFF size counts the bytes after its ckID and ckSize fields.
    _tagHeaderChunk riff;
    if (!cursor.Read(riff)) return cursor.Failure();
    riff.ckSize = uLength32 - 8;
    if (!cursor.SeekTo(0)) return cursor.Failure();
    if (!cursor.Write(riff)) return cursor.Failure();

    // An info list before anih is stepped over together with the 44-byte anih chunk behind it;
    // otherwise the 8 bytes read were anih's own header.
    _tagListInfoSubChunk info;
    if (!cursor.Read(info)) return cursor.Failure();
    const int64_t nSkip = info.ckID == FOURCC_LIST
                              ? int64_t{info.ckSize} + int64_t{sizeof(_tagAniHeaderSubChunk)}
                              : int64_t{sizeof(_tagAniHeaderSubChunk)} - 8;
    if (!cursor.SeekBy(nSkip)) return cursor.Failure();

    _tagRateSubChunk rate;
    if (ProbeOptionalChunk(cursor, FOURCC_rate, rate) == ProbeResult::Failed)
        return cursor.Failure();
    _tagSequenceSubChunk seq;
    if (ProbeOptionalChunk(cursor, FOURCC_seq, seq) == ProbeResult::Failed) return cursor.Failure();

    // The frame list runs to the end of the file: its size covers its type and every frame.
    const uint64_t uListPos = cursor.Position();
    _tagListFrameSubChunk list;
    if (!cursor.Read(list)) return cursor.Failure();
    list.ckSize = static_cast<uint32_t>(uLength - uListPos - 8);
    if (!cursor.SeekBy(-static_cast<int64_t>(sizeof(list)))) return cursor.Failure();
    if (!cursor.Write(list)) return cursor.Failure();
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
