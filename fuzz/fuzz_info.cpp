// The information query of any input, at a page the input chooses.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_report.h"
#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    anitest::Findings findings;
    anitest::FuzzInfo(pData, uSize, findings);
    anifuzz::Report(findings);
    return 0;
}
