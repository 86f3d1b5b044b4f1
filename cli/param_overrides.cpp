/*
 * Turns NAME=VALUE texts into typed, checked parameter values. _resolve_param_config supplies the
 * mode's table as a callback; resolve_param_config splits the texts, asks for the table once and
 * sends each raw text to _coerce_param_value, which picks a parser by the parameter's kind. The
 * number parsers return an empty optional for bad syntax, and their callers turn that into an
 * ExitRequest. A refusal ends the whole resolution, so no partial config comes out, and nothing is
 * kept between calls.
 */
#include "cli/param_overrides.h"

#include "calibration/eq_design.h"
#include "cli/command_line.h"
#include "foundation/text.h"
#include "kits/kit_registry.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <system_error>

namespace tarkel::cli {
namespace {

// Stands in for a missing bound in the range checks and is also what parse_float gives for a
// number too large for a double.
constexpr double INF = std::numeric_limits<double>::infinity();

// Being noreturn, it may end a function that returns a value, and code after a call may rely on
// the refused case being gone.
[[noreturn]] void refuse_run(const std::string& message) { throw ExitRequest{1, message}; }

// Compares against '0' to '9' directly, so the locale has no say. Empty text is refused, which
// makes a lone sign fail in parse_int.
bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal float with optional sign, fraction and exponent, or the words for infinity and
// not-a-number in any case; nothing else (no hexadecimal, no "nan(...)" payloads).
std::optional<double> parse_float(std::string_view text) {
    bool negative = false;
    // std::from_chars takes no leading "+", so the sign is removed here and put back at the end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would itself accept a "-" here, so "+-5" would pass as a number without the test
    // for a second sign.
    if (text.empty() || text.front() == '+' || text.front() == '-' || text.find('(') != std::string_view::npos)
        return std::nullopt;
    // Neither letter occurs in a decimal number or in "inf", "infinity" or "nan", so no valid
    // spelling is lost.
    for (char c : text)
        if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used: "1.5dB" stops at the "d" and is refused. For a number out of
    // range, end still lies past its last character, so such a text gets through to the next test.
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: the nearest value there is, as reading the text exactly would give.
        const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
        // from_chars leaves value untouched when out of range, so the exponent's sign decides:
        // "1e400" splits into "1" and "400" and gives infinity, "1e-400" has "-400" and gives 0.
        // The caller's range check then treats that infinity like a typed "inf".
        const std::string_view exponent =
            mantissa.size() < text.size() ? text.substr(mantissa.size() + 1) : std::string_view();
        value = !exponent.empty() && exponent.front() == '-' ? 0.0 : INF;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A decimal integer with an optional sign. A number beyond 64 bits reads as its digits alone, so
// the range message can show it as typed.
struct ParsedInt {
    // Empty when the number is well formed but does not fit; malformed text gives no ParsedInt at
    // all. Callers need the difference, as the two lead to different messages.
    std::optional<std::int64_t> value;
    std::string text;  // the number in plain digits, with "-" for a negative one
};

std::optional<ParsedInt> parse_int(std::string_view raw) {
    std::string_view digits = raw;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!is_digits(digits)) return std::nullopt;
    // Leading zeros go, and zero loses its sign: "-007" becomes "-7", and "-0" or "000" becomes
    // "0".
    const std::size_t first = digits.find_first_not_of('0');
    std::string plain = first == std::string_view::npos ? "0" : std::string(digits.substr(first));
    if (negative && plain != "0") plain = "-" + plain;
    ParsedInt parsed{std::nullopt, plain};
    std::int64_t value = 0;
    // Converted with its minus in place, so the lowest 64-bit number, whose magnitude has no
    // positive counterpart, still fits. As plain holds only digits and that minus, range is the
    // one way to fail.
    auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc() && end == plain.data() + plain.size()) parsed.value = value;
    return parsed;
}

bool integral_kind(const kits::KitParam& param) { return param.kind != "float"; }

std::string bound_text(const kits::KitParam& param, const std::optional<double>& bound) {
    if (!bound) return "None";
    return integral_kind(param) ? std::to_string(static_cast<std::int64_t>(*bound)) : foundation::repr_real(*bound);
}

// Shows both limits in the parameter's own number form; an integer parameter with minimum 0 and no
// maximum reads "[0, None]".
[[noreturn]] void out_of_range(const kits::KitParam& param, const std::string& number) {
    refuse_run("cli: param " + foundation::quoted(param.name) + " value " + number + " out of range [" +
               bound_text(param, param.min) + ", " + bound_text(param, param.max) + "]");
}

[[noreturn]] void parse_failure(const kits::KitParam& param, std::string_view raw) {
    refuse_run("cli: param " + foundation::quoted(param.name) + " expects a " + param.kind + "; got " +
               foundation::quoted(raw));
}

kits::ParamValue coerce_eq(const kits::KitParam& param, std::string_view raw) {
    try {
        return calibration::parse_spec(raw);
    } catch (const calibration::EqError& error) {
        std::string kinds;
        // The list of types comes from KIND_KEYS and the stage limit from MAX_STAGES, so the
        // message follows a change to either.
        for (auto key : calibration::KIND_KEYS) kinds += (kinds.empty() ? "" : ", ") + std::string(key);
        refuse_run("cli: bad EQ " + foundation::quoted(raw) + " for param " + foundation::quoted(param.name) + ": " +
                   error.what() +
                   ". Expected ';'-separated items, 'gain:<dB>' (master gain) or '<type>:<Hz>[:<gain dB>[:<Q>]]', "
                   "at most " +
                   std::to_string(calibration::MAX_STAGES) + " stages; types: " + kinds + ". Example: \"" + param.name +
                   "=gain:-2;peaking:1000:3:1.4;highpass:80::0.707\"");
    }
}

kits::ParamValue coerce_enum(const kits::KitParam& param, std::string_view raw) {
    // Labels are tried before numbers, without regard to ASCII case. With Off=0 and Small=1,
    // "small" and "1" both give 1; should a label itself be a number, the label wins over an
    // option with that value.
    const std::string wanted = foundation::ascii_lower(raw);
    for (const auto& option : param.options)
        if (foundation::ascii_lower(option.label) == wanted) return static_cast<std::int64_t>(option.value);
    // A number counts only if some option has it; the parameter's min and max are not consulted.
    // One beyond 64 bits has no value and falls through to the refusal.
    if (auto parsed = parse_int(raw); parsed && parsed->value)
        for (const auto& option : param.options)
            if (option.value == *parsed->value) return static_cast<std::int64_t>(option.value);
    std::string message = "cli: bad value " + foundation::quoted(raw) + " for param " + foundation::quoted(param.name) +
                          ". Valid options:";
    for (const auto& option : param.options)
        message += "\n  " + option.label + " (= " + std::to_string(option.value) + ")";
    refuse_run(message);
}

}  // namespace

