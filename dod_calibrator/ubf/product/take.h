#pragma once
#include "foundation/ordered_map.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The labels of a measurement take: the take label file read into rows (start and end in seconds
// and a name, one per tab-separated line, in file order), and the rows of the standard 3QUEST
// measurement picked out of them by name. Two namings are understood: the standard one (a main
// row named exactly STD_LABEL, part rows whose names begin with it) and, only when no row bears
// that name, the older one (a main row beginning OLD_MAIN, part rows beginning OLD_PREFIX).
//
//     const std::vector<LabelRow> rows = _parse_labels(folder / "t_labels.txt");
//     if (const auto spans = _standard_spans(rows); spans && spans->contains("noise")) ...
//
// Pure: no state, no log line; any thread.
namespace tarkel::ubf::take {

inline constexpr std::string_view STD_LABEL = "Standard 3Quest (SNR=26dB)";
inline constexpr std::string_view OLD_MAIN = "3Q standard";
inline constexpr std::string_view OLD_PREFIX = "3Q ";

/// One usable line of a take label file.
struct LabelRow {
    double start = 0.0;  ///< seconds, as written (any value, non-finite ones included)
    double end = 0.0;
    std::string name;  ///< the third field without its surrounding white space
    bool operator==(const LabelRow&) const = default;
};

/// The rows of one take's standard measurement by span: "speech" (the main row, always), then
/// "prefix", "fadein" and "noise" where a row qualifies, in that order.
using SpanRows = foundation::OrderedMap<std::string, LabelRow>;

/// The label rows of the file at `path`: its bytes as UTF-8 (malformed ones read as U+FFFD, a
/// byte-order mark kept), split at Unicode line ends, each line stripped of Unicode white space
/// and split at every tab; a line of at least three fields whose first two are numbers is a row.
/// Throws the file system's error for a file it cannot read; the content never fails it.
[[nodiscard]] std::vector<LabelRow> _parse_labels(const std::filesystem::path& path);

/// The rows of the text of a label file, as _parse_labels reads them.
[[nodiscard]] std::vector<LabelRow> _parse_label_text(std::string_view bytes);

/// The standard measurement's rows, or none when `rows` hold no main row. Each search takes the
/// first qualifying row in file order, comparing names exactly.
[[nodiscard]] std::optional<SpanRows> _standard_spans(std::span<const LabelRow> rows);

}  // namespace tarkel::ubf::take
