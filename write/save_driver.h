// The save operation: a page as a new file, appended, inserted or replacing one.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

constexpr int32_t SAVE_MODE_REPLACE = 1;
constexpr int32_t SAVE_MODE_INSERT = 2;
constexpr int32_t SAVE_MODE_APPEND = 3;
constexpr int32_t SAVE_MODE_CREATE = 4;

int32_t fltSave(SAVEDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
