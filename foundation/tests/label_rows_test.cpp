#include "foundation/label_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

// A text is known for a label text by its lines: every one a row, or some not.
TEST(LabelRows, CountsTheLinesThatAreNoRow) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<LabelRow> rows;
        std::size_t other_lines;
    };
    const std::vector<Row> rows = {
        {"rows at every line end", "0\t1.5\ta\r\n2\t3\t b \r4\t5\tc\n\n", {{0, 1.5, "a"}, {2, 3, "b"}, {4, 5, "c"}}, 0},
        {"what follows a third tab is dropped", "1\t2\tx\ty\n", {{1, 2, "x"}}, 0},
        {"plain words", "hello there\nworld\n", {}, 2},
        {"two fields, a time that is no number, an empty name", "1\t2\n1\tx\tn\n1\t2\t  \n3\t4\tok", {{3, 4, "ok"}}, 3},
        {"blank lines only", " \n\t\n", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LabelText parsed = parse_label_text(row.text);
        EXPECT_EQ(parsed.rows, row.rows);
        EXPECT_EQ(parsed.other_lines, row.other_lines);
    }
}

}  // namespace
}  // namespace tarkel::foundation
