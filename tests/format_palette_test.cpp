// Palette conversion and its one-transfer reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "format/palette_conversion.h"
#include "host/memory_stream.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;

// Checks that palettes are converted between the file's blue, green, red, reserved quads and
// RgbQuad, first on plain arrays and then through an in-memory stream. The stream tests build a
// PaletteStream, hand its redirects to a dispatch object, and check the return value (1 or 0), the
// bytes and the recorded calls. Destination entries start as kUntouched, so an entry written by
// mistake shows up as a changed value.
constexpr RgbQuad kUntouched{0xEE, 0xDD, 0xCC, 0xBB};

bool Same(const RgbQuad& a, const RgbQuad& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue &&
           a.rgbReserved == b.rgbReserved;
}

TEST(PaletteConversion, ByteOrderBothWaysAndNothingBeyondTheCount) {
    // The third quad lies past the count of 2: a conversion that ran on would put 0xAA into
    // palette[2] instead of leaving kUntouched.
    const uint8_t file[] = {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0xAA, 0xAA, 0xAA, 0xAA};
    RgbQuad palette[3] = {kUntouched, kUntouched, kUntouched};
    CopyFromWindowsPalette(palette, file, 2);
    EXPECT_TRUE(Same(palette[0], RgbQuad{0x30, 0x20, 0x10, 0x40}));  // red, green, blue, reserved
    EXPECT_TRUE(Same(palette[1], RgbQuad{0x31, 0x21, 0x11, 0x41}));
    EXPECT_TRUE(Same(palette[2], kUntouched));

    // The 0x77 fill does for the way back what kUntouched does above: two entries take 8 bytes, so
    // back[8] is the first that must survive.
    uint8_t back[12];
    std::fill(std::begin(back), std::end(back), 0x77);
    CopyToWindowsPalette(back, palette, 2);
    EXPECT_TRUE(std::equal(back, back + 8, file));
    EXPECT_EQ(back[8], 0x77);

    CopyFromWindowsPalette(palette, file + 8, 0);  // no entries, nothing converted
    EXPECT_TRUE(Same(palette[0], RgbQuad{0x30, 0x20, 0x10, 0x40}));
}

// Holds one in-memory file, "p", and a handle open on it. The dispatch objects are given the
// address of redirects, so the PaletteStream has to outlive their use.
struct PaletteStream {
    MemoryRedirects redirects;
    FileHandle fd = nullptr;
    explicit PaletteStream(std::vector<uint8_t> bytes) {
        redirects.files["p"] = std::move(bytes);
        fd = redirects.OpenDirect("p");
    }
};

TEST(PaletteConversion, ReadTakesOneTransferOfTheWholePalette) {
    for (int32_t nColors : {2, 16, 256}) {
        SCOPED_TRACE(nColors);
        // Four spare bytes follow the palette, so a read of one entry too many would find data and
        // be caught by the size check or by palette[nColors].
        std::vector<uint8_t> bytes(4 * static_cast<size_t>(nColors) + 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        PaletteStream stream(bytes);
        LOADDISPATCH dispatch;
        dispatch.pRedirects = &stream.redirects;
        std::vector<RgbQuad> palette(257, kUntouched);
        ASSERT_EQ(ReadWindowsPalette(dispatch, stream.fd, palette.data(), nColors), 1);
        // Asserted rather than expected, because the next lines index calls[0]. Opening the handle
        // adds no call of its own to the count.
        ASSERT_EQ(stream.redirects.calls.size(), 1u);
        EXPECT_EQ(stream.redirects.calls[0].op, StreamOp::FastRead);
        EXPECT_EQ(stream.redirects.calls[0].nArg1, 4 * nColors);
        for (int32_t i = 0; i < nColors; ++i) {
            EXPECT_EQ(palette[i].rgbBlue, bytes[4 * i]);
            EXPECT_EQ(palette[i].rgbReserved, bytes[4 * i + 3]);  // carried, not cleared here
        }
        EXPECT_TRUE(Same(palette[nColors], kUntouched));
    }
}

TEST(PaletteConversion, ReadFailuresLeaveThePaletteAlone) {
    struct Case {
        const char* name;
        size_t uStreamBytes;
        int32_t nColors;
        FaultKind fault;
        size_t uCalls;
    };
    // Sixteen entries need 64 bytes, so 63 ends one byte inside the last. The 2048 bytes would
    // cover 257 entries (1028), so that refusal comes from the count and not from the stream's
    // length.
    const Case cases[] = {
        {"stream ends inside", 63, 16, FaultKind::None, 1},
        {"failed read", 64, 16, FaultKind::FailedRead, 1},
        {"short read", 64, 16, FaultKind::ShortRead, 1},
        // Counts no frame carries are refused without a transfer.
        {"no entries", 64, 0, FaultKind::None, 0},
        {"above 256", 2048, 257, FaultKind::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteStream stream(std::vector<uint8_t>(c.uStreamBytes, 0x55));
        stream.redirects.faultKind = c.fault;
        stream.redirects.nFaultAt = 1;
        LOADDISPATCH dispatch;
        dispatch.pRedirects = &stream.redirects;
        // Room for more than 257 entries, so that a count wrongly accepted would fail the
        // comparison below instead of writing past the vector.
        std::vector<RgbQuad> palette(300, kUntouched);
        EXPECT_EQ(ReadWindowsPalette(dispatch, stream.fd, palette.data(), c.nColors), 0);
        EXPECT_EQ(stream.redirects.calls.size(), c.uCalls);
        for (const RgbQuad& entry : palette) ASSERT_TRUE(Same(entry, kUntouched));
    }
}

TEST(PaletteConversion, WriteStoresFileOrderAndReportsShortWrites) {
    RgbQuad palette[16];
    for (int i = 0; i < 16; ++i) {
        // The four channels use separate ranges (0-15, 100-115, 200-215, 50-65), so any swap is
        // visible: entry 1 must be stored as 201, 101, 1, 51.
        palette[i] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i + 100),
                             static_cast<uint8_t>(i + 200), static_cast<uint8_t>(i + 50)};
    }
    PaletteStream stream({});
    DUMMYDISPATCH dummy(&stream.redirects);
    ASSERT_EQ(WriteWindowsPalette(dummy, stream.fd, palette, 16), 1);
    const std::vector<uint8_t>& written = stream.redirects.files["p"];
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(stream.redirects.calls.size(), 1u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(written[4 * i], palette[i].rgbBlue);
        EXPECT_EQ(written[4 * i + 1], palette[i].rgbGreen);
        EXPECT_EQ(written[4 * i + 2], palette[i].rgbRed);
        EXPECT_EQ(written[4 * i + 3], palette[i].rgbReserved);
    }

    // A new stream starts with no calls recorded, so the fault set at 1 meets this write.
    PaletteStream shortStream({});
    shortStream.redirects.faultKind = FaultKind::ShortWrite;
    shortStream.redirects.nFaultAt = 1;
    DUMMYDISPATCH shortDummy(&shortStream.redirects);
    EXPECT_EQ(WriteWindowsPalette(shortDummy, shortStream.fd, palette, 2), 0);
}

}  // namespace
