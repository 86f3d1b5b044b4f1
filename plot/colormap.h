#pragma once
#include "plot/figure.h"  // Color, Levels

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The colour tables of images and the mapping of values onto them. The two tables are the
// published 256-entry "magma" and "viridis" maps, rounded to 8 bits per channel.
namespace tarkel::plot {

/// The 256 colours of "magma", darkest first. Built on first use; any thread.
[[nodiscard]] const std::vector<Color>& magma();
/// The 256 colours of "viridis", darkest first. Built on first use; any thread.
[[nodiscard]] const std::vector<Color>& viridis();
/// The table of a colour map by name ("magma", "viridis"); none for another name.
[[nodiscard]] std::optional<std::vector<Color>> named_table(std::string_view name);

/// The table entry of `value` under `levels` (lo < hi): 0 at or below lo, 255 at or above hi,
/// between them 256 equal bins; none for NaN, which is drawn transparent.
[[nodiscard]] std::optional<std::size_t> table_index(double value, Levels levels);

/// Maps each value through a 256-entry table into 0xAARRGGBB pixels (not premultiplied); NaN
/// becomes 0 (fully transparent). Fills the first min(values, out) pixels.
void map_to_argb(std::span<const float> values, const std::vector<Color>& table, Levels levels,
                 std::span<std::uint32_t> out);

}  // namespace tarkel::plot
