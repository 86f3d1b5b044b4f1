/*
 * Builds the report on one processing run and renders it as JSON or as aligned text.
 * _profile_report gathers the run's inputs, the figures measured while streaming and, when the
 * mode has a kit interface, that interface's description and parameter table into one
 * ProfileReport. Both renderers take that finished struct and derive no figures of their own, so a
 * ratio or note is settled once and reads alike in either form. A missing figure travels as an
 * empty optional or monostate, which becomes null in JSON and a word such as "None" or
 * "(unavailable)" in text. No state is kept between calls.
 */
#include "cli/profile_report.h"

#include "calibration/eq_design.h"
#include "cli/processing_run.h"
#include "foundation/json_writer.h"
#include "foundation/short_text.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "kits/kit_registry.h"
#include "plugin_hosts/wasm_runtime.h"

#include <cmath>
#include <memory>

namespace tarkel::cli {

namespace {

// Used when the plug-in's runtime is "native" and the run brought back no instruction count.
constexpr std::string_view NATIVE_NOTE =
    "native (.vmp/.dll) plugin: instruction counting is only available for wasm (.vmp2) plugins";
// Used when no interface was found for the mode, whatever the counters say.
constexpr std::string_view NOT_PLUGIN_NOTE =
    "this mode is not plugin-backed; instruction counting needs a wasm tarkel interface";

// An enum counts as an integer kind because its value is matched against the whole-number values
// of its options.
bool is_integer_kind(const std::string& kind) { return kind == "int" || kind == "uint" || kind == "enum"; }

// A declared number of the parameter table, an integer for the integer kinds.
ReportValue declared_number(const std::optional<double>& number, const std::string& kind) {
    // Monostate is how an undeclared default or bound reaches the report; it is not turned into 0,
    // which could be a real limit.
    if (!number) return std::monostate{};
    // For kind "int", 3.0 becomes the integer 3 while 2.5 stays a double, so a fractional value is
    // shown as it is and not cut. The 9.0e18 bound lies just under the int64 limit of about
    // 9.22e18, which keeps the cast defined.
    if (is_integer_kind(kind) && std::isfinite(*number) && std::trunc(*number) == *number &&
        std::fabs(*number) < 9.0e18)
        return static_cast<std::int64_t>(*number);
    return *number;
}

// Only a double depends on the kind; an integer or string passes as it is. Any other alternative,
// such as an EQ or a calibration under a kind other than "blob", ends as null.
ReportValue report_value(const kits::ParamValue& value, const std::string& kind) {
    if (const auto* d = std::get_if<double>(&value)) return declared_number(*d, kind);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return std::monostate{};
}

// The text form of a blob value: an EQ's design text, a calibration's name, else null.
ReportValue blob_text(const std::optional<kits::ParamValue>& value) {
    // The guard has to come first, since the std::get_if calls below dereference the optional.
    if (!value) return std::monostate{};
    if (const auto* eq = std::get_if<calibration::Eq>(&*value)) return calibration::format_spec(*eq);
    if (const auto* c = std::get_if<calibration::Calibration>(&*value)) return c->name;
    return std::monostate{};
}

// Gives the whole number an enum value stands for, or nothing: 2 and 2.0 both give 2, while 2.5, a
// string or null give no number and so match no option. NaN fails the equality test and infinity
// the range test, so neither reaches the cast.
std::optional<std::int64_t> as_integer(const ReportValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value); d && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18)
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

// Text counterpart of json_value. The tests run through the other alternatives first, so the
// closing std::get relies on a string being all that is left; a new alternative in ReportValue
// needs a branch here and in json_value.
std::string text_of(const ReportValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return "None";
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) return foundation::repr_real(*d);
    return std::get<std::string>(value);
}

void json_value(foundation::JsonWriter& json, const ReportValue& value) {
    if (std::holds_alternative<std::monostate>(value))
        json.value(nullptr);
    else if (const auto* i = std::get_if<std::int64_t>(&value))
        json.value(*i);
    else if (const auto* d = std::get_if<double>(&value))
        json.value(*d);
    else
        json.value(std::get<std::string>(value));
}

