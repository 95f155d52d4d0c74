// Rewriting the page and step counts and the rate and seq tables for a page added or removed.
#include "write/step_tables.h"

#include <cstdlib>
#include <memory>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "write/chunk_resizing.h"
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

// The rate table, entry by entry in the stream: entries before p stay, entry p becomes uRate
// (0 unless the host asked for the page's own time), the old entries from p on move one place
// right.
bool InsertRate(StreamCursor& cursor, const TableSpan& span, int32_t nSteps, int32_t p,
                uint32_t uRate) {
    if (!cursor.SeekTo(span.uStart)) return false;
    uint32_t uHeld = 0;
    for (int32_t i = 0; i < nSteps; ++i) {
        if (i < p) {
            if (!cursor.SeekBy(4)) return false;
            continue;
        }
        uint32_t uEntry = 0;
        if (!cursor.Read(uEntry) || !cursor.SeekBy(-4)) return false;
        const uint32_t uWrite = i == p ? uRate : uHeld;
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

// A step table as it stands in the file: where its chunk starts and its entries.
struct StepTable {
    bool bPresent = false;
    uint32_t uChunkPos = 0;  ///< the 8-byte header
    HeapArray<uint32_t> aEntries;
};

// Reads the table whose header the cursor just read; the cursor ends behind it. The table must
// hold exactly nSteps entries: the kept steps are chosen by index in both tables alike.
template <typename Header>
int32_t ReadTable(StreamCursor& cursor, const Header& header, int32_t nSteps, StepTable& table) {
    if (uint64_t{header.ckSize} != TableBytes(nSteps) || nSteps < 1) return RESULT_BAD_FORMAT;
    table.bPresent = true;
    table.uChunkPos = static_cast<uint32_t>(cursor.Position() - 8);
    table.aEntries.reset(static_cast<uint32_t*>(std::malloc(header.ckSize)));
    if (!table.aEntries) return RESULT_NO_MEMORY;
    if (!cursor.ReadBytes(table.aEntries.get(), header.ckSize)) return cursor.Failure();
    return RESULT_SUCCESS;
}

// The chunk of a table with only the kept steps: header, then the entries in their order, each
// mapped by fnValue. Written whole, then the tail follows the new end.
template <typename Value>
int32_t WriteKeptSteps(DUMMYDISPATCH& pDispatch, FileHandle fd, uint32_t uChunkPos,
                       uint32_t uChunkId, const uint32_t* aKept, int32_t nKept, int32_t nOldSteps,
                       Value fnValue) {
    const uint32_t uNewBytes = 8 + 4 * static_cast<uint32_t>(nKept);
    HeapArray<uint32_t> aChunk = NewTableChunk(uChunkId, static_cast<uint32_t>(nKept));
    if (!aChunk) return RESULT_NO_MEMORY;
    uint32_t* pChunk = aChunk.get();
    for (int32_t i = 0; i < nKept; ++i) pChunk[2 + i] = fnValue(aKept[i]);
    const uint32_t uOldBytes = 8 + 4 * static_cast<uint32_t>(nOldSteps);
    return ResizeChunk(pDispatch, fd, uChunkPos, uOldBytes, pChunk, uNewBytes);
}

// Without tables only the counts change: both drop by one, as they always have (a step count
// of 0 stays 0, never negative). They are written back where they were read, then the stream
// steps over the places of the two tables, which the caller's walk found absent, to the frame
// list. The cursor stands just behind the animation header.
int32_t RemoveCounts(StreamCursor& cursor, _tagAniHeaderSubChunk& anih) {
    anih.nFrames = Plus(anih.nFrames, -1);
    if (anih.nSteps > 0) anih.nSteps -= 1;
    if (!cursor.SeekBy(-static_cast<int64_t>(sizeof(anih))) || !cursor.Write(anih)) {
        return cursor.Failure();
    }
    for (const uint32_t uId : {FOURCC_rate, FOURCC_seq}) {
        _tagRateSubChunk header;
        if (!cursor.Read(header)) return cursor.Failure();
        // Not the file the caller walked.
        if (header.ckID == uId) return RESULT_BAD_FORMAT;
        if (!cursor.SeekBy(-8)) return cursor.Failure();
    }
    return RESULT_SUCCESS;
}

// Removal of page d (from 0): with a seq table every step that shows d goes and the steps
// showing later pages show one page earlier; a step naming no page stays as it is (the file
// had it before; a deletion is not a repair). Without a seq table step d goes (the last step
// when there is no step d). When no step would remain, one step showing page 1 stays. The
// cursor stands just behind the animation header, read at uAnihPos.
int32_t RemovePageSteps(DUMMYDISPATCH& pDispatch, StreamCursor& cursor, uint64_t uAnihPos,
                        _tagAniHeaderSubChunk& anih, int32_t nPage) {
    const int32_t nOldSteps = anih.nSteps;
    StepTable rate;
    StepTable seq;
    _tagRateSubChunk rateHeader;
    if (!cursor.Read(rateHeader)) return cursor.Failure();
    if (rateHeader.ckID == FOURCC_rate) {
        const int32_t nResult = ReadTable(cursor, rateHeader, nOldSteps, rate);
        if (nResult != RESULT_SUCCESS) return nResult;
    } else if (!cursor.SeekBy(-8)) {
        return cursor.Failure();
    }
    _tagSequenceSubChunk seqHeader;
    if (!cursor.Read(seqHeader)) return cursor.Failure();
    if (seqHeader.ckID == FOURCC_seq) {
        const int32_t nResult = ReadTable(cursor, seqHeader, nOldSteps, seq);
        if (nResult != RESULT_SUCCESS) return nResult;
    } else if (!cursor.SeekBy(-8)) {
        return cursor.Failure();
    }

    // Without tables (found only now, by a caller that did not walk the file) only the counts
    // change, as RemoveCounts changes them.
    anih.nFrames = Plus(anih.nFrames, -1);
    if (!rate.bPresent && !seq.bPresent) {
        if (nOldSteps > 0) anih.nSteps = nOldSteps - 1;
        const uint64_t uTablesEnd = cursor.Position();
        if (!cursor.SeekTo(uAnihPos) || !cursor.Write(anih)) return cursor.Failure();
        return cursor.SeekTo(uTablesEnd) ? RESULT_SUCCESS : cursor.Failure();
    }

    // Counted in 64 bits: the counts come from the file. A table holds nSteps entries, so the
    // arrays below are bounded by the file.
    const int64_t nOldFrames = int64_t{anih.nFrames} + 1;
    const int64_t d = int64_t{nPage} - 1;
    const int64_t nSteps64 = nOldSteps;
    // Which old steps stay, by index; at most nOldSteps of them.
    HeapArray<uint32_t> aKept(
        static_cast<uint32_t*>(std::malloc(static_cast<size_t>(nSteps64) * 4)));
    if (!aKept) return RESULT_NO_MEMORY;
    int32_t nKept = 0;
    const int32_t* pSeq = reinterpret_cast<const int32_t*>(seq.aEntries.get());
    // Only entries naming a later page are lowered; one naming no page keeps its value.
    auto renumber = [d, nOldFrames](int32_t v) { return v > d && v < nOldFrames ? v - 1 : v; };
    for (int64_t i = 0; i < nSteps64; ++i) {
        bool bKeep = true;
        if (seq.bPresent) {
            bKeep = pSeq[i] != d;
        } else {
            bKeep = i != (d < nSteps64 ? d : nSteps64 - 1);
        }
        if (bKeep) aKept.get()[nKept++] = static_cast<uint32_t>(i);
    }
    // No step left: the first step stays, showing page 1.
    const bool bOnlyFirst = nKept == 0;
    if (bOnlyFirst) aKept.get()[nKept++] = 0;

    anih.nSteps = nKept;
    if (!cursor.SeekTo(uAnihPos) || !cursor.Write(anih)) return cursor.Failure();

    const FileHandle fd = cursor.Handle();
    uint64_t uTablesEnd = cursor.Position();
    const uint32_t uRemoved = 4 * static_cast<uint32_t>(nOldSteps - nKept);
    if (rate.bPresent) {
        const uint32_t* pRate = rate.aEntries.get();
        const int32_t nResult =
            WriteKeptSteps(pDispatch, fd, rate.uChunkPos, FOURCC_rate, aKept.get(), nKept,
                           nOldSteps, [pRate](uint32_t i) { return pRate[i]; });
        if (nResult != RESULT_SUCCESS) return nResult;
        uTablesEnd = uint64_t{rate.uChunkPos} + 8 + 4 * static_cast<uint32_t>(nKept);
    }
    if (seq.bPresent) {
        // The rate table in front of it lost its removed entries.
        const uint32_t uSeqPos = seq.uChunkPos - (rate.bPresent ? uRemoved : 0);
        const int32_t nResult =
            WriteKeptSteps(pDispatch, fd, uSeqPos, FOURCC_seq, aKept.get(), nKept, nOldSteps,
                           [pSeq, renumber, bOnlyFirst](uint32_t i) {
                               return bOnlyFirst ? 0u : static_cast<uint32_t>(renumber(pSeq[i]));
                           });
        if (nResult != RESULT_SUCCESS) return nResult;
        uTablesEnd = uint64_t{uSeqPos} + 8 + 4 * static_cast<uint32_t>(nKept);
    }
    if (!cursor.SeekTo(uTablesEnd)) return cursor.Failure();
    return RESULT_SUCCESS;
}

// From offset 0 over the RIFF header and an optional LIST to the animation header, read at
// uAnihPos; the cursor stands behind it.
bool ReadAnimationHeader(StreamCursor& cursor, uint64_t& uAnihPos, _tagAniHeaderSubChunk& anih) {
    _tagHeaderChunk riff;
    if (!cursor.SeekTo(0) || !cursor.Read(riff)) return false;
    _tagListInfoSubChunk info;
    if (ProbeOptionalChunk(cursor, FOURCC_LIST, info) == ProbeResult::Failed) return false;
    uAnihPos = cursor.Position();
    return cursor.Read(anih);
}

}  // namespace

int32_t ReWriteANIHeaderOnRemoval(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, int32_t nPage,
                                  bool bTables) {
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    uint64_t uAnihPos = 0;
    _tagAniHeaderSubChunk anih;
    if (!ReadAnimationHeader(cursor, uAnihPos, anih)) return cursor.Failure();
    if (!bTables) return RemoveCounts(cursor, anih);
    return RemovePageSteps(pDispatch, cursor, uAnihPos, anih, nPage);
}

int32_t ReWriteANIHeader(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, bool bAddNewPage,
                         int32_t nPageNumber, uint32_t uAddedRate) {
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    uint64_t uAnihPos = 0;
    _tagAniHeaderSubChunk anih;
    if (!ReadAnimationHeader(cursor, uAnihPos, anih)) return cursor.Failure();
    if (!bAddNewPage) return RemovePageSteps(pDispatch, cursor, uAnihPos, anih, nPageNumber);
    // A count that cannot grow by one is no count of a real file; refused before any write.
    if (anih.nFrames == INT32_MAX || anih.nSteps == INT32_MAX) return RESULT_BAD_FORMAT;
    anih.nFrames = Plus(anih.nFrames, 1);
    anih.nSteps = Plus(anih.nSteps, 1);
    const int32_t nSteps = anih.nSteps;
    if (!cursor.SeekBy(-static_cast<int64_t>(sizeof(anih))) || !cursor.Write(anih)) {
        return cursor.Failure();
    }

    // Step index of the added page, inside the new table. A position below 1 means "after the
    // last step", like a page number beyond the last page.
    const int32_t nPosition = (nPageNumber < 1 || nPageNumber > nSteps) ? nSteps : nPageNumber;
    const int32_t p = nPosition - 1;
    // Only a hostile negative count leaves no step to insert: the tables then just shrink to 0.
    const bool bInsert = nSteps >= 1;

    _tagRateSubChunk rate;
    if (!cursor.Read(rate)) return cursor.Failure();
    if (rate.ckID != FOURCC_rate) {
        if (!cursor.SeekBy(-8)) return cursor.Failure();
    } else {
        TableSpan span{};
        const int32_t nResult = ResizeTable(pDispatch, cursor, rate, nSteps, span);
        if (nResult != RESULT_SUCCESS) return nResult;
        if (bInsert) {
            if (!InsertRate(cursor, span, nSteps, p, uAddedRate)) return cursor.Failure();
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
