// The buffered file stream: the same bytes, counts and positions as the plain file stream for
// any cut of reads and seeks, one descriptor for a held file, and no stale bytes after a write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/buffered_file_stream.h"
#include "host/file_stream.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;

class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t>& bytes)
        : path_((std::filesystem::temp_directory_path() /
                 ("ani_buffered_stream_" + std::to_string(::getpid()) + "_" +
                  std::to_string(next_++)))
                    .string()) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const char* c_str() const { return path_.c_str(); }

  private:
    static inline int next_ = 0;
    std::string path_;
};

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251);
    return bytes;
}

struct Step {
    int64_t nSeek;  // seek to this position from the start first; -1: read on
    uint32_t uCount;
};

// Small reads across block edges, a read of a block and more, reads at and past the end,
// and a walk back to an earlier block: what the codec's walks do.
TEST(HostBufferedStream, ReadsWhatThePlainStreamReadsHoweverCut) {
    const std::vector<uint8_t> bytes = Pattern(3 * 4096 + 123);
    TempFile file(bytes);
    const std::vector<std::vector<Step>> plans = {
        {{0, 12}, {-1, 8}, {-1, 44}, {4090, 14}, {-1, 6}, {0, 8}},
        {{100, 9000}, {-1, 5000}, {-1, 10}},
        {{4095, 2}, {8191, 4097}, {12300, 100}, {12400, 8}},
        {{static_cast<int64_t>(bytes.size()) - 3, 8}, {-1, 8}, {20000, 4}, {1, 1}},
    };
    for (uint32_t uBlock : {4096u, 16u}) {
        for (size_t p = 0; p < plans.size(); ++p) {
            SCOPED_TRACE("block " + std::to_string(uBlock) + ", plan " + std::to_string(p));
            FileRedirects plain;
            BufferedFileRedirects buffered(uBlock);
            const FileHandle a = plain.Open(file.c_str(), 3, 1, 1);
            const FileHandle b = buffered.Open(file.c_str(), 3, 1, 1);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            for (const Step& step : plans[p]) {
                if (step.nSeek >= 0) {
                    EXPECT_EQ(buffered.Seek(b, step.nSeek, SEEK_ORIGIN_START),
                              plain.Seek(a, step.nSeek, SEEK_ORIGIN_START));
                }
                std::vector<uint8_t> got(step.uCount, 0xEE);
                std::vector<uint8_t> expected(step.uCount, 0xEE);
                EXPECT_EQ(buffered.Read(b, got.data(), step.uCount),
                          plain.Read(a, expected.data(), step.uCount));
                EXPECT_EQ(got, expected);
                EXPECT_EQ(buffered.Seek(b, 0, SEEK_ORIGIN_CURRENT),
                          plain.Seek(a, 0, SEEK_ORIGIN_CURRENT));
            }
            EXPECT_EQ(buffered.Seek(b, 0, SEEK_ORIGIN_END), plain.Seek(a, 0, SEEK_ORIGIN_END));
            EXPECT_EQ(buffered.Seek(b, -1, SEEK_ORIGIN_START), -1);
            plain.Close(a);
            buffered.Close(b);
        }
    }
}

// Streams of a held file share its blocks: reading the same small records again costs no
// system read, and the file stays readable after every stream of it closed.
TEST(HostBufferedStream, AHeldFileServesEveryOpenOfItsName) {
    const std::vector<uint8_t> bytes = Pattern(10000);
    TempFile file(bytes);
    BufferedFileRedirects redirects;
    ASSERT_TRUE(redirects.Hold(file.c_str()));
    uint64_t uAfterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        const FileHandle fd = redirects.Open(file.c_str(), 3, 1, 1);
        ASSERT_NE(fd, nullptr);
        uint8_t head[12];
        ASSERT_EQ(redirects.Read(fd, head, sizeof(head)), sizeof(head));
        EXPECT_EQ(head[5], bytes[5]);
        redirects.Seek(fd, 9000, SEEK_ORIGIN_START);
        ASSERT_EQ(redirects.Read(fd, head, 8), 8u);
        EXPECT_EQ(head[0], bytes[9000]);
        redirects.Close(fd);
        if (round == 0) uAfterFirst = redirects.SystemReads();
    }
    EXPECT_EQ(redirects.SystemReads(), uAfterFirst);
    EXPECT_FALSE(redirects.Hold("/nonexistent/file.ani"));
}

// A write through the same redirects drops the held blocks; a read-only stream takes no write.
TEST(HostBufferedStream, WritesGoToTheFileAndLaterReadsSeeThem) {
    TempFile file(Pattern(64));
    BufferedFileRedirects redirects;
    ASSERT_TRUE(redirects.Hold(file.c_str()));
    const FileHandle reader = redirects.Open(file.c_str(), 3, 1, 1);
    uint8_t byte = 0;
    ASSERT_EQ(redirects.Read(reader, &byte, 1), 1u);
    EXPECT_EQ(redirects.Write(reader, &byte, 1), 0u);
    const FileHandle writer = redirects.Open(file.c_str(), 3, 3, 1);
    ASSERT_NE(writer, nullptr);
    const uint8_t value = 0x5A;
    EXPECT_EQ(redirects.Write(writer, &value, 1), 1u);
    redirects.Seek(writer, 100, SEEK_ORIGIN_START);
    EXPECT_EQ(redirects.Write(writer, &value, 1), 1u);
    redirects.Close(writer);
    EXPECT_EQ(redirects.Seek(reader, 0, SEEK_ORIGIN_END), 101);
    redirects.Seek(reader, 0, SEEK_ORIGIN_START);
    ASSERT_EQ(redirects.Read(reader, &byte, 1), 1u);
    EXPECT_EQ(byte, value);
    redirects.Close(reader);
}

}  // namespace