// Gives up the order of first naming, which the vector keeps for display. Names in a resolved
// config are unique, so no entry overwrites another.
kits::ParamConfig to_param_config(const TrackConfig& config) {
    kits::ParamConfig out;
    for (const auto& [name, value] : config) out[name] = value;
    return out;
}

kits::ParamValue _coerce_param_value(const kits::KitParam& param, std::string_view raw) {
    if (param.kind == "blob") {
        // An absent blob_type compares unequal as well, so a blob of undeclared type is refused
        // too.
        if (param.blob_type != calibration::BLOB_TYPE_BIQUADS)
            refuse_run("cli: param " + foundation::quoted(param.name) +
                       " is supplied by the host, not set with --param");
        return coerce_eq(param, raw);
    }
    if (param.kind == "enum") return coerce_enum(param, raw);
    if (param.kind == "float") {
        auto value = parse_float(raw);
        if (!value) parse_failure(param, raw);
        // Written so that NaN, which compares false both ways, is refused too.
        if (!(param.min.value_or(-INF) <= *value && *value <= param.max.value_or(INF)))
            out_of_range(param, foundation::repr_real(*value));
        return *value;
    }
    // Whatever is not a blob, enum or float is read as an integer, so a kind newly added to the
    // table lands here unless it gets a branch above.
    auto parsed = parse_int(raw);
    if (!parsed) parse_failure(param, raw);
    // Must come before the value is read below. A number too big for 64 bits is refused even when
    // the parameter has no bounds.
    if (!parsed->value) out_of_range(param, parsed->text);
    const auto value = static_cast<double>(*parsed->value);
    if (!(param.min.value_or(-INF) <= value && value <= param.max.value_or(INF))) out_of_range(param, parsed->text);
    // The parsed integer is returned, not the double used for comparing, so digits above 2^53 are
    // not rounded.
    return *parsed->value;
}

