#pragma once
#include <cstddef>
#include <span>
#include <vector>

// Numerical helpers the polar signal functions share, each written once.
namespace tarkel::polar {

/// Piecewise-linear interpolation of the points (xp[i], fp[i]) at x, xp ascending: the end values
/// outside [xp.front(), xp.back()], fp[i] at xp[i] exactly, else slope x (x - xp[j]) + fp[j] with
/// slope = (fp[j+1] - fp[j]) / (xp[j+1] - xp[j]), as the dense-array library's interp forms it
/// (down to its retry from the right-hand point when the left-hand form gives NaN). NaN for a NaN x.
[[nodiscard]] double interp(double x, std::span<const double> xp, std::span<const double> fp);

/// The symmetric Hann window of length m: w[k] = 0.5 - 0.5 cos(2 pi k / (m - 1)); [1.0] for
/// m = 1, empty for m <= 0. Its second half mirrors the first exactly.
[[nodiscard]] std::vector<double> symmetric_hann(std::ptrdiff_t m);

/// 1 << (the bit length of n): the smallest power of two above n (1 for n <= 0).
[[nodiscard]] std::size_t two_to_bit_length(std::ptrdiff_t n);

}  // namespace tarkel::polar
