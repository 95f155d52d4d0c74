// Placeholder until the real implementation lands.
#include "write/step_tables.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t ReWriteANIHeader(DUMMYDISPATCH&, FileHandle, bool, int32_t) { return RESULT_WRITE_FAILED; }
}  // namespace Nimbrel::Kernel::Codecs
