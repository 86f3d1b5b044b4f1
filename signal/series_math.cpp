/*
 * Builds Hann windows and evaluates piecewise-linear curves and linear percentiles over plain
 * double arrays. Both percentile functions check their input, turn q into an index and a fraction,
 * and blend the two neighbours through the same helper; they differ only in how they find those
 * neighbours. No state is kept between calls, but percentile reorders the caller's array.
 */
#include "signal/series_math.h"

#include "foundation/text.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tarkel::signal {
namespace {

void check_percentile_input(std::size_t n, double q) {
    if (n == 0) throw InvalidArgument("percentile of an empty array");
    // Written as a negated range test so that a NaN q, which fails both comparisons, is rejected
    // too.
    if (!(q >= 0.0 && q <= 100.0))
        throw InvalidArgument("percentile needs q in 0..100, got " + foundation::format_g(q));
}

/// Where the percentile lies among n sorted values: the index of its lower neighbour and the
/// fraction towards the next. Past the last value both neighbours are the last one; the fraction
/// is then measured from the index -1 the dense-array library stores there, which keeps it at 0.5
/// or more.
struct Position {
    std::size_t below;
    double fraction;
    bool at_end;
};

Position position_of(std::size_t n, double q) {
    // Needs n of at least 1, since n - 1 would wrap at zero; callers check first. Five values at q
    // 62.5 give position 2.5: index 2, fraction 0.5.
    const double position = static_cast<double>(n - 1) * (q / 100.0);
    if (position >= static_cast<double>(n - 1)) return {n - 1, position + 1.0, true};
    const double below = std::floor(position);
    return {static_cast<std::size_t>(below), position - below, false};
}

double between(double a, double b, double g) {
    const double diff = b - a;
    return g >= 0.5 ? b - diff * (1.0 - g) : a + diff * g;
}

}  // namespace

std::vector<double> hann(std::size_t n, bool periodic) {
    if (n == 0) return {};
    // Returned early because the symmetric form would divide by n - 1 = 0.
    if (n == 1) return {1.0};
    std::vector<double> w(n);
    if (periodic) {
        for (std::size_t k = 0; k < n; ++k)
            w[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
        return w;
    }
    const double denominator = static_cast<double>(n - 1);
    // Runs through the middle: for n = 5, k stops at 2, which is its own mirror.
    for (std::size_t k = 0; k <= (n - 1) / 2; ++k) {
        w[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / denominator);
        w[n - 1 - k] = w[k];
    }
    return w;
}

double interp(double x, std::span<const double> xp, std::span<const double> fp) {
    if (xp.empty()) throw InvalidArgument("interp needs at least one point");
    if (xp.size() != fp.size())
        throw InvalidArgument("interp needs as many values as points, got " + std::to_string(fp.size()) + " for " +
                              std::to_string(xp.size()));
    if (std::isnan(x)) return x;
    const std::size_t n = xp.size();
    if (x < xp[0]) return fp[0];
    if (x > xp[n - 1]) return fp[n - 1];
    // The last point at or below x.
    const std::size_t j = static_cast<std::size_t>(std::upper_bound(xp.begin(), xp.end(), x) - xp.begin()) - 1;
    // The range checks above keep j from wrapping below zero. Testing for the last point first
    // keeps j + 1 in bounds. Among duplicate points the last one's value wins: xp {0, 1, 1, 2} at
    // x = 1 gives j = 2.
    if (j == n - 1 || xp[j] == x) return fp[j];
    const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
    double y = slope * (x - xp[j]) + fp[j];
    if (std::isnan(y)) {
        y = slope * (x - xp[j + 1]) + fp[j + 1];
        if (std::isnan(y) && fp[j] == fp[j + 1]) y = fp[j];
    }
    return y;
}

double percentile_of_sorted(std::span<const double> sorted, double q) {
    check_percentile_input(sorted.size(), q);
    const Position p = position_of(sorted.size(), q);
    if (p.at_end) return between(sorted[p.below], sorted[p.below], p.fraction);
    return between(sorted[p.below], sorted[p.below + 1], p.fraction);
}

double percentile(std::span<double> values, double q) {
    check_percentile_input(values.size(), q);
    const Position p = position_of(values.size(), q);
    const auto below = values.begin() + static_cast<std::ptrdiff_t>(p.below);
    std::nth_element(values.begin(), below, values.end());
    const double a = *below;
    if (p.at_end) return between(a, a, p.fraction);
    // After the selection nothing behind below is smaller than it, so the smallest of that tail is
    // the next value in sorted order. The tail is not empty, as the at_end case has already
    // returned.
    return between(a, *std::min_element(below + 1, values.end()), p.fraction);
}

}  // namespace tarkel::signal
