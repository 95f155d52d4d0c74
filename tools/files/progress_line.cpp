// A progress line for work that takes a while, on a terminal only.
#include "tools/files/progress_line.h"

#include <unistd.h>

namespace anitool {

namespace {

bool g_progressShown = true;

void Write(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;  // a progress line is not worth an error
        done += size_t(n);
    }
}

}  // namespace

void ShowProgress(bool bShown) {
    g_progressShown = bShown;
}

ProgressLine::ProgressLine(std::string what, size_t uTotal, std::string unit)
    : what_(std::move(what)),
      unit_(std::move(unit)),
      uTotal_(uTotal),
      bTerminal_(g_progressShown && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressLine::~ProgressLine() {
    if (bShown_) Write("\r\033[K");
}

void ProgressLine::Update(size_t uDone) {
    if (!bTerminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // After the first second, a few times a second at most.
    if (now - start_ < std::chrono::seconds(1) ||
        (bShown_ && now - last_ < std::chrono::milliseconds(200) && uDone != uTotal_)) {
        return;
    }
    last_ = now;
    bShown_ = true;
    Write("\r\033[Kanitool: " + what_ + " " + std::to_string(uDone) + "/" +
          std::to_string(uTotal_) + " " + unit_);
}

}  // namespace anitool
