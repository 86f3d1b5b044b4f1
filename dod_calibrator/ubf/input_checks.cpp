/*
 * Refuses input the enhancer cannot work on by throwing UbfError. The finite checks funnel into
 * one scan: a public overload marks the columns that count, the scan walks the flat sample store,
 * and the first bad value goes to throw_not_finite, which alone words that message. Nothing is
 * kept between calls.
 */
#include "dod_calibrator/ubf/input_checks.h"

#include <cmath>
#include <string>
#include <vector>

namespace tarkel::ubf {

void require_channel_count(std::size_t count, std::string_view hint) {
    if (count < 1 || count > MAX_CHANNELS)
        throw UbfError("the enhancer takes 1 to " + std::to_string(MAX_CHANNELS) + " channels, got " +
                       std::to_string(count) + (hint.empty() ? "" : "; " + std::string(hint)));
}

void throw_not_finite(std::string_view what, std::size_t sample, std::int64_t channel) {
    throw UbfError(std::string(what) + ": sample " + std::to_string(sample) + " of channel " + std::to_string(channel) +
                   " is not a finite number");
}

namespace {

// The first non-finite sample of x in reading order among the columns `checked` marks.
template <class V>
void require_finite_where(const NdArray<V>& x, std::string_view what, const std::vector<bool>& checked,
                          std::span<const std::int64_t> channel_names) {
    const std::size_t columns = checked.size();
    const std::span<const V> values = x.values();
    // Samples are interleaved by channel: with 3 columns, flat index 7 is sample 2 of channel 1,
    // and an earlier sample is reported before a lower channel. Zero columns mean no values, so
    // the remainder is never taken by zero.
    for (std::size_t at = 0; at < values.size(); ++at) {
        if (std::isfinite(values[at]) || !checked[at % columns]) continue;
        const std::size_t column = at % columns;
        throw_not_finite(what, at / columns,
                         column < channel_names.size() ? channel_names[column] : static_cast<std::int64_t>(column));
    }
}

template <class V>
std::size_t column_count(const NdArray<V>& x) {
    return x.rank() == 2 ? x.dim(1) : 1;
}

template <class V>
void require_finite_in_columns(const NdArray<V>& x, std::string_view what, std::span<const std::int64_t> columns) {
    std::vector<bool> checked(column_count(x), false);
    // The sign is tested before the cast, which would turn -1 into a huge index. A repeated column
    // only sets its mark again.
    for (const std::int64_t c : columns)
        if (c >= 0 && static_cast<std::size_t>(c) < checked.size()) checked[static_cast<std::size_t>(c)] = true;
    require_finite_where(x, what, checked, {});
}

}  // namespace

void require_finite(const NdArray<double>& x, std::string_view what, std::span<const std::int64_t> channel_names) {
    require_finite_where(x, what, std::vector<bool>(column_count(x), true), channel_names);
}

void require_finite_columns(const NdArray<double>& x, std::string_view what, std::span<const std::int64_t> columns) {
    require_finite_in_columns(x, what, columns);
}

void require_finite_columns(const NdArray<float>& x, std::string_view what, std::span<const std::int64_t> columns) {
    require_finite_in_columns(x, what, columns);
}

}  // namespace tarkel::ubf
