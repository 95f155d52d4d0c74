// Placeholder until the real implementation lands.
#include "format/frame_image.h"
#include "codec/result_codes.h"

namespace Nimbrel::Kernel::Codecs {
uint32_t ColourStride(int32_t, int32_t) { return 0; }
uint32_t MaskStride(uint32_t) { return 0; }
uint32_t PaletteBytes(int32_t) { return 0; }
FrameSizes ComputeFrameSizes(uint32_t, uint32_t, uint32_t, int32_t) { return {}; }
}  // namespace Nimbrel::Kernel::Codecs
