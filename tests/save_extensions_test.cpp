// What a host gets when it asks for more than the classic save: the page's own display time
// from its Delay, a hotspot (refused outside the frame), and the query reporting the hotspot.
#include <gtest/gtest.h>

#include <vector>

#include "codec/codec.h"
#include "format/display_time.h"
#include "tests/support/ani_builder.h"
#include "tests/support/load_harness.h"
#include "tests/support/save_harness.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::ParseAni;
using anitest::SaveSetup;
using Bytes = std::vector<uint8_t>;

// Offset of page k's directory entry hotspot (k from 1) in a parsed file.
uint32_t HotspotAt(const anitest::ParsedAni& parsed, size_t k) {
    return parsed.icons[k - 1].uPos + 8 + 6 + 4;
}

TEST(SaveExtensions, PageDelaySetsTheNewStepsTime) {
    struct Case {
        uint32_t uDelay;
        uint32_t uFlags;
        uint32_t uCreated, uAppended;  // the rate entries of a new file and an appended page
    };
    for (const Case& c : {Case{96, SAVE_OPTION_PAGE_DELAY, 6, 6},
                          Case{100, SAVE_OPTION_PAGE_DELAY, 6, 6},     // 6.25 jiffies
                          Case{1000, SAVE_OPTION_PAGE_DELAY, 63, 63},  // 62.5 rounds up
                          Case{3, SAVE_OPTION_PAGE_DELAY, 1, 1},       // never 0
                          Case{0, SAVE_OPTION_PAGE_DELAY, 6, 0},       // no Delay: classic
                          Case{160, 0, 6, 0}}) {                       // no bit: classic
        SaveSetup setup(4, 4, 4);
        setup.source.Delay = c.uDelay;
        setup.option.Flags = c.uFlags;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
        setup.dispatch.uFlags = SAVE_FLAG_APPEND;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
        const anitest::ParsedAni parsed = ParseAni(setup.File());
        ASSERT_TRUE(parsed.bValid);
        EXPECT_EQ(parsed.rate, (std::vector<uint32_t>{c.uCreated, c.uAppended})) << c.uDelay;
    }
}

// A page loaded from one file and saved into another keeps its display time.
TEST(SaveExtensions, DelayRoundTripsThroughLoadAndSave) {
    for (const uint32_t uJiffies : {1u, 5u, 6u, 10u, 61u, 255u}) {
        anitest::AniFile file = anitest::MakeAni(2, 4, 4, 4);
        file.rate = std::vector<uint32_t>{7, uJiffies};
        MemoryRedirects redirects;
        Nimbrel::Kernel::BitmapHandle loaded;
        anitest::PrepareTarget(loaded, 4, 4, 4);
        ASSERT_EQ(anitest::RunLoad(redirects, file.Build(), loaded, 2, 4).nResult, RESULT_SUCCESS);

        SaveSetup setup(4, 4, 4);
        setup.source.Delay = loaded.Delay;
        setup.option.Flags = SAVE_OPTION_PAGE_DELAY;
        ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
        EXPECT_EQ(ParseAni(setup.File()).rate, std::vector<uint32_t>{uJiffies});
        Nimbrel::Kernel::N_FreeBitmap(&loaded);
    }
}

TEST(SaveExtensions, HotspotIsWrittenReadBackAndRefusedOutsideTheFrame) {
    // Written in a new file, an appended, an inserted and a replacing page; read back by the
    // query, which also tells a cursor.
    SaveSetup setup(5, 3, 4);
    setup.option.Flags = SAVE_OPTION_HOTSPOT;
    setup.option.HotspotX = 4;
    setup.option.HotspotY = 2;
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    setup.dispatch.uFlags = SAVE_FLAG_APPEND;
    setup.option.HotspotX = 1;
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    setup.dispatch.uFlags = 0;
    setup.option.Flags = SAVE_OPTION_HOTSPOT | SAVE_OPTION_INSERT_PAGE;
    setup.option.PageNumber = 1;
    setup.option.HotspotX = 3;
    setup.option.HotspotY = 0;
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    setup.option.Flags = SAVE_OPTION_REPLACE_PAGE;  // no hotspot bit: classic 0, 0
    setup.option.PageNumber = 3;
    ASSERT_EQ(setup.Run(), RESULT_SUCCESS);
    const Bytes bytes = setup.File();
    const anitest::ParsedAni parsed = ParseAni(bytes);
    ASSERT_EQ(parsed.icons.size(), 3u);
    const int32_t expected[3][2] = {{3, 0}, {4, 2}, {0, 0}};
    for (size_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(anitest::ReadU16(bytes, HotspotAt(parsed, k)), expected[k - 1][0]) << k;
        EXPECT_EQ(anitest::ReadU16(bytes, HotspotAt(parsed, k) + 2), expected[k - 1][1]) << k;
        MemoryRedirects redirects;
        const anitest::InfoRun info = anitest::RunInfo(redirects, bytes, int32_t(k));
        ASSERT_EQ(info.nResult, RESULT_SUCCESS);
        EXPECT_EQ(info.info.HotspotX, expected[k - 1][0]);
        EXPECT_EQ(info.info.HotspotY, expected[k - 1][1]);
        EXPECT_TRUE(info.info.bCursor);
    }

    // Outside the frame: refused before the host's conversion starts and before any write.
    for (const auto& spot :
         {std::pair{5, 0}, std::pair{0, 3}, std::pair{-1, 0}, std::pair{0, -1}}) {
        SaveSetup refused(5, 3, 4);
        refused.File() = bytes;
        refused.dispatch.uFlags = SAVE_FLAG_APPEND;
        refused.option.Flags = SAVE_OPTION_HOTSPOT;
        refused.option.HotspotX = spot.first;
        refused.option.HotspotY = spot.second;
        EXPECT_EQ(refused.Run(), RESULT_BAD_HOTSPOT);
        EXPECT_EQ(refused.File(), bytes);
        EXPECT_EQ(refused.conversion.nInits, 0);
        EXPECT_EQ(refused.redirects.nOpens, 0);
    }
}

TEST(SaveExtensions, QueryTellsAnIconFromACursor) {
    anitest::AniFile file = anitest::MakeAni(1, 4, 4, 4);
    file.frames[0].idType = 1;
    MemoryRedirects redirects;
    const anitest::InfoRun info = anitest::RunInfo(redirects, file.Build(), 1);
    ASSERT_EQ(info.nResult, RESULT_SUCCESS);
    EXPECT_FALSE(info.info.bCursor);
}

}  // namespace
