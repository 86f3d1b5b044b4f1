#include "plot/envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarkel::plot {

Envelope minmax_envelope(ChannelView channel, int sample_rate, std::optional<std::int64_t> valid_end,
                         std::optional<double> pixel_height) {
    const auto n_total = static_cast<std::int64_t>(channel.frames);
    const std::int64_t end = std::max<std::int64_t>(0, std::min(valid_end.value_or(n_total), n_total));
    const std::int64_t effective_n = end > 0 ? end : n_total;
    const double rate = static_cast<double>(sample_rate);
    Envelope env;

    if (n_total <= 2 * DOWNSAMPLE_BUCKETS) {
        env.x.resize(static_cast<std::size_t>(effective_n));
        env.y.resize(static_cast<std::size_t>(effective_n));
        for (std::int64_t i = 0; i < effective_n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            env.x[k] = static_cast<double>(i) / rate;
            env.y[k] = channel[k];
        }
        return env;
    }

    const std::int64_t bucket = std::max<std::int64_t>(1, effective_n / DOWNSAMPLE_BUCKETS);
    const std::int64_t n_buckets = effective_n / bucket;
    env.mode = CurveMode::pairs;
    env.bucket = bucket;
    if (n_buckets == 0) return env;

    float px = pixel_height ? static_cast<float>(*pixel_height) : 0.0f;
    if (!std::isfinite(px) || px <= 0.0f) px = 0.005f;
    const float half = 0.5f * px;

    env.x.resize(static_cast<std::size_t>(2 * n_buckets));
    env.y.resize(static_cast<std::size_t>(2 * n_buckets));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::int64_t k = 0; k < n_buckets; ++k) {
        const double midpoint = (static_cast<double>(k * bucket) + static_cast<double>(bucket) * 0.5) / rate;
        // Minimum and maximum as an array library takes them: a NaN anywhere in the bucket wins.
        const auto first = static_cast<std::size_t>(k * bucket);
        float lo = channel[first];
        float hi = lo;
        bool has_nan = false;
        for (std::size_t i = first; i < first + static_cast<std::size_t>(bucket); ++i) {
            const float v = channel[i];
            has_nan |= v != v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        const float mid = 0.5f * (lo + hi);
        // A bucket spanning -inf .. +inf has no middle: its stroke is NaN as well, where
        // std::min/std::max would drop the NaN and draw an endless stroke.
        const bool no_stroke = has_nan || mid != mid;
        const auto at = static_cast<std::size_t>(2 * k);
        env.x[at] = midpoint;
        env.x[at + 1] = midpoint;
        env.y[at] = no_stroke ? nan : std::min(lo, mid - half);
        env.y[at + 1] = no_stroke ? nan : std::max(hi, mid + half);
    }
    return env;
}

}  // namespace tarkel::plot
