// Edit sessions: an edit killed or failed at any stream call leaves the original as it was, a
// committed one leaves exactly the edited file, and neither leaves a copy behind; the session's
// own ways out (busy, changed meanwhile, no copy, failed commit) and the real-file place.
#include "host/edit_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "codec/result_codes.h"
#include "host/file_stream.h"
#include "host/memory_edit_place.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/page_deletion.h"
#include "write/save_driver.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using Bytes = std::vector<uint8_t>;

constexpr const char* kName = "cursor.ani";

// The memory file system, looked at before every stream call: had the process been killed at
// that call, the original would be what the map holds then.
class WatchedRedirects : public MemoryRedirects {
  public:
    Bytes old;
    int64_t nLooks = 0;
    int64_t nDamaged = 0;  // looks at which the original was not the old file

    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess, int32_t nShare) override {
        Look();
        return MemoryRedirects::Open(pszName, nMode, nAccess, nShare);
    }
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override {
        Look();
        return MemoryRedirects::Read(fd, pBuffer, uCount);
    }
    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override {
        Look();
        return MemoryRedirects::Write(fd, pBuffer, uCount);
    }
    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override {
        Look();
        return MemoryRedirects::Seek(fd, nOffset, nOrigin);
    }

  private:
    void Look() {
        ++nLooks;
        const auto found = files.find(kName);
        if (found == files.end() || found->second != old) ++nDamaged;
    }
};

enum class Kind { Insert, Append, Replace, Delete };

struct EditCase {
    const char* name;
    Kind kind;
    int32_t page;
};

// One session of the codec's edit on the memory files. A save whose open of the existing file
// fails takes the file to be missing and writes a new one-page file, as the save is laid down;
// so the edit, as the tool's do, also checks that the copy has the page count the edit gives.
EditReport RunEdit(WatchedRedirects& redirects, MemoryEditPlace& place, const EditCase& c) {
    return RunEditSession(place, kName, false, [&](const char* pszWork) -> int32_t {
        if (c.kind == Kind::Delete) {
            SAVEFILEOPTION option;
            DELETEPAGEDISPATCH dispatch;
            dispatch.pRedirects = &redirects;
            dispatch.pszFile = pszWork;
            dispatch.nPage = c.page;
            dispatch.pSaveFileOption = &option;
            return fltDeletePage(dispatch);
        }
        anitest::SaveSetup setup(9, 6, 4);
        setup.dispatch.pRedirects = &redirects;
        setup.conversion.pRedirects = &redirects;
        setup.dispatch.pszFile = pszWork;
        setup.dispatch.uFlags = c.kind == Kind::Append ? SAVE_FLAG_APPEND : 0;
        setup.option.Flags = c.kind == Kind::Insert    ? SAVE_OPTION_INSERT_PAGE
                             : c.kind == Kind::Replace ? SAVE_OPTION_REPLACE_PAGE
                                                       : 0;
        setup.option.PageNumber = c.page;
        const int32_t nResult = setup.Run();
        const int32_t nWanted = c.kind == Kind::Replace ? 4 : 5;
        if (nResult == RESULT_SUCCESS &&
            anitest::ParseAni(redirects.files[pszWork]).nFrames != nWanted) {
            return RESULT_FAILURE;
        }
        return nResult;
    });
}

Bytes OldFile() {
    anitest::AniFile file = anitest::MakeAni(4, 8, 6, 4);
    file.infoList = Bytes{'i', 'n', 'f', 'o'};
    file.seq = std::vector<int32_t>{0, 2, 1, 3};
    return file.Build();
}

