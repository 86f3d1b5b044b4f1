#include "foundation/label_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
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

// A file read a block at a time cuts its lines anywhere, a CRLF between two blocks included: the
// lines, their numbers and their offsets are those of the whole text, however it is cut.
// One line as a LineSplitter passes it on.
struct Line {
    std::string text;
    std::size_t number;
    std::uint64_t offset;
    friend bool operator==(const Line&, const Line&) = default;
};

TEST(LabelRows, LinesHandedInPiecesAreTheWholeTextsLines) {
    const auto lines_of = [](const std::vector<std::string_view>& pieces) {
        std::vector<Line> lines;
        LineSplitter splitter([&](std::string_view line, std::size_t number, std::uint64_t offset) {
            lines.push_back({std::string(line), number, offset});
        });
        for (std::string_view piece : pieces) splitter.feed(piece);
        splitter.finish();
        return lines;
    };
    struct Row {
        const char* name;
        std::string text;
        std::vector<Line> lines;
    };
    const std::vector<Row> rows = {
        {"every ending",
         "a\r\nbc\rd\n\r\n\re",
         {{"a", 1, 0}, {"bc", 2, 3}, {"d", 3, 6}, {"", 4, 8}, {"", 5, 10}, {"e", 6, 11}}},
        {"a last ending", "x\r", {{"x", 1, 0}}},
        {"nothing", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lines_of({row.text}), row.lines);
        for (std::size_t cut = 0; cut <= row.text.size(); ++cut) {
            SCOPED_TRACE(cut);
            const std::string_view text = row.text;
            EXPECT_EQ(lines_of({text.substr(0, cut), "", text.substr(cut)}), row.lines);
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < row.text.size(); ++i) bytes.push_back(std::string_view(row.text).substr(i, 1));
        EXPECT_EQ(lines_of(bytes), row.lines) << "a byte at a time";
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
