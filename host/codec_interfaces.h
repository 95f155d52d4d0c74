/// @file
/// The host's codec layer: dispatch, option and information records, callbacks, stream
/// redirects. A host fills one dispatch record per call; the codec keeps no pointer to any of
/// them after the call returns.
#pragma once

#include <cstdint>

#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel::Codecs {

using Nimbrel::Kernel::BitmapHandle;
using Nimbrel::Kernel::Object;
using Nimbrel::Kernel::RgbQuad;

/// An open stream as the redirects hand it out; null means "no stream". Its meaning is the
/// redirects' own: the codec only passes it back to them.
using FileHandle = void*;

// Open modes, access and share values of KernelCodecsRedirects::Open.
constexpr int32_t OPEN_MODE_CREATE = 2;        ///< create, or empty an existing file
constexpr int32_t OPEN_MODE_OPEN = 3;          ///< open an existing file
constexpr int32_t OPEN_ACCESS_READ = 1;        ///< read only
constexpr int32_t OPEN_ACCESS_READ_WRITE = 3;  ///< read and write
constexpr int32_t OPEN_SHARE_READ = 1;         ///< others may read the file meanwhile
constexpr int32_t OPEN_SHARE_WRITE = 2;        ///< others may write the file meanwhile

// Seek origins.
constexpr int32_t SEEK_ORIGIN_START = 0;    ///< from the start of the file
constexpr int32_t SEEK_ORIGIN_CURRENT = 1;  ///< from the current position
constexpr int32_t SEEK_ORIGIN_END = 2;      ///< from the end of the file

/// The stream operations a codec reaches files through; the host implements them. Counts that
/// a successful Read or Write reports must stay below 2^31, as the codec tests them signed.
class KernelCodecsRedirects {
  public:
    virtual ~KernelCodecsRedirects() = default;
    /// A stream, or null. nMode is an OPEN_MODE_*, nAccess an OPEN_ACCESS_*, nShare an
    /// OPEN_SHARE_* value (a host without share modes may ignore it).
    virtual FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess,
                            int32_t nShare) = 0;
    /// Closes a stream that Open gave; the codec calls it once per stream it opened.
    virtual void Close(FileHandle fd) = 0;
    /// Bytes read; 0 is nothing read; a value that is negative taken as signed is a failure.
    virtual uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) = 0;
    /// Bytes written; anything but uCount is a failure. A zero-length write ends the stream at
    /// the current position (the codec shortens files it edits in place this way).
    virtual uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) = 0;
    /// The new position, or -1 on failure. nOrigin is a SEEK_ORIGIN_* value; a position past
    /// the end is allowed, and the next write extends the stream to it.
    virtual int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) = 0;
    /// Array form of Read: aBuffer[nOffset .. nOffset + nCount) is read into.
    virtual int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) = 0;
    /// Array form of Write: aBuffer[nOffset .. nOffset + nCount) is written from.
    virtual int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                              int32_t nCount) = 0;
};

/// What an information query reports.
struct FILEINFO {
    int32_t Format = 0;        ///< the host's format code; 119 for ANI
    int32_t Width = 0;         ///< the selected page's width
    int32_t Height = 0;        ///< the selected page's height (half the image header's height)
    int32_t BitsPerPixel = 0;  ///< the selected page's depth, as stored (also ones a load refuses)
    int32_t XResolution = 0;   ///< dots per inch; left as the host had it when the file has none
    int32_t YResolution = 0;   ///< dots per inch; left as the host had it when the file has none
    int32_t Flags = 0;         ///< the codec ORs in 0x20 (an animation)
    uint32_t GlobalLoop = 0;   ///< set to 0
    int32_t GlobalWidth = 0;   ///< the animation header's width
    int32_t GlobalHeight = 0;  ///< the animation header's height
    int32_t PageNumber = 0;    ///< the page a load with the same options delivers, from 1
    int32_t TotalPages = 0;    ///< pages in the file, at least 1
    // Beyond the classic record: filled from the selected page's first directory entry.
    int32_t HotspotX = 0;  ///< the page's hotspot column (wXHotspot)
    int32_t HotspotY = 0;  ///< the page's hotspot row (wYHotspot)
    bool bCursor = false;  ///< the page's resource is a cursor (idType 2), not an icon
};

/// LOADFILEOPTION::Flags: also read 32-bit frames with alpha and PNG-compressed frames. Without
/// it the query and the load read exactly the classic frames (1 to 24 bits).
constexpr uint32_t LOAD_OPTION_MODERN_FRAMES = 0x1;

