/*
 * Computes a power of two strictly above n: 4 and 5 give 8.
 */
#include "polar/array_math.h"

#include <bit>

namespace tarkel::polar {

std::size_t two_to_bit_length(std::ptrdiff_t n) {
    if (n <= 0) return 1;
    return std::size_t{1} << std::bit_width(static_cast<std::size_t>(n));
}

}  // namespace tarkel::polar
