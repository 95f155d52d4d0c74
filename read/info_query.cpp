// Placeholder until the real implementation lands.
#include "read/info_query.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t fltInfo(INFODISPATCH&) { return RESULT_FAILURE; }
int32_t FindPagePos(DUMMYDISPATCH&, FileHandle, int32_t, int32_t nlStartPos) { return nlStartPos; }
}  // namespace Nimbrel::Kernel::Codecs
