// Mask loading: mask rows through the reader state become the target bitmap's region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
#include "read/buffered_reader.h"
#include "read/mask_loading.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

struct MaskRun {
    MemoryRedirects redirects;
    FileHandle fd = nullptr;
    LOADDISPATCH dispatch;
    uint8_t* pBuf = nullptr;
    uint32_t uSize = 0, uCounter = 0;

    MaskRun(const std::vector<uint8_t>& bytes, uint32_t uNominal) {
        redirects.files["m"] = bytes;
        fd = redirects.OpenDirect("m");
        dispatch.pRedirects = &redirects;
        uSize = uNominal;
        pBuf = BufferReadStart(&uSize);
        uCounter = uSize + 1;
    }
    ~MaskRun() { BufferReadEnd(pBuf); }
    int32_t Load(BitmapHandle& bitmap) {
        return LoadRegion(dispatch, fd, &bitmap, pBuf, &uSize, &uCounter);
    }
};

// Records the kernel calls made while it lives.
struct KernelTrace {
    KernelCallLog log;
    KernelTrace() { N_SetCallLog(&log); }
    ~KernelTrace() { N_SetCallLog(nullptr); }
};

// Mask rows of `width` pixels, row r transparent where (x + r) % 3 == 0, padded to the stride.
std::vector<uint8_t> MaskRows(int32_t width, int32_t rows, uint32_t stride) {
    std::vector<uint8_t> bytes(stride * static_cast<size_t>(rows), 0);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t x = 0; x < width; ++x) {
            if ((x + r) % 3 == 0)
                bytes[r * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return bytes;
}

TEST(MaskLoading, RowsOfTheMaskStrideBecomeTheRegion) {
    struct Case {
        int32_t width, height;
        uint32_t stride;
    };
    for (const Case& c : {Case{32, 32, 4}, Case{48, 5, 8}, Case{1, 1, 4}, Case{33, 3, 8}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const int64_t live = N_LiveAllocations();
        MaskRun run(MaskRows(c.width, c.height, c.stride), 0);  // direct: one read per row
        BitmapHandle bitmap;
        ASSERT_EQ(N_InitBitmap(&bitmap, 0, c.width, c.height, 8), 1);
        ASSERT_EQ(run.Load(bitmap), 1);
        ASSERT_EQ(run.redirects.calls.size(), static_cast<size_t>(c.height));
        for (const StreamCall& call : run.redirects.calls) EXPECT_EQ(call.nArg1, c.stride);
        ASSERT_TRUE(bitmap.bHasRegion);
        for (int32_t r = 0; r < c.height; ++r) {
            for (int32_t x = 0; x < c.width; ++x) {
                ASSERT_EQ(N_IsInRegion(&bitmap, x, r), (x + r) % 3 != 0) << x << ", " << r;
            }
        }
        EXPECT_EQ(N_LiveAllocations(), live);  // the mask bitmap is gone
    }
}

TEST(MaskLoading, AllSetRowIsOutsideAllClearRowInside) {
    MaskRun run({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, 4096);
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 20, 2, 24), 1);
    ASSERT_EQ(run.Load(bitmap), 1);
    for (int32_t x = 0; x < 20; ++x) {
        EXPECT_FALSE(N_IsInRegion(&bitmap, x, 0));
        EXPECT_TRUE(N_IsInRegion(&bitmap, x, 1));
    }
}

// The kernel sees the mask's set-up in the order the load has always made it: the palette
// prepared before the bitmap exists, the row buffer obtained between N_InitBitmap and
// N_AllocateBitmap. (It used to create and allocate the bitmap before preparing the palette,
// and to obtain the row buffer only after N_AccessBitmap.)
TEST(MaskLoading, KernelCallsComeInTheirOrder) {
    MaskRun run(MaskRows(10, 3, 4), 4096);
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 10, 3, 4), 1);
    std::vector<std::string> calls;
    {
        KernelTrace trace;
        ASSERT_EQ(run.Load(bitmap), 1);
        calls = trace.log.calls;
    }
    const std::vector<std::string> expected = {"N_SetDefaultAlphaValues",
                                               "BitmapHandle",
                                               "N_InitBitmap",
                                               "N_AllocateBitmap",
                                               "N_GetFixedPalette",
                                               "N_SetBitmapNewPalette",
                                               "N_AccessBitmap",
                                               "N_PutBitmapRow",
                                               "N_PutBitmapRow",
                                               "N_PutBitmapRow",
                                               "N_ReleaseBitmap",
                                               "N_SetBitmapRgnFromMask",
                                               "N_FreeBitmap"};
    EXPECT_EQ(calls, expected);
}

// The mask continues from where the colour rows stopped, inside the same fill.
TEST(MaskLoading, SharesTheReaderState) {
    std::vector<uint8_t> bytes(24, 0xAB);  // two "colour rows" of 12 bytes
    const std::vector<uint8_t> mask = MaskRows(10, 2, 4);
    bytes.insert(bytes.end(), mask.begin(), mask.end());
    MaskRun run(bytes, 4096);
    uint8_t row[12];
    BufferRead(run.dispatch, run.fd, row, 12, run.pBuf, &run.uSize, &run.uCounter);
    BufferRead(run.dispatch, run.fd, row, 12, run.pBuf, &run.uSize, &run.uCounter);
    BitmapHandle bitmap;
    ASSERT_EQ(N_InitBitmap(&bitmap, 0, 10, 2, 4), 1);
    ASSERT_EQ(run.Load(bitmap), 1);
    EXPECT_EQ(run.redirects.calls.size(), 1u);  // the one fill served colour and mask rows
    EXPECT_FALSE(N_IsInRegion(&bitmap, 0, 0));
    EXPECT_TRUE(N_IsInRegion(&bitmap, 1, 0));
    EXPECT_FALSE(N_IsInRegion(&bitmap, 2, 1));
}

// A target the kernel cannot make a mask for leaves its region alone and reads nothing; the
// kernel sees the set-up up to the call that failed, and no row access.
TEST(MaskLoading, NoMaskLeavesTheRegionAlone) {
    const std::vector<std::string> described = {"N_SetDefaultAlphaValues", "BitmapHandle",
                                                "N_InitBitmap"};
    std::vector<std::string> refused = described;
    refused.push_back("N_AllocateBitmap");
    struct Case {
        const char* name;
        int32_t width, height;
        const std::vector<std::string>* calls;
    };
    for (const Case& c :
         {Case{"no width", 0, 4, &described}, Case{"negative height", 8, -1, &described},
          Case{"too large for the kernel", 64, 0x7FFFFFFF, &refused}}) {
        SCOPED_TRACE(c.name);
        const int64_t live = N_LiveAllocations();
        MaskRun run(std::vector<uint8_t>(64, 0), 4096);
        BitmapHandle bitmap;
        bitmap.Width = c.width;
        bitmap.Height = c.height;
        KernelTrace trace;
        EXPECT_EQ(run.Load(bitmap), RESULT_NO_MEMORY);
        EXPECT_EQ(trace.log.calls, *c.calls);
        EXPECT_FALSE(bitmap.bHasRegion);
        EXPECT_TRUE(run.redirects.calls.empty());
        EXPECT_EQ(N_LiveAllocations(), live);
    }
}

}  // namespace
