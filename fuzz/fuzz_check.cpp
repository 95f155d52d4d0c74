// The validator's structure walk of any input, held against the edit check's walk.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_report.h"
#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    anitest::Findings findings;
    anitest::FuzzCheck(pData, uSize, findings);
    anifuzz::Report(findings);
    return 0;
}
