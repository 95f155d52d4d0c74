// Page deletion in place.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

int32_t fltDeletePage(DELETEPAGEDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
