#pragma once
#include "plot/figure.h"  // Range, TickLevel

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What the EQ editor's response plot shows, decided without a display: its frequencies, the
// ticks of its log frequency axis and the gain range it keeps in view. The editor's widgets only
// hand the results to the plot widget.
//
//     const std::vector<double> freqs = geometric_frequencies(20.0, 0.49 * rate, 600);
//     panel.x.set_ticks({eq_frequency_ticks(0.49 * rate)});
//     const Range gain = eq_gain_view(total_db);  // view.set_y_range(gain.lo, gain.hi)
namespace tarkel::plot {

/// The frequencies, Hz, that may carry a tick on the EQ editor's frequency axis.
inline constexpr std::array<std::int64_t, 10> EQ_TICK_HZ = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

/// The major ticks of a log frequency axis that ends at `top_hz`: each EQ_TICK_HZ strictly below
/// it, at its frequency (the axis's data units), labelled "20" .. "500", then "1k" .. "20k".
[[nodiscard]] TickLevel eq_frequency_ticks(double top_hz);

/// `count` frequencies from `lo_hz` to `hi_hz` in geometric progression, both ends exactly as
/// given; one frequency is `lo_hz`, none is empty. Throws InternalError for ends that are not
/// finite and positive.
[[nodiscard]] std::vector<double> geometric_frequencies(double lo_hz, double hi_hz, std::size_t count);

/// The gain range, dB, in which the EQ editor shows a total response: always -12 .. +12, reaching
/// 1 dB beyond the response's finite extremes, never below -36 and open at the top. -12 .. +12 for
/// a response without a finite value.
[[nodiscard]] Range eq_gain_view(std::span<const double> total_db);

}  // namespace tarkel::plot