/// LOADFILEOPTION::Flags: PagePosition is where the wanted page's chunk starts (as fltPageIndex
/// lists it). The query and the load take it when the page asked for is the one they select and
/// the chunk there is an icon chunk; otherwise they walk the frame list from page 1.
constexpr uint32_t LOAD_OPTION_PAGE_POSITION = 0x2;
/// LOADFILEOPTION::Flags: the load reads only the page's own entry of the rate table instead of
/// the whole table (the delay is the same).
constexpr uint32_t LOAD_OPTION_ONE_DELAY = 0x4;
/// LOADFILEOPTION::Flags: the query and the load take image ImageNumber (from 1) of the page's
/// resource instead of its first; an image the page lacks is RESULT_PAGE_NOT_FOUND.
constexpr uint32_t LOAD_OPTION_IMAGE = 0x8;

/// Options of an information query and a load.
struct LOADFILEOPTION {
    int32_t PageNumber = 1;    ///< wanted page from 1; out of range selects the last page
    uint32_t Flags = 0;        ///< LOAD_OPTION_* bits; 0 asks for the classic behaviour
    int32_t PagePosition = 0;  ///< with LOAD_OPTION_PAGE_POSITION: the page's chunk offset
    int32_t ImageNumber = 1;   ///< with LOAD_OPTION_IMAGE: the image of the page, from 1
};

constexpr uint32_t SAVE_OPTION_REPLACE_PAGE = 0x400;  ///< SAVEFILEOPTION::Flags: replace a page
constexpr uint32_t SAVE_OPTION_INSERT_PAGE = 0x800;   ///< SAVEFILEOPTION::Flags: insert a page
/// SAVEFILEOPTION::Flags: also save 32 bits per pixel with alpha and frames of 256 x 256.
constexpr uint32_t SAVE_OPTION_MODERN_FRAMES = 0x10000;
/// SAVEFILEOPTION::Flags: write HotspotX, HotspotY as the page's hotspot (else 0, 0).
constexpr uint32_t SAVE_OPTION_HOTSPOT = 0x20000;
/// SAVEFILEOPTION::Flags: a bitmap Delay above 0 sets the new step's display time (Delay / 16
/// jiffies, rounded, at least 1); without it an added step gets 0 and a new file 6.
constexpr uint32_t SAVE_OPTION_PAGE_DELAY = 0x40000;

/// SAVEFILEOPTION::Flags, with SAVE_OPTION_MODERN_FRAMES: the bitmap's image is written
/// PNG-compressed (nBits 32; read back byte-exact as straight RGBA).
constexpr uint32_t SAVE_OPTION_PNG_IMAGE = 0x80000;
/// SAVEFILEOPTION::Flags: the page also holds the nMoreImages images of pMoreImages, after the
/// bitmap's own: one resource with a directory entry per image, each its own size, depth and
/// hotspot (the page as Windows' multi-size cursors hold it).
constexpr uint32_t SAVE_OPTION_MORE_IMAGES = 0x100000;

/// SAVEPAGEIMAGE::Flags: the image is written PNG-compressed (nBits 32, modern frames).
constexpr uint32_t SAVE_IMAGE_PNG = 0x1;
/// The most images SAVE_OPTION_MORE_IMAGES adds to a page (nMoreImages): with the bitmap's own,
/// 32, room for Windows' ten cursor sizes (16 to 256) at three depths each. The save builds such
/// a page whole in memory before it writes it: at most about 8.5 MB.
constexpr int32_t SAVE_MAX_MORE_IMAGES = 31;

/// One more image of a page (SAVE_OPTION_MORE_IMAGES), converted by the save's own row
/// conversion like the page's bitmap.
struct SAVEPAGEIMAGE {
    BitmapHandle* pBitmap = nullptr;  ///< the image, at most 255 x 255 (256 with modern frames)
    int32_t nBits = 0;                ///< 1, 4, 8, 24; 32 with modern frames
    int32_t HotspotX = 0;             ///< inside the image
    int32_t HotspotY = 0;
    uint32_t Flags = 0;  ///< SAVE_IMAGE_* bits
};

