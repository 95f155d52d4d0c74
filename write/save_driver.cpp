// The save operation: a page as a new file, appended, inserted or replacing one.
#include "write/save_driver.h"

#include "codec/result_codes.h"
#include "format/display_time.h"
#include "write/edit_precheck.h"
#include "write/file_shifting.h"
#include "write/header_writers.h"
#include "write/page_placement.h"
#include "write/page_resource.h"
#include "write/save_conversion.h"
#include "write/step_tables.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

constexpr int32_t MAX_PAGE_SIDE = 255;  // the directory entry stores sizes in 8 bits
// With SAVE_OPTION_MODERN_FRAMES: 256, which the directory entry stores as 0.
constexpr int32_t MAX_MODERN_PAGE_SIDE = 256;

bool IsSavedDepth(int32_t nBits) {
    return nBits == 1 || nBits == 4 || nBits == 8 || nBits == 24;
}

// What the host asked for beyond the classic page (option bits); without the bits the classic
// values: hotspot 0, 0, an added step of rate 0, a new file's first rate 6.
struct PageExtras {
    uint16_t uHotspotX = 0;
    uint16_t uHotspotY = 0;
    bool bRate = false;
    uint32_t uRate = 0;
};

// Reads the extension bits of the option record and checks the hotspot against the page.
int32_t ChooseExtras(const SAVEDISPATCH& pDispatch, PageExtras& extras) {
    const SAVEFILEOPTION* pOption = pDispatch.pSaveFileOption;
    if (pOption == nullptr) return RESULT_SUCCESS;
    if (pOption->Flags & SAVE_OPTION_HOTSPOT) {
        const BitmapHandle* pBitmap = pDispatch.pBitmap;
        if (pOption->HotspotX < 0 || pOption->HotspotY < 0 || pOption->HotspotX >= pBitmap->Width ||
            pOption->HotspotY >= pBitmap->Height) {
            return RESULT_BAD_HOTSPOT;
        }
        // The page is at most 256 pixels high and wide, so the values fit the entry's 16 bits.
        extras.uHotspotX = static_cast<uint16_t>(pOption->HotspotX);
        extras.uHotspotY = static_cast<uint16_t>(pOption->HotspotY);
    }
    if ((pOption->Flags & SAVE_OPTION_PAGE_DELAY) && pDispatch.pBitmap->Delay > 0) {
        extras.bRate = true;
        extras.uRate = DelayToJiffies(pDispatch.pBitmap->Delay);
    }
    return RESULT_SUCCESS;
}

int32_t ChooseSaveMode(uint32_t uFlags, const SAVEFILEOPTION& option) {
    if ((uFlags & SAVE_FLAG_APPEND) != 0) return SAVE_MODE_APPEND;
    if ((option.Flags & (SAVE_OPTION_INSERT_PAGE | SAVE_OPTION_REPLACE_PAGE)) == 0) {
        return option.PageNumber > 1 ? SAVE_MODE_APPEND : SAVE_MODE_CREATE;
    }
    return (option.Flags & SAVE_OPTION_INSERT_PAGE) != 0 ? SAVE_MODE_INSERT : SAVE_MODE_REPLACE;
}

// What goes where the page's chunk starts: the classic head, its rows to follow from the
// conversion, or (pPrepared) a chunk prepared whole.
struct PagePiece {
    BitmapHandle* pOutBitmap = nullptr;
    SAVEFILESTRUCT* pSaveStruct = nullptr;
    const PreparedChunk* pPrepared = nullptr;
};

