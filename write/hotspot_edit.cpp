// In-place edit of one page's hotspot: the directory of the page's resource is read, checked
// and written back with one Write.
#include "write/hotspot_edit.h"

#include <cstdlib>

#include "format/ani_records.h"
#include "write/edit_opening.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

using namespace Editing;

namespace {

// An entry's width or height: its 8 bits, where 0 stands for 256.
int32_t EntrySide(uint8_t uSide) {
    return uSide == 0 ? 256 : uSide;
}

}  // namespace

int32_t fltSetHotspot(HOTSPOTDISPATCH& pDispatch) {
    StreamOwner stream(pDispatch.pRedirects);
    EditLayout layout;
    const int32_t nPage = pDispatch.nPage;
    const int32_t nResult =
        OpenEditable(pDispatch.pRedirects, pDispatch.pszFile,
                     nPage > 0 ? static_cast<uint32_t>(nPage) : 0, stream, layout);
    if (nResult != RESULT_SUCCESS) return nResult;
    if (nPage < 1 || nPage > layout.nFrames) return RESULT_PAGE_NOT_FOUND;

    // The resource header and its directory must lie inside the page's chunk.
    StreamCursor cursor(pDispatch.pRedirects, stream.Get());
    const uint32_t uResource = layout.uPagePos + 8;
    _tagICONHEADER header;
    if (!cursor.SeekTo(uResource) || !cursor.Read(header)) return cursor.Failure();
    if (header.idReserved != 0 ||
        (header.idType != RESOURCE_TYPE_ICON && header.idType != RESOURCE_TYPE_CURSOR)) {
        return RESULT_BAD_FORMAT;
    }
    const uint32_t uEntries = header.idCount > 0 ? header.idCount : 1;
    const uint64_t uDirectoryBytes = sizeof(header) + uint64_t{16} * uEntries;
    if (uDirectoryBytes > layout.uPageSize) return RESULT_BAD_FORMAT;

    // The directory as it is, and beside it as it becomes.
    const uint32_t uBytes = static_cast<uint32_t>(uDirectoryBytes);
    HeapArray<uint8_t> aDirectory(static_cast<uint8_t*>(std::malloc(2 * size_t{uBytes})));
    if (!aDirectory) return RESULT_NO_MEMORY;
    uint8_t* pOld = aDirectory.get();
    uint8_t* pDirectory = pOld + uBytes;
    if (!cursor.SeekTo(uResource) || !cursor.ReadBytes(pOld, uBytes)) return cursor.Failure();
    Nimbrel::Kernel::Memory::Copy(pDirectory, pOld, uBytes);
    // Every image of the page must hold the hotspot; each entry then gets it. An icon's entry
    // holds planes and depth where a cursor's holds the hotspot, so the page becomes a cursor.
    auto* pEntries = reinterpret_cast<_tagCURSORDIRENTRY*>(pDirectory + sizeof(header));
    for (uint32_t k = 0; k < uEntries; ++k) {
        const _tagCURSORDIRENTRY& entry = pEntries[k];
        if (pDispatch.HotspotX < 0 || pDispatch.HotspotY < 0 ||
            pDispatch.HotspotX >= EntrySide(entry.bWidth) ||
            pDispatch.HotspotY >= EntrySide(entry.bHeight)) {
            return RESULT_BAD_HOTSPOT;
        }
    }
    for (uint32_t k = 0; k < uEntries; ++k) {
        pEntries[k].wXHotspot = static_cast<uint16_t>(pDispatch.HotspotX);
        pEntries[k].wYHotspot = static_cast<uint16_t>(pDispatch.HotspotY);
    }
    header.idType = RESOURCE_TYPE_CURSOR;
    Nimbrel::Kernel::Memory::Copy(pDirectory, &header, sizeof(header));
    return WriteInPlace(cursor, uResource, pDirectory, pOld, uBytes);
}

}  // namespace Nimbrel::Kernel::Codecs
