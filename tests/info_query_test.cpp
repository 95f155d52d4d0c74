// The information query and the page search, over files built in memory.
#include "read/info_query.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "tests/support/ani_builder.h"
#include "tests/support/load_harness.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::Frame;
using anitest::MakeImage;

struct PageShape {
    int32_t width, height, bits;
};
constexpr PageShape kShapes[] = {{5, 3, 4}, {7, 4, 8}, {9, 6, 1}};

// Three pages of different shapes, so that the page a query describes shows in its answer.
AniFile ThreePages() {
    AniFile file;
    for (const PageShape& shape : kShapes) {
        Frame frame;
        frame.images.push_back(MakeImage(shape.width, shape.height, shape.bits));
        file.frames.push_back(frame);
    }
    file.rate = std::vector<uint32_t>{6, 7, 8};
    file.iWidth = 40;
    file.iHeight = 30;
    return file;
}

void ExpectDescribes(const anitest::InfoRun& run, int32_t nPage) {
    const PageShape& shape = kShapes[nPage - 1];
    EXPECT_EQ(run.info.Width, shape.width);
    EXPECT_EQ(run.info.Height, shape.height);
    EXPECT_EQ(run.info.BitsPerPixel, shape.bits);
}

TEST(InfoQuery, DescribesTheSelectedPageAndTheAnimation) {
    MemoryRedirects redirects;
    const anitest::InfoRun run = anitest::RunInfo(redirects, ThreePages().Build(), 2);
    ASSERT_EQ(run.nResult, RESULT_SUCCESS);
    ExpectDescribes(run, 2);
    EXPECT_EQ(run.info.TotalPages, 3);
    EXPECT_EQ(run.info.PageNumber, 2);
    EXPECT_EQ(run.option.PageNumber, 2);
    EXPECT_EQ(run.info.Format, FILE_FORMAT_ANI);
    EXPECT_EQ(run.info.GlobalWidth, 40);
    EXPECT_EQ(run.info.GlobalHeight, 30);
    EXPECT_EQ(run.info.GlobalLoop, 0u);
    EXPECT_EQ(run.info.Flags, 0x100 | 0x20);  // the host's own bits stay
    // No resolution in the file: the host's values stay.
    EXPECT_EQ(run.info.XResolution, anitest::SentinelInfo().XResolution);
    EXPECT_EQ(run.info.YResolution, anitest::SentinelInfo().YResolution);
    // The host owns the stream: the query neither opens nor closes one.
    EXPECT_EQ(redirects.nOpens, 0);
    EXPECT_EQ(redirects.nCloses, 0);
}

// Only headers are read, in the walk's order: the stream calls of a query of page 2.
TEST(InfoQuery, ReadsOnlyTheHeadersInWalkOrder) {
    AniFile file = ThreePages();
    const std::vector<uint8_t> bytes = file.Build();
    MemoryRedirects redirects;
    ASSERT_EQ(anitest::RunInfo(redirects, bytes, 2).nResult, RESULT_SUCCESS);
    const int64_t page1 = file.frameOffsets[0], page2 = file.frameOffsets[1];
    const int64_t rateSize = 12;
    struct Expected {
        StreamOp op;
        int64_t nArg1, nArg2;
    };
    const std::vector<Expected> expected = {
        {StreamOp::Seek, 0, 0},     {StreamOp::Read, 12, 0},  // RIFF
        {StreamOp::Read, 8, 0},     {StreamOp::Seek, -8, 1},  // no info list
        {StreamOp::Read, 44, 0},                              // anih
        {StreamOp::Read, 8, 0},     {StreamOp::Seek, rateSize, 1},
        {StreamOp::Read, 8, 0},     {StreamOp::Seek, -8, 1},  // no seq
        {StreamOp::Read, 12, 0},                              // frame list
        {StreamOp::Seek, page1, 0},                           // page search
        {StreamOp::Read, 8, 0},     {StreamOp::Read, 6, 0},
        {StreamOp::Seek, -6, 1},    {StreamOp::Seek, page2 - page1 - 8, 1},
        {StreamOp::Read, 8, 0},     {StreamOp::Read, 6, 0},
        {StreamOp::Seek, -6, 1},    {StreamOp::Seek, page2, 0},
        {StreamOp::Read, 8, 0},     {StreamOp::Read, 6, 0},   // icon, resource header
        {StreamOp::Read, 16, 0},    {StreamOp::Read, 40, 0},  // entry 0, bitmap header
    };
    ASSERT_EQ(redirects.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(redirects.calls[i].op, expected[i].op);
        EXPECT_EQ(redirects.calls[i].nArg1, expected[i].nArg1);
        EXPECT_EQ(redirects.calls[i].nArg2, expected[i].nArg2);
    }
}

