/*
 * Turns a kit's registry record and a description of the input into pipeline rates and labelled
 * source factories. Control runs from a drop-down line to its kit ids and then to build_options,
 * which picks a rate, tests the channels, chooses the input columns and finally adds resampling.
 * An input that does not fit yields an empty list, while a broken registry entry or an unusable
 * rate throws. Nothing here keeps state of its own: the registry and mode table are passed in, or
 * fetched from the process-wide ones by the short overloads.
 */
#include "kits/processors.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace tarkel::kits {
using foundation::Value;
using signal::InvalidArgument;

namespace {

int rate_int(double sr) {
    // Tested before the cast, because converting NaN, an infinity or a value beyond int's range to
    // int is undefined behaviour.
    if (!std::isfinite(sr) || std::abs(sr) > static_cast<double>(std::numeric_limits<int>::max()))
        throw InvalidArgument("sample rate " + std::to_string(sr) + " is not a number of Hz");
    return static_cast<int>(sr);  // truncates toward zero: 44100.0 behaves like 44100
}

std::string quoted_label(const HardwareRecord& cfg) { return "'" + cfg.label() + "'"; }

// Accepts an integer or a finite real whose fraction is dropped, so 4.0 gives 4. Anything else
// gives none, which lets each caller word its own error.
std::optional<std::int64_t> whole(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_real() && std::isfinite(value.as_real())) return static_cast<std::int64_t>(value.as_real());
    return std::nullopt;
}

// A missing key and a value that is no number raise the same error.
std::int64_t required_int(const HardwareRecord& cfg, std::string_view key) {
    const Value* value = cfg.get(key);
    const std::optional<std::int64_t> n = value ? whole(*value) : std::nullopt;
    if (!n) throw KitRegistryError("kit " + quoted_label(cfg) + " has no '" + std::string(key) + "'");
    return *n;
}

// None covers both a missing key and a value that is not text; the caller decides whether that is
// an error, as it is for `algorithm` but not for `abi_group_name`.
std::optional<std::string> text_key(const HardwareRecord& cfg, std::string_view key) {
    const Value* value = cfg.get(key);
    if (!value || !value->is_text()) return std::nullopt;
    return value->as_text();
}

// An empty array is accepted here and comes back empty; the column fit test then turns it down.
std::vector<int> int_list(const HardwareRecord& cfg, std::string_view key) {
    const Value* value = cfg.get(key);
    if (!value || !value->is_array())
        throw KitRegistryError("kit " + quoted_label(cfg) + " has no '" + std::string(key) + "'");
    std::vector<int> cols;
    for (const Value& item : value->as_array()) {
        const std::optional<std::int64_t> n = whole(item);
        if (!n) throw KitRegistryError("kit " + quoted_label(cfg) + ": '" + std::string(key) + "' must hold integers");
        cols.push_back(static_cast<int>(*n));
    }
    return cols;
}

// The column fit test: every column of the map lies within the input.
bool _mic_count_ok(const std::vector<int>& cols, std::size_t n) {
    // The emptiness test must come first, since max_element of an empty range returns end(), which
    // may not be dereferenced. Columns {0, 3} fit 4 channels but not 3.
    return !cols.empty() && *std::max_element(cols.begin(), cols.end()) < static_cast<std::int64_t>(n);
}

std::vector<int> _iface_cols(const KitInterface& iface, const OptionInput& input) {
    if (input.live_audiodev) return iface.audiodev_channels();
    if (input.is_recorder) return iface.quonn_channels();
    return iface.wav_channels();
}

}  // namespace

// ---- pipeline rates ----

std::set<int> kit_supported_rates(const HardwareRecord& cfg) {
    // Falls through to the entry's own rate when there is no representative interface, or when it
    // reports no rates or an empty list. Either way the set holds at least one rate, which
    // kit_input_requirement relies on when it dereferences begin().
    if (const KitInterfacePtr rep = _rep_iface(&cfg)) {
        const std::optional<std::vector<int>> rates = rep->supported_rates();
        if (rates && !rates->empty()) return {rates->begin(), rates->end()};
    }
    return {static_cast<int>(required_int(cfg, "required_sample_rate"))};
}

