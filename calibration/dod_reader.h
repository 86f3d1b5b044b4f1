#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarkel::calibration {

struct Calibration;

/// The largest .dod file read: the largest calibration of the calibrator's own framing (8
/// capsules, nfft 1024) is about 1.5 MB of text, the shipped ones a few KB.
inline constexpr std::uint64_t DOD_MAX_BYTES = std::uint64_t{4} << 20;

/// Reads a .dod file into its checked record. Throws DodError naming the path (and, for what the
/// text holds, the line: "PATH:LINE: reason"); an old binary container or a file that is not UTF-8
/// is refused without a line, as is, before a byte of it is read, a file larger than DOD_MAX_BYTES
/// ("PATH: larger than 4 MiB"), a device or a FIFO ("PATH: not a regular file"). File-system
/// failures (missing, unreadable, a directory) are thrown as std::filesystem::filesystem_error.
[[nodiscard]] Calibration read(const std::filesystem::path& path);

/// Parses the decoded text of a .dod file. The reader is strict: it accepts the writer's shape with
/// any white space and comments, fields in any order, trailing commas, "static" left out on arrays
/// and blocks, "_Alignas(N)" anywhere, products as dimensions; everything else is a DodError
/// "WHERE:LINE: reason". Nothing but DodError escapes for any text.
[[nodiscard]] Calibration parse(std::string_view text, const std::string& where = "<dod>");

/// True when `raw` starts with the magic "DOD1" of the old binary container.
[[nodiscard]] bool is_legacy(std::string_view raw);

}  // namespace tarkel::calibration
