#include "dod_calibrator/ubf/input_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {

void require_channel_count(std::size_t count) {
    if (count < 1 || count > MAX_CHANNELS)
        throw UbfError("the enhancer takes 1 to " + std::to_string(MAX_CHANNELS) + " channels, got " +
                       std::to_string(count));
}

void require_finite(const NdArray<double>& x, std::string_view what, std::span<const std::int64_t> channel_names) {
    const std::size_t columns = x.rank() == 2 ? x.dim(1) : 1;
    const std::span<const double> values = x.values();
    const auto bad = std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
    if (bad == values.end()) return;
    const auto at = static_cast<std::size_t>(bad - values.begin());
    const std::size_t column = at % columns;
    const std::int64_t channel =
        column < channel_names.size() ? channel_names[column] : static_cast<std::int64_t>(column);
    throw UbfError(std::string(what) + ": sample " + std::to_string(at / columns) + " of channel " +
                   std::to_string(channel) + " is not a finite number");
}

}  // namespace tarkel::ubf
