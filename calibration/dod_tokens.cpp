/*
 * Cuts calibration text into tokens that are views of the caller's buffer, and turns number and
 * string tokens into values. The constructor runs scan() over the whole text and rewinds;
 * advance() then runs the same scan() again as tokens are taken, holding one in current_. scan()
 * chooses a form from the first characters and gets the lengths of numbers and strings from
 * match_number() and match_string(), where 0 means no match. The typed readers take a token
 * through next() and check it afterwards, while accept() looks before it takes.
 */
#include "calibration/dod_tokens.h"

#include "calibration/dod_error.h"
#include "calibration/float32_literals.h"
#include "foundation/text.h"

#include <gmpxx.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

// Compared byte for byte by scan(), so a second space after "#include" is enough to have the line
// refused.
constexpr std::string_view INCLUDE = "#include \"vmblock_generalized_beamformer.h\"";

bool is_digit(char32_t c) { return foundation::decimal_digit_value(c) >= 0; }

// Numbers of every category count, so "x" followed by U+00B2 is one name. Combining marks fall to
// the default and end the word.
bool is_word(char32_t c) {
    if (c == U'_') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_hex(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_punct(char32_t c) { return std::u32string_view(U"{}[]()=,;.&|*-").find(c) != std::u32string_view::npos; }

/// The text read a code point at a time where it stands (no decoded copy of it is made): positions
/// are byte offsets, each at the start of a code point.
struct Utf8 {
    std::string_view bytes;

    /// The code point at `i`, or 0 at the end.
    char32_t at(std::size_t i) const {
        // A NUL byte inside the text reads as 0 too; has() tells the two apart.
        if (i >= bytes.size()) return U'\0';
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) return lead;
        UChar32 c = 0;
        auto j = static_cast<std::int64_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), j, static_cast<std::int64_t>(bytes.size()), c);
        // U8_NEXT gives a negative value for an ill-formed sequence, which must be replaced before
        // the cast to an unsigned type.
        return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }
    /// The position after the code point at `i`.
    std::size_t after(std::size_t i) const {
        // `i` must be below the size, as the byte is read unchecked. The step is at least one byte
        // even over an ill-formed sequence, so loops built on it end.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) return i + 1;
        UChar32 c = 0;
        auto j = static_cast<std::int64_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), j, static_cast<std::int64_t>(bytes.size()), c);
        (void)c;
        return static_cast<std::size_t>(j);
    }
    bool has(std::size_t i) const { return i < bytes.size(); }
};

// Returns `j` unchanged when nothing matches, which match_number() uses as its test for an empty
// run of digits.
std::size_t skip(const Utf8& d, std::size_t j, bool (*pred)(char32_t)) {
    while (d.has(j) && pred(d.at(j))) j = d.after(j);
    return j;
}

