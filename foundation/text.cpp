/*
 * Turns numbers and texts into fixed, locale-independent forms and reads them back. Reals are
 * written by std::to_chars and read by std::from_chars; the size and literal forms build on these,
 * and list, tuple and record forms join strings that callers have already built. Strict UTF-8
 * reading goes through ICU's U8_NEXT, while the lenient replacement uses its own scanner because
 * it must know how long a broken sequence is. parse_real decodes to code points, checks the
 * grammar itself and hands from_chars a rebuilt ASCII number. No state is kept between calls, but
 * the stripping and line-splitting functions return views into the caller's bytes, which must
 * outlive them.
 */
#include "foundation/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tarkel::foundation {
namespace {

// Expects an infinity or a NaN: a finite value would come out as "inf" or "-inf". NaN is tested
// first because it compares false with 0 and would otherwise read as "inf".
std::string non_finite(double value) {
    if (std::isnan(value)) return "nan";
    return value < 0 ? "-inf" : "inf";
}

// A character the quoted form shows as it is: everything but the separator, control, format,
// surrogate, private-use and unassigned categories, except the plain blank, which stays readable.
bool is_printable(UChar32 c) {
    if (c == ' ') return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// `digits` is a minimum width filled with zeros, so 7 with prefix x and width 2 gives \x07. The
// longest form used, a backslash, U, eight digits and the terminator, takes 11 of the 12 bytes.
void append_hex(std::string& out, char prefix, unsigned value, int digits) {
    std::array<char, 12> buf{};
    std::snprintf(buf.data(), buf.size(), "\\%c%0*x", prefix, digits, value);
    out += buf.data();
}

}  // namespace

std::string format_g(double value, int precision) {
    if (!std::isfinite(value)) return non_finite(value);
    std::array<char, 400> buf{};
    // to_chars follows printf in the C locale, so the point stays '.'. The %g rule that precision
    // 0 means 1 is spelled out here. Trailing zeros are dropped and large values switch to an
    // exponent: at precision 6, 0.5 gives "0.5" and 1000000 gives "1e+06".
    auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general,
                                precision == 0 ? 1 : precision);
    return std::string(buf.data(), result.ptr);
}

std::string format_fixed(double value, int decimals, bool explicit_sign) {
    // signbit rather than a comparison with 0, so that -0.0 gets no plus in front of the minus
    // that to_chars writes for it.
    const std::string sign = explicit_sign && !std::signbit(value) ? "+" : "";
    // Handled before `sign` is used: a NaN with its sign bit set would lose the plus there, while
    // here both kinds give "+nan".
    if (std::isnan(value)) return (explicit_sign ? "+" : "") + non_finite(value);
    if (std::isinf(value)) return sign + non_finite(value);
    // Must come before the cast below, where a negative count would wrap to a huge size.
    decimals = std::max(decimals, 0);
    // The largest double has 309 integer digits; a sign and the point complete the room needed.
    std::string text(std::size_t{312} + static_cast<std::size_t>(decimals), '\0');
    // The error code needs no check: 309 digits, a minus and a point make 311 characters, which
    // fits in 312 plus the decimals.
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    // to_chars writes no terminator, so the end of the text is known only from the returned
    // pointer.
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return sign + text;
}

std::string size_text(double bytes, SizeRounding rounding) {
    const auto round = [rounding](double value) {
        return rounding == SizeRounding::up ? std::ceil(value) : std::floor(value);
    };
    // Rounding is done on whole tenths of a gigabyte, so the formatting after it has nothing left
    // to round. 132650000000 bytes are 1326.5 tenths: up gives 1327 and "132.7 GB", down gives
    // "132.6 GB".
    if (bytes >= 1e9) return format_fixed(round(bytes / 1e8) / 10.0, 1) + " GB";
    // The unit is chosen before rounding, so 999500000 bytes rounded up read "1000 MB", not "1.0
    // GB".
    return format_fixed(round(bytes / 1e6), 0) + " MB";
}

