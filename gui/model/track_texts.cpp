/*
 * Turns kit parameters and their stored values into text: single labels, a one-line settings
 * summary, a list of labels by name, and file names for exports. A value is first reduced to an
 * optional number and then written according to the parameter's kind. `settings_summary` and
 * `param_labels` both walk the interface's parameters and look values up by name; without an
 * interface or parameters, the summary holds at most the sample rate and the labels are empty. The
 * file name helpers stand apart from this and work on plain strings.
 */
#include "gui/model/track_texts.h"

#include "calibration/eq_design.h"
#include "foundation/placeholders.h"
#include "foundation/text.h"
#include "gui/model/gui_constants.h"
#include "kits/processors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

// A band gain at or below this many dB counts as flat.
constexpr double BAND_GAIN_EPSILON_DB = 1e-6;

// A value as a number: a number as it is, a text holding one read; none for anything else.
std::optional<double> number_of(const kits::ParamValue& value) {
    if (const double* real = std::get_if<double>(&value)) return *real;
    if (const std::int64_t* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    if (const std::string* text = std::get_if<std::string>(&value)) return foundation::parse_real(*text);
    return std::nullopt;
}

// The track's value, else the parameter's default; none when neither is a number.
std::optional<double> number_or_default(const kits::KitParam& param, const kits::ParamValue* value) {
    // The default applies only when nothing is stored. A stored value that does not read as a
    // number gives none.
    if (value) return number_of(*value);
    return param.default_value;
}

// Truncated toward zero; none for a NaN, an infinity or a value outside int64.
std::optional<std::int64_t> truncated(std::optional<double> number) {
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double whole = std::trunc(*number);
    // The int64 maximum has no exact double and rounds up to 2^63, so the upper test needs `>=`.
    // The minimum is exactly -2^63 and is itself allowed. Casting a value outside this range would
    // be undefined behaviour.
    if (whole < static_cast<double>(std::numeric_limits<std::int64_t>::min()) ||
        whole >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// How an enum value that matches no option reads: the stored value's own text.
std::string own_text(const kits::ParamValue* value, std::optional<double> number) {
    if (value) {
        if (const std::string* text = std::get_if<std::string>(value)) return *text;
        // Written from the integer itself, because a double cannot hold every int64 beyond 2^53.
        if (const std::int64_t* integer = std::get_if<std::int64_t>(value)) return std::to_string(*integer);
    }
    return number ? foundation::format_g(*number) : std::string();
}

bool is_output_eq(const kits::KitParam& param) {
    return param.kind == "blob" && param.blob_type == calibration::BLOB_TYPE_BIQUADS;
}

bool is_band_gain(const kits::KitParam& param) { return param.name.starts_with("EQ ") && param.name.ends_with("(dB)"); }

bool is_level_target(const kits::KitParam& param) { return param.name.ends_with("target (dBFS)"); }

// Null means nothing is stored under the name. The pointer leads into `values` and holds only
// while that entry exists.
const kits::ParamValue* stored(const kits::ParamConfig& values, const std::string& name) {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

}  // namespace

// An enum number is truncated before it is matched, so 2.9 selects the option with value 2, and
// the first match wins. Kinds other than enum and float read as whole numbers, so 3.7 gives `3`.
// Without a usable number those kinds and float give an empty string.
std::string param_value_label(const kits::KitParam& param, const kits::ParamValue* value) {
    const std::optional<double> number = number_or_default(param, value);
    if (param.kind == "enum") {
        if (const std::optional<std::int64_t> chosen = truncated(number)) {
            for (const kits::KitParamOption& option : param.options)
                if (option.value == *chosen) return option.label;
        }
        return own_text(value, number);
    }
    if (param.kind == "float") return number ? foundation::format_g(*number) : std::string();
    const std::optional<std::int64_t> whole = truncated(number);
    return whole ? std::to_string(*whole) : std::string();
}

std::string settings_summary(int sample_rate, const kits::KitInterface* iface, const kits::ParamConfig& values,
                             bool omit_doa_window_params, const SummaryWords& words) {
    std::vector<std::string> pieces;
    // A rate of 0 adds no piece.
    if (sample_rate != 0) {
        const std::array<foundation::Placeholder, 1> rate{{{"rate", std::int64_t{sample_rate}}}};
        pieces.push_back(foundation::fill_placeholders(words.sample_rate, rate));
    }
    const std::optional<std::vector<kits::KitParam>> params = iface ? iface->params() : std::nullopt;
    if (params) {
        // Hidden bands count too: the equaliser is on whenever any band moves the sound.
        const bool bands_on = std::ranges::any_of(*params, [&](const kits::KitParam& param) {
            if (!is_band_gain(param)) return false;
            const std::optional<double> gain = number_or_default(param, stored(values, param.name));
            // A cut counts as much as a boost, and a NaN gain compares false and so counts as
            // flat.
            return gain && std::abs(*gain) > BAND_GAIN_EPSILON_DB;
        });
        bool bands_shown = false;
        for (const kits::KitParam& param : *params) {
            const bool on_doa_window =
                omit_doa_window_params && std::ranges::find(DOA_WINDOW_PARAMS, param.name) != DOA_WINDOW_PARAMS.end();
            if (!param.visible || on_doa_window) continue;
            const kits::ParamValue* value = stored(values, param.name);
            // Tested before the general blob case below, which would otherwise skip the output
            // equaliser as well. A missing value, or one of another type, reads as off.
            if (is_output_eq(param)) {
                const calibration::Eq* eq = value ? std::get_if<calibration::Eq>(value) : nullptr;
                pieces.push_back(param.name + ": " + (eq ? eq->summary(words.eq) : words.eq.off));
            } else if (param.kind == "blob" || is_level_target(param)) {
                continue;
            } else if (is_band_gain(param)) {
                // One piece stands for all bands, placed where the first shown band comes. If no
                // band is shown there is no piece, even when a hidden band is on.
                if (!bands_shown) pieces.push_back(bands_on ? words.bands_on : words.bands_off);
                bands_shown = true;
            } else {
                pieces.push_back(param.name + ": " + param_value_label(param, value));
            }
        }
    }
    std::string summary;
    for (const std::string& piece : pieces) summary += (summary.empty() ? "" : std::string(SETTINGS_SEPARATOR)) + piece;
    return summary;
}

// Unlike the summary, this also takes hidden parameters, level targets and each band by itself;
// only blobs are left out.
kits::ParamMap param_labels(const kits::KitInterface* iface, const kits::ParamConfig& values) {
    kits::ParamMap labels;
    const std::optional<std::vector<kits::KitParam>> params = iface ? iface->params() : std::nullopt;
    if (!params) return labels;
    for (const kits::KitParam& param : *params) {
        if (param.kind == "blob") continue;
        std::string label = param_value_label(param, stored(values, param.name));
        // A later record of the same name wins, in the first one's place.
        const auto same = std::ranges::find(labels, param.name, &kits::ParamMap::value_type::first);
        if (same != labels.end())
            same->second = std::move(label);
        else
            labels.emplace_back(param.name, std::move(label));
    }
    return labels;
}

// Works in two passes: the first swaps the no-source key for `raw`, the second turns each run of
// characters other than letters and numbers into one underscore. `A+B (x)` becomes `A_B_x_` and,
// once trimmed, `A_B_x`. Letter case is kept.
std::string _slug(std::string_view s) {
    std::string replaced;
    for (std::size_t at = 0; at < s.size();) {
        if (s.substr(at).starts_with(kits::NO_SOURCE_KEY)) {
            replaced += "raw";
            at += kits::NO_SOURCE_KEY.size();
        } else {
            // Copying single bytes is harmless to multi-byte characters, since the string is
            // decoded only after it is whole again.
            replaced += s[at++];
        }
    }
    std::u32string slug;
    bool after_separator = false;
    for (const char32_t c : foundation::code_points(replaced)) {
        if (foundation::is_letter_or_number(c)) {
            slug += c;
            after_separator = false;
        } else if (!after_separator) {
            slug += U'_';
            after_separator = true;
        }
    }
    // Runs are already collapsed, so at most one underscore is cut from each end. Input without
    // any letter or number gives an empty slug.
    const std::size_t first = slug.find_first_not_of(U'_');
    if (first == std::u32string::npos) return {};
    const std::size_t last = slug.find_last_not_of(U'_');
    return foundation::encode_utf8(std::u32string_view(slug).substr(first, last - first + 1));
}

// Leading dots do not start an extension: `.profile` and `...` come back whole, while `a.tar.gz`
// becomes `a.tar` and `a.` becomes `a`.
std::string drop_last_extension(std::string_view name) {
    const std::size_t first_other = name.find_first_not_of('.');
    if (first_other == std::string_view::npos) return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < first_other) return std::string(name);
    return std::string(name.substr(0, dot));
}

// Only the key is slugged; the stem goes in unchanged. Stem `take` with key `Mode 2` gives
// `take_Mode_2.wav`, and a key with an empty slug gives `take_output.wav`.
std::string export_file_name(std::string_view stem, std::string_view algo_key) {
    const std::string suffix = _slug(algo_key);
    return std::string(stem) + (suffix.empty() ? std::string("_output") : "_" + suffix) + ".wav";
}

}  // namespace tarkel::gui
