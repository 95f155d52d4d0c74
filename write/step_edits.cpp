// In-place edits of the animation's timing and order: display times of steps, the default
// display time and the sequence. Each checks the whole file and every value before a byte
// changes; an edit that needs only bytes rewritten in place does so with one Write, and one
// that moves the tail first holds the bytes it moves. A failure writes the old bytes back.
#include "write/step_edits.h"

#include <cstdlib>

#include "format/ani_records.h"
#include "write/chunk_resizing.h"
#include "write/edit_opening.h"
#include "write/file_shifting.h"
#include "write/stream_cursor.h"
#include "write/tail_backup.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

// Reads uEntries 32-bit entries at uPos into pEntries.
bool ReadEntries(StreamCursor& cursor, uint32_t uPos, uint32_t* pEntries, uint32_t uEntries) {
    return cursor.SeekTo(uPos) && cursor.ReadBytes(pEntries, 4 * uEntries);
}

bool ReadAnih(StreamCursor& cursor, const EditLayout& layout, _tagAniHeaderSubChunk& anih) {
    return cursor.SeekTo(layout.uAnihPos) && cursor.Read(anih);
}

// The counts and the flag first, then the tables in their order; the seq table stands behind
// the rate table, which may have changed its length. pRate and pSeq are whole chunks (null for
// none); anih is the header as read. Returns 1 or the first failure's code.
int32_t WriteSequence(StreamCursor& cursor, const EditLayout& layout, _tagAniHeaderSubChunk anih,
                      const uint32_t* pRate, const uint32_t* pSeq, uint32_t uNewSteps) {
    const uint32_t uOldSteps = static_cast<uint32_t>(layout.nSteps);
    anih.nSteps = static_cast<int32_t>(uNewSteps);
    anih.bfAttributes = pSeq != nullptr ? (anih.bfAttributes | ANI_FLAG_SEQUENCE)
                                        : (anih.bfAttributes & ~ANI_FLAG_SEQUENCE);
    if (!cursor.SeekTo(layout.uAnihPos) || !cursor.Write(anih)) return cursor.Failure();
    DUMMYDISPATCH dummy(cursor.Redirects());
    uint32_t uNext = layout.uAnihPos + sizeof(anih);
    if (layout.bRate) {
        const uint32_t uOldBytes = 8 + 4 * uOldSteps;
        const uint32_t uNewBytes = 8 + 4 * uNewSteps;
        const int32_t nResult =
            ResizeChunk(dummy, cursor.Handle(), layout.uRatePos, uOldBytes, pRate, uNewBytes);
        if (nResult != RESULT_SUCCESS) return nResult;
        uNext = layout.uRatePos + uNewBytes;
    }
    const uint32_t uOldSeqBytes = layout.bSeq ? 8 + 4 * uOldSteps : 0;
    const uint32_t uNewSeqBytes = pSeq != nullptr ? 8 + 4 * uNewSteps : 0;
    const int32_t nResult =
        ResizeChunk(dummy, cursor.Handle(), uNext, uOldSeqBytes, pSeq, uNewSeqBytes);
    if (nResult != RESULT_SUCCESS) return nResult;
    return WriteSizeOfMajorChunks(dummy, cursor.Handle());
}

}  // namespace

