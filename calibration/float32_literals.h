#pragma once
#include <optional>
#include <string>
#include <string_view>

// Exact float32 literals of the .dod text. Every float crosses the text as a C hexadecimal float
// literal, so the firmware's C compiler and this reader see the same float32 bits; decimal
// literals, which only hand edits bring in, round exactly as a C compiler rounds them (through
// exact rationals, never through a double, never through the C locale). Stateless; any thread.
namespace tarkel::calibration {

/// The C hexadecimal literal of `v` rounded to float32, e.g. 0x1.99999ap-4f, -0x0p+0f, 0x1p-149f.
/// Throws DodError ("nan has no C literal", "inf ...", "-inf ...") when the float32 is not finite.
[[nodiscard]] std::string hex_f32(double v);

/// The float32 value of a literal as the tokenizer matched it, without its sign: a hexadecimal
/// float with a binary exponent, or a decimal with a point and/or an exponent, optionally ending
/// in f or F. `neg` applies a preceding minus sign after rounding. Decimals round to nearest, ties
/// to even, and settle beyond the float32 range on its largest finite value. Throws DodError
/// "TEXT is not exactly a float32 value" for a hexadecimal literal that is no float32 value.
[[nodiscard]] float parse_float(std::string_view text, bool neg);

/// The float32 nearest to the exact rational numerator / denominator (ASCII decimal integers,
/// the numerator optionally with a minus sign, the denominator positive), ties to the even bit
/// pattern; beyond the float32 range the largest finite value of the sign.
[[nodiscard]] float nearest_f32(std::string_view numerator, std::string_view denominator);

/// The double nearest to a non-negative ASCII decimal integer (ties to even); none when it lies
/// beyond the double range.
[[nodiscard]] std::optional<double> integer_to_double(std::string_view decimal);

}  // namespace tarkel::calibration