TEST(InfoQuery, PageCountAndSelection) {
    struct Case {
        std::optional<int32_t> nFrames;
        int32_t nWanted;
        int32_t nTotal;
        int32_t nSelected;
    };
    const Case cases[] = {
        {0, 1, 1, 1},
        {-5, 2, 1, 1},
        {std::nullopt, 1, 3, 1},
        {std::nullopt, 3, 3, 3},
        {std::nullopt, 0, 3, 3},
        {std::nullopt, -3, 3, 3},
        {std::nullopt, 4, 3, 3},
        {2, 3, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "nFrames " << c.nFrames.value_or(3) << " page " << c.nWanted);
        AniFile file = ThreePages();
        file.nFrames = c.nFrames;
        MemoryRedirects redirects;
        const anitest::InfoRun run = anitest::RunInfo(redirects, file.Build(), c.nWanted);
        ASSERT_EQ(run.nResult, RESULT_SUCCESS);
        EXPECT_EQ(run.info.TotalPages, c.nTotal);
        EXPECT_EQ(run.info.PageNumber, c.nSelected);
        // A page in range is left in the options as the host gave it; any other is corrected.
        EXPECT_EQ(run.option.PageNumber, c.nSelected);
        ExpectDescribes(run, c.nSelected);
    }
}

