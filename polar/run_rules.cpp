/*
 * Writes a track's parameter values as option labels, compares them with a reference run's labels,
 * and settles the naming, capsule, frequency and warning choices around a run. Values pass through
 * truncated() or number_of() into label_of(), config_labels() gathers the results by name,
 * reference_differences() compares them, and reference_warning() words the list it is given. The
 * remaining functions stand alone. Nothing is kept between calls, so results depend on the
 * arguments and the frequency tables alone. A value that cannot be read as the number its
 * parameter kind needs ends the call with PolarError.
 */
#include "polar/run_rules.h"

#include "polar/polar_pattern.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace tarkel::polar {
namespace {

// The text a configuration value is written as: a text unchanged, an integer in decimal, a real in
// its shortest exact form (1.0 stays "1.0"); values that are neither name their kind.
std::string value_text(const kits::ParamValue& value) {
    // The branches must be chosen at compile time: the lambda is instantiated for each
    // alternative, and a plain if would have to compile "return v" for a number as well. The last
    // branch takes whatever alternative is not named above it.
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>)
                return v;
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<V, double>)
                return foundation::repr_real(v);
            else if constexpr (std::is_same_v<V, calibration::Bytes>)
                return "<bytes>";
            else if constexpr (std::is_same_v<V, calibration::Eq>)
                return "<eq>";
            else
                return "<calibration>";
        },
        value);
}

// Used for error messages: quotes set a text apart from a number, so the text 12 and the integer
// 12 read differently.
std::string quoted_value(const kits::ParamValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? foundation::quoted(*text) : value_text(value);
}

// The value's numeric reading: a number as it is, a text that spells one; nothing else has one.
double number_of(const kits::ParamValue& value, const std::string& name) {
    // Numbers are returned without parsing. A text that does not parse, and any byte block, EQ or
    // calibration, falls through to the throw.
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    if (const auto* text = std::get_if<std::string>(&value))
        if (const std::optional<double> parsed = foundation::parse_real(*text)) return *parsed;
    throw PolarError("parameter " + foundation::quoted(name) + ": value " + quoted_value(value) + " is not a number");
}

// The value truncated toward zero, as a whole number held in a double (every int32 option value
// compares exactly with it); an int64 value stays exact in `integer`.
struct Truncated {
    // Rounded for integers beyond 2^53, which a double cannot hold exactly; the other member
    // exists for those.
    double whole = 0.0;
    // Set when the value was stored as an integer; empty when it came from a real or a text.
    std::optional<std::int64_t> integer;
};
Truncated truncated(const kits::ParamValue& value, const std::string& name) {
    // Taken before number_of() so that a large integer does not lose digits on its way through a
    // double.
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return {static_cast<double>(*integer), *integer};
    const double v = number_of(value, name);
    // std::trunc passes NaN and infinities through unchanged, so they have to be stopped here.
    if (!std::isfinite(v))
        throw PolarError("parameter " + foundation::quoted(name) + ": value " + quoted_value(value) +
                         " is not a finite number");
    return {std::trunc(v) + 0.0, std::nullopt};  // + 0.0: -0.7 truncates to 0, not -0
}

// Chooses the label by parameter kind. For an enum, 1.7 truncates to 1 and takes the label of the
// first option with value 1; if no option matches, the label is the text of the untruncated value,
// "1.7".
std::string label_of(const kits::KitParam& p, const kits::ParamValue& value) {
    if (p.kind == "enum") {
        // Tested before truncated(), so an enum without options accepts a text such as "abc"
        // instead of throwing.
        if (p.options.empty()) return value_text(value);
        const double whole = truncated(value, p.name).whole;
        for (const kits::KitParamOption& option : p.options)
            if (static_cast<double>(option.value) == whole) return option.label;
        return value_text(value);
    }
    // Six significant digits: 0.1234567 becomes "0.123457", so settings that differ further down
    // get equal labels.
    if (p.kind == "float") return foundation::format_g(number_of(value, p.name), 6);
    const Truncated t = truncated(value, p.name);
    // A whole number that came from a real may exceed the int64 range, 1e20 for instance, so it is
    // formatted as a double and not cast.
    return t.integer ? std::to_string(*t.integer) : foundation::format_fixed(t.whole, 0);
}

}  // namespace