int32_t fltSetStepRate(STEPRATEDISPATCH& pDispatch) {
    StreamOwner stream(pDispatch.pRedirects);
    EditLayout layout;
    int32_t nResult = OpenEditable(pDispatch.pRedirects, pDispatch.pszFile, 0, stream, layout);
    if (nResult != RESULT_SUCCESS) return nResult;
    const int32_t nSteps = layout.nSteps;
    if (pDispatch.nStep < 0 || pDispatch.nStep > nSteps || nSteps < 1) {
        return RESULT_STEP_NOT_FOUND;
    }
    StreamCursor cursor(pDispatch.pRedirects, stream.Get());
    const uint32_t uSteps = static_cast<uint32_t>(nSteps);
    if (layout.bRate) {
        const uint32_t uFirst = layout.uRatePos + 8;
        // One entry, or the whole table; the check bounded the table by the file's length.
        const bool bOne = pDispatch.nStep > 0;
        const uint32_t uPos =
            bOne ? uFirst + 4 * static_cast<uint32_t>(pDispatch.nStep - 1) : uFirst;
        const uint32_t uCount = bOne ? 1 : uSteps;
        HeapArray<uint32_t> aOld(static_cast<uint32_t*>(std::malloc(8 * size_t{uCount})));
        if (!aOld) return RESULT_NO_MEMORY;
        uint32_t* pNew = aOld.get() + uCount;
        if (!ReadEntries(cursor, uPos, aOld.get(), uCount)) return cursor.Failure();
        for (uint32_t i = 0; i < uCount; ++i) pNew[i] = pDispatch.uJiffies;
        return WriteInPlace(cursor, uPos, pNew, aOld.get(), 4 * uCount);
    }

    // No rate table: one is made after the animation header, each step keeping iDispRate. Its
    // size comes from nSteps alone here, so nSteps must be a count the file can back: no more
    // steps than pages (with a seq table, its size already bounds them).
    if (!layout.bSeq && layout.uIconChunks < uSteps) return RESULT_BAD_FORMAT;
    _tagAniHeaderSubChunk anih;
    if (!ReadAnih(cursor, layout, anih)) return cursor.Failure();
    HeapArray<uint32_t> aChunk = NewTableChunk(FOURCC_rate, uSteps);
    if (!aChunk) return RESULT_NO_MEMORY;
    for (uint32_t i = 0; i < uSteps; ++i) {
        const bool bSet = pDispatch.nStep == 0 || i + 1 == static_cast<uint32_t>(pDispatch.nStep);
        aChunk.get()[2 + i] = bSet ? pDispatch.uJiffies : anih.iDispRate;
    }
    // Making the table moves the tail: what it moves is held, so that a failure puts it back.
    const uint32_t uTablePos = layout.uAnihPos + sizeof(anih);
    TailBackup backup;
    nResult = backup.Take(cursor, uTablePos, layout.uLength);
    if (nResult != RESULT_SUCCESS) return nResult;
    DUMMYDISPATCH dummy(pDispatch.pRedirects);
    nResult = ResizeChunk(dummy, stream.Get(), uTablePos, 0, aChunk.get(), 8 + 4 * uSteps);
    if (nResult == RESULT_SUCCESS) nResult = WriteSizeOfMajorChunks(dummy, stream.Get());
    return backup.Settle(cursor, nResult);
}

int32_t fltSetDefaultRate(DEFAULTRATEDISPATCH& pDispatch) {
    StreamOwner stream(pDispatch.pRedirects);
    EditLayout layout;
    const int32_t nResult =
        OpenEditable(pDispatch.pRedirects, pDispatch.pszFile, 0, stream, layout);
    if (nResult != RESULT_SUCCESS) return nResult;
    StreamCursor cursor(pDispatch.pRedirects, stream.Get());
    _tagAniHeaderSubChunk anih;
    if (!ReadAnih(cursor, layout, anih)) return cursor.Failure();
    const _tagAniHeaderSubChunk old = anih;
    anih.iDispRate = pDispatch.uJiffies;
    return WriteInPlace(cursor, layout.uAnihPos, &anih, &old, sizeof(anih));
}

