// Rewriting the page and step counts and the rate and seq tables for a page added or removed.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

int32_t ReWriteANIHeader(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, bool bAddNewPage,
                         int32_t nPageNumber);

}  // namespace Nimbrel::Kernel::Codecs
