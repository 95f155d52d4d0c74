// Placeholder until the reference row conversion lands.
#include "host/row_conversion.h"

namespace Nimbrel::Kernel::Codecs {
int32_t ReferenceSaveFileInit(BitmapHandle*, BitmapHandle**, int32_t, uint32_t*, uint8_t**, int32_t,
                              FILESAVECALLBACK, void*, SAVEFILESTRUCT**) { return 0; }
int32_t ReferenceSaveFileGetRows(BitmapHandle*, BitmapHandle*, uint8_t*, int32_t, int32_t, uint32_t,
                                 FILESAVECALLBACK, void*, SAVEFILESTRUCT*) { return 0; }
void ReferenceSaveFileClean(BitmapHandle*, BitmapHandle**, uint32_t*, uint8_t**, SAVEFILESTRUCT**) {}
int64_t ReferenceLiveConversions() { return 0; }
}  // namespace Nimbrel::Kernel::Codecs
