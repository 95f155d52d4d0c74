// Rewriting the page and step counts and the rate and seq tables for a page added or removed.
#include "write/step_tables.h"

#include <cstdlib>
#include <memory>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "write/file_shifting.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

// Signed counts change with wrapping arithmetic: a hostile count must not be undefined behaviour.
int32_t Plus(int32_t n, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(d));
}

// A table never gets a negative size, whatever the count says.
uint64_t TableBytes(int32_t nSteps) {
    return nSteps > 0 ? uint64_t{4} * nSteps : 0;
}

struct TableSpan {
    uint64_t uStart;  ///< T: the first entry
    uint64_t uNewEnd;
};

// Steps 1 to 4 shared by both tables: the header gets the new size and the bytes behind the old
// table move to the new end. The cursor stands just behind the 8-byte header on entry.
template <typename Header>
int32_t ResizeTable(DUMMYDISPATCH& pDispatch, StreamCursor& cursor, Header& header, int32_t nSteps,
                    TableSpan& span) {
    span.uStart = cursor.Position();
    const uint64_t uOldEnd = span.uStart + header.ckSize;
    const uint64_t uNewBytes = TableBytes(nSteps);
    span.uNewEnd = span.uStart + uNewBytes;
    // Positions are 32-bit: a table that would end beyond them is not one of an ANI file.
    if (uOldEnd > UINT32_MAX || span.uNewEnd > UINT32_MAX) return RESULT_BAD_FORMAT;
    header.ckSize = static_cast<uint32_t>(uNewBytes);
    if (!cursor.SeekBy(-8) || !cursor.Write(header)) return cursor.Failure();
    if (!cursor.SeekBy(static_cast<int64_t>(uNewBytes))) return cursor.Failure();
    // Entries written into a tail that did not move would overwrite the frame list.
    return MoveFileTail(pDispatch, cursor.Handle(), static_cast<uint32_t>(uOldEnd),
                        static_cast<uint32_t>(span.uNewEnd));
}

// The rate table, entry by entry in the stream: entries before p stay, entry p becomes 0, the
// old entries from p on move one place right.
bool InsertRate(StreamCursor& cursor, const TableSpan& span, int32_t nSteps, int32_t p) {
    if (!cursor.SeekTo(span.uStart)) return false;
    uint32_t uHeld = 0;
    for (int32_t i = 0; i < nSteps; ++i) {
        if (i < p) {
            if (!cursor.SeekBy(4)) return false;
            continue;
        }
        uint32_t uEntry = 0;
        if (!cursor.Read(uEntry) || !cursor.SeekBy(-4)) return false;
        const uint32_t uWrite = i == p ? 0 : uHeld;
        if (!cursor.Write(uWrite)) return false;
        uHeld = uEntry;
    }
    return true;
}

// The seq table, renumbered in memory: a step showing a page at or after p now shows the page one
// further on, and step p shows the added page.
int32_t InsertSeq(StreamCursor& cursor, const TableSpan& span, int32_t nSteps, int32_t p) {
    if (!cursor.SeekTo(span.uStart)) return cursor.Failure();
    const uint64_t uBytes = TableBytes(nSteps);
    if (uBytes == 0) return RESULT_SUCCESS;
    HeapArray<int32_t> aSeq(static_cast<int32_t*>(std::malloc(static_cast<size_t>(uBytes))));
    if (!aSeq) return RESULT_NO_MEMORY;
    int32_t* pSeq = aSeq.get();
    const uint32_t uBytes32 = static_cast<uint32_t>(uBytes);
    if (!cursor.ReadBytes(pSeq, uBytes32)) return cursor.Failure();
    auto renumber = [p](int32_t v) { return v >= p ? Plus(v, 1) : v; };
    for (int32_t i = nSteps - 1; i > p; --i) pSeq[i] = renumber(pSeq[i - 1]);
    pSeq[p] = p;
    for (int32_t i = 0; i < p; ++i) pSeq[i] = renumber(pSeq[i]);
    if (!cursor.SeekTo(span.uStart)) return cursor.Failure();
    if (!cursor.WriteBytes(pSeq, uBytes32)) return cursor.Failure();
    return RESULT_SUCCESS;
}

}  // namespace

int32_t ReWriteANIHeader(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, bool bAddNewPage,
                         int32_t nPageNumber) {
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    _tagHeaderChunk riff;
    if (!cursor.SeekTo(0) || !cursor.Read(riff)) return cursor.Failure();
    _tagListInfoSubChunk info;
    if (ProbeOptionalChunk(cursor, FOURCC_LIST, info) == ProbeResult::Failed)
        return cursor.Failure();

    _tagAniHeaderSubChunk anih;
    if (!cursor.Read(anih)) return cursor.Failure();
    // On removal a file without steps keeps 0 steps rather than a negative count.
    anih.nFrames = Plus(anih.nFrames, bAddNewPage ? 1 : -1);
    if (bAddNewPage) {
        anih.nSteps = Plus(anih.nSteps, 1);
    } else if (anih.nSteps > 0) {
        anih.nSteps -= 1;
    }
    const int32_t nSteps = anih.nSteps;
    if (!cursor.SeekBy(-static_cast<int64_t>(sizeof(anih))) || !cursor.Write(anih)) {
        return cursor.Failure();
    }

    // Step index of the added page, inside the new table. A position below 1 means "after the
    // last step", like a page number beyond the last page.
    const int32_t nPosition = (nPageNumber < 1 || nPageNumber > nSteps) ? nSteps : nPageNumber;
    const int32_t p = nPosition - 1;
    const bool bInsert = bAddNewPage && nSteps >= 1;

    _tagRateSubChunk rate;
    if (!cursor.Read(rate)) return cursor.Failure();
    if (rate.ckID != FOURCC_rate) {
        if (!cursor.SeekBy(-8)) return cursor.Failure();
    } else {
        TableSpan span{};
        const int32_t nResult = ResizeTable(pDispatch, cursor, rate, nSteps, span);
        if (nResult != RESULT_SUCCESS) return nResult;
        if (bInsert) {
            if (!InsertRate(cursor, span, nSteps, p)) return cursor.Failure();
        } else if (!cursor.SeekTo(span.uNewEnd)) {
            return cursor.Failure();
        }
    }

    _tagSequenceSubChunk seq;
    if (!cursor.Read(seq)) return cursor.Failure();
    if (seq.ckID != FOURCC_seq) {
        if (!cursor.SeekBy(-8)) return cursor.Failure();
        return RESULT_SUCCESS;
    }
    TableSpan span{};
    const int32_t nResult = ResizeTable(pDispatch, cursor, seq, nSteps, span);
    if (nResult != RESULT_SUCCESS) return nResult;
    if (bInsert) return InsertSeq(cursor, span, nSteps, p);
    if (!cursor.SeekTo(span.uNewEnd)) return cursor.Failure();
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