/// Options of a save into an existing file, and of a page deletion.
struct SAVEFILEOPTION {
    int32_t PageNumber = 1;  ///< the page to insert as or replace, from 1
    uint32_t Flags = 0;      ///< SAVE_OPTION_* bits
    int32_t HotspotX = 0;    ///< with SAVE_OPTION_HOTSPOT: the page's hotspot column
    int32_t HotspotY = 0;    ///< with SAVE_OPTION_HOTSPOT: the page's hotspot row
    const SAVEPAGEIMAGE* pMoreImages = nullptr;  ///< with SAVE_OPTION_MORE_IMAGES
    int32_t nMoreImages = 0;                     ///< with SAVE_OPTION_MORE_IMAGES
};

/// What the host's row conversion yields for one save.
struct SAVEFILESTRUCT {
    RgbQuad aOutPalette[256];    ///< the output palette for 1, 4 and 8 bits
    void* pHostState = nullptr;  ///< the conversion's own state; the codec never touches it
};

constexpr uint32_t SAVE_FLAG_APPEND = 0x4;          ///< SAVEDISPATCH::uFlags: append a page
constexpr uint32_t SAVE_FLAG_DEEP_OUTPUT = 0x1000;  ///< set by the codec for output above 8 bits

/// Row callback of loading: takes one row; loading goes on while it returns 1, and any other
/// result ends the load with that result. pRowBuffer holds the row as stored in the file and is
/// valid only during the call; nRow counts from 0, the bottom row of the image; uFlags is 3,
/// plus 4 on the first row and 8 on the last (the bitmap's region is set by then).
using FILEREADCALLBACK = int32_t (*)(FILEINFO* pFileInfo, BitmapHandle* pBitmap,
                                     uint8_t* pRowBuffer, uint32_t uFlags, int32_t nRow,
                                     int32_t nLines, void* pUserData);
/// The host's progress callback of saving, handed through to the row conversion.
using FILESAVECALLBACK = int32_t (*)(BitmapHandle* pBitmap, int32_t nRow, int32_t nLines,
                                     void* pUserData);
/// Row conversion of saving. Init yields the output-format bitmap, a one-row buffer and the
/// SAVEFILESTRUCT (below 1 fails); GetRows puts one row, converted, in the buffer (1 on success);
/// Clean gives back what Init yielded and is called once on every way out after Init.
using SAVEFILEINIT = int32_t (*)(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                                 uint32_t* puFlags, uint8_t** ppRowBuffer, int32_t nLines,
                                 FILESAVECALLBACK pfnCallback, void* pUserData,
                                 SAVEFILESTRUCT** ppSaveStruct);
/// See SAVEFILEINIT. Rows are asked bottom row first; the buffer must then hold the row in the
/// file's format, the output bitmap's BytesPerLine long (24 bits: blue, green, red).
using SAVEFILEGETROWS = int32_t (*)(BitmapHandle* pBitmap, BitmapHandle* pOutBitmap,
                                    uint8_t* pRowBuffer, int32_t nRow, int32_t nLines,
                                    uint32_t uFlags, FILESAVECALLBACK pfnCallback, void* pUserData,
                                    SAVEFILESTRUCT* pSaveStruct);
/// See SAVEFILEINIT. Also called when Init failed, so it must cope with what Init left.
using SAVEFILECLEAN = void (*)(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, uint32_t* puFlags,
                               uint8_t** ppRowBuffer, SAVEFILESTRUCT** ppSaveStruct);

/// The record of Codec::fltInfo.
struct INFODISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    FileHandle fd = nullptr;                      ///< already open; the host owns it
    FILEINFO* pInfo = nullptr;                    ///< filled by the query
    LOADFILEOPTION* pLoadFileOption = nullptr;    ///< its PageNumber may be corrected
};

/// The record of Codec::fltLoad.
struct LOADDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< opened for reading by the load
    BitmapHandle* pBitmap = nullptr;  ///< described by the host as the page is, before the call
    FILEINFO* pFileInfo = nullptr;    ///< passed to the callback unchanged
    LOADFILEOPTION* pLoadFileOption = nullptr;  ///< the page to load
    FILEREADCALLBACK pfnCallback = nullptr;     ///< takes each row
    void* pUserData = nullptr;                  ///< passed to the callback
    uint32_t uNominalBufSize = 0;               ///< wanted size of the read buffer
};

