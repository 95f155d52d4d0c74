// The host's codec layer: dispatch, option and information records, callbacks, stream redirects.
#pragma once

#include <cstdint>

#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel::Codecs {

using Nimbrel::Kernel::BitmapHandle;
using Nimbrel::Kernel::Object;
using Nimbrel::Kernel::RgbQuad;

// An open stream as the redirects hand it out; null means "no stream".
using FileHandle = void*;

// Open modes, access and share values of KernelCodecsRedirects::Open.
constexpr int32_t OPEN_MODE_CREATE = 2;  ///< create, or empty an existing file
constexpr int32_t OPEN_MODE_OPEN = 3;    ///< open an existing file
constexpr int32_t OPEN_ACCESS_READ = 1;
constexpr int32_t OPEN_ACCESS_READ_WRITE = 3;
constexpr int32_t OPEN_SHARE_READ = 1;
constexpr int32_t OPEN_SHARE_WRITE = 2;

// Seek origins.
constexpr int32_t SEEK_ORIGIN_START = 0;
constexpr int32_t SEEK_ORIGIN_CURRENT = 1;
constexpr int32_t SEEK_ORIGIN_END = 2;

// The stream operations a codec reaches files through.
class KernelCodecsRedirects {
public:
    virtual ~KernelCodecsRedirects() = default;
    // A stream, or null.
    virtual FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess,
                            int32_t nShare) = 0;
    virtual void Close(FileHandle fd) = 0;
    // Bytes read; 0 is nothing read; a value that is negative taken as signed is a failure.
    virtual uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) = 0;
    // Bytes written; anything but uCount is a failure. A zero-length write ends the stream at the
    // current position.
    virtual uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) = 0;
    // The new position, or -1 on failure.
    virtual int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) = 0;
    // Array forms: aBuffer[nOffset .. nOffset + nCount) is read into or written from.
    virtual int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) = 0;
    virtual int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                              int32_t nCount) = 0;
};

// What an information query reports.
struct FILEINFO {
    int32_t Format = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    int32_t XResolution = 0;
    int32_t YResolution = 0;
    int32_t Flags = 0;
    uint32_t GlobalLoop = 0;
    int32_t GlobalWidth = 0;
    int32_t GlobalHeight = 0;
    int32_t PageNumber = 0;
    int32_t TotalPages = 0;
};

struct LOADFILEOPTION {
    int32_t PageNumber = 1;
};

constexpr uint32_t SAVE_OPTION_REPLACE_PAGE = 0x400;
constexpr uint32_t SAVE_OPTION_INSERT_PAGE = 0x800;

struct SAVEFILEOPTION {
    int32_t PageNumber = 1;
    uint32_t Flags = 0;
};

// What the host's row conversion yields for one save.
struct SAVEFILESTRUCT {
    RgbQuad aOutPalette[256];  ///< the output palette for 1, 4 and 8 bits
    void* pHostState = nullptr;  ///< the conversion's own state; the codec never touches it
};

constexpr uint32_t SAVE_FLAG_APPEND = 0x4;
constexpr uint32_t SAVE_FLAG_DEEP_OUTPUT = 0x1000;  ///< set by the codec for output above 8 bits

// Row callback of loading: takes one row; loading goes on while it returns 1.
using FILEREADCALLBACK = int32_t (*)(FILEINFO* pFileInfo, BitmapHandle* pBitmap,
                                     uint8_t* pRowBuffer, uint32_t uFlags, int32_t nRow,
                                     int32_t nLines, void* pUserData);
// The host's progress callback of saving, handed through to the row conversion.
using FILESAVECALLBACK = int32_t (*)(BitmapHandle* pBitmap, int32_t nRow, int32_t nLines,
                                     void* pUserData);
// Row conversion of saving. Init yields the output-format bitmap, a one-row buffer and the
// SAVEFILESTRUCT (below 1 fails); GetRows puts one row, converted, in the buffer (1 on success);
// Clean gives back what Init yielded and is called once on every way out after Init.
using SAVEFILEINIT = int32_t (*)(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                                 uint32_t* puFlags, uint8_t** ppRowBuffer, int32_t nLines,
                                 FILESAVECALLBACK pfnCallback, void* pUserData,
                                 SAVEFILESTRUCT** ppSaveStruct);
using SAVEFILEGETROWS = int32_t (*)(BitmapHandle* pBitmap, BitmapHandle* pOutBitmap,
                                    uint8_t* pRowBuffer, int32_t nRow, int32_t nLines,
                                    uint32_t uFlags, FILESAVECALLBACK pfnCallback,
                                    void* pUserData, SAVEFILESTRUCT* pSaveStruct);
using SAVEFILECLEAN = void (*)(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap,
                               uint32_t* puFlags, uint8_t** ppRowBuffer,
                               SAVEFILESTRUCT** ppSaveStruct);

struct INFODISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;
    FileHandle fd = nullptr;  ///< already open; the host owns it
    FILEINFO* pInfo = nullptr;
    LOADFILEOPTION* pLoadFileOption = nullptr;
};

struct LOADDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;
    const char* pszFile = nullptr;
    BitmapHandle* pBitmap = nullptr;
    FILEINFO* pFileInfo = nullptr;
    LOADFILEOPTION* pLoadFileOption = nullptr;
    FILEREADCALLBACK pfnCallback = nullptr;
    void* pUserData = nullptr;
    uint32_t uNominalBufSize = 0;  ///< wanted size of the read buffer
};

struct SAVEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;
    const char* pszFile = nullptr;
    BitmapHandle* pBitmap = nullptr;
    int32_t nBits = 0;
    uint32_t uFlags = 0;
    SAVEFILEOPTION* pSaveFileOption = nullptr;
    FILESAVECALLBACK pfnCallback = nullptr;
    void* pUserData = nullptr;
    SAVEFILEINIT SaveFileInit = nullptr;
    SAVEFILEGETROWS SaveFileGetRows = nullptr;
    SAVEFILECLEAN SaveFileClean = nullptr;
};

struct DELETEPAGEDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;
    const char* pszFile = nullptr;
    int32_t nPage = 0;
    SAVEFILEOPTION* pSaveFileOption = nullptr;
};

// The record a codec builds around the redirects for functions that take no record of their own.
struct DUMMYDISPATCH : Object {
    KernelCodecsRedirects* pRedirects = nullptr;
    DUMMYDISPATCH() = default;
    explicit DUMMYDISPATCH(KernelCodecsRedirects* redirects) : pRedirects(redirects) {}
};

namespace Interfaces {

// The host's base class of codecs. Each entry point takes the dispatch record as the common
// object type; the default answers that the operation is not offered.
class DefaultCodec {
public:
    DefaultCodec() = default;
    virtual ~DefaultCodec() = default;
    virtual int32_t fltInfo(Object* pDispatch);
    virtual int32_t fltLoad(Object* pDispatch);
    virtual int32_t fltSave(Object* pDispatch);
    virtual int32_t fltDeletePage(Object* pDispatch);
};

}  // namespace Interfaces

}  // namespace Nimbrel::Kernel::Codecs
