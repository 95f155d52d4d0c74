// Placing a page head in an existing file: a new page inserted or appended, or a page replaced.
#include "write/page_placement.h"

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "format/frame_image.h"
#include "write/file_shifting.h"
#include "write/header_writers.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

// The head walk from offset 0 to the first icon chunk of the frame list; nFrames comes from the
// animation header. The identifiers were checked before the edit began.
bool WalkToFirstFrame(StreamCursor& cursor, int32_t& nFrames) {
    _tagHeaderChunk riff;
    if (!cursor.SeekTo(0) || !cursor.Read(riff)) return false;
    _tagListInfoSubChunk info;
    if (ProbeOptionalChunk(cursor, FOURCC_LIST, info) == ProbeResult::Failed) return false;
    _tagAniHeaderSubChunk anih;
    if (!cursor.Read(anih)) return false;
    nFrames = anih.nFrames;
    _tagRateSubChunk rate;
    if (ProbeOptionalChunk(cursor, FOURCC_rate, rate) == ProbeResult::Failed) return false;
    _tagSequenceSubChunk seq;
    if (ProbeOptionalChunk(cursor, FOURCC_seq, seq) == ProbeResult::Failed) return false;
    _tagListFrameSubChunk list;
    return cursor.Read(list);
}

FrameSizes PageSizes(BitmapHandle* pBitmap, int32_t nPixels) {
    return ComputeFrameSizes(static_cast<uint32_t>(pBitmap->Width),
                             static_cast<uint32_t>(pBitmap->Height), pBitmap->BytesPerLine,
                             nPixels);
}

// Steps over one icon chunk by its header's ckSize (no pad byte); the identifier is not looked at.
bool SkipChunk(StreamCursor& cursor, _IconSubChunk& icon) {
    return cursor.Read(icon) && cursor.SeekBy(static_cast<int64_t>(icon.ckSize));
}

// The walk and the gap of an added page of uWholeChunk bytes; writeHead() then writes its chunk
// (or its head) where the walk left the stream.
template <typename WriteHead>
int32_t AddChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uWholeChunk,
                 uint32_t uPage, bool bSaveAppendFlag, WriteHead writeHead) {
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    int32_t nFrames = 0;
    if (!WalkToFirstFrame(cursor, nFrames)) return cursor.Failure();

    // nFrames already counts the new page, so nFrames - 1 pages were there before. A page number
    // of 0 or beyond them (a negative one taken unsigned included) goes after the last page.
    const uint32_t uExisting = static_cast<uint32_t>(nFrames) - 1;
    if (bSaveAppendFlag || uPage == 0 || uPage > uExisting) {
        uint64_t uLength = 0;
        if (!cursor.SeekToEnd(uLength)) return cursor.Failure();
    } else {
        for (uint32_t i = 1; i < uPage; ++i) {
            _IconSubChunk icon;
            if (!SkipChunk(cursor, icon)) return cursor.Failure();
        }
        // The page that now gets number uPage, and all behind it, move on by the new chunk.
        const uint64_t uPos = cursor.Position();
        if (uPos + uWholeChunk > UINT32_MAX) return RESULT_BAD_FORMAT;
        // A head written where the gap did not open would overwrite the page behind it.
        const int32_t nMoved = MoveFileTail(pDispatch, nFileHandle, static_cast<uint32_t>(uPos),
                                            static_cast<uint32_t>(uPos + uWholeChunk));
        if (nMoved != RESULT_SUCCESS) return nMoved;
        if (!cursor.SeekTo(uPos)) return cursor.Failure();
    }
    return writeHead();
}

// The walk to page uPage and the tail's move for a new payload of uNewSize bytes; writeHead()
// then writes the chunk (or its head) where the old one started.
template <typename WriteHead>
int32_t ReplaceChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uNewSize,
                     uint32_t uPage, WriteHead writeHead) {
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    int32_t nFrames = 0;
    if (!WalkToFirstFrame(cursor, nFrames)) return cursor.Failure();

    // A page number of 0 or beyond the pages replaces the last page.
    if (uPage == 0 || uPage > static_cast<uint32_t>(nFrames))
        uPage = static_cast<uint32_t>(nFrames);
    if (uPage == 0) uPage = 1;

    uint64_t uPos = cursor.Position();
    _IconSubChunk icon;
    for (uint32_t i = 1; i < uPage; ++i) {
        if (!SkipChunk(cursor, icon)) return cursor.Failure();
        uPos = cursor.Position();
    }
    if (!cursor.Read(icon)) return cursor.Failure();

    // Whatever followed the old chunk now follows the new one: the file changes by the
    // difference of the two payloads, and nothing moves when they are equal.
    const uint64_t uOldEnd = uPos + 8 + icon.ckSize;
    const uint64_t uNewEnd = uPos + 8 + uNewSize;
    if (uOldEnd > UINT32_MAX || uNewEnd > UINT32_MAX) return RESULT_BAD_FORMAT;
    const int32_t nMoved = MoveFileTail(pDispatch, nFileHandle, static_cast<uint32_t>(uOldEnd),
                                        static_cast<uint32_t>(uNewEnd));
    if (nMoved != RESULT_SUCCESS) return nMoved;
    if (!cursor.SeekTo(uPos)) return cursor.Failure();
    return writeHead();
}

}  // namespace

int32_t AddNewPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                   int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                   bool bSaveAppendFlag, uint16_t uHotspotX, uint16_t uHotspotY) {
    return AddChunk(pDispatch, nFileHandle, PageSizes(pBitmap, nPixels).uWholeChunk, uPage,
                    bSaveAppendFlag, [&] {
                        return WriteIconHeader(pDispatch, nFileHandle, pBitmap, nPixels,
                                               pSaveStruct, uHotspotX, uHotspotY);
                    });
}

int32_t ReplacePage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, BitmapHandle* pBitmap,
                    int32_t nPixels, SAVEFILESTRUCT* pSaveStruct, uint32_t uPage,
                    uint16_t uHotspotX, uint16_t uHotspotY) {
    return ReplaceChunk(pDispatch, nFileHandle, PageSizes(pBitmap, nPixels).uChunkSize, uPage, [&] {
        return WriteIconHeader(pDispatch, nFileHandle, pBitmap, nPixels, pSaveStruct, uHotspotX,
                               uHotspotY);
    });
}

int32_t WritePreparedChunk(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                           const PreparedChunk& chunk) {
    for (uint32_t i = 0; i < chunk.uPieces; ++i) {
        const ChunkPiece& piece = chunk.aPieces[i];
        if (pDispatch.pRedirects->Write(nFileHandle, piece.pBytes, piece.uBytes) != piece.uBytes)
            return RESULT_WRITE_FAILED;
    }
    return RESULT_SUCCESS;
}

int32_t AddPreparedPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                        const PreparedChunk& chunk, uint32_t uPage, bool bSaveAppendFlag) {
    return AddChunk(pDispatch, nFileHandle, chunk.uWholeChunk, uPage, bSaveAppendFlag,
                    [&] { return WritePreparedChunk(pDispatch, nFileHandle, chunk); });
}

int32_t ReplaceWithPreparedPage(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle,
                                const PreparedChunk& chunk, uint32_t uPage) {
    return ReplaceChunk(pDispatch, nFileHandle, chunk.uWholeChunk - 8, uPage,
                        [&] { return WritePreparedChunk(pDispatch, nFileHandle, chunk); });
}

}  // namespace Nimbrel::Kernel::Codecs
