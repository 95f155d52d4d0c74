// Placeholder until the real implementation lands.
#include "read/buffered_reader.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
uint8_t* BufferReadStart(uint32_t*) { return nullptr; }
int32_t BufferRead(LOADDISPATCH&, FileHandle, void*, int32_t, uint8_t*, uint32_t*, uint32_t*) { return 0; }
int32_t BufferReadEnd(uint8_t*) { return 1; }
}  // namespace Nimbrel::Kernel::Codecs