// Without a parameter list the map is empty, and reference_differences() then reports each
// reference entry with the label "?".
kits::ParamMap config_labels(const std::optional<std::vector<kits::KitParam>>& params,
                             const kits::ParamConfig& config) {
    kits::ParamMap labels;
    if (!params) return labels;
    for (const kits::KitParam& p : *params) {
        // Skipped before the value lookup, so a blob with neither value nor default does not
        // throw.
        if (p.kind == "blob") continue;
        std::string label;
        if (const auto given = config.find(p.name); given != config.end())
            label = label_of(p, given->second);
        else if (p.default_value)
            label = label_of(p, kits::ParamValue(*p.default_value));
        else if (p.kind == "enum" && p.options.empty())
            label = foundation::literal_none();  // no value and nothing to convert it for
        else
            throw PolarError("parameter " + foundation::quoted(p.name) + " has no value and no default");
        // The map is searched by name and filled at its end, so a repeated name overwrites the
        // label in place and keeps its first position.
        const auto same = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == p.name; });
        if (same != labels.end())
            same->second = std::move(label);
        else
            labels.emplace_back(p.name, std::move(label));
    }
    return labels;
}

// Walks the reference, not the track's labels, so a track parameter the reference does not mention
// goes unreported. An exception from config_labels() passes through, even for a parameter absent
// from the reference.
std::vector<ReferenceDifference> reference_differences(const std::optional<std::vector<kits::KitParam>>& params,
                                                       const kits::ParamConfig& config,
                                                       const kits::ParamMap& reference) {
    const kits::ParamMap labels = config_labels(params, config);
    std::vector<ReferenceDifference> differences;
    for (const auto& entry : reference) {
        // Named, not bound: clang 14 lets no lambda capture a structured binding.
        const std::string& name = entry.first;
        const std::string& reference_label = entry.second;
        const auto own = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == name; });
        if (own == labels.end())
            differences.push_back({name, "?", reference_label});
        else if (own->second != reference_label)
            differences.push_back({name, own->second, reference_label});
    }
    return differences;
}

std::optional<std::string> reference_warning(std::span<const ReferenceDifference> differences) {
    if (differences.empty()) return std::nullopt;
    std::string text = "Differs from vmtools' reference run: ";
    for (std::size_t i = 0; i < differences.size(); ++i) {
        if (i > 0) text += ", ";
        text += differences[i].name + " = " + differences[i].label + " (reference " + differences[i].reference + ")";
    }
    return text;
}

// A null interface and one without declared names both become an empty list, which the size tests
// below treat as a mismatch.
std::vector<std::string> _output_names(const kits::KitInterfacePtr& iface, std::int64_t n_out) {
    const std::vector<std::string> names =
        iface ? iface->output_names().value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    // One output does not get a number: with two declared names and one measured output the result
    // is a single empty string, not "Output 1".
    if (n_out == 1) return {names.size() == 1 ? names.front() : std::string()};
    // The sign test comes first because a negative count cast to size_t would turn into a huge
    // number.
    if (n_out > 0 && names.size() == static_cast<std::size_t>(n_out)) return names;
    std::vector<std::string> generated;
    for (std::int64_t i = 1; i <= n_out; ++i) generated.push_back("Output " + std::to_string(i));
    return generated;
}

// A match on "W" returns at once, while the first name found is held back until the scan ends. For
// {"front", none, "w1"} the result is "w1", although "front" comes earlier.
std::optional<std::string> reference_capsule(std::span<const std::optional<std::string>> input_order) {
    std::optional<std::string> first;
    for (const std::optional<std::string>& name : input_order) {
        if (!name) continue;
        if (foundation::upper_unicode(*name).starts_with("W")) return name;
        if (!first) first = name;
    }
    return first;
}

// The limit is inclusive: a frequency equal to the last bin centre is kept.
std::vector<std::int64_t> sweep_polar_freqs(double last_bin_centre_hz) {
    std::vector<std::int64_t> kept;
    for (const std::int64_t f : SWEEP_FREQS)
        if (static_cast<double>(f) <= last_bin_centre_hz) kept.push_back(f);
    return kept;
}

// The factor 1.122462 is 2^(1/6), the step from a third-octave band's centre to its upper edge. At
// 16000 Hz the limit is 0.95 x 16000 / 2 = 7600 Hz, so a centre must lie below about 6770 Hz to be
// kept.
std::vector<std::int64_t> speech_polar_freqs(std::int64_t out_sr) {
    const double nyq = (0.95 * static_cast<double>(out_sr)) / 2.0;
    std::vector<std::int64_t> kept;
    for (const std::int64_t f : SPEECH_FREQS)
        if (static_cast<double>(f) * 1.122462048309373 < nyq) kept.push_back(f);
    return kept;
}

std::optional<std::string> null_warning(std::span<const double> null_angles) {
    if (null_angles.empty()) return std::nullopt;
    std::string text = "Silent output (a null) at ";
    for (std::size_t i = 0; i < null_angles.size(); ++i) {
        if (i > 0) text += ", ";
        text += foundation::format_fixed(null_angles[i], 0);
    }
    return text + " deg";
}

}  // namespace tarkel::polar