// Puts the page head (or the prepared chunk) into the existing file, if there is one to edit.
// Returns 1 with the stream at the page's first colour row (behind the prepared chunk), or a
// failure; bNewFile says that a new file is to be written instead (no file, an empty one, or one
// to be overwritten), the stream then closed.
int32_t PlaceInExistingFile(SAVEDISPATCH& pDispatch, DUMMYDISPATCH& dummy, StreamOwner& stream,
                            const PagePiece& piece, const PageExtras& extras, bool& bNewFile) {
    bNewFile = true;
    if (!stream.Open(pDispatch.pszFile, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE)) {
        return RESULT_SUCCESS;
    }
    StreamCursor cursor(pDispatch.pRedirects, stream.Get());
    uint64_t uLength = 0;
    if (!cursor.SeekTo(0) || !cursor.SeekToEnd(uLength)) return cursor.Failure();
    if (uLength == 0) {
        stream.Close();
        return RESULT_SUCCESS;
    }
    if (!cursor.SeekTo(0)) return cursor.Failure();

    // The option record must be present for an existing, non-empty file: read as the defaults
    // (page 1, no bits) it would overwrite a file of any number of pages with a one-page file
    // without having been asked to. Refused before anything is written.
    if (pDispatch.pSaveFileOption == nullptr) return RESULT_FAILURE;
    const SAVEFILEOPTION& option = *pDispatch.pSaveFileOption;
    const int32_t nMode = ChooseSaveMode(pDispatch.uFlags, option);
    if (nMode == SAVE_MODE_CREATE) {
        stream.Close();
        return RESULT_SUCCESS;
    }
    bNewFile = false;

    EditLayout layout;
    const TableRule tables =
        nMode == SAVE_MODE_REPLACE ? TableRule::AnySize : TableRule::MatchSteps;
    switch (CheckEditableFile(dummy, stream.Get(), 0, layout, tables)) {
        case EditCheck::Editable:
            break;
        case EditCheck::SeekFailed:
            return RESULT_SEEK_FAILED;
        default:
            return RESULT_BAD_FORMAT;
    }

    const uint32_t uPage = static_cast<uint32_t>(option.PageNumber);
    // A page that goes after the last page is written at the end of the file; behind chunks
    // that nFrames does not count it would land where no load reaches it, and a chunk that was
    // never a page would become one. Such a file is refused as it stands.
    const bool bAtEnd = nMode == SAVE_MODE_APPEND ||
                        (nMode == SAVE_MODE_INSERT &&
                         (uPage == 0 || uPage > static_cast<uint32_t>(layout.nFrames)));
    if (bAtEnd && layout.uIconChunks != static_cast<uint32_t>(layout.nFrames)) {
        return RESULT_BAD_FORMAT;
    }
    const PreparedChunk* pPrepared = piece.pPrepared;
    if (nMode == SAVE_MODE_REPLACE) {
        if (pPrepared != nullptr) {
            return ReplaceWithPreparedPage(dummy, stream.Get(), *pPrepared, uPage);
        }
        return ReplacePage(dummy, stream.Get(), piece.pOutBitmap, pDispatch.nBits,
                           piece.pSaveStruct, uPage, extras.uHotspotX, extras.uHotspotY);
    }
    // A page that goes after the last page gets the last step; the check bounds nFrames by the
    // file's length, so the sum cannot overflow.
    const int32_t nStepPosition = (nMode == SAVE_MODE_INSERT && option.PageNumber >= 1)
                                      ? option.PageNumber
                                      : layout.nFrames + 1;
    const int32_t nResult =
        ReWriteANIHeader(dummy, stream.Get(), true, nStepPosition, extras.bRate ? extras.uRate : 0);
    if (nResult != RESULT_SUCCESS) return nResult;
    if (pPrepared != nullptr) {
        return AddPreparedPage(dummy, stream.Get(), *pPrepared, uPage, nMode == SAVE_MODE_APPEND);
    }
    return AddNewPage(dummy, stream.Get(), piece.pOutBitmap, pDispatch.nBits, piece.pSaveStruct,
                      uPage, nMode == SAVE_MODE_APPEND, extras.uHotspotX, extras.uHotspotY);
}

// A new file's head, up to its first page: the stream created (or emptied) and the header, the
// first step's rate and the frame list's header written.
int32_t StartNewFile(SAVEDISPATCH& pDispatch, StreamOwner& stream, const PageExtras& extras) {
    if (!stream.Open(pDispatch.pszFile, OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE,
                     OPEN_SHARE_WRITE)) {
        return RESULT_OPEN_FAILED;
    }
    return WriteANIHeader(pDispatch, stream.Get(), pDispatch.nBits,
                          extras.bRate ? extras.uRate : NEW_FILE_FIRST_RATE);
}

// A page of a PNG image or of several images (SAVE_OPTION_PNG_IMAGE, SAVE_OPTION_MORE_IMAGES):
// every image converted and the chunk laid out in memory first, so that a refused image or a
// failing conversion leaves the file untouched; then placed as a page is.
int32_t SavePreparedPage(SAVEDISPATCH& pDispatch, const PageExtras& extras) {
    DUMMYDISPATCH dummy(pDispatch.pRedirects);
    PageImages images;
    const int32_t nChosen = ChoosePageImages(pDispatch, extras.uHotspotX, extras.uHotspotY, images);
    if (nChosen != RESULT_SUCCESS) return nChosen;
    if (pDispatch.nBits > 8) pDispatch.uFlags |= SAVE_FLAG_DEEP_OUTPUT;
    images.aImages[0].uFlags = pDispatch.uFlags;
    PreparedChunk chunk;
    int32_t nResult = PreparePageChunk(pDispatch, images, chunk);
    if (nResult != RESULT_SUCCESS) return nResult;

    StreamOwner stream(pDispatch.pRedirects);
    PagePiece piece;
    piece.pPrepared = &chunk;
    bool bNewFile = true;
    nResult = PlaceInExistingFile(pDispatch, dummy, stream, piece, extras, bNewFile);
    if (nResult != RESULT_SUCCESS) return nResult;
    if (bNewFile) {
        nResult = StartNewFile(pDispatch, stream, extras);
        if (nResult != RESULT_SUCCESS) return nResult;
        nResult = WritePreparedChunk(dummy, stream.Get(), chunk);
        if (nResult != RESULT_SUCCESS) return nResult;
    }
    return WriteSizeOfMajorChunks(dummy, stream.Get());
}

}  // namespace

