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
        {"rows at every line end, each with its line",
         "0\t1.5\ta\r\n2\t3\t b \r\n\r4\t5\tc\n\n",
         {{0, 1.5, "a", 1}, {2, 3, "b", 2}, {4, 5, "c", 4}},
         0},
        {"what follows a third tab is dropped", "1\t2\tx\ty\n", {{1, 2, "x", 1}}, 0},
        {"plain words", "hello there\nworld\n", {}, 2},
        {"two fields, a time that is no number, an empty name",
         "1\t2\n1\tx\tn\n1\t2\t  \n3\t4\tok",
         {{3, 4, "ok", 4}},
         3},
        {"blank lines only", " \n\t\n", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LabelText parsed = parse_label_text(row.text);
        EXPECT_EQ(parsed.rows, row.rows);
        EXPECT_EQ(parsed.other_lines, row.other_lines);
    }
}

// However many rows a file loses, its reader writes one line: the count and the first row.
TEST(LabelRows, DroppedRowsSumUpInOneLine) {
    DroppedRows none;
    EXPECT_EQ(none.summary(), "");

    DroppedRows one;
    one.add(7, "time nan s has no sample index");
    EXPECT_EQ(one.summary(), "1 row dropped, at line 7: time nan s has no sample index");

    DroppedRows many;
    many.add(1, "the first");
    for (std::size_t line = 2; line <= 2'000'000; ++line) many.add(line, "a later one");
    EXPECT_EQ(many.count(), 2'000'000u);
    EXPECT_EQ(many.summary(), "2,000,000 rows dropped, the first at line 1: the first");
}

}  // namespace
}  // namespace tarkel::foundation
