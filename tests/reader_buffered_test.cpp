// The buffered row reader: fills, requests across them, the end of the stream and host failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "host/memory_stream.h"
#include "read/buffered_reader.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return bytes;
}

// One reader state over a stream, started as the page loader starts it.
template <typename Redirects = MemoryRedirects>
struct Reader {
    Redirects redirects;
    FileHandle fd = nullptr;
    LOADDISPATCH dispatch;
    uint8_t* pBuf = nullptr;
    uint32_t uSize = 0;
    uint32_t uCounter = 0;

    Reader(const std::vector<uint8_t>& bytes, uint32_t uNominal) {
        redirects.files["s"] = bytes;
        fd = redirects.OpenDirect("s");
        dispatch.pRedirects = &redirects;
        uSize = uNominal;
        pBuf = BufferReadStart(&uSize);
        uCounter = uSize + 1;
    }
    ~Reader() { BufferReadEnd(pBuf); }

    // Requests n bytes into a destination prefilled with 0xEE; returns what the call reported.
    int32_t Request(int32_t n, std::vector<uint8_t>& out) {
        out.assign(n > 0 ? static_cast<size_t>(n) : 0, 0xEE);
        return BufferRead(dispatch, fd, out.data(), n, pBuf, &uSize, &uCounter);
    }
    size_t Reads() const {
        size_t n = 0;
        for (const StreamCall& call : redirects.calls) n += call.op == StreamOp::Read;
        return n;
    }
};

TEST(BufferedReader, RequestsAcrossFills) {
    const std::vector<uint8_t> bytes = Pattern(10000);
    Reader<> reader(bytes, 4096);
    ASSERT_NE(reader.pBuf, nullptr);
    ASSERT_EQ(reader.uSize, 4096u);
    std::vector<uint8_t> out, all;
    for (int i = 1; i <= 100; ++i) {
        SCOPED_TRACE(i);
        const size_t readsBefore = reader.Reads();
        ASSERT_EQ(reader.Request(100, out), 100);
        all.insert(all.end(), out.begin(), out.end());
        // Request 1 fills the buffer; request 41 takes the last 96 bytes of that fill and the
        // first 4 of the next; request 82 crosses into the third.
        const bool bRefills = i == 1 || i == 41 || i == 82;
        EXPECT_EQ(reader.Reads() - readsBefore, bRefills ? 1u : 0u);
        if (i == 41) {
            EXPECT_EQ(reader.uCounter, 4u);
        }
    }
    EXPECT_EQ(all, bytes);
    // Every refill asked for the previous fill level; the third got the 1808 bytes left.
    ASSERT_EQ(reader.redirects.calls.size(), 3u);
    EXPECT_EQ(reader.redirects.calls[2].nArg1, 4096);
    EXPECT_EQ(reader.redirects.calls[2].nResult, 1808);

    // The first request past the end finds it; every later one makes a zero-length read.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(reader.Request(100, out), 0);
        EXPECT_EQ(out, std::vector<uint8_t>(100, 0xEE));
    }
    EXPECT_EQ(reader.uSize, 0u);
    ASSERT_EQ(reader.redirects.calls.size(), 5u);
    EXPECT_EQ(reader.redirects.calls[3].nArg1, 1808);  // finds the end
    EXPECT_EQ(reader.redirects.calls[4].nArg1, 0);
}

// However requests and fills are cut, the bytes come out in stream order with nothing skipped
// or repeated.
TEST(BufferedReader, AnyCuttingKeepsStreamOrder) {
    const std::vector<uint8_t> bytes = Pattern(5000);
    std::mt19937 random(7);
    for (uint32_t uBuffer : {1u, 7u, 100u, 1024u, 4096u, 8192u}) {
        SCOPED_TRACE(uBuffer);
        Reader<> reader(bytes, uBuffer);
        std::vector<uint8_t> out, all;
        while (all.size() < bytes.size()) {
            const int32_t n = static_cast<int32_t>(random() % 700) + 1;
            const int32_t got = reader.Request(n, out);
            ASSERT_EQ(got, static_cast<int32_t>(std::min<size_t>(n, bytes.size() - all.size())));
            all.insert(all.end(), out.begin(), out.begin() + got);
        }
        EXPECT_EQ(all, bytes);
    }
}

TEST(BufferedReader, EndOfStreamInsideARequest) {
    Reader<> reader(Pattern(250), 4096);
    std::vector<uint8_t> out;
    ASSERT_EQ(reader.Request(300, out), 250);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 250, Pattern(250).begin()));
    EXPECT_EQ(out[250], 0xEE);  // the rest of the destination keeps what it held
    EXPECT_EQ(reader.Request(10, out), 0);
}

