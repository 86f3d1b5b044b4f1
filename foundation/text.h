#pragma once
#include <string>
#include <string_view>

// Locale-free text forms of numbers and strings shared by every data file, diagnostic and report.
// Nothing here consults the C locale: a German desktop must not turn 0.5 into "0,5" in a file.
namespace tarkel::foundation {

/// The printf "%.<precision>g" form of a real, always with '.' as decimal point.
/// inf and nan are written "inf", "-inf" and "nan".
[[nodiscard]] std::string format_g(double value, int precision = 6);

/// The shortest decimal form that reads back to the same double, always with a decimal point or
/// an exponent: 12.0, 0.1, 1e-05, 1e+16, inf, -inf, nan. Fixed notation is used for decimal
/// exponents from -4 to 15, scientific notation (two-digit exponent at least) outside.
[[nodiscard]] std::string repr_real(double value);

/// The quoted form of a text: between single quotes (double quotes when the text holds a single
/// quote and no double quote), with backslash, the quote, control and non-printable characters
/// escaped as \\, \', \t, \n, \r, \xNN, \uNNNN or \UNNNNNNNN. Printable non-ASCII characters stay.
/// Invalid UTF-8 bytes are written as \xNN.
[[nodiscard]] std::string quoted(std::string_view utf8);

/// Strips ASCII white space (blank, tab, line breaks, vertical tab, form feed) at both ends.
[[nodiscard]] std::string_view strip(std::string_view text);

}  // namespace tarkel::foundation
