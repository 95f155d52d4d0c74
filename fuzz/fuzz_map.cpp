// The map of any input, held against the file's length and the codec's load.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_report.h"
#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    anitest::Findings findings;
    anitest::FuzzMap(pData, uSize, findings);
    anifuzz::Report(findings);
    return 0;
}
