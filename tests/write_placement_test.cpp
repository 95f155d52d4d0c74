// Placing a page head in an existing file: inserted, appended, or replacing a page.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/page_placement.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using Bytes = std::vector<uint8_t>;

// The range is half-open and is not checked against the vector, so it needs from <= to <=
// bytes.size(). The tests assert the size of the result before they slice it, because a file of
// the wrong length could put these iterators out of range.
Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

// The output bitmap and palette of a page being placed.
struct Page {
    BitmapHandle out;
    SAVEFILESTRUCT saveStruct;
    int32_t bits;
    Bytes whole;  ///< the whole chunk as a save writes it
    size_t head;  ///< the part that the placement writes

    Page(int32_t width, int32_t height, int32_t nBits) : bits(nBits) {
        out.Width = width;
        out.Height = height;
        out.BitsPerPixel = nBits;
        out.BytesPerLine = anitest::Stride(width, nBits);
        for (uint32_t i = 0; i < 256; ++i) saveStruct.aOutPalette[i] = anitest::FakePaletteEntry(i);
        whole = anitest::ExpectedPage(width, height, nBits, VIEW_BOTTOM_LEFT);
        // Up to 8 bits the head also holds a palette of 2^nBits entries of 4 bytes each: 4 << 4 =
        // 64 makes 134 bytes at 4 bits, and 4 << 8 = 1024 makes 1094 at 8 bits. Deeper pages have
        // no palette, so their head is 70 bytes.
        head = 70 + (nBits <= 8 ? size_t{4} << nBits : 0);
    }
};

struct Placed {
    int32_t result;
    Bytes after;
    int64_t position;  ///< where the stream stands afterwards
};

template <typename Fn>
Placed Place(const Bytes& before, Fn fn) {
    MemoryRedirects redirects;
    redirects.files["f"] = before;
    FileHandle fd = redirects.Open("f", OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
    DUMMYDISPATCH dummy(&redirects);
    Placed placed;
    placed.result = fn(dummy, fd);
    // A seek by 0 from the current position moves nothing and returns where the edit left the
    // stream. It has to come before the handle is closed.
    placed.position = redirects.Seek(fd, 0, SEEK_ORIGIN_CURRENT);
    redirects.Close(fd);
    placed.after = redirects.files["f"];
    return placed;
}

struct AddCase {
    std::string name;
    uint32_t page;
    bool append;
    int32_t slot;  ///< index of the old chunk the new one goes in front of; -1: at the end
};

// Short names in test listings.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

class AddNewPageTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddNewPageTest, OpensAGapAtThePageOrWritesAtTheEnd) {
    const AddCase& c = GetParam();
    anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
    file.nFrames = 4;  // the step-table rewrite has already counted the new page
    const Bytes before = file.Build();
    // Size and depth differ from those of the pages in the file, so a gap measured from an old
    // chunk instead of the new one would fail the size checks below.
    Page page(6, 5, 8);
    const Placed placed = Place(before, [&](DUMMYDISPATCH& dummy, FileHandle fd) {
        return AddNewPage(dummy, fd, &page.out, page.bits, &page.saveStruct, c.page, c.append);
    });
    ASSERT_EQ(placed.result, RESULT_SUCCESS);

    // At the end there is nothing to move, so the file grows by the head alone, here 70 + 1024 =
    // 1094 bytes, and the stream is left at the new end, where the rest of the chunk belongs.
    if (c.slot < 0) {
        ASSERT_EQ(placed.after.size(), before.size() + page.head);
        EXPECT_EQ(Slice(placed.after, 0, before.size()), before);
        EXPECT_EQ(Slice(placed.after, before.size(), placed.after.size()),
                  Slice(page.whole, 0, page.head));
        EXPECT_EQ(placed.position, static_cast<int64_t>(placed.after.size()));
        return;
    }
    // The chunk that had this place, and everything behind it, moved on by the whole new chunk.
    const size_t at = file.frameOffsets[static_cast<size_t>(c.slot)];
    // In front of another chunk the gap has the full size at once, although only the head is
    // written into it. The bytes from at + page.head to the end of the gap are left uncompared,
    // because the placement does not fill them.
    ASSERT_EQ(placed.after.size(), before.size() + page.whole.size());
    EXPECT_EQ(Slice(placed.after, 0, at), Slice(before, 0, at));
    EXPECT_EQ(Slice(placed.after, at, at + page.head), Slice(page.whole, 0, page.head));
    EXPECT_EQ(Slice(placed.after, at + page.whole.size(), placed.after.size()),
              Slice(before, at, before.size()));
    EXPECT_EQ(placed.position, static_cast<int64_t>(at + page.head));
}