std::string repr_real(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    // Ample room: 17 significant digits, a sign, a point and an exponent such as e-308 make 24
    // characters.
    std::array<char, 64> buf{};
    // The shortest round-trip digits come from the scientific form: d[.ddd]e±XX.
    auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t e_pos = sci.find('e');
    std::string digits;
    // Without the point, the first digit has the weight 10^exponent: 0.00125 arrives as 1.25e-03
    // and leaves the digits 125 with exponent -3.
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars accepts a minus but no plus, so the '+' that to_chars writes is skipped.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < 16) {
        // The first digit stands at place -exponent after the point, so one zero fewer goes before
        // it: digits 125 with exponent -3 give "0." then "00" then "125".
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // Number of digits before the point. 1200 has digits 12 and exponent 3, so two zeros
            // are added for "1200.0"; 123.45 has exponent 2 and is cut after three digits. Zero
            // has the single digit 0 and gives "0.0", or "-0.0" with its sign.
            auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                // Keeps a whole real distinguishable from an integer written by literal_int.
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    // A single digit takes no point, as in 1e+16; the exponent already marks it as a real.
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

std::string quoted(std::string_view utf8) {
    bool has_single = utf8.find('\'') != std::string_view::npos;
    bool has_double = utf8.find('"') != std::string_view::npos;
    // With both kinds of quote in the text the single one is used and the inner single quotes are
    // escaped; the double ones then stay as they are.
    char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT has already moved i past the malformed stretch, so start to i covers just its
        // bytes. They are written one by one, and reading resumes after them.
        if (c < 0) {
            for (int32_t k = start; k < i; ++k) append_hex(out, 'x', bytes[k], 2);
            continue;
        }
        // Comes before the plain ASCII branch, which would let the quote and the backslash through
        // unescaped and make the end of the text ambiguous.
        if (c == quote || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x80 && c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
        } else if (is_printable(c)) {
            // Copies the original bytes, which U8_NEXT has just found well-formed, so nothing is
            // encoded anew.
            out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else if (c <= 0xff) {
            append_hex(out, 'x', static_cast<unsigned>(c), 2);
        } else if (c <= 0xffff) {
            append_hex(out, 'u', static_cast<unsigned>(c), 4);
        } else {
            append_hex(out, 'U', static_cast<unsigned>(c), 8);
        }
    }
    out += quote;
    return out;
}

std::string literal_none() { return "None"; }

std::string literal_bool(bool value) { return value ? "True" : "False"; }

std::string literal_int(std::int64_t value) { return std::to_string(value); }

std::string literal_list(std::span<const std::string> item_literals) {
    std::string out = "[";
    for (std::size_t i = 0; i < item_literals.size(); ++i) {
        if (i) out += ", ";
        out += item_literals[i];
    }
    return out + "]";
}

std::string literal_tuple(std::span<const std::string> item_literals) {
    std::string out = "(";
    for (std::size_t i = 0; i < item_literals.size(); ++i) {
        if (i) out += ", ";
        out += item_literals[i];
    }
    return out + (item_literals.size() == 1 ? ",)" : ")");
}

// Keys and values are written as given: a text key must already have gone through quoted(), and
// equal keys both appear.
std::string literal_record(std::span<const std::pair<std::string, std::string>> pair_literals) {
    std::string out = "{";
    for (std::size_t i = 0; i < pair_literals.size(); ++i) {
        if (i) out += ", ";
        out += pair_literals[i].first;
        out += ": ";
        out += pair_literals[i].second;
    }
    return out + "}";
}

bool is_valid_utf8(std::string_view bytes, std::size_t* bad_offset) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    auto length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < length) {
        // Remembered because U8_NEXT moves i beyond the bad sequence before reporting it. On
        // success `bad_offset` is left untouched.
        int64_t start = i;
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            if (bad_offset) *bad_offset = static_cast<std::size_t>(start);
            return false;
        }
    }
    return true;
}

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `i`, or 0 and in `prefix` the length of its
// maximal valid prefix (at least 1: a stray byte is a prefix of itself).
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t& prefix) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // range tests.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    prefix = 1;
    if (lead < 0x80) return 1;
    int need = 0;
    // Bounds for the second byte only; later bytes may be anything from 80 to BF. Narrowing the
    // second byte is enough to shut out overlong forms after E0 and F0, surrogates after ED and
    // values past U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes, C0 and C1 (which could only start overlong forms) and F5 to FF
        // cannot lead a sequence; `prefix` stays 1.
        return 0;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        const unsigned char lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
        if (j >= bytes.size() || at(j) < lower || at(j) > upper) {
            // Counts the bytes accepted before the failure: E2 82 41 gives 2 and leaves 41 to be
            // read as "A", while E0 80 gives 1 because 80 is already out of range after E0.
            prefix = j - i;
            return 0;
        }
    }
    return j - i;
}

// Each malformed sequence becomes one U+FFFD; `per_byte` makes that one per byte of it.
std::string replace_malformed(std::string_view bytes, bool per_byte) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t prefix = 0;
        if (const std::size_t length = sequence_length(bytes, i, prefix)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += REPLACEMENT;
            // Both steps are at least 1, so the loop ends. For E2 82 41 the prefix step gives one
            // U+FFFD and then "A"; the byte step meets 82 again as a stray and gives two.
            i += per_byte ? 1 : prefix;
        }
    }
    return out;
}

}  // namespace

std::string utf8_replace(std::string_view bytes) { return replace_malformed(bytes, false); }

std::string utf8_replace_each_byte(std::string_view bytes) { return replace_malformed(bytes, true); }

