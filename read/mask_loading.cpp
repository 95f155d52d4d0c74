// Placeholder until the real implementation lands.
#include "read/mask_loading.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t LoadRegion(LOADDISPATCH&, FileHandle, BitmapHandle*, uint8_t*, uint32_t*, uint32_t*) { return RESULT_NO_MEMORY; }
}  // namespace Nimbrel::Kernel::Codecs
