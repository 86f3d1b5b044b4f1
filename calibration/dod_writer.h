#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::calibration {

struct Calibration;

/// The complete text of the .dod file of `cal`: C source defining one non-static
/// vmblock_generalized_beamformer_calib_t, the static const float arrays it points to and its wind
/// and front structures, every float as a hexadecimal float32 literal. Runs cal.check() first.
/// Throws DodError for a record that fails its checks, a value wider than its C field, a value
/// with no finite float32, or a name or description that is not UTF-8.
[[nodiscard]] std::string to_c(const Calibration& cal);

/// Writes to_c(cal) to `path` (UTF-8, LF line ends) through a temporary sibling renamed over the
/// target, so a refused calibration or a failed write leaves an existing file untouched. Creates no
/// folder. Throws DodError (nothing is written) or std::filesystem::filesystem_error.
void write(const Calibration& cal, const std::filesystem::path& path);

/// The C identifier a calibration's symbols are named after: runs of characters other than ASCII
/// letters and digits become one underscore, underscores at the ends go, letters are lower-cased,
/// and "calib_" goes in front of an empty result or one that begins with a digit.
[[nodiscard]] std::string c_identifier(std::string_view name);

/// `s` as C string literals, one per line piece, continuation pieces on lines of their own.
[[nodiscard]] std::string c_string(std::string_view s);

/// The value text of the .tuning_present field for these bit macro names: "0" for none, the names
/// joined by " | " when the field line fits 120 characters, else one name per line.
[[nodiscard]] std::string bits_value(const std::vector<std::string>& bits);

}  // namespace tarkel::calibration