std::string_view strip(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    // An empty or all-blank text gives a default view with a null data(), not a position inside
    // `text`.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool is_unicode_space(char32_t c) {
    // Zero-width characters such as U+200B and U+FEFF are not in the set, so stripping leaves a
    // leading byte-order mark in place.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view strip_unicode(std::string_view utf8) {
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(data, next, length, c);
        if (c < 0 || !is_unicode_space(static_cast<char32_t>(c))) break;
        begin = next;
    }
    // The end is found by reading forward and moving `end` past each character that is not space,
    // which avoids decoding backwards. For "a b " it moves to 1 and then 3, dropping the last
    // blank but keeping the inner one. An all-blank text leaves end equal to begin, an empty view.
    int32_t end = begin;
    for (int32_t i = begin; i < length;) {
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0 || !is_unicode_space(static_cast<char32_t>(c))) end = i;
    }
    return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split_lines_unicode(std::string_view utf8) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    // Bytes can be compared without decoding, since in well-formed UTF-8 the lead bytes C2 and E2
    // and the ASCII values never occur inside another character.
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t end_length = 0;  // bytes of the line end at i, 0 when none
        // CR LF has to be taken as one end here; as two it would add an empty line between.
        if (c == '\r')
            end_length = i + 1 < utf8.size() && utf8[i + 1] == '\n' ? 2 : 1;
        else if (c == '\n' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1e))
            end_length = 1;
        else if (c == 0xc2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x85)
            end_length = 2;
        else if (c == 0xe2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(utf8[i + 2]) == 0xa8 || static_cast<unsigned char>(utf8[i + 2]) == 0xa9))
            end_length = 3;
        if (end_length == 0) {
            ++i;
            continue;
        }
        lines.push_back(utf8.substr(start, i - start));
        i += end_length;
        start = i;
    }
    // Adds the last line only when something follows the final line end: "a\r\nb\n" gives a and b,
    // "\n" gives one empty line and an empty text gives none.
    if (start < utf8.size()) lines.push_back(utf8.substr(start));
    return lines;
}

std::string html_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the ampersands of entities just written are not escaped again.
    // Text that was escaped before is escaped a second time, so apply this once.
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#x27;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte characters lie outside A to Z, so length and UTF-8 validity are
    // unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes, std::size_t* bad_offset) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound and the string
    // never regrows.
    out.reserve(bytes.size());
    for (int64_t i = 0; i < length;) {
        const int64_t start = i;
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            if (bad_offset) *bad_offset = static_cast<std::size_t>(start);
            return std::nullopt;
        }
        out += static_cast<char32_t>(c);
    }
    return out;
}

std::u32string code_points(std::string_view utf8) {
    if (auto strict = decode_utf8(utf8)) return std::move(*strict);
    // The dereference needs no check: utf8_replace returns well-formed UTF-8, so this second
    // decoding cannot fail.
    return *decode_utf8(utf8_replace(utf8));
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Must precede the append, because U8_APPEND_UNSAFE does not check its code point; after
        // this the result fits the four bytes of `buf`.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        std::array<uint8_t, 4> buf{};
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf.data(), n, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    return out;
}

bool is_number_space(char32_t c) { return is_unicode_space(c) && !(c >= 0x1C && c <= 0x1F); }

bool is_letter_or_number(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    switch (u_charType(cp)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return true;
        default:
            // Combining marks end here without a numeric type and are refused, so an accented
            // letter in decomposed form is a letter followed by a character that is neither.
            return u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    }
}

std::string lower_unicode(std::string_view utf8) {
    // fromUTF8 turns malformed input into U+FFFD, so damaged text yields a result rather than an
    // error.
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale keeps the result the same on every system: "I" becomes "i" even where the
    // user's language is Turkish.
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string upper_unicode(std::string_view utf8) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The byte length may change, so offsets into the input do not carry over to the result.
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string fold_case_unicode(std::string_view utf8) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // Folding does not normalize: a composed and a decomposed accented letter still compare as
    // different.
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    text.toUTF8String(out);
    return out;
}

int decimal_digit_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    const auto cp = static_cast<UChar32>(c);
    // Only category Nd counts: U+0663 gives 3, but superscript two gives -1 although
    // is_letter_or_number accepts it.
    if (c < 0x80 || u_charType(cp) != U_DECIMAL_DIGIT_NUMBER) return -1;
    return u_charDigitValue(cp);
}