// With kit rates {16000, 32000, 48000} an input at 44100 gives 32000, and an input at 8000 gives
// none.
std::optional<int> default_pipeline_rate(double input_sr, const std::set<int>& kit_rates) {
    const int in = rate_int(input_sr);
    std::optional<int> best;
    for (int rate : kit_rates)
        if (rate <= in && (!best || rate > *best)) best = rate;
    return best;
}

std::vector<int> available_pipeline_rates(const KitRegistry& registry, std::optional<std::string_view> hardware,
                                          double input_sr) {
    const int in = rate_int(input_sr);
    const HardwareRecordPtr cfg = registry.hardware_record(hardware);
    if (!cfg) return {in};
    std::vector<int> rates;
    for (int rate : kit_supported_rates(*cfg))
        if (rate <= in) rates.push_back(rate);
    // Sorting through reverse iterators leaves the highest rate first.
    std::sort(rates.rbegin(), rates.rend());
    return rates;
}

std::vector<int> available_pipeline_rates(std::optional<std::string_view> hardware, double input_sr) {
    return available_pipeline_rates(kit_registry(), hardware, input_sr);
}

// ---- option rows ----

std::vector<SourceOption> build_options(const KitRegistry& registry, const ModeTable& modes,
                                        const std::vector<std::string>& channel_labels,
                                        std::optional<std::string_view> hardware, const OptionInput& input) {
    const std::size_t n = channel_labels.size();
    std::vector<SourceOption> rows;
    // Raw rows are made before any registry lookup, rate check or channel check, so they exist for
    // every input; row c reads column c.
    if (!hardware) {
        for (std::size_t c = 0; c < n; ++c) rows.push_back({channel_labels[c], _channel_factory(static_cast<int>(c))});
        return rows;
    }
    const HardwareRecordPtr cfg = registry.hardware_record(hardware);
    if (!cfg) return rows;
    const std::int64_t required_channels = required_int(*cfg, "required_channels");

    const int input_rate = rate_int(input.sample_rate);
    const std::set<int> kit_rates = kit_supported_rates(*cfg);
    const std::optional<int> default_rate = default_pipeline_rate(input.sample_rate, kit_rates);
    if (!default_rate) return rows;  // never fed upsampled audio
    int rate = *default_rate;
    // A preference counts only if the kit supports it and the input reaches it; otherwise the
    // default stays. With kit rates {16000, 48000} and a 48000 input, 16000 is taken but 32000 is
    // ignored.
    if (const int preferred = input.preferred_sample_rate.value_or(0);
        preferred != 0 && kit_rates.contains(preferred) && preferred <= input_rate)
        rate = preferred;

    const auto n_ch = static_cast<std::int64_t>(n);
    // Three different channel rules: a live audio device needs only the representative interface's
    // support flag, a recorder needs at least the required count, and a file needs exactly that
    // count. For a kit requiring 4, a 6-channel recorder passes and a 6-channel file gets no rows.
    if (input.live_audiodev) {
        const KitInterfacePtr rep = _rep_iface(cfg.get());
        if (!rep || !rep->audiodev_supported().value_or(false)) return rows;
    } else if (input.is_recorder ? n_ch < required_channels : n_ch != required_channels) {
        return rows;
    }
    const bool live = input.is_recorder || input.live_audiodev;

    const std::optional<std::string> algorithm = text_key(*cfg, "algorithm");
    if (!algorithm) throw KitRegistryError("kit " + quoted_label(*cfg) + " has no 'algorithm'");
    if (*algorithm == PLUGIN_ALGORITHM) {
        std::vector<int> cols = input.live_audiodev ? cfg->audiodev_channels
                                : input.is_recorder ? int_list(*cfg, "record_channels")
                                                    : cfg->wav_channels;
        if (!_mic_count_ok(cols, n)) return rows;  // every output of the kit goes together
        const KitInterfacePtr plugin = cfg->plugin;
        if (!plugin) throw KitRegistryError("kit " + quoted_label(*cfg) + " has no '_plugin'");
        // Follows the fit test on purpose: loopback columns may lie beyond the channel labels, so
        // testing the extended list could reject a kit that fits.
        if (live) cols = _live_cols_with_loopback(*plugin, cols, input.loopback_columns);
        const std::optional<ParamConfig> baked = plugin->baked_config();
        const std::vector<std::string> names = plugin->output_names().value_or(std::vector<std::string>{});
        // A polyphonic interface gets a single row whose source emits all outputs together.
        // Otherwise each named output becomes a row with its own index, and an interface naming no
        // outputs yields no rows.
        if (plugin->polyphonic().value_or(false)) {
            rows.push_back({names.empty() ? std::string(PLUGIN_OUTPUT_LABEL) : names.front(),
                            _bundled_plugin_factory(plugin, cols, 0, baked, rate)});
        } else {
            for (std::size_t out = 0; out < names.size(); ++out)
                rows.push_back({names[out], _bundled_plugin_factory(plugin, cols, static_cast<int>(out), baked, rate)});
        }
    } else {
        if (cfg->bundled_ifaces) {
            // Each mode is judged alone: a null interface or columns that do not fit drop just
            // that row, unlike the plug-in branch, where a misfit empties the whole list. These
            // rows always use output 0 and pin no parameters.
            for (const auto& [name, iface] : cfg->bundled_ifaces->items()) {
                if (!iface) continue;
                std::vector<int> cols = _iface_cols(*iface, input);
                if (!_mic_count_ok(cols, n)) continue;
                if (live) cols = _live_cols_with_loopback(*iface, cols, input.loopback_columns);
                rows.push_back({name, _bundled_plugin_factory(iface, cols, 0, std::nullopt, rate)});
            }
        }
        const std::optional<std::string> group = text_key(*cfg, "abi_group_name");
        // The view points into `group`, which must outlive both lambdas below.
        const std::optional<std::string_view> group_view =
            group ? std::optional<std::string_view>(*group) : std::nullopt;
        std::erase_if(rows, [&](const SourceOption& row) { return !modes.is_visible(row.label, group_view); });
        // Stable, so modes with the same order index keep the order in which the record lists
        // them.
        std::stable_sort(rows.begin(), rows.end(), [&](const SourceOption& a, const SourceOption& b) {
            return modes.order_index(a.label, group_view) < modes.order_index(b.label, group_view);
        });
    }

    // Wrapping comes last so that it covers the rows of both branches. Their sources were built
    // for `rate` and refuse any other, so a 48000 input with a rate of 16000 must be downsampled
    // first. The chosen rate never exceeds the input's, hence this only ever lowers it.
    if (rate != input_rate)
        for (SourceOption& row : rows) row.factory = _resampled_factory(std::move(row.factory), input_rate, rate);
    return rows;
}

