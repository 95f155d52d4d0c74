// Placeholder until the real implementation lands.
#include "write/save_driver.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t fltSave(SAVEDISPATCH&) { return RESULT_FAILURE; }
}  // namespace Nimbrel::Kernel::Codecs