/// The record of Codec::fltSave.
struct SAVEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< the file to create or edit in place
    BitmapHandle* pBitmap = nullptr;  ///< the page to save, at most 255 x 255; not changed
    int32_t nBits = 0;                ///< output bits per pixel: 1, 4, 8 or 24
    uint32_t uFlags = 0;  ///< SAVE_FLAG_* bits; the codec sets SAVE_FLAG_DEEP_OUTPUT itself
    /// Where the page goes; required for an existing, non-empty file (null: RESULT_FAILURE).
    SAVEFILEOPTION* pSaveFileOption = nullptr;
    FILESAVECALLBACK pfnCallback = nullptr;     ///< handed to the row conversion
    void* pUserData = nullptr;                  ///< handed to the row conversion
    SAVEFILEINIT SaveFileInit = nullptr;        ///< the host's row conversion
    SAVEFILEGETROWS SaveFileGetRows = nullptr;  ///< the host's row conversion
    SAVEFILECLEAN SaveFileClean = nullptr;      ///< the host's row conversion
};

/// The record of Codec::fltDeletePage.
struct DELETEPAGEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< the file, edited in place
    int32_t nPage = 0;                            ///< the page to delete, from 1
    SAVEFILEOPTION* pSaveFileOption = nullptr;    ///< may be null; its PageNumber is not used
};

// Records of the in-place timing, hotspot and sequence edits (beyond the classic four
// operations). Each names a file that the edit opens for reading and writing, checks whole and
// changes only in the fields it names; every value is checked against the file first.

/// The record of Codec::fltSetStepRate: the display time of one step, or of every step.
struct STEPRATEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< the file, edited in place
    int32_t nStep = 0;                            ///< the step from 1; 0 sets every step
    uint32_t uJiffies = 0;                        ///< the display time, in jiffies (1/60 s)
};

/// The record of Codec::fltSetHotspot: the hotspot of one page.
struct HOTSPOTDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< the file, edited in place
    int32_t nPage = 0;                            ///< the page from 1
    int32_t HotspotX = 0;                         ///< column, inside the page's frame
    int32_t HotspotY = 0;                         ///< row from the top, inside the page's frame
};

/// The record of Codec::fltSetSequence: the pages shown, step by step.
struct SEQUENCEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< the file, edited in place
    const int32_t* pSequence = nullptr;           ///< nEntries page indices, from 0
    int32_t nEntries = 0;  ///< the new step count; 0 removes the sequence (one step per page)
};

/// The record of Codec::fltSetDefaultRate: the animation header's iDispRate.
struct DEFAULTRATEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    const char* pszFile = nullptr;                ///< the file, edited in place
    uint32_t uJiffies = 0;                        ///< the default display time, in jiffies
};

/// The record of fltPageIndex: one walk of the frame list of a stream the host opened (and
/// closes) that lists where each page's chunk starts, for LOADFILEOPTION::PagePosition.
struct PAGEINDEXDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    FileHandle fd = nullptr;                      ///< already open; the host owns it
    int32_t* aPositions = nullptr;  ///< filled for pages 1 to nCapacity; 0: walk for that page
    int32_t nCapacity = 0;          ///< entries aPositions holds
    int32_t nReached = 0;           ///< set: pages whose chunk the walk reached, at most nCapacity
    /// The LOAD_OPTION_* bits of the queries and loads that will take the positions: the walk
    /// searches for pages as they would.
    uint32_t uLoadFlags = 0;
};

/// The record a codec builds around the redirects for functions that take no record of their
/// own.
struct DUMMYDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;  ///< the stream operations
    /// No redirects yet.
    DUMMYDISPATCH() = default;
    /// Wraps the redirects of an operation's own record.
    explicit DUMMYDISPATCH(KernelCodecsRedirects* redirects) : pRedirects(redirects) {}
};

namespace Interfaces {

/// The host's base class of codecs. Each entry point takes the dispatch record as the common
/// object type; the default answers that the operation is not offered.
class DefaultCodec {
  public:
    DefaultCodec() = default;
    virtual ~DefaultCodec() = default;
    /// Information query; takes an INFODISPATCH. The default returns 0.
    virtual int32_t fltInfo(Object* pDispatch);
    /// Page load; takes a LOADDISPATCH. The default returns 0.
    virtual int32_t fltLoad(Object* pDispatch);
    /// Page save; takes a SAVEDISPATCH. The default returns 0.
    virtual int32_t fltSave(Object* pDispatch);
    /// Page deletion; takes a DELETEPAGEDISPATCH. The default returns 0.
    virtual int32_t fltDeletePage(Object* pDispatch);
};

}  // namespace Interfaces

}  // namespace Nimbrel::Kernel::Codecs
