// Page deletion in place.
#include "write/page_deletion.h"

#include "codec/result_codes.h"
#include "write/edit_precheck.h"
#include "write/file_shifting.h"
#include "write/step_tables.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

int32_t fltDeletePage(DELETEPAGEDISPATCH& pDispatch) {
    DUMMYDISPATCH dummy(pDispatch.pRedirects);
    StreamOwner stream(pDispatch.pRedirects);
    if (!stream.Open(pDispatch.pszFile, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE)) {
        return RESULT_OPEN_FAILED;
    }
    if (pDispatch.pRedirects->Seek(stream.Get(), 0, SEEK_ORIGIN_START) == -1) {
        return RESULT_SEEK_FAILED;
    }

    // The whole file is checked, and the page's chunk found, before anything is rewritten, so
    // that every refusal leaves the file as it was. The codes keep their order: the header, then
    // the page number, then the rest of the layout.
    const int32_t nPage = pDispatch.nPage;
    EditLayout layout;
    const EditCheck check = CheckEditableFile(dummy, stream.Get(),
                                              nPage > 0 ? static_cast<uint32_t>(nPage) : 0, layout);
    if (check == EditCheck::SeekFailed) return RESULT_SEEK_FAILED;
    if (check == EditCheck::NotAniHeader) return RESULT_BAD_FORMAT;
    if (nPage == 1 && layout.nFrames == 1) return RESULT_ONLY_PAGE;
    if (nPage > layout.nFrames || nPage <= 0) return RESULT_PAGE_NOT_FOUND;
    if (check != EditCheck::Editable) return RESULT_BAD_FORMAT;
    // A step table loses the page's steps; a table without steps has none to lose.
    const bool bTables = layout.bRate || layout.bSeq;
    if (bTables && layout.nSteps < 1) return RESULT_BAD_FORMAT;

    // The rewrite is told which page goes, so that the page's own steps go with it.
    const int32_t nResult = ReWriteANIHeaderOnRemoval(dummy, stream.Get(), nPage, bTables);
    if (nResult != RESULT_SUCCESS) return nResult;

    // The stream stands at the frame list. Without tables nothing in front of the page moved;
    // with them the page moved with the tail by what the tables lost.
    uint32_t uPagePos = layout.uPagePos;
    if (bTables) {
        StreamCursor cursor(pDispatch.pRedirects, stream.Get());
        if (!cursor.SeekBy(0)) return cursor.Failure();
        const uint64_t uListNow = cursor.Position();
        if (uListNow > layout.uFrameListPos) return RESULT_BAD_FORMAT;
        uPagePos -= layout.uFrameListPos - static_cast<uint32_t>(uListNow);
    }
    // The sizes are fixed up only after a whole move: fixed up to a cut-short stream, they would
    // make the lost pages look like a sound file.
    const int32_t nMoved =
        MoveFileTail(dummy, stream.Get(), uPagePos + 8 + layout.uPageSize, uPagePos);
    if (nMoved != RESULT_SUCCESS) return nMoved;
    return WriteSizeOfMajorChunks(dummy, stream.Get());
}

}  // namespace Nimbrel::Kernel::Codecs
