// Placeholder until the real implementation lands.
#include "write/page_placement.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t AddNewPage(DUMMYDISPATCH&, FileHandle, BitmapHandle*, int32_t, SAVEFILESTRUCT*, uint32_t, bool) { return RESULT_WRITE_FAILED; }
int32_t ReplacePage(DUMMYDISPATCH&, FileHandle, BitmapHandle*, int32_t, SAVEFILESTRUCT*, uint32_t) { return RESULT_WRITE_FAILED; }
}  // namespace Nimbrel::Kernel::Codecs
