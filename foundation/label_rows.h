#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The rows of an Audacity label text (start TAB end TAB name per line, seconds as decimal text),
// the form of every sidecar beside a recording: the GUI's label and transcript sidecars and the
// transcript a batch run is given as its reference. Pure text: the callers read and decode the
// file. Stateless; any thread.
namespace tarkel::foundation {

/// One accepted row: times in seconds as written (never validated or ordered), the trimmed,
/// never empty name, and the line of the text it stood on, from 1 (0 for a row made otherwise).
struct LabelRow {
    double start = 0.0;
    double end = 0.0;
    std::string name;
    std::size_t line = 0;

    friend bool operator==(const LabelRow&, const LabelRow&) = default;
};

/// A label text's accepted rows in text order, and how many of its non-blank lines were no row.
struct LabelText {
    std::vector<LabelRow> rows;
    std::size_t other_lines = 0;
};

/// Lines end at LF, CRLF or a lone CR; a line is split at every tab; it is no row when it has
/// fewer than three fields, a start or end field that is no number (parse_real) or an empty name.
/// Blank lines are neither rows nor other lines.
[[nodiscard]] LabelText parse_label_text(std::string_view utf8);

/// The rows of one label file that a reader drops, counted so that a file of two million bad rows
/// costs one diagnostic line rather than two million: the count, and the first one's line and
/// what was wrong with it. Every reader of label files words its line so.
class DroppedRows {
public:
    /// Counts a row dropped at `line` (from 1); `why` is kept for the first row only.
    void add(std::size_t line, std::string_view why);
    [[nodiscard]] std::size_t count() const { return count_; }
    /// "2,000,000 rows dropped, the first at line 1: <why>", or for one "1 row dropped, at line 7:
    /// <why>"; empty when none was dropped.
    [[nodiscard]] std::string summary() const;

private:
    std::size_t count_ = 0;
    std::size_t first_line_ = 0;
    std::string first_why_;
};

}  // namespace tarkel::foundation
