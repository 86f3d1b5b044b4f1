#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Locale-free text forms of numbers and strings shared by every data file, diagnostic and report.
// Nothing here consults the C locale: a German desktop must not turn 0.5 into "0,5" in a file.
namespace tarkel::foundation {

/// The printf "%.<precision>g" form of a real, always with '.' as decimal point.
/// inf and nan are written "inf", "-inf" and "nan".
[[nodiscard]] std::string format_g(double value, int precision = 6);

/// `value` in fixed notation with exactly `decimals` digits after the point (no point for 0),
/// rounded from the exact binary value, an exact tie to the even digit: what printf's "%.Nf"
/// prints, for any size of value. A negative value keeps its minus sign also when it rounds to
/// zero ("-0.0000"); `explicit_sign` puts a plus sign before every other value. inf and nan are
/// written "inf", "-inf" and "nan" (never "-nan": the sign of a NaN carries no meaning).
[[nodiscard]] std::string format_fixed(double value, int decimals, bool explicit_sign = false);

/// Which way size_text() rounds: up for what something needs, down for what is free, so that a
/// refusal never shows a need that would seem to fit.
enum class SizeRounding { up, down };

/// A size in bytes as a refusal shows it: in gigabytes to a tenth from 1 GB on ("132.7 GB"), in
/// whole megabytes below ("60 MB"), where a tenth of a gigabyte would show 60 MB as none.
[[nodiscard]] std::string size_text(double bytes, SizeRounding rounding);

/// The shortest decimal form that reads back to the same double, always with a decimal point or
/// an exponent: 12.0, 0.1, 1e-05, 1e+16, inf, -inf, nan. Fixed notation is used for decimal
/// exponents from -4 to 15, scientific notation (two-digit exponent at least) outside.
[[nodiscard]] std::string repr_real(double value);

/// The quoted form of a text: between single quotes (double quotes when the text holds a single
/// quote and no double quote), with backslash, the quote, control and non-printable characters
/// escaped as \\, \', \t, \n, \r, \xNN, \uNNNN or \UNNNNNNNN. Printable non-ASCII characters stay.
/// Invalid UTF-8 bytes are written as \xNN.
[[nodiscard]] std::string quoted(std::string_view utf8);

// The literal form of values inside diagnostic and trace lines: None, True, False, integers in
// decimal, reals as repr_real(), texts as quoted(), lists as "[a, b]" and keyed records as
// "{'k': v}". The scalar forms are built here; the list and record forms join literal forms that
// the caller already built, so any value type (a parsed document, a table row) can be shown
// without this layer knowing it.

/// "None", the literal form of a missing value.
[[nodiscard]] std::string literal_none();
/// "True" or "False".
[[nodiscard]] std::string literal_bool(bool value);
/// The integer in decimal.
[[nodiscard]] std::string literal_int(std::int64_t value);
/// The items' literal forms between square brackets, separated by ", "; "[]" when empty.
[[nodiscard]] std::string literal_list(std::span<const std::string> item_literals);
/// The items' literal forms between parentheses, separated by ", ", a single item followed by a
/// comma: "(36, 4, 480)", "(480,)", "()" (an array's shape as the dense-array library shows it).
[[nodiscard]] std::string literal_tuple(std::span<const std::string> item_literals);

/// The integers in decimal between square brackets, separated by ", ": "[16000, 48000]", "[]".
template <class IntegerRange>
[[nodiscard]] std::string literal_int_list(const IntegerRange& values) {
    std::vector<std::string> items;
    for (const auto value : values) items.push_back(literal_int(static_cast<std::int64_t>(value)));
    return literal_list(items);
}
/// Each pair as "<key literal>: <value literal>", in order, between braces, separated by ", ";
/// "{}" when empty.
[[nodiscard]] std::string literal_record(std::span<const std::pair<std::string, std::string>> pair_literals);

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
/// U+10FFFF); on failure `bad_offset`, when given, receives the offset of the first bad sequence.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes, std::size_t* bad_offset = nullptr);

/// `bytes` as UTF-8 with each malformed sequence (its maximal valid prefix, or one stray byte)
/// replaced by one U+FFFD: the usual lenient decoding of texts that come from outside.
[[nodiscard]] std::string utf8_replace(std::string_view bytes);

/// `bytes` as UTF-8 with every byte that does not belong to a well-formed sequence replaced by
/// its own U+FFFD, so a broken three-byte sequence gives three. Texts read from the system's
/// device tables are decoded so, byte by byte; texts of kit modules and files use utf8_replace.
[[nodiscard]] std::string utf8_replace_each_byte(std::string_view bytes);

/// Strips ASCII white space (blank, tab, line breaks, vertical tab, form feed) at both ends.
[[nodiscard]] std::string_view strip(std::string_view text);

/// Whether a code point is Unicode white space: the ASCII set above, the information separators
/// U+001C to U+001F, NEL, no-break spaces and the other space and line separators of Unicode
/// (29 characters in all).
[[nodiscard]] bool is_unicode_space(char32_t c);

/// Strips Unicode white space (is_unicode_space) at both ends. A malformed UTF-8 sequence counts
/// as text, not as space.
[[nodiscard]] std::string_view strip_unicode(std::string_view utf8);

/// The lines of `utf8`, split at every line end of Unicode text: LF, CR, CR LF, VT, FF, the
/// separators U+001C to U+001E, NEL, U+2028 and U+2029. The line ends are not kept; a last line
/// needs none, and a text ending in a line end has no empty line after it. Views into `utf8`.
[[nodiscard]] std::vector<std::string_view> split_lines_unicode(std::string_view utf8);

/// `text` with the five characters that markup reads escaped, in this order: & as "&amp;", < as
/// "&lt;", > as "&gt;", " as "&quot;" and ' as "&#x27;", so a rich-text label shows it literally.
[[nodiscard]] std::string html_escape(std::string_view text);

/// `text` with the ASCII letters A-Z lowered; every other byte, UTF-8 included, unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// The Unicode rules of texts read from files: texts are sequences of code points (lengths,
// indexes and prefixes count code points), decoded strictly from UTF-8, with Unicode white space,
// the Unicode letter-or-number class and the full lower-case mapping. Each rule lives here once
// (the white space is is_unicode_space above).

/// The code points of the bytes decoded strictly as UTF-8 (the rule of is_valid_utf8); none when
/// they are not well-formed, with `bad_offset`, when given, set to the first bad sequence's offset.
[[nodiscard]] std::optional<std::u32string> decode_utf8(std::string_view bytes, std::size_t* bad_offset = nullptr);

/// The code points of `utf8`, each malformed sequence read as one U+FFFD (as utf8_replace does),
/// for texts that were checked before or whose damage may show as a replacement character.
[[nodiscard]] std::u32string code_points(std::string_view utf8);

/// The UTF-8 form of code points; a surrogate or a value past U+10FFFF is written as U+FFFD.
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

/// The white space a number may stand between (parse_real): is_unicode_space less the
/// information separators U+001C to U+001F, which make a field no number.
[[nodiscard]] bool is_number_space(char32_t c);

/// Whether a code point is a letter (categories Lu, Ll, Lt, Lm, Lo) or has a Unicode numeric type
/// (decimal digits of any script, superscripts, fractions, Roman numerals and the like).
[[nodiscard]] bool is_letter_or_number(char32_t c);

/// `utf8` under the full Unicode lower-case mapping of the root locale: one code point may become
/// several ("\u0130" gives "i\u0307") and a final capital sigma becomes the final form ("\u03c2").
[[nodiscard]] std::string lower_unicode(std::string_view utf8);

/// `utf8` under the full Unicode upper-case mapping of the root locale: one code point may become
/// several ("\u00df" gives "SS").
[[nodiscard]] std::string upper_unicode(std::string_view utf8);

/// `utf8` under Unicode's default full case folding (the C and F mappings): the caseless form in
/// which two texts compare equal when they differ only in case ("Stra\u00dfe" and "STRASSE" both
/// give "strasse", final and medial sigma both give "\u03c3").
[[nodiscard]] std::string fold_case_unicode(std::string_view utf8);

/// The value 0 to 9 of a decimal digit of any script (general category Nd), or -1.
[[nodiscard]] int decimal_digit_value(char32_t c);

/// Which texts parse_real takes for numbers.
enum class NumberText {
    any_script,  ///< digits of any script, single underscores between digits, Unicode blanks around
    ascii,       ///< ASCII digits only, no underscores, ASCII white space (strip) around
};

/// The double nearest to a number written as text, or none when the text is no number. Grammar,
/// after stripping is_number_space at both ends: an optional sign, then either a decimal number
/// (digits; digits, a point and optional fraction digits; or a point and fraction digits) with an
/// optional exponent (e or E, an optional sign, digits), or one of the words inf, infinity and nan
/// in any ASCII case. Digits are decimal digits of any script; a single underscore may stand
/// between two digits and is ignored. A decimal comma, a hexadecimal form, a blank after the sign
/// or a byte-order mark make no number. Values past the double range give an infinity and values
/// too small for it a zero, each with the written sign. NumberText::ascii narrows the digits, the
/// blanks and the underscores as it says, for texts of file formats that are plain ASCII.
[[nodiscard]] std::optional<double> parse_real(std::string_view utf8, NumberText form = NumberText::any_script);

}  // namespace tarkel::foundation
