// The information query and the page search.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Fills pDispatch.pInfo from the headers of the stream pDispatch.fd (left open) and may correct
// pDispatch.pLoadFileOption->PageNumber. Reads headers only.
int32_t fltInfo(INFODISPATCH& pDispatch);

// Offset of page nPage's chunk header, walking from nlStartPos (page 1's chunk header). A page
// that cannot be reached gives nlStartPos. On success the stream stands 8 bytes after the result.
int32_t FindPagePos(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, int32_t nPage,
                    int32_t nlStartPos);

}  // namespace Nimbrel::Kernel::Codecs
