// The host's base class of codecs: every operation answers "not offered" (0) until overridden.
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs::Interfaces {

int32_t DefaultCodec::fltInfo(Object*) { return 0; }
int32_t DefaultCodec::fltLoad(Object*) { return 0; }
int32_t DefaultCodec::fltSave(Object*) { return 0; }
int32_t DefaultCodec::fltDeletePage(Object*) { return 0; }

}  // namespace Nimbrel::Kernel::Codecs::Interfaces