TEST(InfoQuery, HeaderLayouts) {
    struct Case {
        const char* name;
        std::function<void(AniFile&)> change;
        int32_t nResult;
    };
    const Case cases[] = {
        {"plain", [](AniFile&) {}, RESULT_SUCCESS},
        {"info list of even size", [](AniFile& f) { f.infoList = std::vector<uint8_t>(10, 'x'); },
         RESULT_SUCCESS},
        // No pad byte is skipped after an odd payload: without one the walk stays in step...
        {"info list of odd size", [](AniFile& f) { f.infoList = std::vector<uint8_t>(7, 'x'); },
         RESULT_SUCCESS},
        // ...and with one it reads the animation header a byte early.
        {"odd info list with pad byte",
         [](AniFile& f) {
             f.infoList = std::vector<uint8_t>(7, 'x');
             f.padInfoList = true;
         },
         RESULT_BAD_FORMAT},
        {"no rate", [](AniFile& f) { f.rate.reset(); }, RESULT_SUCCESS},
        {"rate and seq",
         [](AniFile& f) {
             f.seq = std::vector<int32_t>{2, 1, 0};
         },
         RESULT_SUCCESS},
        {"seq only",
         [](AniFile& f) {
             f.rate.reset();
             f.seq = std::vector<int32_t>{0, 1, 2};
         },
         RESULT_SUCCESS},
        {"seq before rate",
         [](AniFile& f) {
             f.seq = std::vector<int32_t>{0, 1, 2};
             f.seqBeforeRate = true;
         },
         RESULT_BAD_FORMAT},
        {"another chunk before the frame list",
         [](AniFile& f) { f.extraBeforeFrameList = {'j', 'u', 'n', 'k', 0, 0, 0, 0}; },
         RESULT_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = ThreePages();
        c.change(file);
        MemoryRedirects redirects;
        const anitest::InfoRun run = anitest::RunInfo(redirects, file.Build(), 3);
        ASSERT_EQ(run.nResult, c.nResult);
        if (c.nResult == RESULT_SUCCESS) ExpectDescribes(run, 3);
    }
}

TEST(InfoQuery, ImageLocationInTheResource) {
    const anitest::Image first = MakeImage(5, 3, 4), second = MakeImage(11, 2, 8);
    const uint32_t secondOffset = 6 + 2 * 16 + static_cast<uint32_t>(first.Encode().size());
    struct Case {
        const char* name;
        std::vector<anitest::Image> images;
        std::optional<uint16_t> idCount;
        std::optional<uint32_t> entry0Offset;
        int32_t nResult;
        int32_t nWidth;
    };
    const Case cases[] = {
        // With at most one entry the image follows the directory whatever the offset says.
        {"idCount 1, offset ignored", {first}, std::nullopt, 999, RESULT_SUCCESS, 5},
        {"idCount 0", {first}, 0, 999, RESULT_SUCCESS, 5},
        {"idCount 2, entry 0", {first, second}, std::nullopt, std::nullopt, RESULT_SUCCESS, 5},
        {"idCount 2, entry 0 points at the second image",
         {first, second},
         std::nullopt,
         secondOffset,
         RESULT_SUCCESS,
         11},
        // An offset inside the directory wraps to a seek far past the end.
        {"idCount 2, offset below 22", {first, second}, std::nullopt, 21, RESULT_READ_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file;
        Frame frame;
        frame.images = c.images;
        frame.idCount = c.idCount;
        frame.imageOffsets = {c.entry0Offset};
        file.frames.push_back(frame);
        MemoryRedirects redirects;
        const anitest::InfoRun run = anitest::RunInfo(redirects, file.Build(), 1);
        ASSERT_EQ(run.nResult, c.nResult);
        if (c.nResult == RESULT_SUCCESS) {
            EXPECT_EQ(run.info.Width, c.nWidth);
        }
    }
}

// A page beyond page 1 that the walk cannot reach (a chunk that fails the page search's checks,
// or a walk past the chunks there are) is refused; the page count and the selected number are
// set by then. (The classic query described page 1 instead: a wrong picture reported as success.)
// Page 1 itself keeps the fallback.
TEST(InfoQuery, UnreachablePageIsRefused) {
    struct Case {
        const char* name;
        std::function<void(AniFile&)> change;
        int32_t nPage;
        int32_t nDescribed;  ///< 0: refused
    };
    const Case cases[] = {
        {"page 2 of type 3, page 2", [](AniFile& f) { f.frames[1].idType = 3; }, 2, 0},
        {"page 2 of type 3, page 3", [](AniFile& f) { f.frames[1].idType = 3; }, 3, 0},
        {"page 2 of type 3, page 1", [](AniFile& f) { f.frames[1].idType = 3; }, 1, 1},
        {"page 3 of type 1 (icon)", [](AniFile& f) { f.frames[2].idType = 1; }, 3, 3},
        {"page 2 reserved not 0", [](AniFile& f) { f.frames[1].idReserved = 1; }, 3, 0},
        {"page 2 not an icon chunk", [](AniFile& f) { f.frames[1].ckID = 0x6B6E756A; }, 2, 0},
        {"more pages counted than present", [](AniFile& f) { f.nFrames = 5; }, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = ThreePages();
        c.change(file);
        MemoryRedirects redirects;
        const anitest::InfoRun run = anitest::RunInfo(redirects, file.Build(), c.nPage);
        EXPECT_EQ(run.info.PageNumber, c.nPage);
        if (c.nDescribed == 0) {
            EXPECT_EQ(run.nResult, RESULT_BAD_FORMAT);
            EXPECT_EQ(run.info.TotalPages, file.nFrames.value_or(3));
            EXPECT_EQ(run.info.Width, anitest::SentinelInfo().Width);  // no page's values
            continue;
        }
        ASSERT_EQ(run.nResult, RESULT_SUCCESS);
        ExpectDescribes(run, c.nDescribed);
    }
}

TEST(InfoQuery, FindPagePosWalksChunks) {
    AniFile file = ThreePages();
    const std::vector<uint8_t> bytes = file.Build();
    const int32_t start = static_cast<int32_t>(file.frameListOffset + 12);
    struct Case {
        int32_t nPage;
        int32_t nExpected;
    };
    const Case cases[] = {
        {1, static_cast<int32_t>(file.frameOffsets[0])},
        {2, static_cast<int32_t>(file.frameOffsets[1])},
        {3, static_cast<int32_t>(file.frameOffsets[2])},
        {4, start},  // beyond the last chunk
        {0, start},
        {-1, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPage);
        MemoryRedirects redirects;
        redirects.files[anitest::kAniName] = bytes;
        const FileHandle fd = redirects.OpenDirect(anitest::kAniName);
        DUMMYDISPATCH dummy(&redirects);
        EXPECT_EQ(FindPagePos(dummy, fd, c.nPage, start), c.nExpected);
        if (c.nPage >= 1 && c.nPage <= 3) {
            // Found: the stream stands at the page's resource.
            EXPECT_EQ(redirects.Seek(fd, 0, SEEK_ORIGIN_CURRENT), c.nExpected + 8);
        }
    }
}

TEST(InfoQuery, BitmapHeaderValues) {
    struct Case {
        const char* name;
        std::function<void(anitest::Image&)> change;
        int32_t nResult;
        int32_t nHeight, nBits, nX, nY;
    };
    const FILEINFO host = anitest::SentinelInfo();
    const Case cases[] = {
        {"odd biHeight", [](anitest::Image& i) { i.biHeight = 65; }, 1, 32, 4, host.XResolution,
         host.YResolution},
        {"negative biHeight", [](anitest::Image& i) { i.biHeight = -64; }, 1, -32, 4,
         host.XResolution, host.YResolution},
        {"resolution rounding",
         [](anitest::Image& i) {
             i.xPelsPerMeter = 3780;
             i.yPelsPerMeter = 2835;
         },
         1, 3, 4, 96, 72},
        {"one axis only", [](anitest::Image& i) { i.yPelsPerMeter = 3780; }, 1, 3, 4,
         host.XResolution, 96},
        // Any depth is reported; refusing one is the loader's business.
        {"32 bits", [](anitest::Image& i) { i.biBitCount = 32; }, 1, 3, 32, host.XResolution,
         host.YResolution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file;
        Frame frame;
        frame.images.push_back(MakeImage(5, 3, 4));
        c.change(frame.images[0]);
        file.frames.push_back(frame);
        MemoryRedirects redirects;
        const anitest::InfoRun run = anitest::RunInfo(redirects, file.Build(), 1);
        ASSERT_EQ(run.nResult, c.nResult);
        EXPECT_EQ(run.info.Height, c.nHeight);
        EXPECT_EQ(run.info.BitsPerPixel, c.nBits);
        EXPECT_EQ(run.info.XResolution, c.nX);
        EXPECT_EQ(run.info.YResolution, c.nY);
    }
}

// Each failure's code, and what the host's records hold afterwards: untouched before the page
// count is known, the page count, selection and animation values after.
TEST(InfoQuery, Failures) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        int32_t nResult;
        bool bGlobalsSet;
        FaultKind fault = FaultKind::None;
        int64_t nFaultAt = 0;
    };
    auto built = [](std::function<void(AniFile&)> change) {
        return [change] {
            AniFile file = ThreePages();
            change(file);
            return file.Build();
        };
    };
    auto truncated = [](size_t size) {
        return [size] {
            std::vector<uint8_t> bytes = ThreePages().Build();
            bytes.resize(size);
            return bytes;
        };
    };
    const std::vector<uint8_t> plain = ThreePages().Build();
    AniFile layout = ThreePages();
    layout.Build();
    const size_t page1 = layout.frameOffsets[0];
    const Case cases[] = {
        {"empty stream", truncated(0), RESULT_READ_FAILED, false},
        {"not RIFF", built([](AniFile& f) { f.riffId = 0x58464952; }), RESULT_BAD_FORMAT, false},
        {"not ACON", built([](AniFile& f) { f.formType = 0x49564157; }), RESULT_BAD_FORMAT, false},
        {"ends after the RIFF header", truncated(12), RESULT_READ_FAILED, false},
        {"info list skips past the end",
         [] {
             AniFile file = ThreePages();
             file.infoList = std::vector<uint8_t>(4, 0);
             std::vector<uint8_t> bytes = file.Build();
             anitest::WriteU32(bytes, 16, 0xFFFFFFFFu);
             return bytes;
         },
         RESULT_FAILURE, false},
        {"not anih",
         [plain] {
             std::vector<uint8_t> bytes = plain;
             bytes[12] = 'X';
             return bytes;
         },
         RESULT_BAD_FORMAT, false},
        // Host read failures (reads counted from 1: RIFF, info probe, anih, rate probe, ...).
        {"RIFF header read fails", built([](AniFile&) {}), RESULT_READ_FAILED, false,
         FaultKind::FailedRead, 1},
        {"info list probe read fails", built([](AniFile&) {}), RESULT_READ_FAILED, false,
         FaultKind::FailedRead, 2},
        {"anih read fails", built([](AniFile&) {}), RESULT_FAILURE, false, FaultKind::FailedRead,
         3},
        {"rate probe read fails", built([](AniFile&) {}), RESULT_READ_FAILED, true,
         FaultKind::FailedRead, 4},
        // seq probe, frame list, page search (icon, header), icon, resource header, entry: the
        // 12th read is the bitmap header.
        {"bitmap header read short", built([](AniFile&) {}), RESULT_READ_FAILED, true,
         FaultKind::ShortRead, 12},
        {"ends right after anih", truncated(56), RESULT_BAD_FORMAT, true},
        {"frame list of another type", built([](AniFile& f) { f.listType = 0x4F464E49; }),
         RESULT_BAD_FORMAT, true},
        {"frame list not LIST", built([](AniFile& f) { f.listId = 0x46464952; }), RESULT_BAD_FORMAT,
         true},
        {"page chunk not icon", built([](AniFile& f) { f.frames[0].ckID = 0x6B6E756A; }),
         RESULT_BAD_FORMAT, true},
        {"bitmap header cut short", truncated(page1 + 8 + 22 + 39), RESULT_READ_FAILED, true},
        {"biSize 12", built([](AniFile& f) { f.frames[0].images[0].biSize = 12; }), RESULT_FAILURE,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRedirects redirects;
        redirects.faultKind = c.fault;
        redirects.nFaultAt = c.nFaultAt;
        const anitest::InfoRun run = anitest::RunInfo(redirects, c.bytes(), 1);
        ASSERT_EQ(run.nResult, c.nResult);
        const FILEINFO host = anitest::SentinelInfo();
        if (!c.bGlobalsSet) {
            EXPECT_TRUE(anitest::SameInfo(run.info, host));
        } else {
            EXPECT_EQ(run.info.TotalPages, 3);
            EXPECT_EQ(run.info.PageNumber, 1);
            EXPECT_EQ(run.info.GlobalWidth, 40);
            EXPECT_EQ(run.info.Flags, host.Flags | 0x20);
            EXPECT_EQ(run.info.Width, host.Width);  // the page's values never came
            EXPECT_EQ(run.info.Format, host.Format);
        }
        EXPECT_EQ(run.option.PageNumber, 1);
    }
}

// Sizes and counts a hostile file can put anywhere: each query ends after a few calls.
TEST(InfoQuery, HostileHeadersEndQuickly) {
    struct Case {
        const char* name;
        std::function<void(AniFile&)> change;
        int32_t nPage;
        int32_t nResult;
        int32_t nDescribed;
        // Applied to the built bytes, for damage the builder does not make.
        std::function<void(std::vector<uint8_t>&, const AniFile&)> patch = nullptr;
    };
    const Case cases[] = {
        {"rate ckSize 0xFFFFFFFF", [](AniFile& f) { f.rateCkSize = 0xFFFFFFFFu; }, 1,
         RESULT_BAD_FORMAT, 0},
        {"seq ckSize 0xFFFFFFFF",
         [](AniFile& f) {
             f.seq = std::vector<int32_t>{0, 1, 2};
             f.seqCkSize = 0xFFFFFFFFu;
         },
         1, RESULT_BAD_FORMAT, 0},
        // The frame list's size is never used: pages are counted.
        {"frame list ckSize 0xFFFFFFFF", [](AniFile&) {}, 3, RESULT_SUCCESS, 3,
         [](std::vector<uint8_t>& bytes, const AniFile& f) {
             anitest::WriteU32(bytes, f.frameListOffset + 4, 0xFFFFFFFFu);
         }},
        // The walk cannot reach page 3 and refuses it.
        {"icon ckSize 0xFFFFFFFF on page 1", [](AniFile& f) { f.frames[0].ckSize = 0xFFFFFFFFu; },
         3, RESULT_BAD_FORMAT, 0},
        {"icon ckSize 0 on page 1", [](AniFile& f) { f.frames[0].ckSize = 0; }, 3,
         RESULT_BAD_FORMAT, 0},
        // The walk runs off the end of the chunks there are.
        {"nFrames 0x7FFFFFFF, last page", [](AniFile& f) { f.nFrames = 0x7FFFFFFF; }, 0,
         RESULT_BAD_FORMAT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniFile file = ThreePages();
        c.change(file);
        std::vector<uint8_t> bytes = file.Build();
        if (c.patch) c.patch(bytes, file);
        MemoryRedirects redirects;
        const anitest::InfoRun run = anitest::RunInfo(redirects, bytes, c.nPage);
        EXPECT_EQ(run.nResult, c.nResult);
        EXPECT_LT(redirects.calls.size(), 60u);
        if (c.nResult == RESULT_SUCCESS) ExpectDescribes(run, c.nDescribed);
    }
}

// A fault at any one stream call ends the query with one of the codec's codes, never touching
// the host's ownership of the stream.
TEST(InfoQuery, FaultAtEveryCall) {
    const std::vector<uint8_t> bytes = ThreePages().Build();
    MemoryRedirects clean;
    ASSERT_EQ(anitest::RunInfo(clean, bytes, 3).nResult, RESULT_SUCCESS);
    for (FaultKind kind : {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::FailedSeek}) {
        const int64_t nCalls = clean.CountFaultable(kind);
        ASSERT_GT(nCalls, 0);
        for (int64_t k = 1; k <= nCalls; ++k) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " call " << k);
            MemoryRedirects redirects;
            redirects.faultKind = kind;
            redirects.nFaultAt = k;
            const anitest::InfoRun run = anitest::RunInfo(redirects, bytes, 3);
            EXPECT_TRUE(redirects.bFaultHit);
            EXPECT_NE(ResultName(run.nResult), nullptr) << run.nResult;
            EXPECT_EQ(redirects.nOpens + redirects.nCloses, 0);
        }
    }
}

}  // namespace
