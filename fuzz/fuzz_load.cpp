// Loading pages of any input, with the bitmap, buffer size, callback and fault the input chooses.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_report.h"
#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    anitest::Findings findings;
    anitest::FuzzLoad(pData, uSize, findings);
    anifuzz::Report(findings);
    return 0;
}
