/*
 * Turns one configuration value into the real, or the 32-bit integer held in an int64, that a
 * kit's C parameter takes, and refuses the rest with a ParamValueError. Both conversions try the
 * variant's alternatives in turn, read texts through the same two helpers and end in the same
 * refusal. No state is kept between calls.
 */
#include "plugin_hosts/plugin_params.h"

#include "foundation/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarkel::plugin_hosts {
namespace {

// The value as the message shows it after "got ".
std::string value_text(const ParamValue& value) {
    if (const std::string* s = std::get_if<std::string>(&value)) return foundation::quoted(*s);
    if (const double* d = std::get_if<double>(&value)) return foundation::repr_real(*d);
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (std::holds_alternative<calibration::Bytes>(value)) return "a byte block";
    if (std::holds_alternative<calibration::Eq>(value)) return "an EQ";
    return "a calibration";
}

// It does not return, so it can end a function that owes a value.
[[noreturn]] void refuse(const ParamValue& value, std::string_view param_name, std::string_view where,
                         std::string_view takes) {
    throw ParamValueError(std::string(where) + foundation::quoted(param_name) + " takes " + std::string(takes) +
                          "; got " + value_text(value));
}

// The text without its blanks and without one leading '+', which from_chars does not read; a
// '-' stays for from_chars. Empty when nothing that could be a number is left.
std::string_view number_text(const std::string& text) {
    std::string_view t = foundation::strip(text);
    if (t.starts_with('+')) {
        t.remove_prefix(1);
        // from_chars accepts a '-', so without this test "+-5" would be read as -5 once its '+' is
        // gone.
        if (t.starts_with('-') || t.starts_with('+')) return {};
    }
    return t;
}

// Succeeds only when from_chars used up the whole text: "12" gives 12, "12x" stops at the x and
// fails, and "5.0" read as an integer stops at the point. A number too large for T fails through
// ec.
template <class T>
bool read_whole(std::string_view text, T& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

double param_real(const ParamValue& value, std::string_view param_name, std::string_view where) {
    if (const double* d = std::get_if<double>(&value)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const std::string* s = std::get_if<std::string>(&value)) {
        double parsed = 0;
        if (read_whole(number_text(*s), parsed)) return parsed;
    }
    refuse(value, param_name, where, "a number");
}

std::int64_t param_integer(const ParamValue& value, std::string_view kind, std::string_view param_name,
                           std::string_view where) {
    const bool is_unsigned = kind == "uint";
    const std::int64_t lo = is_unsigned ? 0 : std::numeric_limits<std::int32_t>::min();
    // Held as int64 so that 4294967295 and -2147483648 go through the same comparison.
    const std::int64_t hi =
        is_unsigned ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::int32_t>::max();
    std::optional<std::int64_t> whole;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        whole = *i;
    } else if (const double* d = std::get_if<double>(&value)) {
        // Compared as reals first: a huge real has no int64 to be cast to.
        const double t = std::trunc(*d);
        // The test comes after the truncation: -0.5 becomes -0.0, which is not below 0, so a
        // "uint" takes it as 0. A NaN or an infinity leaves `whole` empty.
        if (std::isfinite(t) && t >= static_cast<double>(lo) && t <= static_cast<double>(hi))
            whole = static_cast<std::int64_t>(t);
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        std::int64_t parsed = 0;
        if (read_whole(number_text(*s), parsed)) whole = parsed;
    }
    // An integer or a text meets its range only here; a real has already passed it.
    if (!whole || *whole < lo || *whole > hi)
        refuse(value, param_name, where,
               is_unsigned ? "an integer from 0 to 4294967295" : "an integer from -2147483648 to 2147483647");
    return *whole;
}

}  // namespace tarkel::plugin_hosts
