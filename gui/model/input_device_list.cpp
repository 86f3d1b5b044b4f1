/*
 * Builds the drop-down in one pass over the devices: filter, identify the board, ask for its
 * rates, add the rows. During that pass it notes the row each selection rule would pick, and the
 * choice is made once all rows exist. The caller hands the returned `seen` set back as
 * `previous_seen` on the next fill, which is how a newly plugged board is told from one already
 * there. Row text is also read back, as input_row_device_name recovers the device name from it.
 */
#include "gui/model/input_device_list.h"

#include "devices/usb_identity.h"
#include "foundation/text.h"
#include "gui/model/alsa_occupancy.h"
#include "gui/model/gui_constants.h"
#include "kits/processors.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

namespace tarkel::gui {
namespace {

// The name is lowered but the hint is not, so the hint itself has to be lower case to match.
bool has_raw_hint(std::string_view name) {
    return foundation::lower_unicode(name).find(VELMORA_RAW_DEVICE_HINT) != std::string::npos;
}

// The board lookup belongs to the boards' own code, which may fail on a port it cannot read; a
// failure only costs the row its id.
std::optional<std::string> board_id_or_none(const BoardSnapshot& boards, std::string_view name,
                                            std::string_view hostapi, std::optional<int> ordinal, int total) {
    try {
        return boards.board_id_for(name, hostapi, ordinal, total);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The row positions each rule of the selection prefers, -1 while none.
struct Candidates {
    int new_quonn = -1;
    int quonn = -1;
    int new_dunt = -1;
    int dunt = -1;
    int current_exact = -1;
    int current_name = -1;
    int default_device = -1;
};

}  // namespace

std::vector<int> input_supported_rates(audio::AudioBackend& backend, const audio::PlatformRules& rules,
                                       int device_idx) {
    // A sorted copy, highest first; input_device_list relies on that order when it treats a
    // device's first row as its preferred one.
    std::array<int, kits::PIPELINE_SAMPLE_RATES.size()> rates = kits::PIPELINE_SAMPLE_RATES;
    std::ranges::sort(rates, std::greater<>());
    std::vector<int> accepted;
    for (const int rate : rates) {
        for (const audio::SampleFormat format : {audio::SampleFormat::float32, audio::SampleFormat::int32}) {
            bool ok = false;
            try {
                ok = backend.input_format_supported(device_idx, std::nullopt, static_cast<double>(rate), format,
                                                    rules.raw_input_extra_settings);
            } catch (const std::exception&) {
                ok = false;
            }
            if (ok) {
                accepted.push_back(rate);
                // One accepted format is enough: a rate refused in float32 but taken in int32 is
                // added once, and one taken in float32 is not asked about again.
                break;
            }
        }
    }
    return accepted;
}

InputDeviceList input_device_list(const InputListQuery& query) {
    const DeviceSnapshot& snapshot = query.snapshot;
    const audio::PlatformRules& rules = query.rules;
    const std::optional<int> wkm_idx = recorder_hostapi_index(snapshot, rules);
    std::optional<int> wkm_default;
    if (wkm_idx) {
        const int device = snapshot.host_apis[static_cast<std::size_t>(*wkm_idx)].default_input_device;
        // -1 is the library's mark for no default device; it must not pass as an index.
        if (device != -1) wkm_default = device;
    }
    const int quonn_wdmks_total = quonn_recorder_endpoint_count(snapshot, wkm_idx, rules);
    const bool any_raw = raw_capture_present(snapshot, rules);
    const std::string_view cur_name = input_row_device_name(query.current_text);
    const int cur_rate = cur_name.empty() ? 0 : query.current_rate;

    InputDeviceList list;
    Candidates pos;
    int quonn_wdmks_seen = 0;
    for (std::size_t i = 0; i < snapshot.devices.size(); ++i) {
        const audio::DeviceInfo& device = snapshot.devices[i];
        const int index = static_cast<int>(i);
        const std::string_view hostapi = hostapi_name(snapshot, device);
        if (device.max_input_channels <= 0) continue;
        if (rules.input_excludes_duplex && device.max_output_channels != 0) continue;
        // Applies only while some raw capture device exists; otherwise the other host APIs'
        // devices stay listed.
        if (any_raw && !rules.is_raw_capture_device(device.name, hostapi)) continue;
        const bool is_quonn = has_raw_hint(device.name);
        const bool is_dunt =
            !is_quonn && _is_dunt_device_name(device.name) && device.max_input_channels >= DUNT_RAW_MIN_INPUT_CHANNELS;
        // A Quonn board in raw mode is what the program records best from: it is never hidden.
        if (!is_quonn &&
            (blocked_input_name(device.name, rules) || query.declined.contains(audio::folded_name(device.name))))
            continue;

        std::optional<std::string> board_id;
        if (is_quonn) {
            const bool on_wdmks = wkm_idx && device.hostapi == *wkm_idx;
            // The ordinal tells apart boards of the same name on the recorder's host API: the
            // first gets 0, the second 1. Elsewhere the position means nothing there, so none is
            // passed.
            board_id =
                board_id_or_none(query.boards, device.name, hostapi,
                                 on_wdmks ? std::optional<int>(quonn_wdmks_seen) : std::nullopt, quonn_wdmks_total);
            if (on_wdmks) ++quonn_wdmks_seen;
        }
        const std::string seen_key = input_seen_key(device.name, board_id);
        // Noted before the rates are asked for, so a device listed without a usable rate counts as
        // seen and is not new on the next fill.
        list.seen.insert(seen_key);
        const bool is_new = !query.previous_seen.contains(seen_key);

        // The two spaces before the bracket are what input_row_device_name cuts at; change both
        // together or the current device is no longer found.
        std::string base = device.name + "  (" + std::to_string(device.max_input_channels) + " ch)";
        if (const std::optional<std::string> short_id = devices::short_board_id(board_id)) base += " · #" + *short_id;

        const std::vector<int> rates = query.supported_rates(index);
        // Such a device gets one disabled row and takes no part in the selection below.
        if (rates.empty()) {
            list.rows.push_back({base + std::string(query.unsupported_suffix),
                                 {index, device.max_input_channels, is_quonn, 0},
                                 std::nullopt,
                                 false});
            continue;
        }
        for (std::size_t r = 0; r < rates.size(); ++r) {
            const int sr = rates[r];
            list.rows.push_back({base + " · " + std::to_string(sr / 1000) + " kHz",
                                 {index, device.max_input_channels, is_quonn, sr},
                                 rates.size() > 1 ? std::optional<std::string>(base) : std::nullopt,
                                 true});
            // Positions count rows, not devices: a device with two rates takes two.
            const int row = static_cast<int>(list.rows.size()) - 1;
            const bool first_rate = r == 0;
            // Of several new boards the one listed last wins: no -1 test on the new positions.
            if (is_quonn && first_rate) {
                if (pos.quonn == -1) pos.quonn = row;
                if (is_new) pos.new_quonn = row;
            }
            if (is_dunt && first_rate) {
                if (pos.dunt == -1) pos.dunt = row;
                if (is_new) pos.new_dunt = row;
            }
            if (!cur_name.empty() && device.name == cur_name) {
                // With "Mic" chosen at 16000 Hz and its rows 3 (48000) and 4 (16000), the exact
                // match is 4 and the name match 3, which serves if 16000 is no longer offered.
                if (sr == cur_rate) pos.current_exact = row;
                if (pos.current_name == -1) pos.current_name = row;
            } else if (wkm_default && index == *wkm_default && pos.default_device == -1) {
                pos.default_device = row;
            }
        }
    }

    // The host API's default ranks below every candidate in the loop, so it is set first and
    // overwritten by the first one found.
    list.selected = pos.default_device;
    // The order of this list is the priority: a new Dunt at row 2 beats the current device at row
    // 5.
    for (const int candidate :
         {pos.new_quonn, pos.new_dunt, pos.current_exact, pos.current_name, pos.quonn, pos.dunt}) {
        if (candidate != -1) {
            list.selected = candidate;
            break;
        }
    }
    if (list.selected == -1) {
        std::vector<bool> enabled_flags;
        enabled_flags.reserve(list.rows.size());
        for (const InputListRow& row : list.rows) enabled_flags.push_back(row.enabled);
        list.selected = first_usable_row(enabled_flags);
    }
    return list;
}

// Text without the separator comes back whole, as find then gives npos. The result is a view into
// `row_text`, which must outlive it.
std::string_view input_row_device_name(std::string_view row_text) { return row_text.substr(0, row_text.find("  (")); }

std::string input_seen_key(std::string_view name, const std::optional<std::string>& board_id) {
    // Boards of one name are told apart by id; without ids they share a key, so a second one is
    // not noticed as new.
    return audio::folded_name(name) + "|" + board_id.value_or("");
}

}  // namespace tarkel::gui