// Only pages 1 to 3 have a chunk to go in front of, and page n takes slot n - 1. Zero and numbers
// above 3 go to the end, as does -1, which is 0xFFFFFFFF when unsigned. With append set, even page
// 1 goes to the end.
INSTANTIATE_TEST_SUITE_P(Cases, AddNewPageTest,
                         ::testing::Values(AddCase{"PageOne", 1, false, 0},
                                           AddCase{"InFrontOfTheLastPage", 3, false, 2},
                                           AddCase{"OneAboveThePages", 4, false, -1},
                                           AddCase{"FarAboveThePages", 1000, false, -1},
                                           AddCase{"PageZero", 0, false, -1},
                                           AddCase{"NegativeTakenUnsigned", 0xFFFFFFFFu, false, -1},
                                           AddCase{"AppendWhateverThePage", 1, true, -1}),
                         [](const auto& info) { return info.param.name; });

struct ReplaceCase {
    std::string name;
    uint32_t page;
    size_t replaced;  ///< index of the chunk that is replaced
    int32_t width, height, bits;
};

// Short names in test listings.
void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplacePageTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplacePageTest, ResizesTheChunkInPlaceAndMovesWhatFollowsByTheDifference) {
    const ReplaceCase& c = GetParam();
    anitest::AniFile file = anitest::MakeAni(3, 8, 4, 4);
    // The sequence runs against the file order to show that a page number selects a chunk by its
    // place in the file: page 1 must replace chunk 0, although the first step of the sequence
    // names chunk 2.
    file.seq = std::vector<int32_t>{2, 1, 0};
    const Bytes before = file.Build();
    Page page(c.width, c.height, c.bits);
    const Placed placed = Place(before, [&](DUMMYDISPATCH& dummy, FileHandle fd) {
        return ReplacePage(dummy, fd, &page.out, page.bits, &page.saveStruct, c.page);
    });
    ASSERT_EQ(placed.result, RESULT_SUCCESS);

    const size_t at = file.frameOffsets[c.replaced];
    // A chunk ends where the next one starts, and the last one ends with the file.
    const size_t oldEnd = c.replaced + 1 < file.frameOffsets.size()
                              ? file.frameOffsets[c.replaced + 1]
                              : before.size();
    const size_t newEnd = at + page.whole.size();
    ASSERT_EQ(placed.after.size(), before.size() - (oldEnd - at) + page.whole.size());
    // Counts, tables and the pages in front stay as they were, byte for byte.
    EXPECT_EQ(Slice(placed.after, 0, at), Slice(before, 0, at));
    EXPECT_EQ(Slice(placed.after, at, at + page.head), Slice(page.whole, 0, page.head));
    EXPECT_EQ(Slice(placed.after, newEnd, placed.after.size()),
              Slice(before, oldEnd, before.size()));
    EXPECT_EQ(placed.position, static_cast<int64_t>(at + page.head));
}

// Here 0 and numbers above the page count select the last page, chunk 2, where an insertion would
// go to the end of the file. The sizes cover a tail that moves back, one that moves forward and
// one that stays.
INSTANTIATE_TEST_SUITE_P(Cases, ReplacePageTest,
                         ::testing::Values(ReplaceCase{"MiddlePageByALargerOne", 2, 1, 8, 4, 8},
                                           ReplaceCase{"MiddlePageByASmallerOne", 2, 1, 8, 4, 1},
                                           ReplaceCase{"SameSizeMovesNothing", 2, 1, 8, 4, 4},
                                           ReplaceCase{"FirstPage", 1, 0, 3, 3, 24},
                                           ReplaceCase{"PageZeroIsTheLast", 0, 2, 8, 4, 8},
                                           ReplaceCase{"AboveThePagesIsTheLast", 7, 2, 5, 5, 1}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
