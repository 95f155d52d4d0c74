// One entry of the rate table, for a load that reads only its own page's display time.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Reads entry nIndex (from 0) of the rate payload that follows its header into uValue, within
// the bytes the whole-table read would take (the chunk's size, nSteps entries and the bytes the
// stream of nLength still has), and leaves the stream after the chunk. False when the entry is
// not among them or cannot be read; the load then takes iDispRate, as it does without a table.
bool ReadOneStepRate(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uChunkSize,
                     int32_t nSteps, int64_t nLength, int32_t nIndex, uint32_t& uValue);

}  // namespace Nimbrel::Kernel::Codecs
