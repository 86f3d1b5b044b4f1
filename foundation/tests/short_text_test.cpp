/*
 * Checks cut_text over a table of text, limit and result, and group_thousands on zero, counts of
 * up to seven digits and one negative. The cut mark comes on top of the limit: "abcde" at 4 gives
 * four letters and the mark.
 */
#include "foundation/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarkel::foundation {
namespace {

TEST(ShortText, CutsAtWholeCodePointsAndMarksTheCut) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t most;
        std::string expected;
    };
    const Row rows[] = {
        {"shorter", "abc", 4, "abc"},
        {"exactly as long", "abcd", 4, "abcd"},
        {"longer", "abcde", 4, "abcd…"},
        // Two, three and four bytes a character: the count is of characters, not of bytes.
        {"multibyte characters", "\u00e4\u20ac\U0001F600z\u00e4", 4, "\u00e4\u20ac\U0001F600z…"},
        {"nothing kept", "a", 0, "…"},
        {"empty", "", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cut_text(row.text, row.most), row.expected);
    }
    // 6 << 20 is 6,291,456 one-byte characters, of which 1,024 and the mark remain.
    const std::string long_name(6 << 20, 'x');
    EXPECT_EQ(cut_text(long_name, 1024), std::string(1024, 'x') + "…");
}

TEST(ShortText, CountsGroupByThousands) {
    EXPECT_EQ(group_thousands(0), "0");
    EXPECT_EQ(group_thousands(890), "890");
    EXPECT_EQ(group_thousands(1000), "1,000");
    EXPECT_EQ(group_thousands(1234567), "1,234,567");
    // The sign takes no place in the groups.
    EXPECT_EQ(group_thousands(-1234), "-1,234");
}

}  // namespace
}  // namespace tarkel::foundation
