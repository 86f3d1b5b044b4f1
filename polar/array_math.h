#pragma once
#include <cstddef>

// Numerical helpers the polar signal functions share, each written once (the Hann window and
// interp are signal/series_math.h's).
namespace tarkel::polar {

/// 1 << (the bit length of n): the smallest power of two above n (1 for n <= 0).
[[nodiscard]] std::size_t two_to_bit_length(std::ptrdiff_t n);

}  // namespace tarkel::polar
