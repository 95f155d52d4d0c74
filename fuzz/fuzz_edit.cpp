// Deleting, inserting, replacing and appending a page in any input held as a file in memory.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_report.h"
#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    anitest::Findings findings;
    anitest::FuzzEdit(pData, uSize, findings);
    anifuzz::Report(findings);
    return 0;
}
