// The reference host's streams: the in-memory redirects with their faults, and the POSIX file
// redirects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/buffered_file_stream.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"

namespace Nimbrel::Kernel::Codecs {
namespace {

const std::vector<uint8_t> kTen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// A fixed mix of every kind of call; every read can be served in full, so a short read's
// result is exactly half of what was asked.
void RunScript(MemoryRedirects& io) {
    FileHandle fd = io.Open("a", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    io.Write(fd, kTen.data(), 10);
    io.Seek(fd, 0, SEEK_ORIGIN_START);
    uint8_t buffer[16] = {};
    io.Read(fd, buffer, 4);
    io.FastRead(fd, buffer, 2, 4);
    io.Seek(fd, 0, SEEK_ORIGIN_END);
    io.Write(fd, kTen.data(), 6);
    io.FastWrite(fd, kTen.data(), 1, 4);
    io.Seek(fd, 2, SEEK_ORIGIN_START);
    io.Read(fd, buffer, 8);
    io.FastRead(fd, buffer, 0, 2);
    io.Close(fd);
    FileHandle other = io.Open("b", OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    io.Write(other, kTen.data(), 2);
    io.Close(other);
}

bool Matches(FaultKind kind, StreamOp op) {
    switch (kind) {
        case FaultKind::FailedRead:
        case FaultKind::ShortRead:
            return op == StreamOp::Read || op == StreamOp::FastRead;
        case FaultKind::ShortWrite:
            return op == StreamOp::Write || op == StreamOp::FastWrite;
        case FaultKind::FailedSeek:
            return op == StreamOp::Seek;
        case FaultKind::FailedOpen:
            return op == StreamOp::Open;
        case FaultKind::None:
            return false;
    }
    return false;
}

int64_t FaultedResult(FaultKind kind, const StreamCall& call) {
    switch (kind) {
        case FaultKind::FailedRead:
            return -1;  // 0xFFFFFFFF from Read, recorded as signed
        case FaultKind::ShortRead:
        case FaultKind::ShortWrite:
            return call.nArg1 / 2;
        case FaultKind::FailedSeek:
            return -1;
        default:
            return 0;  // a failed open gives null
    }
}

TEST(HostMemoryStream, EachFaultHitsExactlyTheKthCallOfItsKind) {
    MemoryRedirects clean;
    clean.files["a"] = {};
    RunScript(clean);
    for (FaultKind kind : {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
                           FaultKind::FailedSeek, FaultKind::FailedOpen}) {
        const int64_t faultable = clean.CountFaultable(kind);
        ASSERT_GE(faultable, 2);
        for (bool sticky : {false, true}) {
            for (int64_t k = 1; k <= faultable + 1; ++k) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << int(kind) << " k " << k << (sticky ? " sticky" : ""));
                MemoryRedirects io;
                io.files["a"] = {};
                io.faultKind = kind;
                io.nFaultAt = k;
                io.bFaultSticky = sticky;
                RunScript(io);
                ASSERT_EQ(io.calls.size(), clean.calls.size());
                EXPECT_EQ(io.bFaultHit, k <= faultable);
                int64_t seen = 0;
                for (size_t i = 0; i < io.calls.size(); ++i) {
                    const StreamCall& call = io.calls[i];
                    ASSERT_EQ(call.op, clean.calls[i].op);
                    if (!Matches(kind, call.op)) continue;
                    ++seen;
                    EXPECT_EQ(call.nArg1, clean.calls[i].nArg1) << "calls record what was asked";
                    if (seen < k) {
                        EXPECT_EQ(call.nResult, clean.calls[i].nResult) << "call " << i;
                    } else if (seen == k || sticky) {
                        EXPECT_EQ(call.nResult, FaultedResult(kind, call)) << "call " << i;
                    }
                }
            }
        }
    }
}

TEST(HostMemoryStream, FilesPositionsAndTruncation) {
    MemoryRedirects io;
    EXPECT_EQ(io.Open("missing", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ), nullptr);
    EXPECT_EQ(io.Open(nullptr, OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, 0), nullptr);
    EXPECT_EQ(io.Open("x", 7, OPEN_ACCESS_READ_WRITE, 0), nullptr);
    FileHandle fd = io.Open("f", OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(io.Write(fd, kTen.data(), 10), 10u);
    EXPECT_EQ(io.Seek(fd, -4, SEEK_ORIGIN_CURRENT), 6);
    // A zero-length write ends the file at the current position.
    EXPECT_EQ(io.Write(fd, nullptr, 0), 0u);
    EXPECT_EQ(io.files["f"], (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    uint8_t buffer[8] = {};
    EXPECT_EQ(io.Seek(fd, 4, SEEK_ORIGIN_START), 4);
    EXPECT_EQ(io.Read(fd, buffer, 8), 2u);
    EXPECT_EQ(io.Read(fd, buffer, 8), 0u);

    // Seek failures report -1 and leave the position.
    const struct {
        int64_t offset;
        int32_t origin;
    } bad[] = {{-1, SEEK_ORIGIN_START},
               {-7, SEEK_ORIGIN_END},
               {INT64_MIN, SEEK_ORIGIN_CURRENT},
               {INT64_MAX, SEEK_ORIGIN_END},
               {0, 3}};
    for (const auto& seek : bad) {
        EXPECT_EQ(io.Seek(fd, seek.offset, seek.origin), -1) << seek.offset;
    }
    EXPECT_EQ(io.Seek(fd, 0, SEEK_ORIGIN_CURRENT), 6);
    EXPECT_EQ(io.Seek(nullptr, 0, SEEK_ORIGIN_START), -1);
    // Past the end is a position, as on a file; a write there fills the gap with zeros.
    EXPECT_EQ(io.Seek(fd, 2, SEEK_ORIGIN_END), 8);
    EXPECT_EQ(io.Write(fd, kTen.data(), 1), 1u);
    EXPECT_EQ(io.files["f"], (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0, 0, 0}));

    // Mode 2 empties an existing file; a read-only stream cannot write.
    FileHandle again = io.Open("f", OPEN_MODE_CREATE, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    EXPECT_TRUE(io.files["f"].empty());
    EXPECT_EQ(io.Write(again, kTen.data(), 3), 0u);
    EXPECT_EQ(io.FastWrite(again, kTen.data(), 0, 3), 0);
    io.Close(again);
    io.Close(fd);
    io.Close(fd);  // no longer open: recorded, not counted
    EXPECT_EQ(io.nOpens, 2);
    EXPECT_EQ(io.nCloses, 2);
    EXPECT_EQ(io.Read(fd, buffer, 4), 0u);
}

TEST(HostMemoryStream, FastReadAndFastWriteUseTheArrayOffset) {
    MemoryRedirects io;
    io.files["f"] = kTen;
    FileHandle fd = io.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    std::vector<uint8_t> array(8, 0xEE);
    EXPECT_EQ(io.FastRead(fd, array.data(), 3, 4), 4);
    EXPECT_EQ(array, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0, 1, 2, 3, 0xEE}));
    EXPECT_EQ(io.FastRead(fd, array.data(), -1, 4), -1);
    EXPECT_EQ(io.FastRead(fd, array.data(), 0, -4), -1);
    EXPECT_EQ(io.FastRead(fd, nullptr, 0, 4), -1);
    EXPECT_EQ(io.FastWrite(fd, array.data(), 3, 2), 2);  // at position 4
    EXPECT_EQ(io.files["f"], (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 6, 7, 8, 9}));
    EXPECT_EQ(io.FastWrite(fd, array.data(), -1, 2), 0);
    // An empty FastWrite neither truncates nor, from past the end, extends the file.
    EXPECT_EQ(io.FastWrite(fd, array.data(), 0, 0), 0);
    EXPECT_EQ(io.Seek(fd, 100, SEEK_ORIGIN_START), 100);
    EXPECT_EQ(io.FastWrite(fd, array.data(), 0, 0), 0);
    EXPECT_EQ(io.files["f"].size(), 10u);
}

TEST(HostMemoryStream, TheSizeLimitStopsAHostileSeekFromGrowingTheFile) {
    MemoryRedirects io;
    io.uMaxFileSize = 64;
    io.files["f"] = kTen;
    FileHandle fd = io.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_WRITE);
    EXPECT_EQ(io.Seek(fd, int64_t{1} << 40, SEEK_ORIGIN_START), int64_t{1} << 40);
    EXPECT_EQ(io.Write(fd, kTen.data(), 4), 0u);
    EXPECT_EQ(io.FastWrite(fd, kTen.data(), 0, 4), 0);
    EXPECT_NE(io.Write(fd, nullptr, 0), 0u) << "truncating far past the limit must fail";
    EXPECT_EQ(io.files["f"], kTen);
    EXPECT_EQ(io.Seek(fd, 60, SEEK_ORIGIN_START), 60);
    EXPECT_EQ(io.Write(fd, kTen.data(), 5), 0u);  // would end at 65
    EXPECT_EQ(io.Write(fd, kTen.data(), 4), 4u);  // ends at 64
    EXPECT_EQ(io.files["f"].size(), 64u);
}

// A file in the system's temporary directory, removed afterwards.
class TempFile {
  public:
    TempFile()
        : path_((std::filesystem::temp_directory_path() /
                 ("ani_host_stream_" + std::to_string(::getpid()) + "_" + std::to_string(next_++)))
                    .string()) {}
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const char* c_str() const { return path_.c_str(); }