// With a buffer a 0-byte request touches nothing; without one it is still one host read of 0
// bytes, as every unbuffered request is (the classic reader skipped it). A negative count is
// never read.
TEST(BufferedReader, ZeroAndNegativeRequests) {
    for (uint32_t uNominal : {4096u, 0u}) {
        SCOPED_TRACE(uNominal);
        Reader<> reader(Pattern(100), uNominal);
        const uint32_t uSize = reader.uSize, uCounter = reader.uCounter;
        std::vector<uint8_t> out;
        EXPECT_EQ(reader.Request(0, out), 0);
        if (uNominal == 0) {
            ASSERT_EQ(reader.redirects.calls.size(), 1u);
            EXPECT_EQ(reader.redirects.calls[0].nArg1, 0);
            reader.redirects.calls.clear();
        }
        uint8_t guard[4] = {1, 2, 3, 4};
        EXPECT_EQ(BufferRead(reader.dispatch, reader.fd, guard, -1, reader.pBuf, &reader.uSize,
                             &reader.uCounter),
                  0);
        EXPECT_EQ(guard[0], 1);
        EXPECT_TRUE(reader.redirects.calls.empty());
        EXPECT_EQ(reader.uSize, uSize);
        EXPECT_EQ(reader.uCounter, uCounter);
    }
}

TEST(BufferedReader, WithoutABufferEachRequestIsOneHostRead) {
    // A nominal size of 0 gives no buffer (no empty block), and reading still works.
    Reader<> reader(Pattern(300), 0);
    ASSERT_EQ(reader.pBuf, nullptr);
    EXPECT_EQ(reader.uSize, 0u);
    std::vector<uint8_t> out;
    EXPECT_EQ(reader.Request(120, out), 120);
    EXPECT_EQ(reader.Request(120, out), 120);
    EXPECT_EQ(reader.Request(120, out), 60);
    ASSERT_EQ(reader.redirects.calls.size(), 3u);
    for (const StreamCall& call : reader.redirects.calls) EXPECT_EQ(call.nArg1, 120);
    EXPECT_EQ(reader.uSize, 0u);  // state neither read nor changed
}

// A host read that fails never becomes the fill level: the request ends as at the end.
TEST(BufferedReader, HostFailuresEndTheStream) {
    struct Case {
        const char* name;
        FaultKind fault;
        int64_t nAt;
        int32_t nFirst;   ///< result of a 3000-byte request
        int32_t nSecond;  ///< result of the next 3000-byte request
    };
    const Case cases[] = {
        {"first fill fails", FaultKind::FailedRead, 1, 0, 0},
        {"second fill fails", FaultKind::FailedRead, 2, 3000, 1096},
        // A short fill is used for what it holds; the next one asks no more than that.
        {"first fill short", FaultKind::ShortRead, 1, 3000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Pattern(9000);
        Reader<> reader(bytes, 4096);
        reader.redirects.faultKind = c.fault;
        reader.redirects.nFaultAt = c.nAt;
        std::vector<uint8_t> out;
        EXPECT_EQ(reader.Request(3000, out), c.nFirst);
        EXPECT_LE(reader.uCounter, reader.uSize);
        EXPECT_EQ(reader.Request(3000, out), c.nSecond);
        EXPECT_LE(reader.uSize, 4096u);
    }
    // The short fill's successor asked for the 2048 bytes the short fill delivered.
    Reader<> reader(Pattern(9000), 4096);
    reader.redirects.faultKind = FaultKind::ShortRead;
    reader.redirects.nFaultAt = 1;
    std::vector<uint8_t> out;
    reader.Request(3000, out);
    ASSERT_EQ(reader.redirects.calls.size(), 2u);
    EXPECT_EQ(reader.redirects.calls[0].nResult, 2048);
    EXPECT_EQ(reader.redirects.calls[1].nArg1, 2048);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), Pattern(9000).begin()));
}

// A host that claims more than it was asked for must not make the copy leave the block.
struct OverReporting : MemoryRedirects {
    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override {
        MemoryRedirects::Read(fd, pBuffer, uCount);
        return uCount + 16;
    }
};

TEST(BufferedReader, CountAboveTheRequestEndsTheStream) {
    Reader<OverReporting> reader(Pattern(9000), 64);
    std::vector<uint8_t> out;
    EXPECT_EQ(reader.Request(200, out), 0);
    EXPECT_EQ(reader.uSize, 0u);
}

TEST(BufferedReader, StartAndEnd) {
    uint32_t uSize = 0;
    EXPECT_EQ(BufferReadStart(&uSize), nullptr);
    EXPECT_EQ(uSize, 0u);
    uSize = 5000;
    uint8_t* pBuf = BufferReadStart(&uSize);
    ASSERT_NE(pBuf, nullptr);
    EXPECT_EQ(uSize, 5000u);  // the heap gave what was wanted: the size is not lowered
    EXPECT_EQ(BufferReadEnd(pBuf), 1);
    EXPECT_EQ(BufferReadEnd(nullptr), 1);
}

}  // namespace