namespace {

int digit_value(char32_t c, NumberText form) {
    if (form == NumberText::ascii) return c >= U'0' && c <= U'9' ? static_cast<int>(c - U'0') : -1;
    return decimal_digit_value(c);
}

bool is_blank_around_number(char32_t c, NumberText form) {
    if (form == NumberText::ascii) return c == U' ' || (c >= U'\t' && c <= U'\r');  // strip's set
    return is_number_space(c);
}

// Reads the decimal number of parse_real from text[i] on: a run of digits in which, for
// NumberText::any_script, a single underscore may stand between two digits. Appends the ASCII
// digits and returns their count.
std::size_t read_digit_run(std::u32string_view text, std::size_t& i, std::string& ascii, NumberText form) {
    std::size_t count = 0;
    while (i < text.size()) {
        int digit = digit_value(text[i], form);
        // The underscore needs a digit already read in this run and another right after it.
        // "1__2", "1_" and "1._5" therefore stop at an underscore, which parse_real then refuses
        // as leftover text.
        if (digit < 0 && form == NumberText::any_script && text[i] == U'_' && count > 0 && i + 1 < text.size()) {
            digit = digit_value(text[i + 1], form);
            // i moves onto the digit only when there is one; otherwise it stays on the underscore
            // for the caller to see.
            if (digit >= 0) ++i;
        }
        if (digit < 0) break;
        ascii += static_cast<char>('0' + digit);
        ++count;
        ++i;
    }
    return count;
}

// `word` must be lower-case ASCII, since only `text` is lowered.
bool equals_ascii_nocase(std::u32string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char32_t c = text[k];
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        if (c != static_cast<char32_t>(word[k])) return false;
    }
    return true;
}

}  // namespace

std::optional<double> parse_real(std::string_view utf8, NumberText form) {
    const auto decoded = decode_utf8(utf8);
    if (!decoded) return std::nullopt;
    // A view into `decoded`, which must stay alive and unchanged while `text` is in use.
    std::u32string_view text = *decoded;
    while (!text.empty() && is_blank_around_number(text.front(), form)) text.remove_prefix(1);
    while (!text.empty() && is_blank_around_number(text.back(), form)) text.remove_suffix(1);

    bool negative = false;
    // Takes one sign at most. A second sign, or a blank after the first, is no digit and makes the
    // parse fail below.
    if (!text.empty() && (text.front() == U'+' || text.front() == U'-')) {
        negative = text.front() == U'-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ascii_nocase(text, "inf") || equals_ascii_nocase(text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    // copysign sets the sign bit directly; multiplying a NaN by -1 is not sure to do so.
    if (equals_ascii_nocase(text, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

    std::string whole, fraction;
    std::size_t i = 0;
    // The count is ignored because either side of the point may be empty, as in "5." and ".5"; the
    // check after both runs refuses a lone "." or sign.
    read_digit_run(text, i, whole, form);
    bool point = false;
    if (i < text.size() && text[i] == U'.') {
        point = true;
        ++i;
        read_digit_run(text, i, fraction, form);
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    std::string exponent;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == U'e' || text[i] == U'E')) {
        ++i;
        if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) {
            exponent_negative = text[i] == U'-';
            ++i;
        }
        // Once an e is read, digits must follow: "1e" and "1e+" are no numbers rather than 1 with
        // a remainder.
        if (read_digit_run(text, i, exponent, form) == 0) return std::nullopt;
    }
    // Whatever the grammar did not consume makes the text no number, such as ",5" in "1,5" or
    // "x10" in "0x10".
    if (i != text.size()) return std::nullopt;

    // from_chars takes no leading plus, so only a minus is carried over. " +1_000.50E3 " is
    // rebuilt as "1000.50e3" and gives 1000500.
    std::string ascii = negative ? "-" : "";
    ascii += whole;
    if (point) ascii += "." + fraction;
    if (!exponent.empty()) ascii += (exponent_negative ? "e-" : "e") + exponent;
    double value = 0.0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error == std::errc::result_out_of_range) {
        // The decimal exponent of the leading digit tells overflow from underflow; from_chars
        // leaves the value alone in both cases.
        const std::string digits = whole + fraction;
        const std::size_t leading = digits.find_first_not_of('0');
        // With only zeros written, the exponent is irrelevant and the result is a signed zero.
        if (leading == std::string::npos) return sign * 0.0;
        const auto first = static_cast<std::int64_t>(leading);
        std::int64_t scale = 0;
        // The cap stops a very long exponent from overflowing the 64-bit integer while leaving it
        // large enough to decide the direction.
        for (char d : exponent) scale = std::min<std::int64_t>(scale * 10 + (d - '0'), 1'000'000'000'000);
        if (exponent_negative) scale = -scale;
        // Positive when the leading nonzero digit stands left of the point after scaling.
        // "123e400" gives 3 - 0 + 400 = 403, an infinity; "0.001e-400" gives 1 - 3 - 400 = -402, a
        // zero. The rough test suffices because only values far outside the double range get here.
        const bool overflow = static_cast<std::int64_t>(whole.size()) - first + scale > 0;
        return sign * (overflow ? std::numeric_limits<double>::infinity() : 0.0);
    }
    // Success also requires that from_chars consumed the whole rebuilt text, so a partly read
    // number is never returned.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

}  // namespace tarkel::foundation
