#include "calibration/float32_literals.h"

#include "calibration/dod_calib.h"

#include <gmpxx.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarkel::calibration {
namespace {

// Exponents in literals are saturated here: anything this far out is far beyond every binary
// range either way, and the saturation keeps the exponent arithmetic from overflowing.
constexpr std::int64_t EXPONENT_CAP = 2'000'000'000;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// m * 2^exp2 rounded to a binary format with `precision` significant bits whose smallest quantum
/// is 2^min_quantum, ties to even. Returns the rounded mantissa; `exp2` becomes its exponent.
mpz_class round_binary(const mpz_class& m, std::int64_t& exp2, int precision, std::int64_t min_quantum) {
    if (m == 0) return m;
    const auto bits = static_cast<std::int64_t>(mpz_sizeinbase(m.get_mpz_t(), 2));
    const std::int64_t top = exp2 + bits - 1;  // m * 2^exp2 lies in [2^top, 2^(top+1))
    const std::int64_t quantum = std::max(top - (precision - 1), min_quantum);
    if (exp2 >= quantum) return m;
    const std::int64_t shift = quantum - exp2;
    mpz_class rounded;
    if (shift > bits + 1) {
        rounded = 0;  // below half the quantum
    } else {
        const auto s = static_cast<mp_bitcnt_t>(shift);
        mpz_fdiv_q_2exp(rounded.get_mpz_t(), m.get_mpz_t(), s);
        mpz_class rest;
        mpz_fdiv_r_2exp(rest.get_mpz_t(), m.get_mpz_t(), s);
        mpz_class half;
        mpz_setbit(half.get_mpz_t(), s - 1);
        const int cmp = mpz_cmp(rest.get_mpz_t(), half.get_mpz_t());
        if (cmp > 0 || (cmp == 0 && mpz_odd_p(rounded.get_mpz_t()))) rounded += 1;
    }
    exp2 = quantum;
    return rounded;
}

/// The double of m * 2^exp2 when it is finite after rounding.
std::optional<double> to_double(const mpz_class& m, std::int64_t exp2) {
    std::int64_t e = exp2;
    mpz_class r = round_binary(m, e, 53, -1074);
    if (r == 0) return 0.0;
    const auto bits = static_cast<std::int64_t>(mpz_sizeinbase(r.get_mpz_t(), 2));
    if (e + bits > 1024) return std::nullopt;
    return std::ldexp(r.get_d(), static_cast<int>(e));  // r has at most 53 bits: exact
}

std::int64_t parse_exponent(std::string_view digits, bool negative) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = std::min<std::int64_t>(value * 10 + (c - '0'), EXPONENT_CAP);
    }
    return negative ? -value : value;
}

float next_down(float f) { return std::nextafter(f, -std::numeric_limits<float>::infinity()); }
float next_up(float f) { return std::nextafter(f, std::numeric_limits<float>::infinity()); }

float nearest_f32_exact(const mpq_class& fr) {
    if (fr == 0) return 0.0f;
    const bool negative = fr < 0;
    const mpq_class magnitude = abs(fr);
    // Far outside the float32 range the answer follows from the magnitude alone; in between, the
    // quotient is a normal double and the guess below is within one float32 step of the answer.
    if (magnitude > mpq_class(mpz_class("1000000000000000000000000000000000000000"))) {
        return negative ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }
    mpq_class tiny(1);
    mpz_mul_2exp(tiny.get_den_mpz_t(), tiny.get_den_mpz_t(), 151);  // 2^-151: below half the smallest subnormal
    if (magnitude < tiny) return negative ? -0.0f : 0.0f;

    const float guess = to_f32(fr.get_d());
    const float candidates[3] = {next_down(guess), guess, next_up(guess)};
    bool have = false;
    float kept = 0.0f;
    mpq_class kept_error;
    unsigned kept_parity = 0;
    for (float c : candidates) {
        if (std::isinf(c)) continue;
        const mpq_class error = abs(mpq_class(static_cast<double>(c)) - fr);
        const unsigned parity = std::bit_cast<std::uint32_t>(c) & 1u;
        if (!have || error < kept_error || (error == kept_error && parity < kept_parity)) {
            have = true;
            kept = c;
            kept_error = error;
            kept_parity = parity;
        }
    }
    return kept;
}

[[noreturn]] void not_exact(std::string_view text) {
    throw DodError(std::string(text) + " is not exactly a float32 value");
}