/// Length (in bytes) of the number token at `pos`, 0 for none. The forms are tried in the order
/// hex float, decimal with a point, decimal with an exponent, hex integer, decimal integer; the
/// first form that matches wins, not the longest. Every step but a digit's is over one ASCII
/// character, a byte.
std::size_t match_number(const Utf8& d, std::size_t pos) {
    auto is_sign = [&](std::size_t j) { return d.has(j) && (d.at(j) == U'+' || d.at(j) == U'-'); };
    auto is_x = [&](std::size_t j) { return d.has(j) && (d.at(j) == U'x' || d.at(j) == U'X'); };
    auto is_f = [&](std::size_t j) { return d.has(j) && (d.at(j) == U'f' || d.at(j) == U'F'); };
    auto is_u = [&](std::size_t j) { return d.has(j) && (d.at(j) == U'u' || d.at(j) == U'U'); };
    auto is_e = [&](std::size_t j) { return d.has(j) && (d.at(j) == U'e' || d.at(j) == U'E'); };
    auto digit_at = [&](std::size_t j) { return d.has(j) && is_digit(d.at(j)); };
    const bool hex_prefix = d.at(pos) == U'0' && is_x(pos + 1);

    // A hex float needs a p exponent with a digit. "0x1.8p+1f" is taken whole, 9 bytes; "0x1.8"
    // falls through to the hex integer "0x1" and leaves ".8" as the next token.
    if (hex_prefix) {
        std::size_t j = skip(d, pos + 2, is_hex);
        if (d.at(j) == U'.') j = skip(d, j + 1, is_hex);
        if (d.at(j) == U'p' || d.at(j) == U'P') {
            std::size_t k = j + 1;
            if (is_sign(k)) ++k;
            if (digit_at(k)) {
                k = skip(d, k, is_digit);
                if (is_f(k)) ++k;
                return k - pos;
            }
        }
    }
    const std::size_t int_end = skip(d, pos, is_digit);
    // 0 can stand for "no point", because a matched form ends past its first byte even when `pos`
    // is 0.
    std::size_t point_end = 0;
    if (int_end > pos && d.at(int_end) == U'.') {
        point_end = skip(d, int_end + 1, is_digit);
    } else if (int_end == pos && d.at(pos) == U'.' && digit_at(pos + 1)) {
        point_end = skip(d, pos + 1, is_digit);
    }
    if (point_end) {
        std::size_t k = point_end;
        if (is_e(k)) {
            std::size_t m = k + 1;
            if (is_sign(m)) ++m;
            // An e without digits behind it stays out of the number: "1.5em" gives the number
            // "1.5" and then the name "em".
            if (digit_at(m)) k = skip(d, m, is_digit);
        }
        if (is_f(k)) ++k;
        return k - pos;
    }
    if (int_end > pos && is_e(int_end)) {
        std::size_t m = int_end + 1;
        if (is_sign(m)) ++m;
        if (digit_at(m)) {
            m = skip(d, m, is_digit);
            if (is_f(m)) ++m;
            return m - pos;
        }
    }
    // Must come before the decimal integer, which would take just the 0 of "0x1F". With no hex
    // digit after the x, that 0 is the token and the x starts a name.
    if (hex_prefix) {
        std::size_t j = skip(d, pos + 2, is_hex);
        if (j > pos + 2) {
            if (is_u(j)) ++j;
            return j - pos;
        }
    }
    if (int_end > pos) return int_end - pos + (is_u(int_end) ? 1 : 0);
    return 0;
}

/// Length (in bytes) of the string literal at `pos` (which holds a double quote), 0 when it never
/// closes on its line.
std::size_t match_string(const Utf8& d, std::size_t pos) {
    std::size_t j = pos + 1;
    while (d.has(j)) {
        const char32_t c = d.at(j);
        if (c == U'"') return j + 1 - pos;
        if (c == U'\\') {
            if (!d.has(j + 1)) return 0;
            // The character after a backslash is passed over whatever it is, so an escaped quote
            // does not close the literal and an escaped line feed carries it on to the next line.
            // Which escapes are allowed is decided in string().
            j = d.after(j + 1);
        } else if (c == U'\n') {
            return 0;
        } else {
            j = d.after(j);
        }
    }
    return 0;
}

/// The exact value of an integer token that matches the pattern of integers, or none when it does
/// not match (or is a decimal with a leading zero before other digits).
std::optional<ExactInt> integer_value(std::string_view text) {
    const std::u32string cps = foundation::code_points(text);
    std::size_t n = cps.size();
    if (n && (cps[n - 1] == U'u' || cps[n - 1] == U'U')) --n;
    // A lone suffix leaves no digits, and mpz_class throws std::invalid_argument for an empty
    // string.
    if (n == 0) return std::nullopt;
    mpz_class value;
    if (n >= 3 && cps[0] == U'0' && (cps[1] == U'x' || cps[1] == U'X')) {
        std::string digits;
        for (std::size_t i = 2; i < n; ++i) {
            if (!is_hex(cps[i])) return std::nullopt;
            digits += static_cast<char>(cps[i]);
        }
        value = mpz_class(digits, 16);
    } else {
        std::string digits;
        for (std::size_t i = 0; i < n; ++i) {
            if (!is_digit(cps[i])) return std::nullopt;
            // Decimal digits of other scripts become ASCII here, the form mpz_class parses.
            digits += static_cast<char>('0' + foundation::decimal_digit_value(cps[i]));
        }
        // C reads a leading zero as octal, which the writer never produces: refuse rather than misread.
        if (digits.size() >= 2 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos) {
            return std::nullopt;
        }
        value = mpz_class(digits, 10);
    }
    ExactInt out;
    out.decimal = value.get_str(10);
    // At most 64 bits means the loop cannot overflow: 18446744073709551615 gets a `value`, while
    // 18446744073709551616 needs 65 bits and has its decimal text alone.
    if (mpz_sizeinbase(value.get_mpz_t(), 2) <= 64) {
        std::uint64_t v = 0;
        for (char c : out.decimal) v = v * 10 + static_cast<std::uint64_t>(c - '0');
        out.value = v;
    }
    return out;
}

}  // namespace

