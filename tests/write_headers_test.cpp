// The head of a new file, the head of a page and the mask helpers.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/header_writers.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::ReadU16;
using anitest::ReadU32;

// Runs fn on a fresh empty stream and returns the result and the bytes written.
template <typename Fn>
std::pair<int32_t, std::vector<uint8_t>> OnEmptyStream(MemoryRedirects& redirects, Fn fn) {
    // The file is created anew for each call, so the bytes returned come from fn alone.
    FileHandle fd = redirects.Open("out", OPEN_MODE_CREATE, OPEN_ACCESS_READ_WRITE, 2);
    // The result is passed on unchecked, which lets the short-write tests look at a writer that
    // failed.
    const int32_t result = fn(fd);
    redirects.Close(fd);
    return {result, redirects.files["out"]};
}

// Pins the whole head, including the RIFF and LIST sizes, which are 0 at this point. The 4 passed
// in comes back as the bits field, not as a frame count.
TEST(WriteANIHeader, WritesTheEightyByteHeadOfANewFile) {
    MemoryRedirects redirects;
    SAVEDISPATCH save;
    save.pRedirects = &redirects;
    auto [result, bytes] =
        OnEmptyStream(redirects, [&](FileHandle fd) { return WriteANIHeader(save, fd, 4); });
    ASSERT_EQ(result, RESULT_SUCCESS);
    // Twenty fields of four bytes; stopping here keeps the loop below from reading past the end.
    ASSERT_EQ(bytes.size(), 80u);
    // RIFF 0 ACON | anih 36: 36 frames steps w h bits planes rate attributes | rate 4: 6 |
    // LIST 0 fram
    const uint32_t expected[] = {0x46464952, 0, 0x4E4F4341, 0x68696E61, 36, 36,        1,
                                 1,          0, 0,          4,          1,  10,        1,
                                 0x65746172, 4, 6,          0x5453494C, 0,  0x6D617266};
    // The tags are little-endian numbers: 0x46464952 is stored as 52 49 46 46, which spells RIFF.
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(ReadU32(bytes, 4 * i), expected[i]) << "field " << i;
    // Five records, each one whole write.
    std::vector<int64_t> writes;
    // The log holds other calls as well, such as the open, so only the writes are picked out.
    for (const StreamCall& call : redirects.calls) {
        if (call.op == StreamOp::Write) writes.push_back(call.nArg1);
    }
    // The sizes add up to the 80 bytes: RIFF head 12, anih with its tag and size 44, rate tag and
    // size 8, its single value 4, LIST head 12.
    EXPECT_EQ(writes, (std::vector<int64_t>{12, 44, 8, 4, 12}));
}

// A page shape with its expected sizes. chunkSize is always bytesInRes plus 22, the 6-byte icon
// directory and its one 16-byte entry, as in 326 and 304.
struct PageCase {
    int32_t width, height, bits;
    uint32_t chunkSize, bytesInRes;
    uint8_t colorCount;
};

// Short names in test listings.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << "x" << c.bits;
}

// Holds no state; each shape builds its own stream and bitmap in the test body.
class WriteIconHeaderTest : public ::testing::TestWithParam<PageCase> {};

// Checks the head twice, against the builder's page and against fixed numbers, so an error shared
// by writer and builder still shows.
TEST_P(WriteIconHeaderTest, WritesThePageHeadSizedFromTheOutputBitmap) {
    const PageCase& c = GetParam();
    MemoryRedirects redirects;
    DUMMYDISPATCH dummy(&redirects);
    BitmapHandle out;
    out.Width = c.width;
    out.Height = c.height;
    out.BitsPerPixel = c.bits;
    out.BytesPerLine = anitest::Stride(c.width, c.bits);
    SAVEFILESTRUCT saveStruct;
    // All 256 entries are filled, though a shape uses only as many as its depth allows and 24 bits
    // uses none.
    for (uint32_t i = 0; i < 256; ++i) saveStruct.aOutPalette[i] = anitest::FakePaletteEntry(i);

    auto [result, bytes] = OnEmptyStream(redirects, [&](FileHandle fd) {
        return WriteIconHeader(dummy, fd, &out, c.bits, &saveStruct);
    });
    ASSERT_EQ(result, RESULT_SUCCESS);
    const std::vector<uint8_t> page =
        anitest::ExpectedPage(c.width, c.height, c.bits, VIEW_BOTTOM_LEFT);
    // Four bytes for each of the 2^bits colours: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits.
    const size_t paletteBytes = c.bits <= 8 ? 4u << c.bits : 0;
    // The 70 fixed bytes are the chunk head 8, the directory 6, its entry 16 and the bitmap header
    // 40. The offsets 8 + 6 and 30 used below follow from this.
    ASSERT_EQ(bytes.size(), 70 + paletteBytes);
    // The expected page goes on with pixels and mask, so only its beginning is compared.
    EXPECT_EQ(bytes, std::vector<uint8_t>(page.begin(), page.begin() + bytes.size()));
    // The figures the format fixes, read back field by field.
    EXPECT_EQ(ReadU32(bytes, 4), c.chunkSize);
    // The field is one byte wide, so the 256 colours of an 8-bit page are stored as 0.
    EXPECT_EQ(bytes[8 + 6 + 2], c.colorCount);
    EXPECT_EQ(ReadU32(bytes, 8 + 6 + 8), c.bytesInRes);
    // The height counts the colour rows and the mask rows together, so 32 rows are stored as 64.
    EXPECT_EQ(ReadU32(bytes, 30 + 8), static_cast<uint32_t>(2 * c.height));
    EXPECT_EQ(ReadU16(bytes, 30 + 14), c.bits);
    // The image size covers the colour rows only, unlike bytesInRes, which includes header,
    // palette and mask.
    EXPECT_EQ(ReadU32(bytes, 30 + 20), out.BytesPerLine * static_cast<uint32_t>(c.height));
    EXPECT_EQ(bytes[8 + 6], static_cast<uint8_t>(c.width));
}

