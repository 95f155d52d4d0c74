// Placeholder until the real implementation lands.
#include "read/page_loading.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t fltLoad(LOADDISPATCH&) { return RESULT_FAILURE; }
}  // namespace Nimbrel::Kernel::Codecs
