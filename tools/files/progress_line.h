// A progress line for work that takes a while: shown on a terminal only, and only once the work
// has run for a second, so that quick runs and pipes see nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace anitool {

// Off for the whole run (-q, --json): no progress line is shown.
void ShowProgress(bool bShown);

class ProgressLine {
  public:
    // "anitool: WHAT N/TOTAL UNIT" on standard error, rewritten in place.
    ProgressLine(std::string what, size_t uTotal, std::string unit);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(size_t uDone);

  private:
    std::string what_;
    std::string unit_;
    size_t uTotal_;
    bool bTerminal_;
    bool bShown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace anitool
