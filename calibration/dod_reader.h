#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tarkel::calibration {

struct Calibration;

/// Reads a .dod file into its checked record. Throws DodError naming the path (and, for what the
/// text holds, the line: "PATH:LINE: reason"); an old binary container or a file that is not UTF-8
/// is refused without a line. File-system failures (missing, unreadable, a directory) are thrown as
/// std::filesystem::filesystem_error.
[[nodiscard]] Calibration read(const std::filesystem::path& path);

/// Parses the decoded text of a .dod file. The reader is strict: it accepts the writer's shape with
/// any white space and comments, fields in any order, trailing commas, "static" left out on arrays
/// and blocks, "_Alignas(N)" anywhere, products as dimensions; everything else is a DodError
/// "WHERE:LINE: reason". Nothing but DodError escapes for any text.
[[nodiscard]] Calibration parse(std::string_view text, const std::string& where = "<dod>");

/// True when `raw` starts with the magic "DOD1" of the old binary container.
[[nodiscard]] bool is_legacy(std::string_view raw);

}  // namespace tarkel::calibration
