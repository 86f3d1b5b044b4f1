/*
 * Works out the numbers behind an EQ response plot: sample frequencies, axis ticks and the visible
 * gain range. The functions keep no state and can be called in any order. Giving the tick and the
 * sampling function the same upper frequency keeps the ticks inside the sampled range.
 */
#include "plot/eq_plot.h"

#include "foundation/error.h"
#include "foundation/text.h"
#include "plot/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarkel::plot {

namespace {

constexpr double ALWAYS_SHOWN_DB = 12.0;
constexpr double HEADROOM_DB = 1.0;
constexpr double LOWEST_SHOWN_DB = -36.0;

}  // namespace

TickLevel eq_frequency_ticks(double top_hz) {
    TickLevel ticks;
    for (std::int64_t hz : EQ_TICK_HZ) {
        const auto at = static_cast<double>(hz);
        if (at < top_hz) ticks.push_back({at, fmt_frequency(hz)});
    }
    return ticks;
}

std::vector<double> geometric_frequencies(double lo_hz, double hi_hz, std::size_t count) {
    for (double end : {lo_hz, hi_hz}) {
        if (!std::isfinite(end) || end <= 0.0)
            throw InternalError("a geometric frequency range needs finite positive ends, got " +
                                foundation::format_g(end) + " Hz");
    }
    std::vector<double> freqs(count);
    if (count == 0) return freqs;
    const double log_lo = std::log(lo_hz);
    // Equal steps in the logarithm are equal ratios: 20 to 2000 Hz with a count of 3 puts 200 in
    // the middle. A count of 1 would divide by zero here.
    const double log_step = count > 1 ? (std::log(hi_hz) - log_lo) / static_cast<double>(count - 1) : 0.0;
    for (std::size_t i = 0; i < count; ++i) freqs[i] = std::exp(log_lo + log_step * static_cast<double>(i));
    // The ends as given, not as exp(log()) rounds them.
    freqs.front() = lo_hz;
    if (count > 1) freqs.back() = hi_hz;
    return freqs;
}

Range eq_gain_view(std::span<const double> total_db) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double db : total_db) {
        if (!std::isfinite(db)) continue;
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    if (lo > hi) return {-ALWAYS_SHOWN_DB, ALWAYS_SHOWN_DB};
    // Extremes of -50 and +15 dB give -36 to 16: the low end, -51 with headroom, is held at the
    // floor.
    return {std::max(std::min(-ALWAYS_SHOWN_DB, lo - HEADROOM_DB), LOWEST_SHOWN_DB),
            std::max(ALWAYS_SHOWN_DB, hi + HEADROOM_DB)};
}

}  // namespace tarkel::plot
