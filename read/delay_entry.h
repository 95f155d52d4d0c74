// The rate table's bound, and one entry of it for a load that reads only its own page's
// display time.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The bytes of the rate payload that follows its header that a read of it may take: no more
// than the chunk's size, the nSteps entries the header announces and the bytes the stream of
// nLength still has (its position is asked only when the first two leave any).
uint64_t StepRateBytes(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uChunkSize,
                       int32_t nSteps, int64_t nLength);

// Reads entry nIndex (from 0) of the rate payload that follows its header into uValue, within
// the StepRateBytes the whole-table read takes, and leaves the stream after the chunk. False when
// the entry is not among them or cannot be read; the load then takes iDispRate, as it does without
// a table.
bool ReadOneStepRate(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uChunkSize,
                     int32_t nSteps, int64_t nLength, int32_t nIndex, uint32_t& uValue);

}  // namespace Nimbrel::Kernel::Codecs