std::optional<TrackConfig> resolve_param_config(const std::optional<std::vector<std::string>>& param_args,
                                                const std::function<std::vector<kits::KitParam>()>& table) {
    if (!param_args) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& arg : *param_args) {
        // Splits at the first "=", so a value may contain more of them: "a=b=c" names "a" with the
        // value "b=c".
        const std::size_t equals = arg.find('=');
        const std::string_view name = equals == std::string::npos
                                          ? std::string_view()
                                          : foundation::strip(std::string_view(arg).substr(0, equals));
        // A text without "=" has an empty name by now and ends here along with "=5". The next line
        // relies on that: it runs only when equals is a real position.
        if (name.empty()) refuse_run("cli: --param expects NAME=VALUE; got " + foundation::quoted(arg));
        pairs.emplace_back(name, foundation::strip(std::string_view(arg).substr(equals + 1)));
    }
    if (pairs.empty()) return std::nullopt;

    // Must stay alive and unchanged until the return, as the map below points into it.
    const std::vector<kits::KitParam> params = table();
    std::map<std::string, const kits::KitParam*> by_lower_name;  // a later entry wins
    for (const auto& param : params) by_lower_name[foundation::ascii_lower(param.name)] = &param;

    TrackConfig config;
    for (const auto& [name, raw] : pairs) {
        auto found = by_lower_name.find(foundation::ascii_lower(name));
        if (found == by_lower_name.end()) {
            std::string message =
                "cli: the selected mode exposes no parameter " + foundation::quoted(name) + ". Valid parameters:";
            for (const auto& param : params) message += "\n  " + param.name;
            if (params.empty()) message += "\n  (none)";
            refuse_run(message);
        }
        const kits::KitParam& param = *found->second;
        kits::ParamValue value = _coerce_param_value(param, raw);
        // Looked up by the table's spelling, not the typed one: "Gain=1" followed by "gain=2"
        // leaves one entry, holding 2, in the place of the first.
        auto existing =
            std::find_if(config.begin(), config.end(), [&](const auto& entry) { return entry.first == param.name; });
        if (existing != config.end())
            existing->second = std::move(value);
        else
            config.emplace_back(param.name, std::move(value));
    }
    return config;
}

std::optional<TrackConfig> _resolve_param_config(std::optional<std::string_view> hw_id,
                                                 std::optional<std::string_view> beam,
                                                 const std::optional<std::vector<std::string>>& param_args,
                                                 const kits::KitRegistry& registry) {
    // The lambda captures by reference, which holds because it is called, if at all, before this
    // function returns.
    return resolve_param_config(param_args, [&]() -> std::vector<kits::KitParam> {
        auto iface = registry.config_iface_for_kit(hw_id, beam);
        // An empty table makes any named parameter unknown, so the user gets the refusal that
        // lists "(none)".
        if (!iface) return {};
        return iface->params().value_or(std::vector<kits::KitParam>());
    });
}

}  // namespace tarkel::cli