  private:
    static inline int next_ = 0;
    std::string path_;
};

TEST(HostFileStream, ReadWriteSeekAndTruncateOnARealFile) {
    FileRedirects io;
    TempFile file;
    EXPECT_EQ(io.Open(file.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ), nullptr);
    FileHandle fd = io.Open(file.c_str(), OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, 2);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(io.Write(fd, kTen.data(), 10), 10u);
    EXPECT_EQ(io.Seek(fd, 0, SEEK_ORIGIN_END), 10);
    EXPECT_EQ(io.Seek(fd, -1, SEEK_ORIGIN_START), -1);
    EXPECT_EQ(io.Seek(fd, 0, 9), -1);
    EXPECT_EQ(io.Seek(fd, 3, SEEK_ORIGIN_START), 3);
    std::vector<uint8_t> array(6, 0xEE);
    EXPECT_EQ(io.FastRead(fd, array.data(), 1, 4), 4);
    EXPECT_EQ(array, (std::vector<uint8_t>{0xEE, 3, 4, 5, 6, 0xEE}));
    EXPECT_EQ(io.FastRead(fd, array.data(), -1, 4), -1);
    EXPECT_EQ(io.FastWrite(fd, array.data(), 1, 2), 2);  // at 7
    EXPECT_EQ(io.Seek(fd, -3, SEEK_ORIGIN_END), 7);
    EXPECT_EQ(io.Write(fd, nullptr, 0), 0u);  // ends the file at 7
    EXPECT_EQ(io.Seek(fd, 0, SEEK_ORIGIN_END), 7);
    EXPECT_EQ(io.Seek(fd, 5, SEEK_ORIGIN_START), 5);
    uint8_t buffer[8] = {};
    EXPECT_EQ(io.Read(fd, buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(io.Read(fd, buffer, 8), 0u);
    io.Close(fd);

    // Read access only: writes store nothing. Mode 2 empties the file.
    fd = io.OpenForInfo(file.c_str());
    ASSERT_NE(fd, nullptr);
    EXPECT_NE(io.Write(fd, kTen.data(), 3), 3u);
    io.Close(fd);
    fd = io.Open(file.c_str(), OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, 2);
    EXPECT_EQ(io.Seek(fd, 0, SEEK_ORIGIN_END), 0);
    io.Close(fd);
}

// Reads the whole file through a handle of its own, leaving io's other handles alone.
std::vector<uint8_t> Contents(FileRedirects& io, const TempFile& file) {
    FileHandle fd = io.OpenForInfo(file.c_str());
    std::vector<uint8_t> bytes(64);
    bytes.resize(io.Read(fd, bytes.data(), 64));
    io.Close(fd);
    return bytes;
}

TEST(HostFileStream, EachHandleKeepsItsOwnPosition) {
    FileRedirects io;
    TempFile file;
    FileHandle writer = io.Open(file.c_str(), OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, 2);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(io.Write(writer, kTen.data(), 10), 10u);
    FileHandle reader = io.OpenForInfo(file.c_str());
    ASSERT_NE(reader, nullptr);
    uint8_t buffer[4] = {};
    EXPECT_EQ(io.Read(reader, buffer, 3), 3u);  // from 0, whatever the writer did
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(io.Seek(writer, 0, SEEK_ORIGIN_CURRENT), 10);
    EXPECT_EQ(io.Seek(reader, 4, SEEK_ORIGIN_CURRENT), 7);

    // Failed seeks leave the position where it was.
    EXPECT_EQ(io.Seek(reader, -8, SEEK_ORIGIN_CURRENT), -1);
    EXPECT_EQ(io.Seek(reader, -11, SEEK_ORIGIN_END), -1);
    EXPECT_EQ(io.Seek(reader, 0, SEEK_ORIGIN_CURRENT), 7);
    EXPECT_EQ(io.Read(reader, buffer, 4), 3u);
    EXPECT_EQ(buffer[0], 7);

    // The end is measured at each seek: the reader sees what the writer adds after a gap of
    // zeros, and a write that a read-only handle refuses moves nothing.
    EXPECT_EQ(io.Seek(writer, 14, SEEK_ORIGIN_START), 14);
    EXPECT_EQ(io.Write(writer, kTen.data() + 5, 2), 2u);
    EXPECT_EQ(io.Seek(reader, 0, SEEK_ORIGIN_END), 16);
    EXPECT_EQ(io.Write(reader, kTen.data(), 2), 0u);
    EXPECT_EQ(io.Seek(reader, 0, SEEK_ORIGIN_CURRENT), 16);
    std::vector<uint8_t> expected = kTen;
    expected.insert(expected.end(), {0, 0, 0, 0, 5, 6});
    EXPECT_EQ(Contents(io, file), expected);

    // A zero-length write ends the file at the writer's position, also past the end.
    EXPECT_EQ(io.Seek(writer, 20, SEEK_ORIGIN_START), 20);
    EXPECT_EQ(io.Write(writer, nullptr, 0), 0u);
    EXPECT_EQ(io.Seek(reader, 0, SEEK_ORIGIN_END), 20);
    EXPECT_EQ(io.Seek(writer, 2, SEEK_ORIGIN_START), 2);
    EXPECT_EQ(io.Write(writer, nullptr, 0), 0u);
    EXPECT_EQ(Contents(io, file), (std::vector<uint8_t>{0, 1}));
    io.Close(reader);
    io.Close(writer);
}

TEST(HostFileStream, PositionsAre64BitAndCannotOverflow) {
    FileRedirects io;
    TempFile file;
    FileHandle fd = io.Open(file.c_str(), OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, 2);
    ASSERT_NE(fd, nullptr);
    ASSERT_EQ(io.Write(fd, kTen.data(), 10), 10u);
    const int64_t far = int64_t{1} << 33;
    EXPECT_EQ(io.Seek(fd, far, SEEK_ORIGIN_START), far);
    EXPECT_EQ(io.Seek(fd, 5, SEEK_ORIGIN_CURRENT), far + 5);
    uint8_t buffer[4] = {};
    EXPECT_EQ(io.Read(fd, buffer, 4), 0u);  // past the end
    EXPECT_EQ(io.Seek(fd, INT64_MAX, SEEK_ORIGIN_START), INT64_MAX);
    EXPECT_EQ(io.Seek(fd, 1, SEEK_ORIGIN_CURRENT), -1);
    EXPECT_EQ(io.Seek(fd, INT64_MAX, SEEK_ORIGIN_END), -1);
    EXPECT_EQ(io.Read(fd, buffer, 4), 0u);  // nothing can lie beyond the last position
    EXPECT_EQ(io.Write(fd, kTen.data(), 4), 0u);
    EXPECT_EQ(io.Seek(fd, 0, SEEK_ORIGIN_CURRENT), INT64_MAX);
    EXPECT_EQ(io.Seek(fd, INT64_MIN, SEEK_ORIGIN_END), -1);
    EXPECT_EQ(io.Seek(fd, -10, SEEK_ORIGIN_END), 0);
    EXPECT_EQ(io.Read(fd, buffer, 4), 4u);
    EXPECT_EQ(buffer[3], 3);
    io.Close(fd);
    io.Close(nullptr);
    EXPECT_EQ(io.Seek(nullptr, 0, SEEK_ORIGIN_START), -1);
    EXPECT_EQ(io.Read(nullptr, buffer, 4), 0xFFFFFFFFu);
    EXPECT_NE(io.Write(nullptr, nullptr, 0), 0u);
}

TEST(HostFileStream, OnlyRegularFilesOpen) {
    FileRedirects io;
    const std::string directory = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(io.Open(directory.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, 1), nullptr);
    EXPECT_EQ(io.Open(nullptr, OPEN_MODE_OPEN, OPEN_ACCESS_READ, 1), nullptr);
    TempFile file;
    EXPECT_EQ(io.Open(file.c_str(), 5, OPEN_ACCESS_READ_WRITE, 1), nullptr);
    EXPECT_EQ(io.Open(file.c_str(), OPEN_MODE_CREATE, 2, 1), nullptr);
}

// A FIFO, and a rescuer for an open of it that waits for a writer: after a while the rescuer
// opens it for writing, which ends the wait, and counts that it had to.
class Fifo {
  public:
    Fifo() {
        ::unlink(file_.c_str());
        ok_ = ::mkfifo(file_.c_str(), 0600) == 0;
        rescuer_ = std::thread([this] {
            for (int i = 0; i < 200 && !done_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            while (!done_) {
                const int fd = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++rescues_;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Fifo() {
        done_ = true;
        rescuer_.join();
    }
    bool ok() const { return ok_; }
    const char* c_str() const { return file_.c_str(); }
    int rescues() const { return rescues_; }

  private:
    TempFile file_;
    bool ok_ = false;
    std::atomic<bool> done_{false};
    std::atomic<int> rescues_{0};
    std::thread rescuer_;
};

// Old: opening a FIFO for reading waited for a writer, so that an anitool command given one
// hung; now it is refused at once, as any file that is not regular, by both file streams.
TEST(HostFileStream, AFifoIsRefusedWithoutWaiting) {
    Fifo fifo;
    ASSERT_TRUE(fifo.ok());
    FileRedirects plain;
    BufferedFileRedirects buffered;
    for (KernelCodecsRedirects* pIo : {static_cast<KernelCodecsRedirects*>(&plain),
                                       static_cast<KernelCodecsRedirects*>(&buffered)}) {
        for (const auto& [nMode, nAccess] : {std::pair{OPEN_MODE_OPEN, OPEN_ACCESS_READ},
                                             std::pair{OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE},
                                             std::pair{OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE}}) {
            const FileHandle fd = pIo->Open(fifo.c_str(), nMode, nAccess, OPEN_SHARE_READ);
            EXPECT_EQ(fd, nullptr) << "mode " << nMode << ", access " << nAccess;
            if (fd != nullptr) pIo->Close(fd);
        }
    }
    EXPECT_EQ(fifo.rescues(), 0) << "an open waited for a writer";
    struct stat info {};
    EXPECT_TRUE(::stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace Nimbrel::Kernel::Codecs