// A fault at every stream call of every kind, for each edit: the edit then fails or succeeds,
// and at every call of every run the original is still the old file (a kill there loses
// nothing); afterwards the file is the old one (failed) or exactly the clean run's new one
// (committed), and the map holds no other file.
TEST(EditSession, AFaultOrAKillAtAnyCallLeavesTheOldOrTheNewFileWhole) {
    const Bytes old = OldFile();
    int64_t nKillPoints = 0, nDamaged = 0, nStray = 0, nRuns = 0;
    for (const EditCase& c :
         {EditCase{"insert", Kind::Insert, 2}, EditCase{"append", Kind::Append, 1},
          EditCase{"replace", Kind::Replace, 3}, EditCase{"delete", Kind::Delete, 1}}) {
        WatchedRedirects clean;
        clean.old = old;
        clean.files[kName] = old;
        MemoryEditPlace cleanPlace(clean);
        ASSERT_EQ(RunEdit(clean, cleanPlace, c).status, EditStatus::Committed) << c.name;
        const Bytes expected = clean.files[kName];
        ASSERT_NE(expected, old);
        for (const FaultKind kind :
             {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
              FaultKind::FailedSeek, FaultKind::FailedOpen}) {
            anitest::SweepFaults(kind, clean.CountFaultable(kind), [&](FaultKind k, int64_t at) {
                WatchedRedirects redirects;
                redirects.old = old;
                redirects.files[kName] = old;
                redirects.faultKind = k;
                redirects.nFaultAt = at;
                MemoryEditPlace place(redirects);
                const EditReport report = RunEdit(redirects, place, c);
                ++nRuns;
                nKillPoints += redirects.nLooks;
                nDamaged += redirects.nDamaged;
                const Bytes& now = redirects.files[kName];
                if (report.status == EditStatus::Committed) {
                    EXPECT_EQ(now, expected) << c.name << ", fault at call " << at;
                    if (now != expected) ++nDamaged;
                } else {
                    EXPECT_EQ(report.status, EditStatus::EditFailed) << c.name;
                    EXPECT_EQ(now, old) << c.name << ", fault at call " << at;
                    if (now != old) ++nDamaged;
                }
                if (redirects.files.size() != 1) ++nStray;
                EXPECT_EQ(redirects.nOpens, redirects.nCloses) << c.name;
            });
        }
    }
    EXPECT_EQ(nDamaged, 0);
    EXPECT_EQ(nStray, 0);
    std::cout << "edit sessions: " << nRuns << " faulted runs, " << nKillPoints
              << " kill points looked at, " << nDamaged << " damaged, " << nStray << " stray\n";
    ::testing::Test::RecordProperty("edit_session_kill_points", std::to_string(nKillPoints));
}

// The session's own ways out leave the original as it was and no copy behind; a commit whose
// sync failed is in place but is not reported as a success.
TEST(EditSession, EachWayOutOfTheSessionLeavesTheOriginalOrTheEditWhole) {
    const Bytes old = OldFile();
    const EditCase append{"append", Kind::Append, 1};
    struct Case {
        const char* name;
        EditStatus status;
        bool bEdited;  // the edit is in the file afterwards
    };
    for (const Case& c :
         {Case{"busy", EditStatus::Busy, false}, Case{"no copy", EditStatus::CopyFailed, false},
          Case{"commit fails", EditStatus::CommitFailed, false},
          Case{"sync fails", EditStatus::NotSynced, true},
          Case{"missing file", EditStatus::OpenFailed, false}}) {
        WatchedRedirects redirects;
        redirects.old = old;
        if (c.status != EditStatus::OpenFailed) redirects.files[kName] = old;
        MemoryEditPlace place(redirects);
        if (c.status == EditStatus::Busy) place.locked.insert(kName);
        place.bCopyFails = c.status == EditStatus::CopyFailed;
        place.bCommitFails = c.status == EditStatus::CommitFailed;
        place.bSyncFails = c.status == EditStatus::NotSynced;
        const EditReport report = RunEdit(redirects, place, append);
        EXPECT_EQ(report.status, c.status) << c.name;
        EXPECT_FALSE(DescribeEditStatus(report).empty());
        if (c.status == EditStatus::OpenFailed) {
            EXPECT_TRUE(redirects.files.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(redirects.files.size(), 1u) << c.name;
        const anitest::ParsedAni parsed = anitest::ParseAni(redirects.files[kName]);
        EXPECT_EQ(parsed.nFrames, c.bEdited ? 5 : 4) << c.name;
        if (!c.bEdited) {
            EXPECT_EQ(redirects.files[kName], old) << c.name;
        }
    }

    // Someone writes the original while the edit runs: the edit is not committed, and the file
    // is what that writer left.
    WatchedRedirects redirects;
    redirects.files[kName] = old;
    MemoryEditPlace place(redirects);
    Bytes theirs = old;
    theirs.push_back(0);
    const EditReport report = RunEditSession(place, kName, false, [&](const char*) {
        redirects.files[kName] = theirs;
        return RESULT_SUCCESS;
    });
    EXPECT_EQ(report.status, EditStatus::Changed);
    EXPECT_EQ(redirects.files[kName], theirs);
    EXPECT_EQ(redirects.files.size(), 1u);
}

// The session on real files, in a folder of its own.
class FileSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ani-session-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/" + kName;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Put(const Bytes& bytes) const {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes Get(const std::string& path = std::string()) const {
        std::ifstream in(path.empty() ? path_ : path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Names in the folder other than the file itself.
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name != kName && name != "link.ani") names.push_back(name);
        }
        return names;
    }
    // Appends one byte to the work file through the file redirects.
    static int32_t AppendByte(const char* pszWork) {
        FileRedirects redirects;
        FileHandle fd = redirects.Open(pszWork, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
        if (fd == nullptr) return RESULT_OPEN_FAILED;
        redirects.Seek(fd, 0, SEEK_ORIGIN_END);
        const uint8_t byte = 0x5A;
        const uint32_t written = redirects.Write(fd, &byte, 1);
        redirects.Close(fd);
        return written == 1 ? RESULT_SUCCESS : RESULT_WRITE_FAILED;
    }

    std::string folder_;
    std::string path_;
};

