#pragma once
#include "cli/param_overrides.h"    // TrackConfig: the --param values shown in the table
#include "cli/transcription_job.h"  // TranscriptionResult: the member a transcribing run adds
#include "kits/drive_loop.h"        // DriveProfile read by the report
#include "kits/kit_interface.h"     // KitInterfacePtr and ParamConfig

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The --profile report of a processing run: what ran (input, output, kit, mode, effective
// parameters, plug-in interface) and what it cost (WebAssembly instructions, wall time), as one
// document printed either as text or as JSON (schema 1; members only ever added).
//
//     ProfileReport r = _profile_report(profile, inputs, kits::kit_registry());
//     write_out(as_json ? profile_json(r) : profile_text(r));
namespace tarkel::kits {
class KitRegistry;
}

namespace tarkel::cli {

/// A number, a text or null, as the report carries a parameter value.
using ReportValue = std::variant<std::monostate, std::int64_t, double, std::string>;

/// One entry of the effective parameter table.
struct EffectiveParam {
    std::string name;
    std::string kind;
    ReportValue value;
    std::string origin;  ///< "mode", "cli" or "default"
    ReportValue default_value;
    std::optional<std::string> label;  ///< enum: the option naming the value
    std::vector<std::string> options;  ///< enum only
    ReportValue min, max;              ///< number kinds only
};

/// The effective value and origin of each parameter of `iface` (none: an empty table), in the
/// interface's order: a creation value the row pins wins over a --param value, which wins over
/// the default.
[[nodiscard]] std::vector<EffectiveParam> _effective_params(const kits::KitInterfacePtr& iface,
                                                            const std::optional<TrackConfig>& requested,
                                                            const std::optional<kits::ParamConfig>& creation);

struct ProfileReport {
    std::string app_version;
    std::optional<std::string> wasmtime_version;
    struct Input {
        std::string path;
        std::int64_t samples = 0, channels = 0, sample_rate = 0;
        double seconds = 0.0;
    } input;
    struct Output {
        std::string path;
        std::int64_t samples = 0, sample_rate = 0;
    };
    std::optional<Output> output;
    std::string tarkel;
    std::string mode;  ///< display form
    std::optional<std::string> ai;
    std::vector<EffectiveParam> params;
    struct Plugin {
        std::optional<std::string> path;
        std::string runtime;  ///< "wasm" or "native"
        std::string group_name, name, version;
        std::int64_t abi_version = 0;
        std::optional<std::int64_t> block_size;
        std::int64_t sample_rate = 0;
    };
    std::optional<Plugin> plugin;
    struct Profile {
        std::optional<std::int64_t> instructions, setup_instructions;
        std::optional<double> minsns_per_audio_second;
        double audio_seconds = 0.0;
        std::optional<double> wall_seconds, realtime_factor;
        std::optional<std::string> note;
    } profile;
};

/// What the run hands to the report besides the drive profile.
struct ProfileInputs {
    std::string input_path;
    std::int64_t n_samples = 0, n_channels = 0, sr = 0;
    std::optional<std::string> output_path;
    std::int64_t out_samples = 0, out_sr = 0;
    std::string tarkel, mode;
    std::optional<TrackConfig> params;
    std::optional<std::string> hw_id, beam;
};

/// The report of one run; the interface is the one `registry` edits for (hw_id, beam).
[[nodiscard]] ProfileReport _profile_report(const kits::DriveProfile& stats, const ProfileInputs& inputs,
                                            const kits::KitRegistry& registry);

/// The report as one JSON document with a final line break; a transcription of the run's output
/// is its last member, `transcription`, after `profile`.
[[nodiscard]] std::string profile_json(const ProfileReport& report,
                                       const std::optional<TranscriptionResult>& transcription = std::nullopt);
/// The report's text form, line by line.
[[nodiscard]] std::string profile_text(const ProfileReport& report);

/// One row of the text reports: two spaces, the label padded to 21 characters, ": ", the value and
/// a line break.
[[nodiscard]] std::string report_row(std::string_view label, const std::string& value);

}  // namespace tarkel::cli
