#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The kit channel presets of the enhancer's command line: the columns each shipping kit mode
// reads, so an enhancer run can be compared like for like with that mode. The enhancer itself
// never needs one. Read-only; any thread.
namespace tarkel::ubf::kits {

struct KitPreset {
    std::string_view name;               ///< lower case, words joined by underscores
    std::optional<std::vector<int>> ch;  ///< the columns in the mode's order; none: every column
    std::optional<int> n;                ///< the kit's recording width; none: any
    std::string_view note;
};

/// The eighteen presets, in ascending order of name.
[[nodiscard]] const std::vector<KitPreset>& KITS();

/// The preset a kit text names, its letters lowered and blanks and hyphens read as underscores;
/// null for none.
[[nodiscard]] const KitPreset* find_kit(std::string_view kit);

/// The input columns of a run (none: every column) and a one-line explanation. An explicit,
/// non-empty `explicit_list` ("0,2,4") wins over `kit`; then none, "" and exactly "auto" mean every
/// column; then the kit is looked up with its letters lowered and blanks and hyphens read as
/// underscores. Negative list entries pass unchanged (the enhancer counts them from the end).
/// Throws foundation::CommandLineExit{1, message}: "--channels asks for [9, 9] but the file has 8",
/// "--channels item 'auto' is not a whole number", "unknown kit 'foo'; known: auto, dunt, ...",
/// "kit 'vosker' expects 8 channels, the file has 6", "kit 'x' needs channel 7, the file has 6".
[[nodiscard]] std::pair<std::optional<std::vector<std::int64_t>>, std::string> resolve(
    const std::optional<std::string>& kit, const std::optional<std::string>& explicit_list, std::int64_t n_file);

}  // namespace tarkel::ubf::kits