TEST_F(FileSessionTest, CommitsKeepingTheModeAndDiscardsLeavingNothing) {
    const Bytes old = OldFile();
    Put(old);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);

    EXPECT_EQ(EditFileSafely(path_, AppendByte).status, EditStatus::Committed);
    Bytes expected = old;
    expected.push_back(0x5A);
    EXPECT_EQ(Get(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(Others().empty());

    // An edit that writes and then fails leaves the file byte for byte.
    const EditReport failed = EditFileSafely(path_, [](const char* pszWork) {
        AppendByte(pszWork);
        return RESULT_WRITE_FAILED;
    });
    EXPECT_EQ(failed.status, EditStatus::EditFailed);
    EXPECT_EQ(failed.nResult, RESULT_WRITE_FAILED);
    EXPECT_EQ(Get(), expected);
    EXPECT_TRUE(Others().empty());

    // Through a link, the file it names is edited and the link stays a link.
    const std::string link = folder_ + "/link.ani";
    ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
    EXPECT_EQ(EditFileSafely(link, AppendByte).status, EditStatus::Committed);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Get().size(), expected.size() + 1);
    EXPECT_TRUE(Others().empty());

    EXPECT_EQ(EditFileSafely(folder_ + "/missing.ani", AppendByte).status, EditStatus::OpenFailed);
    EXPECT_EQ(EditFileSafely(folder_, AppendByte).status, EditStatus::OpenFailed);
}

TEST_F(FileSessionTest, AnEditThatWritesTheCopyItselfStartsFromNothingAndKeepsTheMode) {
    const Bytes old = OldFile();
    Put(old);
    ASSERT_EQ(::chmod(path_.c_str(), 0604), 0);
    EditSessionOptions options;
    options.bEditWritesCopy = true;
    // The copy starts empty: one byte appended is all the new file holds.
    EXPECT_EQ(EditFileSafely(path_, AppendByte, options).status, EditStatus::Committed);
    EXPECT_EQ(Get(), Bytes{0x5A});
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    // A failure leaves the original as it was, and nothing beside it.
    Put(old);
    const EditReport failed = EditFileSafely(
        path_, [](const char*) { return RESULT_WRITE_FAILED; }, options);
    EXPECT_EQ(failed.status, EditStatus::EditFailed);
    EXPECT_EQ(Get(), old);
    EXPECT_TRUE(Others().empty());
}

TEST_F(FileSessionTest, WaitsForAHeldLockOrRefusesAndSeesOtherWriters) {
    Put(OldFile());
    const int held = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EditSessionOptions noWait;
    noWait.nLockWaitMs = 0;
    EXPECT_EQ(EditFileSafely(path_, AppendByte, noWait).status, EditStatus::Busy);
    EditSessionOptions shortWait;
    shortWait.nLockWaitMs = 30;
    EXPECT_EQ(EditFileSafely(path_, AppendByte, shortWait).status, EditStatus::Busy);
    ::close(held);
    EXPECT_EQ(Get(), OldFile());
    EXPECT_TRUE(Others().empty());

    // A writer that takes no lock, during the edit: not committed over its change.
    const EditReport report = EditFileSafely(path_, [this](const char* pszWork) {
        std::ofstream(path_, std::ios::binary | std::ios::app).put('x');
        return AppendByte(pszWork);
    });
    EXPECT_EQ(report.status, EditStatus::Changed);
    Bytes theirs = OldFile();
    theirs.push_back('x');
    EXPECT_EQ(Get(), theirs);
    EXPECT_TRUE(Others().empty());
}

