#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The statistics of the enhancer's estimators, computed exactly as the array library the enhancer
// was tuned with computes them, bit for bit: the estimators' thresholds (a 75th-percentile loud
// quarter, a 0.45 x median consensus cut, a 90th-percentile wind ratio) were set against those
// values, and later stages compare against them strictly.
//
// The conventions that differ from the obvious forms:
// - percentile interpolates at position q/100 * (n - 1) of the sorted values in a two-sided form,
//   b - (b - a)(1 - g) for a fraction g >= 0.5 and a + (b - a) g below; the one-sided form is off
//   in the last bit in about one case in six;
// - median takes the mean of the two middle values, which is not percentile(50) for an even count;
//   each estimator uses the one its design names;
// - sums are pairwise (blocks of eight accumulators), so a mean or a deviation of more than eight
//   values is not the plain running sum;
// - NaN: percentile, median and the NaN-propagating maximum and minimum give NaN when a NaN is
//   among their values; argmax and argmin treat NaN as the extreme (the first NaN wins);
//   nanmedian skips NaN.
// All are pure and run on the caller's thread.
namespace tarkel::ubf {

/// The q-th percentile of `values`; NaN when a value is NaN. Throws UbfError "percentile of an
/// empty array", and for a q outside 0 .. 100.
[[nodiscard]] double percentile(std::span<const double> values, double q);

/// percentile for values already in ascending order without NaN (a running order statistic kept
/// sorted), which saves the sort; the same result. Throws as percentile.
[[nodiscard]] double percentile_of_sorted(std::span<const double> sorted, double q);

/// The median: the middle value, or the mean of the two middle values for an even count; NaN when
/// a value is NaN. Throws UbfError "median of an empty array".
[[nodiscard]] double median(std::span<const double> values);

/// The median of the values that are not NaN; NaN when every value is NaN. Throws UbfError
/// "median of an empty array" for no values at all.
[[nodiscard]] double nanmedian(std::span<const double> values);

/// The index of the first largest (smallest) value, a NaN counting as the extreme. Throw UbfError
/// for no values.
[[nodiscard]] std::size_t argmax(std::span<const double> values);
[[nodiscard]] std::size_t argmin(std::span<const double> values);

/// The larger (smaller) of two values; NaN when either is NaN.
[[nodiscard]] double maximum(double a, double b) noexcept;
[[nodiscard]] double minimum(double a, double b) noexcept;

/// The linear interpolation of the points (xp, fp) at x, xp ascending; below xp[0] the value is
/// fp[0], above the last point the last value; NaN at x NaN. Throws UbfError when xp is empty or
/// the two lengths differ.
[[nodiscard]] double interp(double x, std::span<const double> xp, std::span<const double> fp);
[[nodiscard]] std::vector<double> interp(std::span<const double> x, std::span<const double> xp,
                                         std::span<const double> fp);

/// The pairwise sum of `values` (0.0 for none).
[[nodiscard]] double sum(std::span<const double> values) noexcept;

/// The mean: the pairwise sum divided by the count; NaN for no values.
[[nodiscard]] double mean(std::span<const double> values) noexcept;

/// mean() of the n values value_at(0) .. value_at(n - 1), the same bits, without holding them side
/// by side: the summation's tree is cut into pieces of at most 65,536 values, which the run's workers
/// (bin_workers.h) make and sum in buffers of their own, and the pieces' sums are added as the tree
/// adds them. value_at is called once per value, from any of the workers; `read`, when given, with
/// (first, count) once a piece's values are made, on the worker that made them.
[[nodiscard]] double mean_of(std::size_t n, const std::function<double(std::size_t)>& value_at,
                             const std::function<void(std::size_t, std::size_t)>& read = {});
/// mean_of of `count` sequences side by side, in one pass over their values: values_at(i, out)
/// writes value i of each sequence to out[0 .. count - 1]. Each mean has the bits mean_of gives its
/// sequence alone; an interleaved array's channels are read once instead of once per channel.
[[nodiscard]] std::vector<double> means_of(std::size_t n, std::size_t count,
                                           const std::function<void(std::size_t, double*)>& values_at,
                                           const std::function<void(std::size_t, std::size_t)>& read = {});

/// The population standard deviation: sqrt(mean((x - mean(x))^2)); NaN for no values.
[[nodiscard]] double population_std(std::span<const double> values) noexcept;

/// x raised to a scalar exponent as the array library raises an array: the exponents 1, 2, 0.5,
/// -1 and 0 take the exact shortcuts (copy, square, square root, reciprocal, one), every other
/// exponent the C library's pow.
[[nodiscard]] double power(double x, double exponent) noexcept;

/// A whole number from a real quotient (a frame count, a bin index), truncated toward zero after
/// clamping to lo .. hi. Converting NaN or a value beyond the integer range is undefined behaviour
/// in C++, so x is clamped first (infinities land on the bounds) and NaN is refused with UbfError.
[[nodiscard]] std::int64_t trunc_index(double x, std::int64_t lo, std::int64_t hi);

}  // namespace tarkel::ubf
