// The check an existing file passes before it is edited in place.
#include "write/edit_precheck.h"

#include "format/ani_records.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

EditCheck Stopped(const StreamCursor& cursor, EditCheck stage) {
    return cursor.Failure() == RESULT_SEEK_FAILED ? EditCheck::SeekFailed : stage;
}

// A step table must lie inside the file; for an edit that rewrites it, it must also hold
// exactly nSteps entries, since the rewrite resizes it from nSteps alone.
template <typename Header>
bool TableFits(const StreamCursor& cursor, const Header& header, int32_t nSteps, uint64_t uLength,
               TableRule tables) {
    return (tables == TableRule::AnySize ||
            uint64_t{header.ckSize} == uint64_t{4} * static_cast<uint32_t>(nSteps)) &&
           cursor.Position() + header.ckSize <= uLength;
}

}  // namespace

EditCheck CheckEditableFile(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uLocatePage,
                            EditLayout& layout, TableRule tables) {
    layout = EditLayout{};
    StreamCursor cursor(pDispatch.pRedirects, nFileHandle);
    uint64_t uLength = 0;
    if (!cursor.SeekToEnd(uLength) || !cursor.SeekTo(0)) return EditCheck::SeekFailed;

    // Unreadable headers stay zeros and fail their identifiers, as in every header walk.
    _tagHeaderChunk riff;
    cursor.Read(riff);
    if (riff.ckID != FOURCC_RIFF || riff.fccType != FOURCC_ACON) return EditCheck::NotAniHeader;
    _tagListInfoSubChunk info;
    cursor.Read(info);
    const bool bSkipped = info.ckID == FOURCC_LIST
                              ? cursor.SeekBy(static_cast<int64_t>(info.ckSize))
                              : cursor.SeekBy(-8);
    if (!bSkipped) return Stopped(cursor, EditCheck::NotAniHeader);
    layout.uAnihPos = static_cast<uint32_t>(cursor.Position());
    _tagAniHeaderSubChunk anih;
    cursor.Read(anih);
    if (anih.ckID != FOURCC_anih) return EditCheck::NotAniHeader;
    layout.nFrames = anih.nFrames;
    layout.nSteps = anih.nSteps;

    // Positions are 32-bit in this format.
    if (uLength > UINT32_MAX) return EditCheck::BadLayout;
    layout.uLength = static_cast<uint32_t>(uLength);
    if (anih.nFrames < 1 || anih.nSteps < 0) return EditCheck::BadLayout;

    _tagRateSubChunk rate;
    cursor.Read(rate);
    if (rate.ckID == FOURCC_rate) {
        if (!TableFits(cursor, rate, anih.nSteps, uLength, tables)) return EditCheck::BadLayout;
        layout.bRate = true;
        layout.uRatePos = static_cast<uint32_t>(cursor.Position() - 8);
    }
    if (!cursor.SeekBy(layout.bRate ? int64_t{rate.ckSize} : -8)) return EditCheck::SeekFailed;
    _tagSequenceSubChunk seq;
    cursor.Read(seq);
    if (seq.ckID == FOURCC_seq) {
        if (!TableFits(cursor, seq, anih.nSteps, uLength, tables)) return EditCheck::BadLayout;
        layout.bSeq = true;
        layout.uSeqPos = static_cast<uint32_t>(cursor.Position() - 8);
    }
    if (!cursor.SeekBy(layout.bSeq ? int64_t{seq.ckSize} : -8)) return EditCheck::SeekFailed;

    layout.uFrameListPos = static_cast<uint32_t>(cursor.Position());
    _tagListFrameSubChunk list;
    if (!cursor.Read(list) || list.ckID != FOURCC_LIST || list.fccType != FOURCC_fram) {
        return Stopped(cursor, EditCheck::BadLayout);
    }

    // Every chunk takes at least its 8-byte header, so the walk ends within length / 8 rounds.
    uint64_t uPos = cursor.Position();
    while (uPos < uLength) {
        _IconSubChunk icon;
        if (!cursor.Read(icon) || icon.ckID != FOURCC_icon) {
            return Stopped(cursor, EditCheck::BadLayout);
        }
        const uint64_t uEnd = uPos + 8 + icon.ckSize;
        if (uEnd > uLength) return EditCheck::BadLayout;
        ++layout.uIconChunks;
        if (layout.uIconChunks == uLocatePage) {
            layout.uPagePos = static_cast<uint32_t>(uPos);
            layout.uPageSize = icon.ckSize;
        }
        if (uEnd < uLength && !cursor.SeekBy(static_cast<int64_t>(icon.ckSize))) {
            return EditCheck::SeekFailed;
        }
        uPos = uEnd;
    }
    if (layout.uIconChunks < static_cast<uint32_t>(anih.nFrames)) return EditCheck::BadLayout;
    return EditCheck::Editable;
}

}  // namespace Nimbrel::Kernel::Codecs