// The result depends on the arguments and text_ alone, so the second pass repeats the first. `pos`
// must lie inside the text. Errors pass `line` explicitly, because current_ is not the token being
// scanned.
Tokens::Scanned Tokens::scan(std::size_t pos, std::int64_t line) const {
    const Utf8 d{text_};
    const char32_t c = d.at(pos);
    std::size_t length = 0;
    std::optional<TokenKind> kind;
    std::size_t comment_end = std::string_view::npos;
    if (foundation::is_unicode_space(c)) {
        length = skip(d, pos, foundation::is_unicode_space) - pos;
    } else if (c == U'/' && d.at(pos + 1) == U'*' && (comment_end = text_.find("*/", pos + 2)) != text_.npos) {
        length = comment_end + 2 - pos;
    } else if ((c == U'/' && d.at(pos + 1) == U'/') || c == U'#') {
        const std::size_t j = std::min(text_.find('\n', pos), text_.size());
        length = j - pos;
        if (c == U'#') {
            std::size_t end = pos;  // past the last character that is no white space
            for (std::size_t k = pos; k < j; k = d.after(k))
                if (!foundation::is_unicode_space(d.at(k))) end = d.after(k);
            // Trailing white space is forgiven, but a comment after the include on the same line
            // makes the text differ and is refused.
            const std::string_view pp = text_.substr(pos, end - pos);
            if (pp != INCLUDE)
                fail("only " + std::string(INCLUDE) + " is allowed, not " + foundation::quoted(pp), line);
        }
    } else if (c == U'"' && (length = match_string(d, pos)) != 0) {
        kind = TokenKind::String;
    } else if ((length = match_number(d, pos)) != 0) {
        // Numbers are tried before punctuation, so ".5" is one number, while a point with no digit
        // behind it becomes a Punct.
        kind = TokenKind::Number;
    } else if (is_ascii_letter(c) || c == U'_') {
        // A name starts with an ASCII letter or an underscore; the wider Unicode set of is_word()
        // applies from the second character on.
        length = skip(d, pos + 1, is_word) - pos;
        kind = TokenKind::Ident;
    } else if (is_punct(c)) {
        length = 1;
        kind = TokenKind::Punct;
    }
    if (length == 0) fail("unexpected character " + foundation::quoted(text_.substr(pos, d.after(pos) - pos)), line);
    return {length, kind};
}

void Tokens::advance() {
    while (pos_ < text_.size()) {
        const Scanned found = scan(pos_, line_);
        const std::string_view token_text = text_.substr(pos_, found.length);
        // Saved before the count below, since a string continued after a backslash holds line
        // feeds of its own and is reported where it starts.
        const std::int64_t at = line_;
        line_ += std::count(token_text.begin(), token_text.end(), '\n');
        pos_ += found.length;
        if (found.kind) {
            current_ = Token{*found.kind, token_text, at};
            return;
        }
    }
    current_ = Token{TokenKind::Eof, "", last_line_};
}

Tokens::Tokens(std::string_view text, std::string where) : where_(std::move(where)), text_(text) {
    // The whole text is scanned once first, so a lexical error is the one reported wherever it
    // stands, and the end token knows the last token's line.
    while (pos_ < text_.size()) {
        const Scanned found = scan(pos_, line_);
        if (found.kind) last_line_ = line_;
        const std::string_view token_text = text_.substr(pos_, found.length);
        line_ += std::count(token_text.begin(), token_text.end(), '\n');
        pos_ += found.length;
    }
    // Rewinds for the reader's pass; last_line_ keeps its value for the end token.
    pos_ = 0;
    line_ = 1;
    advance();
}

