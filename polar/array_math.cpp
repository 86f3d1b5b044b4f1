#include "polar/array_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace tarkel::polar {

double interp(double x, std::span<const double> xp, std::span<const double> fp) {
    const std::size_t n = xp.size();
    if (std::isnan(x)) return x;
    if (x < xp[0]) return fp[0];
    if (x >= xp[n - 1]) return fp[n - 1];
    // The last knot at or below x.
    const std::size_t j = static_cast<std::size_t>(std::upper_bound(xp.begin(), xp.end(), x) - xp.begin()) - 1;
    if (xp[j] == x) return fp[j];
    const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
    double y = slope * (x - xp[j]) + fp[j];
    if (std::isnan(y)) {
        y = slope * (x - xp[j + 1]) + fp[j + 1];
        if (std::isnan(y) && fp[j] == fp[j + 1]) y = fp[j];
    }
    return y;
}

std::vector<double> symmetric_hann(std::ptrdiff_t m) {
    if (m <= 0) return {};
    if (m == 1) return {1.0};
    const auto size = static_cast<std::size_t>(m);
    std::vector<double> w(size);
    const double denominator = static_cast<double>(m - 1);
    for (std::size_t k = 0; k <= (size - 1) / 2; ++k) {
        w[k] = 0.5 - 0.5 * std::cos((2.0 * std::numbers::pi * static_cast<double>(k)) / denominator);
        w[size - 1 - k] = w[k];
    }
    return w;
}

std::size_t two_to_bit_length(std::ptrdiff_t n) {
    if (n <= 0) return 1;
    return std::size_t{1} << std::bit_width(static_cast<std::size_t>(n));
}

}  // namespace tarkel::polar
