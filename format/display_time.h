// Display times: the file counts jiffies (1/60 s), the host's Delay is jiffies times 16.
#pragma once

#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

// The jiffies of a host Delay above 0: Delay / 16 rounded to nearest and at least 1, the inverse
// of the loader's jiffies * 16, so that a page loaded and saved again keeps its time.
constexpr uint32_t DelayToJiffies(uint32_t uDelay) {
    const uint64_t uJiffies = (uint64_t{uDelay} + 8) / 16;
    return uJiffies < 1 ? 1u : static_cast<uint32_t>(uJiffies);
}

static_assert(DelayToJiffies(96) == 6 && DelayToJiffies(7) == 1 && DelayToJiffies(1) == 1);
static_assert(DelayToJiffies(UINT32_MAX) == 0x10000000u);

}  // namespace Nimbrel::Kernel::Codecs