int32_t fltSetSequence(SEQUENCEDISPATCH& pDispatch) {
    StreamOwner stream(pDispatch.pRedirects);
    EditLayout layout;
    int32_t nResult = OpenEditable(pDispatch.pRedirects, pDispatch.pszFile, 0, stream, layout);
    if (nResult != RESULT_SUCCESS) return nResult;

    // Every entry names an existing page; 0 entries go back to one step per page. A sequence
    // whose tables could not be addressed with 32-bit positions is no sequence of this file.
    const int32_t nEntries = pDispatch.nEntries;
    constexpr int32_t MAX_ENTRIES = 1 << 28;
    if (nEntries < 0 || nEntries > MAX_ENTRIES) return RESULT_FAILURE;
    if (nEntries > 0 && pDispatch.pSequence == nullptr) return RESULT_FAILURE;
    for (int32_t i = 0; i < nEntries; ++i) {
        const int32_t v = pDispatch.pSequence[i];
        if (v < 0 || v >= layout.nFrames) return RESULT_PAGE_NOT_FOUND;
    }
    const bool bSeq = nEntries > 0;
    const uint32_t uNewSteps =
        bSeq ? static_cast<uint32_t>(nEntries) : static_cast<uint32_t>(layout.nFrames);
    const uint32_t uOldSteps = static_cast<uint32_t>(layout.nSteps);
    if (!bSeq && uNewSteps > uint32_t(MAX_ENTRIES)) return RESULT_BAD_FORMAT;

    StreamCursor cursor(pDispatch.pRedirects, stream.Get());
    _tagAniHeaderSubChunk anih;
    if (!ReadAnih(cursor, layout, anih)) return cursor.Failure();

    // The old tables, as far as present; the check sized both to nSteps inside the file.
    HeapArray<uint32_t> aOldRate;
    HeapArray<uint32_t> aOldSeq;
    if (layout.bRate) {
        aOldRate.reset(static_cast<uint32_t*>(std::malloc(4 * size_t{uOldSteps} + 4)));
        if (!aOldRate) return RESULT_NO_MEMORY;
        if (!ReadEntries(cursor, layout.uRatePos + 8, aOldRate.get(), uOldSteps)) {
            return cursor.Failure();
        }
    }
    if (layout.bSeq) {
        aOldSeq.reset(static_cast<uint32_t*>(std::malloc(4 * size_t{uOldSteps} + 4)));
        if (!aOldSeq) return RESULT_NO_MEMORY;
        if (!ReadEntries(cursor, layout.uSeqPos + 8, aOldSeq.get(), uOldSteps)) {
            return cursor.Failure();
        }
    }

    // Each new step takes the time its page had at its first old step (without an old sequence,
    // step k showed page k); a page no old step showed gets iDispRate.
    HeapArray<uint32_t> aRateChunk;
    if (layout.bRate) {
        aRateChunk = NewTableChunk(FOURCC_rate, uNewSteps);
        if (!aRateChunk) return RESULT_NO_MEMORY;
        const uint32_t uFrames = static_cast<uint32_t>(layout.nFrames);
        HeapArray<uint32_t> aPageRate(static_cast<uint32_t*>(std::malloc(8 * size_t{uFrames})));
        if (!aPageRate) return RESULT_NO_MEMORY;
        uint32_t* pPageRate = aPageRate.get();
        uint32_t* pKnown = pPageRate + uFrames;
        for (uint32_t k = 0; k < uFrames; ++k) pKnown[k] = 0;
        for (uint32_t i = 0; i < uOldSteps; ++i) {
            const uint32_t uPage = layout.bSeq ? aOldSeq.get()[i] : i;
            if (uPage < uFrames && pKnown[uPage] == 0) {
                pKnown[uPage] = 1;
                pPageRate[uPage] = aOldRate.get()[i];
            }
        }
        for (uint32_t i = 0; i < uNewSteps; ++i) {
            const uint32_t uPage = bSeq ? static_cast<uint32_t>(pDispatch.pSequence[i]) : i;
            aRateChunk.get()[2 + i] = pKnown[uPage] != 0 ? pPageRate[uPage] : anih.iDispRate;
        }
    }
    HeapArray<uint32_t> aSeqChunk;
    if (bSeq) {
        aSeqChunk = NewTableChunk(FOURCC_seq, uNewSteps);
        if (!aSeqChunk) return RESULT_NO_MEMORY;
        for (uint32_t i = 0; i < uNewSteps; ++i) {
            aSeqChunk.get()[2 + i] = static_cast<uint32_t>(pDispatch.pSequence[i]);
        }
    }

    // Everything from the animation header on may change or move: it is held, so that a
    // failure part-way puts the old file back.
    TailBackup backup;
    nResult = backup.Take(cursor, layout.uAnihPos, layout.uLength);
    if (nResult != RESULT_SUCCESS) return nResult;
    return backup.Settle(
        cursor, WriteSequence(cursor, layout, anih, aRateChunk.get(), aSeqChunk.get(), uNewSteps));
}

}  // namespace Nimbrel::Kernel::Codecs
