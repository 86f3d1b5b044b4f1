#pragma once
#include "kits/drive_loop.h"          // drive_factory and DRIVE_CHUNK_SECONDS, offered with the rows
#include "kits/kit_registry.h"        // KitRegistry and HardwareRecord read by the rows and rates
#include "kits/processing_sources.h"  // SourceFactory held by the rows
#include "kits/tarkel_config.h"       // ModeTable: visibility and order of the rows

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The processing module: pipeline rates and the source option rows, the one place where a kit
// mode's input columns, output, pipeline rate, pinned creation parameters and resampling are
// decided, for the GUI's panes and the batch program alike. Building rows opens nothing: a
// factory makes its stream when called, and the stream creates its kit instance on its first
// chunk. Rows capture the registry as it was when they were built.
//
//   auto rows = build_options_for_family(labels, "Tolkar", {.sample_rate = 44100});
//   DriveResult r = drive_factory(recording, 44100, rows.front().factory, track_config);
//
// The functions without a registry argument use the process-wide kit_registry() and mode_table();
// the first use of either runs the load-time set-up (kit configuration, shipped kit attachment).
namespace tarkel::kits {

/// The rates in Hz a kit mode may run at inside the processing chain, highest first.
inline constexpr std::array<int, 3> PIPELINE_SAMPLE_RATES{48000, 32000, 16000};
/// The Source row of a polyphonic plug-in interface that names none of its outputs.
inline constexpr std::string_view PLUGIN_OUTPUT_LABEL = "Output";

/// The kit's rates in Hz: its representative interface's supported rates, else the entry's
/// `required_sample_rate`. Never empty; throws KitRegistryError when neither gives a rate.
[[nodiscard]] std::set<int> kit_supported_rates(const HardwareRecord& cfg);
/// The highest kit rate at or below the input rate (both truncated to integers); none when every
/// kit rate lies above it.
[[nodiscard]] std::optional<int> default_pipeline_rate(double input_sr, const std::set<int>& kit_rates);
/// The rates a pane on `hardware` may offer for an input at `input_sr`, highest first: the input
/// rate alone without a kit (none, "External", an unknown label), empty when the kit cannot run.
[[nodiscard]] std::vector<int> available_pipeline_rates(const KitRegistry& registry,
                                                        std::optional<std::string_view> hardware, double input_sr);
[[nodiscard]] std::vector<int> available_pipeline_rates(std::optional<std::string_view> hardware, double input_sr);

/// One row of a pane's Source drop-down for one kit id.
struct SourceOption {
    std::string label;
    SourceFactory factory;
};

/// The source key of a pane's placeholder row, which processes nothing; its drop-down label too
/// (views/mode_texts.cpp lists that label for translation as a literal of its own).
inline constexpr std::string_view NO_SOURCE_KEY = "(None)";
/// Whether a pane's source key names no source: the placeholder row or no row at all.
[[nodiscard]] inline bool names_no_source(std::string_view source_key) {
    return source_key.empty() || source_key == NO_SOURCE_KEY;
}

/// One row for one line of the kit drop-down.
struct FamilyOption {
    std::string display_label;
    std::optional<std::string> variant;
    std::optional<std::string> hw_id;
    SourceFactory factory;
};

/// What the rows are built for, besides the channel labels and the kit.
struct OptionInput {
    /// The input rate in Hz.
    double sample_rate = 48000;
    /// A live recorder slot capturing from the Quonn board.
    bool is_recorder = false;
    /// A live recorder slot capturing from a generic audio device; decides when both flags are set.
    bool live_audiodev = false;
    /// The pipeline rate picked on the pane; none or 0: no preference.
    std::optional<int> preferred_sample_rate{};
    /// Live slots: entry c is the input column holding what the slot played on loopback channel c
    /// (it may lie beyond the channel labels).
    std::optional<std::vector<int>> loopback_columns{};
};

/// The rows of kit `hardware` (none: one raw row per channel label) for an input with
/// `channel_labels` columns. Empty when the kit is unknown or cannot run on this input.
/// Throws KitRegistryError for an entry that gives no rate; the registry's errors pass unchanged.
[[nodiscard]] std::vector<SourceOption> build_options(const KitRegistry& registry, const ModeTable& modes,
                                                      const std::vector<std::string>& channel_labels,
                                                      std::optional<std::string_view> hardware,
                                                      const OptionInput& input = {});
[[nodiscard]] std::vector<SourceOption> build_options(const std::vector<std::string>& channel_labels,
                                                      std::optional<std::string_view> hardware = std::nullopt,
                                                      const OptionInput& input = {});

/// The rows of one kit drop-down line: none or "External" (raw rows), a kit id, or a family.
[[nodiscard]] std::vector<FamilyOption> build_options_for_family(const KitRegistry& registry, const ModeTable& modes,
                                                                 const std::vector<std::string>& channel_labels,
                                                                 std::optional<std::string_view> family,
                                                                 const OptionInput& input = {});
[[nodiscard]] std::vector<FamilyOption> build_options_for_family(const std::vector<std::string>& channel_labels,
                                                                 std::optional<std::string_view> family,
                                                                 const OptionInput& input = {});

/// What a recording on disk must be for the kit drop-down line `family` (a kit id or a family) to
/// offer rows, for refusals that say what the kit takes: "4 channels at 16000 Hz or more", one
/// such phrase per distinct need of the family's kits joined with ", or ". Empty for none,
/// "External" and a name the registry does not know.
[[nodiscard]] std::string kit_input_requirement(const KitRegistry& registry, std::optional<std::string_view> family);

}  // namespace tarkel::kits