float parse_hex(std::string_view text, std::string_view t) {
    std::size_t i = 2;  // after 0x
    std::string digits;
    std::size_t fraction_digits = 0;
    while (i < t.size() && is_hex_digit(t[i])) digits += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_hex_digit(t[i])) {
            digits += t[i++];
            ++fraction_digits;
        }
    }
    if (digits.empty() || i >= t.size() || (t[i] != 'p' && t[i] != 'P')) not_exact(text);
    ++i;
    bool exponent_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exponent_negative = t[i++] == '-';
    const std::string_view exponent = t.substr(i);
    if (exponent.empty()) not_exact(text);
    for (char c : exponent) {
        if (!is_ascii_digit(c)) throw DodError(std::string(text) + " uses digits other than 0 to 9");
    }
    const std::int64_t exp2 =
        parse_exponent(exponent, exponent_negative) - 4 * static_cast<std::int64_t>(fraction_digits);

    // The common case, the writer's own literals: a mantissa of at most 52 bits is exact as a
    // double unless it lies below the smallest double, so the float32 test needs no rounding.
    if (digits.size() <= 13) {
        std::uint64_t m = 0;
        for (char c : digits) m = m << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (m == 0) return 0.0f;
        const int zeros = std::countr_zero(m);
        m >>= zeros;
        const std::int64_t e = exp2 + zeros;
        const std::int64_t significant = 64 - std::countl_zero(m);
        if (significant <= 24 && e >= -149 && e + significant <= 128) {
            return std::ldexp(static_cast<float>(m), static_cast<int>(e));
        }
        if (e + significant <= -1075) return 0.0f;  // below half the smallest double: the nearest double is zero
    }

    const mpz_class mantissa(digits, 16);
    if (mantissa == 0) return 0.0f;

    // The literal's value is first taken as the nearest double, as a C compiler reading it as a
    // double would; only a double that is itself a float32 value is accepted.
    std::int64_t e = exp2;
    mpz_class r = round_binary(mantissa, e, 53, -1074);
    if (r == 0) return 0.0f;
    const auto bits = static_cast<std::int64_t>(mpz_sizeinbase(r.get_mpz_t(), 2));
    if (e + bits > 1024) not_exact(text);  // beyond the double range
    const auto zeros = static_cast<std::int64_t>(mpz_scan1(r.get_mpz_t(), 0));
    mpz_fdiv_q_2exp(r.get_mpz_t(), r.get_mpz_t(), static_cast<mp_bitcnt_t>(zeros));
    e += zeros;
    const std::int64_t significant = bits - zeros;
    if (significant > 24 || e < -149 || e + significant > 128) not_exact(text);
    return std::ldexp(static_cast<float>(r.get_ui()), static_cast<int>(e));
}

float parse_decimal(std::string_view text, std::string_view t) {
    std::size_t i = 0;
    std::string digits;
    std::int64_t fraction_digits = 0;
    while (i < t.size() && is_ascii_digit(t[i])) digits += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_ascii_digit(t[i])) {
            digits += t[i++];
            ++fraction_digits;
        }
    }
    std::int64_t exp10 = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        const std::size_t start = i;
        while (i < t.size() && is_ascii_digit(t[i])) ++i;
        if (i == start) throw DodError(std::string(text) + " is not a float literal");
        exp10 = parse_exponent(t.substr(start, i - start), negative);
    }
    if (i != t.size()) throw DodError(std::string(text) + " uses digits other than 0 to 9");
    if (digits.empty()) throw DodError(std::string(text) + " is not a float literal");

    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0.0f;
    const std::string significant = digits.substr(first);
    exp10 -= fraction_digits;
    // The value lies in [10^magnitude, 10^(magnitude+1)).
    const std::int64_t magnitude = static_cast<std::int64_t>(significant.size()) - 1 + exp10;
    if (magnitude >= 39) return std::numeric_limits<float>::max();
    if (magnitude + 1 <= -46) return 0.0f;  // below 1e-46, less than half the smallest subnormal

    mpq_class value{mpz_class(significant, 10)};
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(exp10 < 0 ? -exp10 : exp10));
    if (exp10 < 0) {
        value /= mpq_class(power);
    } else {
        value *= mpq_class(power);
    }
    value.canonicalize();
    return nearest_f32_exact(value);
}

}  // namespace

std::string hex_f32(double v) {
    const float f = to_f32(v);
    if (std::isnan(f)) throw DodError("nan has no C literal");
    if (std::isinf(f)) throw DodError(std::string(f < 0 ? "-inf" : "inf") + " has no C literal");
    std::string text = std::signbit(f) ? "-0x" : "0x";
    if (f == 0.0f) return text + "0p+0f";
    const double x = std::fabs(static_cast<double>(f));  // every float32, subnormals too, is a normal double
    int e = 0;
    std::frexp(x, &e);
    --e;  // x = 1.f * 2^e
    std::uint64_t fraction = std::bit_cast<std::uint64_t>(x) & ((std::uint64_t{1} << 52) - 1);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string digits;
    for (int shift = 48; shift >= 0; shift -= 4) digits += HEX[(fraction >> shift) & 0xF];
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += '1';
    if (!digits.empty()) text += "." + digits;
    text += 'p';
    text += e >= 0 ? "+" : "-";
    text += std::to_string(e >= 0 ? e : -e);
    return text + "f";
}

float parse_float(std::string_view text, bool neg) {
    std::string_view t = text;
    while (!t.empty() && (t.back() == 'f' || t.back() == 'F')) t.remove_suffix(1);
    const bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const float v = hex ? parse_hex(text, t) : parse_decimal(text, t);
    return neg ? -v : v;
}

float nearest_f32(std::string_view numerator, std::string_view denominator) {
    mpq_class value{mpz_class(std::string(numerator), 10), mpz_class(std::string(denominator), 10)};
    value.canonicalize();
    return nearest_f32_exact(value);
}

std::optional<double> integer_to_double(std::string_view decimal) {
    return to_double(mpz_class(std::string(decimal), 10), 0);
}

}  // namespace tarkel::calibration