// bytesInRes is header, palette, colour rows and mask rows. For 32x32x4 that is 40 + 64 + 512 +
// 128 = 744. The 33-pixel row needs 33 bits and is padded to 8 bytes, so its two rows take 16
// bytes for colour and 16 for mask.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WriteIconHeaderTest,
    ::testing::Values(PageCase{32, 32, 1, 326, 304, 2}, PageCase{32, 32, 4, 766, 744, 16},
                      PageCase{32, 32, 8, 2238, 2216, 0},
                      PageCase{32, 32, 24, 3262, 40 + 3072 + 128, 0},
                      PageCase{33, 2, 1, 22 + 40 + 8 + 16 + 16, 40 + 8 + 16 + 16, 2},
                      PageCase{1, 1, 1, 78, 56, 2}, PageCase{255, 255, 24, 204062, 204040, 0}));

TEST(WriteIconHeader, AShortWriteOfAnyRecordFailsAtOnce) {
    for (const int32_t bits : {4, 24}) {
        // The palette is a record of its own, so a 24-bit page has one write less. A change to how
        // the head is split into writes has to change this number too.
        const int64_t records = bits <= 8 ? 5 : 4;
        for (int64_t k = 1; k <= records; ++k) {
            MemoryRedirects redirects;
            redirects.faultKind = FaultKind::ShortWrite;
            redirects.nFaultAt = k;
            DUMMYDISPATCH dummy(&redirects);
            BitmapHandle out;
            out.Width = out.Height = 16;
            out.BitsPerPixel = bits;
            out.BytesPerLine = anitest::Stride(16, bits);
            SAVEFILESTRUCT saveStruct;
            auto [result, bytes] = OnEmptyStream(redirects, [&](FileHandle fd) {
                return WriteIconHeader(dummy, fd, &out, bits, &saveStruct);
            });
            EXPECT_EQ(result, RESULT_WRITE_FAILED) << bits << " bits, write " << k;
            // Nothing is written after the short one.
            EXPECT_EQ(redirects.CountFaultable(FaultKind::ShortWrite), k);
        }
    }
}

TEST(WriteANIHeader, AShortWriteOfAnyRecordFailsAtOnce) {
    // Five matches the list of write sizes checked in WritesTheEightyByteHeadOfANewFile.
    for (int64_t k = 1; k <= 5; ++k) {
        MemoryRedirects redirects;
        redirects.faultKind = FaultKind::ShortWrite;
        redirects.nFaultAt = k;
        SAVEDISPATCH save;
        save.pRedirects = &redirects;
        auto [result, bytes] =
            OnEmptyStream(redirects, [&](FileHandle fd) { return WriteANIHeader(save, fd, 1); });
        EXPECT_EQ(result, RESULT_WRITE_FAILED) << "write " << k;
        EXPECT_EQ(redirects.CountFaultable(FaultKind::ShortWrite), k);
    }
}

TEST(InvertBuffer, ComplementsEveryByteOfTheRowAndNoOther) {
    // The fourth byte lies outside the length passed and shows whether the loop runs too far.
    uint8_t row[4] = {0x0F, 0xF0, 0x00, 0x5A};
    InvertBuffer(row, 3);
    EXPECT_EQ(row[0], 0xF0);
    EXPECT_EQ(row[1], 0x0F);
    EXPECT_EQ(row[2], 0xFF);
    EXPECT_EQ(row[3], 0x5A);
    // A length of 0 must leave the row alone, so the first byte keeps the 0xF0 of the first call.
    InvertBuffer(row, 0);
    EXPECT_EQ(row[0], 0xF0);
}

TEST(MaskBitmap, HoldsTheRegionAsOneBitsAndIsFreedWhole) {
    // Taken before the source exists, so the final comparison covers the source and the mask
    // together.
    const int64_t liveBefore = N_LiveAllocations();
    BitmapHandle source;
    anitest::PrepareSource(source, 40, 3, VIEW_TOP_LEFT);
    BitmapHandle* mask = CreateMaskBitmap(&source);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->BitsPerPixel, 1);
    // 40 one-bit pixels fill 5 bytes, and rows are padded to a multiple of 4, which gives 8.
    EXPECT_EQ(mask->BytesPerLine, 8u);
    std::vector<uint8_t> row(mask->BytesPerLine);
    for (int32_t r = 0; r < 3; ++r) {
        N_GetBitmapRow(mask, row.data(), r, mask->BytesPerLine);
        for (int32_t x = 0; x < 40; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 is read from row[1]
            // shifted right by 5.
            EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, anitest::InTestRegion(x, r) ? 1 : 0);
        }
    }
    FreeMaskBitmap(mask);
    // Null has to be accepted and must not change the allocation count.
    FreeMaskBitmap(nullptr);
    N_FreeBitmap(&source);
    EXPECT_EQ(N_LiveAllocations(), liveBefore);
}

TEST(MaskBitmap, IsNullWhenTheKernelCannotMakeIt) {
    const int64_t liveBefore = N_LiveAllocations();
    BitmapHandle empty;  // never described: no pixels, no region to take
    EXPECT_EQ(CreateMaskBitmap(&empty), nullptr);
    // The failed attempt must give back whatever it allocated on the way.
    EXPECT_EQ(N_LiveAllocations(), liveBefore);
}

}  // namespace