TEST_F(FileSessionTest, ANewFileReplacesTheOldOnlyWhenWholeAndStaleCopiesAreRemoved) {
    const Bytes old = OldFile();
    Put(old);
    // A copy left by a process that is gone (pid 2^22 + 1 is above Linux's largest) is removed;
    // one of a live process stays.
    const std::string prefix = folder_ + "/" + FileEditPlace::CopyPrefix(kName);
    const std::string stale = prefix + "4194305-abcdef";
    const std::string live = prefix + std::to_string(::getpid()) + "-abcdef";
    std::filesystem::copy_file(path_, stale);
    std::filesystem::copy_file(path_, live);

    const EditReport failed = CreateFileSafely(path_, [](const char* pszWork) {
        AppendByte(pszWork);
        return RESULT_FAILURE;
    });
    EXPECT_EQ(failed.status, EditStatus::EditFailed);
    EXPECT_EQ(Get(), old);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    std::filesystem::remove(live);

    EXPECT_EQ(CreateFileSafely(path_, AppendByte).status, EditStatus::Committed);
    EXPECT_EQ(Get(), Bytes{0x5A});
    const std::string fresh = folder_ + "/fresh.ani";
    EXPECT_EQ(CreateFileSafely(fresh, AppendByte).status, EditStatus::Committed);
    EXPECT_EQ(Get(fresh), Bytes{0x5A});
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);  // the mode of any new file
    std::filesystem::remove(fresh);
    EXPECT_TRUE(Others().empty());
    EXPECT_EQ(CreateFileSafely(folder_ + "/no/such/folder.ani", AppendByte).status,
              EditStatus::CopyFailed);
}

// A writer that takes no lock writes the original in the moment the copy is synced.
class WrittenWhileSynced : public FileEditPlace {
  public:
    explicit WrittenWhileSynced(std::string path) : path_(std::move(path)) {}

  protected:
    void CopySynced() override {
        std::fstream(path_, std::ios::binary | std::ios::in | std::ios::out).write("12345678", 8);
    }

  private:
    std::string path_;
};

TEST_F(FileSessionTest, AWriteWhileTheCopyIsSyncedIsNotLost) {
    Put(OldFile());
    // Times have the clock's coarse steps: the file's is set back so that the write shows.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), past, 0), 0);
    WrittenWhileSynced place(path_);
    const EditReport report = RunEditSession(place, path_.c_str(), false, AppendByte);
    // Was Committed: the check ran before the sync, and the 8 bytes were lost under the copy.
    EXPECT_EQ(report.status, EditStatus::Changed);
    Bytes theirs = OldFile();
    std::copy_n("12345678", 8, theirs.begin());
    EXPECT_EQ(Get(), theirs);
    EXPECT_TRUE(Others().empty());
}

// Names that are not regular files are never turned into one.
TEST_F(FileSessionTest, ANewFileThroughALinkAFifoOrADeviceKeepsWhatTheNameIs) {
    struct Case {
        const char* name;
        EditStatus status;
    };
    // Was: the dangling link was replaced by a regular file; the FIFO's open for the lock hung
    // for ever with no reader, and with one the FIFO was refused as not a regular file.
    for (const Case& c :
         {Case{"dangling link", EditStatus::Committed},
          Case{"fifo, no reader", EditStatus::OpenFailed},
          Case{"fifo, read", EditStatus::Committed}, Case{"device", EditStatus::Committed}}) {
        const std::string name = c.name;
        std::string out = folder_ + "/out";
        int reader = -1;
        if (name == "dangling link") {
            ASSERT_EQ(::symlink("made.ani", out.c_str()), 0);
        } else if (name == "device") {
            out = "/dev/null";
        } else {
            ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
            // Open for reading and writing, which never waits: the pipe holds what comes.
            if (name == "fifo, read") reader = ::open(out.c_str(), O_RDWR | O_NONBLOCK);
        }
        const EditReport report = CreateFileSafely(out, AppendByte);
        if (reader >= 0) {
            char got[4] = {};
            EXPECT_EQ(::read(reader, got, sizeof got), 1);
            EXPECT_EQ(got[0], 0x5A);
            ::close(reader);
        }
        EXPECT_EQ(report.status, c.status) << c.name;
        struct stat info {};
        ASSERT_EQ(::lstat(out.c_str(), &info), 0) << c.name;
        if (name == "dangling link") {
            EXPECT_TRUE(S_ISLNK(info.st_mode));
            EXPECT_EQ(Get(folder_ + "/made.ani"), Bytes{0x5A});
            std::filesystem::remove(folder_ + "/made.ani");
        } else if (name == "device") {
            EXPECT_TRUE(S_ISCHR(info.st_mode));
        } else {
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << c.name;
            if (name == "fifo, no reader") {
                EXPECT_EQ(report.nError, ENXIO);
            }
        }
        if (name != "device") std::filesystem::remove(out);
        EXPECT_TRUE(Others().empty()) << c.name;
    }
    // An edit of a FIFO is refused, not waited on.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(EditFileSafely(path_, AppendByte).status, EditStatus::OpenFailed);
}

}  // namespace
