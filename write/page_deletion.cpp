// Placeholder until the real implementation lands.
#include "write/page_deletion.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t fltDeletePage(DELETEPAGEDISPATCH&) { return RESULT_FAILURE; }
}  // namespace Nimbrel::Kernel::Codecs
