// Every input that ever broke a fuzz target, kept in tests/crashers/ as <target>-<what>.bin, is
// replayed: through its own target's checks, and as a file through the query, the loads and the
// edits, which must each end with a code and leave nothing open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fuzz_entries.h"
#include "tests/support/robustness_harness.h"

namespace {

namespace fs = std::filesystem;
using anitest::EditKind;
using anitest::Findings;
using anitest::MemoryRedirects;

// Key under which each crash input sits in the in-memory stream's file map; the path on disk is
// used just to read the bytes and to label failures.
constexpr const char* kName = "crasher.ani";

std::vector<fs::path> Crashers() {
    std::vector<fs::path> paths;
    std::error_code ec;
    // With the error_code overload a missing or unreadable directory gives an empty range instead
    // of an exception, so the tests below skip.
    for (const auto& entry : fs::directory_iterator(fs::path(ANI_TESTS_DIR) / "crashers", ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bin") {
            paths.push_back(entry.path());
        }
    }
    // Directory iteration order is unspecified; sorting keeps the replay order the same from run
    // to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened comes back as an
// empty vector, not as an error.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

TEST(RobustnessCrashers, ReplayThroughTheirTarget) {
    const std::vector<fs::path> paths = Crashers();
    if (paths.empty()) GTEST_SKIP() << "no saved crash inputs";
    for (const fs::path& path : paths) {
        Findings findings;
        // The file name selects the target, so a name that matches none fails the test rather than
        // leaving its input unreplayed.
        const bool bKnown =
            anitest::RunFuzzEntryFor(path.filename().string(), ReadAll(path), findings);
        EXPECT_TRUE(bKnown) << path.filename() << " names no fuzz target";
        EXPECT_TRUE(findings.Empty()) << path.filename() << ":\n" << findings.Text();
    }
}

TEST(RobustnessCrashers, ReplayAsFilesThroughEveryOperation) {
    const std::vector<fs::path> paths = Crashers();
    if (paths.empty()) GTEST_SKIP() << "no saved crash inputs";
    for (const fs::path& path : paths) {
        const std::vector<uint8_t> bytes = ReadAll(path);
        Findings findings;
        {
            MemoryRedirects redirects;
            redirects.files[kName] = bytes;
            anitest::CheckedLoadAll(redirects, kName, 8, 4096, findings);
        }
        // Four edit kinds on pages 1 and 2 make eight edits per input. Each starts from a new
        // stream holding the original bytes, because an edit may rewrite the file.
        for (EditKind kind :
             {EditKind::Delete, EditKind::Insert, EditKind::Replace, EditKind::AppendFlag}) {
            for (int32_t nPage : {1, 2}) {
                MemoryRedirects redirects;
                redirects.files[kName] = bytes;
                anitest::EditPlan plan;
                plan.kind = kind;
                plan.nPage = nPage;
                anitest::CheckedEdit(redirects, kName, plan, false, findings);
            }
        }
        // Findings from the loads and all eight edits gather into one report per input; EXPECT
        // lets the remaining inputs still run.
        EXPECT_TRUE(findings.Empty()) << path.filename() << ":\n" << findings.Text();
    }
}

}  // namespace
