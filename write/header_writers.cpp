// Placeholder until the real implementation lands.
#include "write/header_writers.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
int32_t WriteANIHeader(SAVEDISPATCH&, FileHandle, int32_t) { return RESULT_WRITE_FAILED; }
int32_t WriteIconHeader(DUMMYDISPATCH&, FileHandle, BitmapHandle*, int32_t, SAVEFILESTRUCT*) { return RESULT_WRITE_FAILED; }
BitmapHandle* CreateMaskBitmap(BitmapHandle*) { return nullptr; }
void FreeMaskBitmap(BitmapHandle*) {}
void InvertBuffer(uint8_t*, uint32_t) {}
}  // namespace Nimbrel::Kernel::Codecs
