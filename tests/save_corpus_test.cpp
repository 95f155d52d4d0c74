// Edits of real-world files: each is either refused untouched or edited into a file whose old
// pages are intact and whose counts, tables and sizes agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/save_harness.h"
#include "write/page_deletion.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::ParseAni;
using anitest::ParsedAni;
using Bytes = std::vector<uint8_t>;

// Lists the corpus in a fixed order. A missing directory yields an empty list rather than an
// exception, and the test turns that into a skip.
std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> paths;
    const std::filesystem::path dir = std::filesystem::path(ANI_SHARED_DIR) / "corpus" / "real";
    std::error_code error;
    // The overload with an error code gives an end iterator when the directory cannot be opened,
    // so the loop body does not run.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        // The comparison is exact, so a file ending in .ANI is passed over.
        if (entry.path().extension() == ".ani") paths.push_back(entry.path());
    }
    // directory_iterator promises no order; sorting makes runs and their messages comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

Bytes ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line-end bytes as they are, which the byte-for-byte comparisons rely on. A
    // file that cannot be opened gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pages of `before` that must still stand in `after`, by their numbers in each.
void ExpectPagesKept(const Bytes& before, const ParsedAni& old, const Bytes& after,
                     const ParsedAni& parsed, size_t firstOld, size_t firstNew, size_t count,
                     const std::string& name) {
    // Page numbers start at 1. With firstOld 2 and firstNew 1, old page 2 is compared with new
    // page 1, old page 3 with new page 2, and so on for count pages.
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(parsed.Page(after, firstNew + i), old.Page(before, firstOld + i))
            << name << ", old page " << firstOld + i;
    }
}

void ExpectConsistent(const Bytes& after, const ParsedAni& parsed, const std::string& name) {
    EXPECT_TRUE(parsed.bValid) << name;
    // RIFF sizes leave out the 8 bytes of their own header. The next check asks the same of the
    // frame list and so also demands that the list runs to the very end of the file.
    EXPECT_EQ(parsed.uRiffSize, after.size() - 8) << name;
    EXPECT_EQ(parsed.uListSize, after.size() - parsed.uListPos - 8) << name;
    // A table that is present must have one entry per step, and an absent one must parse as empty.
    // A negative nSteps becomes a huge size_t here and so cannot match a table.
    const size_t steps = static_cast<size_t>(parsed.nSteps);
    EXPECT_EQ(parsed.rate.size(), parsed.bRate ? steps : 0) << name;
    EXPECT_EQ(parsed.seq.size(), parsed.bSeq ? steps : 0) << name;
}

TEST(SaveCorpus, AppendingAndDeletingEitherRefusesOrKeepsTheFileSound) {
    const std::vector<std::filesystem::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus beside the project";
    int appended = 0, deleted = 0, refused = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const Bytes before = ReadFile(path);
        const ParsedAni old = ParseAni(before);

        anitest::SaveSetup save(8, 8, 4);
        save.redirects.files[anitest::kSaveName] = before;
        save.dispatch.uFlags = SAVE_FLAG_APPEND;
        const int32_t saveResult = save.Run();
        // RESULT_BAD_FORMAT is the one refusal accepted. Any other failure stops the whole test at
        // the ASSERT below, at the first file that shows it.
        if (saveResult == RESULT_BAD_FORMAT) {
            ++refused;
            EXPECT_EQ(save.File(), before) << name;
        } else {
            ASSERT_EQ(saveResult, RESULT_SUCCESS) << name;
            ++appended;
            const Bytes& after = save.File();
            const ParsedAni parsed = ParseAni(after);
            ExpectConsistent(after, parsed, name);
            EXPECT_EQ(parsed.nFrames, old.nFrames + 1) << name;
            // Must hold before pages are compared, because the page numbers used next are taken
            // from these counts.
            ASSERT_EQ(parsed.icons.size(), old.icons.size() + 1) << name;
            // Nothing moves on an append, so old and new numbers are the same, and the added page
            // is the one numbered parsed.icons.size().
            ExpectPagesKept(before, old, after, parsed, 1, 1, old.icons.size(), name);
            EXPECT_EQ(parsed.Page(after, parsed.icons.size()),
                      anitest::ExpectedPage(8, 8, 4, VIEW_BOTTOM_LEFT))
                << name;
        }

        anitest::MemoryRedirects redirects;
        // Deletion starts again from the original bytes, not from the appended file, so both edits
        // are judged against the same old pages.
        redirects.files["d.ani"] = before;
        SAVEFILEOPTION option;
        DELETEPAGEDISPATCH dispatch;
        dispatch.pRedirects = &redirects;
        dispatch.pszFile = "d.ani";
        dispatch.nPage = 1;
        dispatch.pSaveFileOption = &option;
        const int32_t deleteResult = fltDeletePage(dispatch);
        const Bytes& after = redirects.files["d.ani"];
        if (deleteResult != RESULT_SUCCESS) {
            // A file with a single page may also answer RESULT_ONLY_PAGE, since deleting it would
            // leave none.
            EXPECT_TRUE(deleteResult == RESULT_BAD_FORMAT || deleteResult == RESULT_ONLY_PAGE)
                << name << ": " << deleteResult;
            EXPECT_EQ(after, before) << name;
            continue;
        }
        ++deleted;
        const ParsedAni parsed = ParseAni(after);
        ExpectConsistent(after, parsed, name);
        EXPECT_EQ(parsed.nFrames, old.nFrames - 1) << name;
        // The 1 is added on the left because old.icons.size() - 1 would wrap to a huge number for
        // a file without icons.
        ASSERT_EQ(parsed.icons.size() + 1, old.icons.size()) << name;
        // Page 1 is gone, so the rest move down by one: of five old pages, 2 to 5 must stand as 1
        // to 4.
        ExpectPagesKept(before, old, after, parsed, 2, 1, parsed.icons.size(), name);
    }
    // The refused figure counts append refusals; a refused deletion is in none of these counters.
    std::cout << files.size() << " real files: " << appended << " appended to, " << deleted
              << " deleted from, " << refused << " refused for editing\n";
}

}  // namespace
