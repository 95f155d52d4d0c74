// Saving a bitmap drawn from the input as a new file and reading it back.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_report.h"
#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    anitest::Findings findings;
    anitest::FuzzSave(pData, uSize, findings);
    anifuzz::Report(findings);
    return 0;
}
