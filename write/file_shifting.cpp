// Placeholder until the real implementation lands.
#include "write/file_shifting.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
void SplitFile(DUMMYDISPATCH&, FileHandle, uint32_t, uint32_t) {}
int32_t WriteSizeOfMajorChunks(DUMMYDISPATCH&, FileHandle) { return RESULT_WRITE_FAILED; }
}  // namespace Nimbrel::Kernel::Codecs
