#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

/// Lines end at LF, CRLF or a lone CR (LineSplitter); each is read by parse_label_line. Blank
/// lines are neither rows nor other lines.
[[nodiscard]] LabelText parse_label_text(std::string_view utf8);

/// What one line of a label text holds, its ending removed: its row, or none for a line that is
/// blank (`blank`) or holds something else. A line is split at every tab; it is no row when it has
/// fewer than three fields, a start or end field that is no number (parse_real) or an empty name.
/// `number` becomes the row's line.
struct LabelLine {
    std::optional<LabelRow> row;
    bool blank = false;
};
[[nodiscard]] LabelLine parse_label_line(std::string_view line, std::size_t number);

/// The lines of a text handed over in pieces (a file read a block at a time), each passed on as
/// soon as its ending is seen, so that a reader holds one line rather than the whole text. Lines
/// end at LF, CRLF (also split between two pieces) or a lone CR; a last line without an ending
/// goes at finish().
///
///     LineSplitter lines([&](std::string_view line, std::size_t number, std::uint64_t offset) { ... });
///     read_regular_file_blocks(path, cap, [&](std::string_view block) { lines.feed(block); });
///     lines.finish();
class LineSplitter {
public:
    /// Each line without its ending, its number from 1 and the offset of its first byte in the
    /// whole text.
    using OnLine = std::function<void(std::string_view line, std::size_t number, std::uint64_t offset)>;
    explicit LineSplitter(OnLine on_line) : on_line_(std::move(on_line)) {}
    void feed(std::string_view bytes);
    void finish();

private:
    void pass_on(std::string_view line);

    OnLine on_line_;
    std::string partial_;     // a line begun in an earlier piece
    bool after_cr_ = false;   // the last piece ended in CR: an LF at the start of the next ends it too
    std::size_t number_ = 0;  // of the last line passed on
    std::uint64_t offset_ = 0;
};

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
