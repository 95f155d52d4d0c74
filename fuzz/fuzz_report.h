// How a fuzz target reports a broken promise: the findings on stderr, then abort(), which
// libFuzzer records as a crash and the replay program as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/support/robustness_harness.h"

namespace anifuzz {

inline void Report(const anitest::Findings& findings) {
    if (findings.Empty()) return;
    std::fputs(findings.Text().c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace anifuzz
