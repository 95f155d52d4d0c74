// Text from files as the tool prints it: what a terminal would act on is escaped, the rest kept.
#include <gtest/gtest.h>

#include <string>

#include "tools/files/display_text.h"

namespace {

TEST(DisplayText, EscapesWhatATerminalActsOnAndKeepsTheRest) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Normal Select.ani", "Normal Select.ani"},
        {"%10%\\Cursors\\Neon\\busy.ani", "%10%\\Cursors\\Neon\\busy.ani"},  // \ stays
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x96\xb1", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x96\xb1"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},  // C1 CSI in UTF-8
        {"\xe2\x80\xae"
         "ina.ruc",
         "\\u202eina.ruc"},                                // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},  // isolates
        {"\xff\xfe", "\\xff\\xfe"},                        // no UTF-8
        {"\xc0\xaf", "\\xc0\\xaf"},                        // an overlong /
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},               // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},      // past U+10FFFF
        {"ab\xe2\x86", "ab\\xe2\\x86"},                    // cut short at the end
        {"\xe2x", "\\xe2x"},                               // a lead without its follower
    };
    for (const auto& c : cases) {
        EXPECT_EQ(anitool::ForDisplay(c.text), c.shown) << c.shown;
    }
}

}  // namespace
