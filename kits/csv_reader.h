#pragma once
#include <string>
#include <string_view>
#include <vector>

// The comma-separated dialect of the shipped benchmark tables, as spreadsheets write it: cells
// split at commas, a cell may be enclosed in double quotes (inside which "" is one quote and
// commas and line ends are plain text), and CR LF, LF or CR ends a record. Lenient like the
// spreadsheets themselves: a quote inside an unquoted cell is kept, text after a closing quote
// joins the cell, and a quoted cell left open at the end of the text ends there.
namespace tarkel::kits {

/// Every record of the text in order; a line without any cell gives an empty record (callers skip it).
[[nodiscard]] std::vector<std::vector<std::string>> read_csv_records(std::string_view text);

}  // namespace tarkel::kits