int32_t fltSave(SAVEDISPATCH& pDispatch) {
    DUMMYDISPATCH dummy(pDispatch.pRedirects);
    bool bDepth = IsSavedDepth(pDispatch.nBits);
    int32_t nMaxSide = MAX_PAGE_SIDE;
    bool bAlphaMask = false;
    // Without an option record there is no extension, also for a new file.
    const uint32_t uOptionFlags =
        pDispatch.pSaveFileOption != nullptr ? pDispatch.pSaveFileOption->Flags : 0;
    if (uOptionFlags & SAVE_OPTION_MODERN_FRAMES) {
        // 32-bit frames with alpha, and frames of 256 x 256.
        bAlphaMask = pDispatch.nBits == 32;
        bDepth = bDepth || bAlphaMask;
        nMaxSide = MAX_MODERN_PAGE_SIDE;
    }
    if (!bDepth) return RESULT_BAD_BITS_PER_PIXEL;
    BitmapHandle* pBitmap = pDispatch.pBitmap;
    if (pBitmap->Width > nMaxSide || pBitmap->Height > nMaxSide) return RESULT_IMAGE_TOO_LARGE;
    // A hotspot outside the page is refused before the host's conversion starts.
    PageExtras extras;
    const int32_t nExtras = ChooseExtras(pDispatch, extras);
    if (nExtras != RESULT_SUCCESS) return nExtras;
    // The extensions of the page's form, read here only; without them the classic page below.
    if (uOptionFlags & (SAVE_OPTION_PNG_IMAGE | SAVE_OPTION_MORE_IMAGES))
        return SavePreparedPage(pDispatch, extras);
    // Set in the caller's own record, before the conversion takes its copy of the flags.
    if (pDispatch.nBits > 8) pDispatch.uFlags |= SAVE_FLAG_DEEP_OUTPUT;

    // Taken in this order and given back in reverse: conversion state, mask, stream.
    ConversionState conversion(pDispatch, pDispatch.pBitmap, pDispatch.nBits, pDispatch.uFlags);
    const int32_t nInit = conversion.Init();
    if (nInit < 1) return nInit;
    MaskOwner mask(CreateMaskBitmap(pBitmap));
    if (!mask) return RESULT_NO_MEMORY;
    if (!ConversionFits(conversion, pBitmap, mask.get(), pDispatch.nBits)) return RESULT_FAILURE;
    StreamOwner stream(pDispatch.pRedirects);

    PagePiece piece;
    piece.pOutBitmap = conversion.pOutBitmap;
    piece.pSaveStruct = conversion.pSaveStruct;
    bool bNewFile = true;
    int32_t nResult = PlaceInExistingFile(pDispatch, dummy, stream, piece, extras, bNewFile);
    if (nResult != RESULT_SUCCESS) return nResult;
    if (bNewFile) {
        nResult = StartNewFile(pDispatch, stream, extras);
        if (nResult != RESULT_SUCCESS) return nResult;
        nResult = WriteIconHeader(dummy, stream.Get(), conversion.pOutBitmap, pDispatch.nBits,
                                  conversion.pSaveStruct, extras.uHotspotX, extras.uHotspotY);
        if (nResult != RESULT_SUCCESS) return nResult;
    }

    // The file stores the bottom row first: with row 0 at the bottom (view perspective 4) that
    // is rows 0 up, otherwise rows Height - 1 down. The mask rows follow in the same order.
    KernelCodecsRedirects* pRedirects = pDispatch.pRedirects;
    const int32_t nHeight = pBitmap->Height;
    const bool bBottomUp = pBitmap->ViewPerspective == VIEW_BOTTOM_LEFT;
    auto rowAt = [&](int32_t i) { return bBottomUp ? i : nHeight - 1 - i; };
    const uint32_t uRowBytes = conversion.pOutBitmap->BytesPerLine;
    for (int32_t i = 0; i < nHeight; ++i) {
        nResult = conversion.GetRow(rowAt(i));
        if (nResult != RESULT_SUCCESS) return nResult;
        if (pRedirects->Write(stream.Get(), conversion.pRowBuffer, uRowBytes) != uRowBytes) {
            return RESULT_WRITE_FAILED;
        }
        if (bAlphaMask)
            MaskFollowsAlpha(mask.get(), rowAt(i), conversion.pRowBuffer, pBitmap->Width);
    }
    const uint32_t uMaskBytes = mask->BytesPerLine;
    for (int32_t i = 0; i < nHeight; ++i) {
        N_GetBitmapRow(mask.get(), conversion.pRowBuffer, rowAt(i), uMaskBytes);
        InvertBuffer(conversion.pRowBuffer, uMaskBytes);
        if (pRedirects->Write(stream.Get(), conversion.pRowBuffer, uMaskBytes) != uMaskBytes) {
            return RESULT_WRITE_FAILED;
        }
    }
    return WriteSizeOfMajorChunks(dummy, stream.Get());
}

}  // namespace Nimbrel::Kernel::Codecs
