// Page loading: one page of an ANI file into the host's bitmap, row by row.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

int32_t fltLoad(LOADDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
