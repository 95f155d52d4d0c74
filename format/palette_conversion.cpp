// Placeholder until the real implementation lands.
#include "format/palette_conversion.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
void CopyFromWindowsPalette(RgbQuad*, const uint8_t*, int32_t) {}
void CopyToWindowsPalette(uint8_t*, const RgbQuad*, int32_t) {}
int32_t ReadWindowsPalette(LOADDISPATCH&, FileHandle, RgbQuad*, int32_t) { return 0; }
int32_t WriteWindowsPalette(DUMMYDISPATCH&, FileHandle, const RgbQuad*, int32_t) { return 0; }
}  // namespace Nimbrel::Kernel::Codecs