// Writes an explicit null for an empty optional, so the key written just before it still gets a
// value and the key set stays stable for readers.
template <typename T>
void json_optional(foundation::JsonWriter& json, const std::optional<T>& value) {
    if (value)
        json.value(*value);
    else
        json.value(nullptr);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// One entry per declared parameter, in the interface's order. The value is chosen by precedence:
// what the mode fixed at creation, then the command line, then the declared default; `origin`
// records which one applied. Names in either config that the interface does not declare do not
// appear. Without an interface the table is empty.
std::vector<EffectiveParam> _effective_params(const kits::KitInterfacePtr& iface,
                                              const std::optional<TrackConfig>& requested,
                                              const std::optional<kits::ParamConfig>& creation) {
    std::vector<EffectiveParam> table;
    if (!iface) return table;
    // An interface that reports no parameter list is treated like one with an empty list.
    const std::vector<kits::KitParam> params = iface->params().value_or(std::vector<kits::KitParam>{});
    for (const kits::KitParam& param : params) {
        EffectiveParam entry;
        entry.name = param.name;
        entry.kind = param.kind;
        std::optional<kits::ParamValue> chosen;
        if (creation) {
            if (auto found = creation->find(param.name); found != creation->end()) {
                chosen = found->second;
                entry.origin = "mode";
            }
        }
        // Skipped once the mode has fixed the value: with 4 from the mode and 7 requested, the
        // entry shows 4 with origin "mode".
        if (!chosen && requested) {
            // The loop runs to the end without a break on purpose, because the track config is a
            // list that may name a parameter twice.
            for (const auto& [name, value] : *requested) {
                if (name == param.name) chosen = value;  // the last one given wins
            }
            if (chosen) entry.origin = "cli";
        }
        // Blobs leave the loop early: they have no numeric default, bounds or options. A chosen
        // blob that is neither an EQ nor a calibration shows null yet keeps its "mode" or "cli"
        // origin.
        if (param.kind == "blob") {
            entry.value = chosen ? blob_text(chosen) : ReportValue{};
            if (!chosen) entry.origin = "default";
            entry.default_value = std::monostate{};
            table.push_back(std::move(entry));
            continue;
        }
        if (chosen)
            entry.value = report_value(*chosen, param.kind);
        else {
            entry.origin = "default";
            entry.value = declared_number(param.default_value, param.kind);
        }
        entry.default_value = declared_number(param.default_value, param.kind);
        if (param.kind == "enum") {
            // Matching is done on integers, so a value that is not whole leaves the label empty
            // while the options are still listed. With options 0 "Off" and 1 "On", a value of 1.0
            // gets the label "On".
            const std::optional<std::int64_t> number = as_integer(entry.value);
            for (const kits::KitParamOption& option : param.options) {
                if (number && option.value == *number) entry.label = option.label;  // the later one names it
                entry.options.push_back(option.label);
            }
        } else {
            entry.min = declared_number(param.min, param.kind);
            entry.max = declared_number(param.max, param.kind);
        }
        table.push_back(std::move(entry));
    }
    return table;
}

// Reads `stats` as they stand, so call it after the stream has finished filling them. The
// interface is looked up by the resolved kit id and mode key, not by the labels the user typed.
ProfileReport _profile_report(const kits::DriveProfile& stats, const ProfileInputs& in,
                              const kits::KitRegistry& registry) {
    ProfileReport r;
    r.app_version = std::string(foundation::VERSION);
    r.wasmtime_version = wasm_rt::engine_version();
    // An empty version string is turned into no version, so JSON shows null and not "".
    if (r.wasmtime_version->empty()) r.wasmtime_version.reset();
    // 480000 samples at 48000 Hz give 10.0 seconds. A rate of 0 gives 0.0 and avoids the division;
    // the ratios further down then stay empty.
    const double audio_seconds = in.sr == 0 ? 0.0 : static_cast<double>(in.n_samples) / static_cast<double>(in.sr);
    r.input = {in.input_path, in.n_samples, in.n_channels, in.sr, audio_seconds};
    if (in.output_path) r.output = ProfileReport::Output{*in.output_path, in.out_samples, in.out_sr};
    r.tarkel = in.tarkel;
    r.mode = _display_mode(in.mode);

    auto& p = r.profile;
    p.instructions = stats.instructions;
    p.setup_instructions = stats.setup_instructions;
    p.wall_seconds = stats.wall_seconds;
    p.audio_seconds = audio_seconds;

    // Without a kit id no lookup is made, and the run is reported as not plugin-backed.
    const kits::KitInterfacePtr iface = in.hw_id ? registry.config_iface_for_kit(*in.hw_id, in.beam) : nullptr;
    if (iface) {
        ProfileReport::Plugin plugin;
        // An interface no kit module stands behind counts as native code with no file.
        const std::optional<kits::KitModuleInfo> module = iface->module_info();
        // The "native" fallback also decides the note below, so this must be set before that test.
        plugin.runtime = module ? module->runtime : "native";
        if (module && !module->module_path.empty()) plugin.path = module->module_path.string();
        plugin.group_name = replace_all(iface->category(), kits::GROUP_LEVEL_SEP, DISPLAY_SEP);
        plugin.name = iface->name();
        plugin.version = iface->version();
        plugin.abi_version = module ? module->abi_version : 0;
        // Block size comes from what the run measured and the rate from its output, not from the
        // interface; the block size may therefore be missing.
        plugin.block_size = stats.block_size;
        plugin.sample_rate = in.out_sr;
        if (plugin.runtime == "native" && !p.instructions) p.note = std::string(NATIVE_NOTE);
        r.plugin = std::move(plugin);
    } else {
        p.note = std::string(NOT_PLUGIN_NOTE);
    }
    // Millions of instructions per second of audio: 2500000000 instructions over 10 s give 250.0.
    // Setup instructions are left out, so the figure does not shrink merely because the recording
    // is longer.
    if (p.instructions && audio_seconds > 0)
        p.minsns_per_audio_second = static_cast<double>(*p.instructions) / audio_seconds / 1000000.0;
    r.params = _effective_params(iface, in.params, stats.creation_config);
    // The first parameter named exactly "AI" supplies the setting. Labels are filled for enums
    // only, so with another kind, or an unmatched value, `ai` stays empty.
    for (const EffectiveParam& entry : r.params) {
        if (entry.name == "AI") {
            r.ai = entry.label;
            break;
        }
    }
    // Processing time over audio time, so smaller is faster: 2.5 s for a 10 s recording gives
    // 0.25, and above 1 the run is slower than real time.
    if (p.wall_seconds && audio_seconds > 0) p.realtime_factor = *p.wall_seconds / audio_seconds;
    return r;
}

// Pads the label to 21 characters, so values start at column 25 after the indent of 2 and the ":
// ". The longest label in use, "Minsns / audio-second", fills the 21 exactly; a longer one is not
// cut and shifts its value right.
std::string report_row(std::string_view label, const std::string& value) {
    std::string line = "  " + std::string(label);
    if (label.size() < 21) line.append(21 - label.size(), ' ');
    return line + ": " + value + "\n";
}

// Keys are written in a fixed order and each must be followed by exactly one value, object or
// array. Absent data is written as null, with two exceptions where keys are left out: the per-kind
// fields of a parameter and "transcription".
std::string profile_json(const ProfileReport& r, const std::optional<TranscriptionResult>& transcription) {
    foundation::JsonWriter json;
    json.begin_object();
    json.key("schema");
    json.value(1);
    json.key("app_version");
    json.value(r.app_version);
    json.key("wasmtime_version");
    json_optional(json, r.wasmtime_version);

    json.key("input");
    json.begin_object();
    json.key("path");
    json.value(r.input.path);
    json.key("samples");
    json.value(r.input.samples);
    json.key("channels");
    json.value(r.input.channels);
    json.key("sample_rate");
    json.value(r.input.sample_rate);
    json.key("seconds");
    json.value(r.input.seconds);
    json.end_object();

    json.key("output");
    if (r.output) {
        json.begin_object();
        json.key("path");
        json.value(r.output->path);
        json.key("samples");
        json.value(r.output->samples);
        json.key("sample_rate");
        json.value(r.output->sample_rate);
        json.end_object();
    } else {
        json.value(nullptr);
    }
    json.key("tarkel");
    json.value(r.tarkel);
    json.key("mode");
    json.value(r.mode);

    json.key("settings");
    json.begin_object();
    json.key("ai");
    json_optional(json, r.ai);
    json.key("params");
    json.begin_object();
    for (const EffectiveParam& entry : r.params) {
        json.key(entry.name);
        json.begin_object();
        json.key("kind");
        json.value(entry.kind);
        json.key("value");
        json_value(json, entry.value);
        json.key("origin");
        json.value(entry.origin);
        json.key("default");
        json_value(json, entry.default_value);
        json.key("label");
        json_optional(json, entry.label);
        // Enums carry their option labels, numeric and other kinds carry bounds, and a blob
        // carries neither.
        if (entry.kind == "enum") {
            json.key("options");
            json.begin_array();
            for (const std::string& option : entry.options) json.value(option);
            json.end_array();
        } else if (entry.kind != "blob") {
            json.key("min");
            json_value(json, entry.min);
            json.key("max");
            json_value(json, entry.max);
        }
        json.end_object();
    }
    json.end_object();
    json.end_object();

    json.key("plugin");
    if (r.plugin) {
        json.begin_object();
        json.key("path");
        json_optional(json, r.plugin->path);
        json.key("runtime");
        json.value(r.plugin->runtime);
        json.key("group_name");
        json.value(r.plugin->group_name);
        json.key("name");
        json.value(r.plugin->name);
        json.key("version");
        json.value(r.plugin->version);
        json.key("abi_version");
        json.value(r.plugin->abi_version);
        json.key("block_size");
        json_optional(json, r.plugin->block_size);
        json.key("sample_rate");
        json.value(r.plugin->sample_rate);
        json.end_object();
    } else {
        json.value(nullptr);
    }

    const auto& p = r.profile;
    json.key("profile");
    json.begin_object();
    json.key("instructions");
    json_optional(json, p.instructions);
    json.key("setup_instructions");
    json_optional(json, p.setup_instructions);
    json.key("minsns_per_audio_second");
    json_optional(json, p.minsns_per_audio_second);
    json.key("audio_seconds");
    json.value(p.audio_seconds);
    json.key("wall_seconds");
    json_optional(json, p.wall_seconds);
    json.key("realtime_factor");
    json_optional(json, p.realtime_factor);
    json.key("note");
    json_optional(json, p.note);
    json.end_object();
    // The key appears only when a transcription was made, unlike "output" and "plugin", which are
    // null when absent.
    if (transcription) {
        json.key("transcription");
        write_transcription_result(json, *transcription);
    }
    json.end_object();
    return json.finish();
}

// Shows the same report for reading in a terminal. Unlike the JSON it leaves out a parameter's
// default and option list, and drops the wall time and note rows when there is nothing to put in
// them.
std::string profile_text(const ProfileReport& r) {
    std::string out = "profile\n";
    auto row = [&](std::string_view label, const std::string& value) { out += report_row(label, value); };
    row("app version", r.app_version);
    row("wasmtime", r.wasmtime_version && !r.wasmtime_version->empty() ? *r.wasmtime_version : "(unknown)");
    row("input", r.input.path + " (" + std::to_string(r.input.samples) + " samples, " +
                     std::to_string(r.input.channels) + " ch, " + std::to_string(r.input.sample_rate) + " Hz, " +
                     foundation::format_fixed(r.input.seconds, 3) + " s)");
    row("output", r.output ? r.output->path + " (" + std::to_string(r.output->samples) + " samples, " +
                                 std::to_string(r.output->sample_rate) + " Hz)"
                           : std::string("(not written)"));
    row("tarkel", r.tarkel);
    row("mode", r.mode);
    if (r.params.empty()) {
        row("settings", "(this mode exposes no parameters)");
    } else {
        bool first = true;
        for (const EffectiveParam& entry : r.params) {
            // An enum shows its option label in place of its number; an integer parameter set by
            // the user reads like "gain = 3 [0..10] (set on the command line)". A missing bound
            // prints as "None".
            std::string text = entry.name + " = " + (entry.label ? *entry.label : text_of(entry.value));
            if (entry.kind == "float" || entry.kind == "int" || entry.kind == "uint")
                text += " [" + text_of(entry.min) + ".." + text_of(entry.max) + "]";
            const std::string origin = entry.origin == "mode"  ? "fixed by --mode"
                                       : entry.origin == "cli" ? "set on the command line"
                                                               : "default";
            text += " (" + origin + ")";
            // Only the first parameter gets the "settings" label. The 25 spaces before the others
            // match the value column of report_row and must change with its padding.
            if (first)
                row("settings", text);
            else
                out += std::string(25, ' ') + text + "\n";
            first = false;
        }
    }
    if (!r.plugin) {
        row("plugin", "(none -- not a plugin-backed mode)");
    } else {
        const auto& plugin = *r.plugin;
        row("plugin", (plugin.path ? *plugin.path : std::string("None")) + " (" + plugin.runtime + ")");
        // The group's own level separators were already changed to " / ", so group and name read
        // as one path.
        row("plugin interface", plugin.group_name + " / " + plugin.name);
        row("plugin version", plugin.version);
        row("abi version", std::to_string(plugin.abi_version));
        row("block size", (plugin.block_size ? std::to_string(*plugin.block_size) : std::string("None")) +
                              " samples @ " + std::to_string(plugin.sample_rate) + " Hz");
    }
    const auto& p = r.profile;
    // The count decides both rows together; with a count but no audio length, only the per-second
    // row is unavailable.
    if (p.instructions) {
        row("wasm instructions",
            foundation::group_thousands(*p.instructions) + " processing + " +
                (p.setup_instructions ? foundation::group_thousands(*p.setup_instructions) : "None") + " setup");
        row("Minsns / audio-second", p.minsns_per_audio_second ? foundation::format_fixed(*p.minsns_per_audio_second, 2)
                                                               : std::string("(unavailable)"));
    } else {
        row("wasm instructions", "(unavailable)");
        row("Minsns / audio-second", "(unavailable)");
    }
    if (p.wall_seconds) {
        row("wall time",
            foundation::format_fixed(*p.wall_seconds, 3) + " s (real-time factor " +
                (p.realtime_factor ? foundation::format_fixed(*p.realtime_factor, 4) : std::string("unavailable")) +
                ")");
    }
    if (p.note && !p.note->empty()) row("note", *p.note);
    return out;
}

}  // namespace tarkel::cli
