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

/// One accepted row: times in seconds as written (never validated or ordered) and the trimmed,
/// never empty name.
struct LabelRow {
    double start = 0.0;
    double end = 0.0;
    std::string name;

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

}  // namespace tarkel::foundation