std::vector<SourceOption> build_options(const std::vector<std::string>& channel_labels,
                                        std::optional<std::string_view> hardware, const OptionInput& input) {
    // Fetched in its own statement because the evaluation order of function arguments is
    // unspecified; this way the registry always comes before mode_table().
    const KitRegistry& registry = kit_registry();
    return build_options(registry, mode_table(), channel_labels, hardware, input);
}

std::vector<FamilyOption> build_options_for_family(const KitRegistry& registry, const ModeTable& modes,
                                                   const std::vector<std::string>& channel_labels,
                                                   std::optional<std::string_view> family, const OptionInput& input) {
    std::vector<FamilyOption> rows;
    if (!family || *family == EXTERNAL) {
        for (SourceOption& row : build_options(registry, modes, channel_labels, std::nullopt, input))
            rows.push_back({std::move(row.label), std::nullopt, std::nullopt, std::move(row.factory)});
        return rows;
    }
    // A name that is both a kit id and a family is the kit.
    if (registry.hardware_record(family)) {
        for (SourceOption& row : build_options(registry, modes, channel_labels, family, input))
            rows.push_back({std::move(row.label), std::nullopt, std::string(*family), std::move(row.factory)});
        return rows;
    }
    std::vector<FamilyVariant> members = registry.hardware_variants_of(*family);
    const bool plugin_family = registry.is_plugin_family(family);
    // Labels carry the variant name when the family has several members or is a plug-in family; a
    // lone member of another family shows its plain row labels.
    const bool multi_level = members.size() > 1 || plugin_family;
    if (plugin_family) {
        struct Keyed {
            int rank;
            std::string folded;
            FamilyVariant member;
        };
        std::vector<Keyed> keyed;
        // Braced initializers are evaluated left to right, so the rank and the folded name are
        // read from `m` before the last element moves it away.
        for (FamilyVariant& m : members)
            keyed.push_back({registry._doa_array_rank(m.second), foundation::fold_case_unicode(m.first.value_or("")),
                             std::move(m)});
        // Orders by rank, then by name regardless of case: (1, "b"), (0, "z"), (1, "A") becomes z,
        // A, b.
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return std::tie(a.rank, a.folded) < std::tie(b.rank, b.folded);
        });
        members.clear();
        for (Keyed& k : keyed) members.push_back(std::move(k.member));
    }
    for (const auto& [variant, hw_id] : members) {
        std::vector<SourceOption> member_rows = build_options(registry, modes, channel_labels, hw_id, input);
        // A plug-in member with exactly one row is shown under its variant name alone, and the
        // row's `variant` field stays empty; `hw_id` still identifies the kit.
        if (plugin_family && variant && member_rows.size() == 1) {
            rows.push_back({*variant, std::nullopt, hw_id, std::move(member_rows.front().factory)});
            continue;
        }
        for (SourceOption& row : member_rows) {
            std::string display =
                (multi_level && variant) ? *variant + std::string(GROUP_LEVEL_SEP) + row.label : row.label;
            rows.push_back({std::move(display), variant, hw_id, std::move(row.factory)});
        }
    }
    return rows;
}