void Tokens::fail(const std::string& msg, std::optional<std::int64_t> line) const {
    throw DodError(where_ + ":" + std::to_string(line.value_or(current_.line)) + ": " + msg);
}

Token Tokens::next() {
    if (current_.kind == TokenKind::Eof) fail("unexpected end of file");
    // Copied first, because advance() overwrites current_.
    const Token taken = current_;
    advance();
    return taken;
}

Token Tokens::expect(std::string_view text) {
    Token t = next();
    if (t.text != text) {
        // The token is already taken, so its own line is passed; without it fail() would name the
        // line of the token after it.
        fail("expected " + foundation::quoted(text) + ", found " + foundation::quoted(t.text), t.line);
    }
    return t;
}

bool Tokens::accept(std::string_view text) {
    // At the end the current text is "", so asking for a real token gives false here, where
    // expect() throws.
    if (current_.text != text) return false;
    advance();
    return true;
}

std::string Tokens::ident() {
    Token t = next();
    if (t.kind != TokenKind::Ident) fail("expected a name, found " + foundation::quoted(t.text), t.line);
    return std::string(t.text);
}

ExactInt Tokens::integer() {
    Token t = next();
    std::optional<ExactInt> value;
    if (t.kind == TokenKind::Number) value = integer_value(t.text);
    if (!value) fail("expected an integer, found " + foundation::quoted(t.text), t.line);
    return *value;
}

double Tokens::float_() {
    const bool neg = accept("-");
    Token t = next();
    if (t.kind != TokenKind::Number) fail("expected a float, found " + foundation::quoted(t.text), t.line);
    // An e or E marks an exponent in a decimal but is a digit in hex: "1e5" goes to parse_float(),
    // while "0x1E" is the integer 30.
    const bool looks_integral = t.text.find_first_of(".pPeE") == std::string::npos ||
                                (t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X') &&
                                 t.text.find_first_of(".pP") == std::string::npos);
    if (looks_integral) {
        const std::optional<ExactInt> value = integer_value(t.text);
        std::optional<double> v;
        if (value) v = integer_to_double(value->decimal);
        if (!v) fail("expected a float, found " + foundation::quoted(t.text), t.line);
        // The double is negated, not the integer, so "-0" gives -0.0.
        return neg ? -*v : *v;
    }
    try {
        return parse_float(t.text, neg);
    } catch (const DodError& e) {
        // Puts the place and line in front of the message from parse_float().
        fail(e.what(), t.line);
    }
}

std::string Tokens::string() {
    Token first = next();
    if (first.kind != TokenKind::String) fail("expected a string, found " + foundation::quoted(first.text), first.line);
    // Adjacent literals are joined, so "ab" "c" gives abc, even with comments or line breaks
    // between them, which advance() passes over.
    std::vector<std::string_view> literals{first.text};
    while (peek().kind == TokenKind::String) literals.push_back(next().text);
    std::string out;
    for (const std::string_view literal : literals) {
        const std::string_view body(literal.data() + 1, literal.size() - 2);
        for (std::size_t j = 0; j < body.size(); ++j) {
            const char c = body[j];
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = body[j + 1];  // a literal never ends in a lone backslash
            if (e == '\n') {
                // A continued line keeps both its backslash and its line feed in the result,
                // whereas C removes them.
                out += "\\\n";
            } else if (e == 'n') {
                out += '\n';
            } else if (e == '\\' || e == '"') {
                out += e;
            } else {
                // The escaped character may be a multi-byte one: report it whole.
                const auto lead = static_cast<unsigned char>(e);
                // The lead byte gives the UTF-8 length: 0xC3 means 2 bytes, 0xE2 means 3.
                const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                fail("unsupported escape \\" + std::string(body.substr(j + 1, width)), first.line);
            }
            // Steps over the escaped character, so the second of two backslashes does not start
            // another escape.
            ++j;
        }
    }
    return out;
}

}  // namespace tarkel::calibration
