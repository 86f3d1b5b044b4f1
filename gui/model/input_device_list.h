#pragma once
#include "gui/model/board_identity.h"    // BoardSnapshot asked for every Quonn row
#include "gui/model/device_discovery.h"  // DeviceSnapshot read by the list

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rows of the Input drop-down and the row it selects, worked out over one snapshot of the
// audio library's lists, one system's rules and one board snapshot, so that tests run every
// system's rules on fake tables. One row per capture device and pipeline rate it accepts, the kit
// boards preferred: a Quonn board in raw mode that has just appeared wins, then a Dunt board on its
// raw firmware that has just appeared, then the device chosen before (same rate, else its first
// row), then any Quonn board, any Dunt board, the raw host API's default input, the first usable
// row. Pure; any thread.
namespace tarkel::gui {

/// What one Input row stands for, kept as its item data.
struct InputDeviceRow {
    int device_index = 0;
    int max_input_channels = 0;
    bool is_quonn = false;
    /// Hz: one of the pipeline rates; 0 on the row of a device that accepts none.
    int rate = 0;

    friend bool operator==(const InputDeviceRow&, const InputDeviceRow&) = default;
};

/// One row of the Input drop-down.
struct InputListRow {
    std::string text;
    InputDeviceRow data;
    /// The device's base label, on the rows of a device that offers two or more rates.
    std::optional<std::string> variant_key;
    /// False on the one row of a device without a pipeline rate.
    bool enabled = true;

    friend bool operator==(const InputListRow&, const InputListRow&) = default;
};

/// The pipeline rates (kits PIPELINE_SAMPLE_RATES, highest first) at which `backend` accepts input
/// on `device_idx` in float32, else int32, with the rules' raw-input extra settings, for the
/// device's full channel count. At most two settings checks per rate and no stream opened; a check
/// that fails or throws only drops that rate and format, so this never throws for a check.
[[nodiscard]] std::vector<int> input_supported_rates(audio::AudioBackend& backend, const audio::PlatformRules& rules,
                                                     int device_idx);

/// What a fill of the Input list works from.
struct InputListQuery {
    const DeviceSnapshot& snapshot;
    const audio::PlatformRules& rules;
    const BoardSnapshot& boards;
    /// The pipeline rates a device accepts, highest first (input_supported_rates).
    std::function<std::vector<int>(int device_idx)> supported_rates;
    /// The seen keys of the previous fill.
    const std::set<std::string>& previous_seen;
    /// Device names declined for the raw-mode switch, in folded form (audio::folded_name).
    const std::set<std::string>& declined;
    /// The text of the row selected now ("" for none) and its rate.
    std::string_view current_text;
    int current_rate = 0;
    /// Appended to the base label of a device without a pipeline rate (translated by the caller).
    std::string_view unsupported_suffix;
};

/// The rows in order, the row to select (-1 for none) and the seen keys of the devices listed.
struct InputDeviceList {
    std::vector<InputListRow> rows;
    int selected = -1;
    std::set<std::string> seen;
};

[[nodiscard]] InputDeviceList input_device_list(const InputListQuery& query);

/// The device name part of an Input row's text: everything before its first "  (".
[[nodiscard]] std::string_view input_row_device_name(std::string_view row_text);

/// A device's seen key: its folded name, "|", and its board id ("" when it has none).
[[nodiscard]] std::string input_seen_key(std::string_view name, const std::optional<std::string>& board_id);

}  // namespace tarkel::gui