std::string kit_input_requirement(const KitRegistry& registry, std::optional<std::string_view> family) {
    if (!family || *family == EXTERNAL) return {};
    std::vector<std::string> kit_ids;
    if (registry.hardware_record(family)) {
        kit_ids.emplace_back(*family);
    } else {
        for (const auto& member : registry.hardware_variants_of(*family)) kit_ids.push_back(member.second);
    }
    // A file feeds a kit at its highest rate at or below the file's, so the lowest rate is the need.
    std::set<std::pair<std::int64_t, int>> needs;
    for (const std::string& id : kit_ids) {
        const HardwareRecordPtr cfg = registry.hardware_record(id);
        if (!cfg) continue;
        // The set merges equal needs and orders them by channels, then rate. Kits needing (4,
        // 16000), (4, 16000) and (1, 48000) read "1 channel at 48000 Hz or more, or 4 channels at
        // 16000 Hz or more".
        needs.emplace(required_int(*cfg, "required_channels"), *kit_supported_rates(*cfg).begin());
    }
    std::string text;
    for (const auto& [channels, rate] : needs) {
        if (!text.empty()) text += ", or ";
        text += std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " at " + std::to_string(rate) +
                " Hz or more";
    }
    return text;
}

std::vector<FamilyOption> build_options_for_family(const std::vector<std::string>& channel_labels,
                                                   std::optional<std::string_view> family, const OptionInput& input) {
    const KitRegistry& registry = kit_registry();
    return build_options_for_family(registry, mode_table(), channel_labels, family, input);
}

}  // namespace tarkel::kits
