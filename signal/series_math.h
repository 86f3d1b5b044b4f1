#pragma once
#include <cstddef>
#include <span>
#include <vector>

// The small numeric forms over sample series that several layers take, each written once: the
// Hann window, piecewise-linear interpolation and the linear percentile. Each computes as the
// dense-array library the estimators and analyses were tuned with does, to the last bit where
// their callers compare against stored values:
//
//     std::vector<double> w = signal::hann(nfft, true);           // a spectral frame's window
//     double y = signal::interp(f, knots_hz, gains);              // a curve at one point
//     double top = signal::percentile(levels, 99.5);              // levels reordered in place
//
// Pure; any thread.
namespace tarkel::signal {

/// The Hann window of `n` points. Symmetric (`periodic` false): w[k] = 0.5 - 0.5 cos(2 pi k /
/// (n - 1)), its second half the mirror of the first to the bit. Periodic: w[k] = 0.5 - 0.5 cos(2
/// pi k / n), the symmetric window of n + 1 points without its last, as frames of a transform
/// take it. No points for n 0, the single value 1 for n 1 in either form.
[[nodiscard]] std::vector<double> hann(std::size_t n, bool periodic);

/// The piecewise-linear interpolation of the points (xp[i], fp[i]) at x, xp ascending: fp[0] below
/// xp[0], the last value above the last point, fp[i] at xp[i] exactly, else slope (x - xp[j]) +
/// fp[j] with slope = (fp[j+1] - fp[j]) / (xp[j+1] - xp[j]), retried from the right-hand point
/// when that gives NaN (an infinite slope times a zero offset), then a flat segment's value. NaN
/// for a NaN x. Throws InvalidArgument "interp needs at least one point" for no points and
/// "interp needs as many values as points, got F for P" for lengths that differ.
[[nodiscard]] double interp(double x, std::span<const double> xp, std::span<const double> fp);

/// The q-th percentile (0 .. 100) of values in ascending order without NaN: at position q/100 (n -
/// 1), between its two neighbours a and b at fraction g in the two-sided form b - (b - a)(1 - g)
/// for g >= 0.5 and a + (b - a) g below (the one-sided form is off in the last bit in about one
/// case in six). Throws InvalidArgument "percentile of an empty array" and "percentile needs q in
/// 0..100, got Q".
[[nodiscard]] double percentile_of_sorted(std::span<const double> sorted, double q);
/// The same of values in any order without NaN, by selecting the two neighbours instead of
/// sorting; `values` is left reordered. Throws as percentile_of_sorted.
[[nodiscard]] double percentile(std::span<double> values, double q);

}  // namespace tarkel::signal
