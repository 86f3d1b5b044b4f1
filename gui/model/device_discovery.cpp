/*
 * Turns one reading of the audio library's host-API and device lists into the window's choices of
 * capture and output devices. The capture search, signature and label work on entries derived from
 * that reading, while the row predicates and the Output list read the snapshot directly. A device
 * is identified throughout by its position in the unfiltered device list, so loops skip unsuitable
 * devices without renumbering the rest. The Output rows' bare names then feed the AEC Speaker
 * choice, whose set of seen names goes into the next fill.
 */
#include "gui/model/device_discovery.h"

#include "audio/audio_player.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "gui/model/alsa_occupancy.h"
#include "gui/model/gui_constants.h"

#include <algorithm>
#include <exception>

namespace tarkel::gui {
namespace {

// Case-sensitive: callers that want to ignore case lower the text first, and the fragment must
// then be lower-case already. An empty fragment matches any text.
bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

}  // namespace

// Keep the two lists as a pair: a device's `hostapi` is a position in `host_apis`, and against a
// list from another reading it could name a different API.
DeviceSnapshot query_device_snapshot(audio::AudioBackend& backend) {
    DeviceSnapshot snapshot;
    snapshot.host_apis = backend.host_apis();
    snapshot.devices = backend.devices();
    return snapshot;
}

// The view points into the snapshot's own string, so the snapshot must outlive it.
std::string_view hostapi_name(const DeviceSnapshot& snapshot, const audio::DeviceInfo& device) {
    if (device.hostapi < 0 || device.hostapi >= static_cast<int>(snapshot.host_apis.size())) return {};
    return snapshot.host_apis[static_cast<std::size_t>(device.hostapi)].name;
}

std::vector<CaptureDeviceEntry> capture_device_entries(const DeviceSnapshot& snapshot,
                                                       const audio::PlatformRules& rules) {
    std::vector<CaptureDeviceEntry> entries;
    for (std::size_t i = 0; i < snapshot.devices.size(); ++i) {
        const audio::DeviceInfo& device = snapshot.devices[i];
        if (device.max_input_channels <= 0) continue;
        const std::string_view hostapi = hostapi_name(snapshot, device);
        // `i` also counts the devices skipped above: with an output-only device at 0 and
        // microphones at 1 and 2, the entries carry indices 1 and 2. The host-API name is copied
        // because the entry may outlive the snapshot.
        entries.push_back({static_cast<int>(i), device.name, std::string(hostapi), device.max_input_channels,
                           rules.is_raw_capture_device(device.name, hostapi)});
    }
    return entries;
}

std::vector<CaptureDeviceEntry> _enumerate_capture_devices(audio::AudioBackend& backend,
                                                           const audio::PlatformRules& rules) {
    DeviceSnapshot snapshot;
    try {
        snapshot = query_device_snapshot(backend);
    } catch (const std::exception& error) {
        foundation::write_err(std::string("[recorder] query_devices failed: ") + error.what() + "\n");
        return {};
    }
    return capture_device_entries(snapshot, rules);
}

DeviceChoice _find_velmora_non_raw_wdm(std::span<const CaptureDeviceEntry> entries) {
    // Runs parallel to `entries`, so `lowered[i]` belongs to `entries[i]`; lowered once because
    // each name may be compared with all the others.
    std::vector<std::string> lowered;
    lowered.reserve(entries.size());
    for (const CaptureDeviceEntry& entry : entries) lowered.push_back(foundation::lower_unicode(entry.name));
    // A shortened name (MME cuts names to 31 characters) would offer the board under a name that
    // is not quite its own; the entry with the whole name stands for it.
    auto shortened = [&](const std::string& name) {
        // "velmora gre" is dropped when "velmora grellis" is also listed. The inequality keeps a
        // name from ruling out itself, or its equal listed by a second host API.
        return std::any_of(lowered.begin(), lowered.end(),
                           [&](const std::string& other) { return other != name && other.starts_with(name); });
    };
    // The raw pass runs over the whole list first, so a qualifying raw entry at position 3 beats a
    // non-raw one at position 0.
    for (const bool raw_pass : {true, false}) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CaptureDeviceEntry& entry = entries[i];
            if (entry.is_raw != raw_pass) continue;
            const std::string& name = lowered[i];
            if (shortened(name) || _is_dunt_device_name(entry.name)) continue;
            // The raw hint is a test of the name and `is_raw` a result of the platform rules; they
            // are independent, so an entry can be raw and still qualify here.
            if (contains(name, VELMORA_DEVICE_HINT) && !contains(name, VELMORA_RAW_DEVICE_HINT))
                return {entry.index, entry.name};
        }
    }
    return {std::nullopt, {}};
}

// Index and host API are left out: when an added output-only device merely shifts the indices, the
// signature stays equal. A changed order of the entries does alter it.
CaptureDeviceSignature capture_device_signature(std::span<const CaptureDeviceEntry> entries) {
    CaptureDeviceSignature signature;
    signature.reserve(entries.size());
    for (const CaptureDeviceEntry& entry : entries) signature.emplace_back(entry.max_in_channels, entry.name);
    return signature;
}

std::string capture_device_label(const CaptureDeviceEntry& entry) {
    std::string label = "#" + std::to_string(entry.index) + " " + foundation::quoted(entry.name) + "(" +
                        std::to_string(entry.max_in_channels) + "ch)[" + entry.hostapi_name + "]";
    if (!entry.is_raw) label += " non-raw";
    return label;
}

// ---- the Input list's row predicates ----

std::optional<int> recorder_hostapi_index(const DeviceSnapshot& snapshot, const audio::PlatformRules& rules) {
    const std::string target = audio::folded_name(rules.raw_capture_hostapi);
    for (std::size_t i = 0; i < snapshot.host_apis.size(); ++i)
        if (audio::folded_name(snapshot.host_apis[i].name) == target) return static_cast<int>(i);
    return std::nullopt;
}

int quonn_recorder_endpoint_count(const DeviceSnapshot& snapshot, std::optional<int> wkm_idx,
                                  const audio::PlatformRules& rules) {
    // Returning here also keeps the lambda below from dereferencing an empty optional.
    if (!wkm_idx) return 0;
    return static_cast<int>(std::count_if(snapshot.devices.begin(), snapshot.devices.end(), [&](const auto& device) {
        // The duplex test bites only where the rules ask for it: a device with 2 inputs and 2
        // outputs is counted under rules without `input_excludes_duplex` and left out under rules
        // with it.
        return device.max_input_channels > 0 && !(rules.input_excludes_duplex && device.max_output_channels != 0) &&
               device.hostapi == *wkm_idx && contains(foundation::lower_unicode(device.name), VELMORA_RAW_DEVICE_HINT);
    }));
}

// Applies the same two tests that give an entry its `is_raw` flag, so the answer agrees with
// capture_device_entries() over the same snapshot and rules.
bool raw_capture_present(const DeviceSnapshot& snapshot, const audio::PlatformRules& rules) {
    return std::any_of(snapshot.devices.begin(), snapshot.devices.end(), [&](const audio::DeviceInfo& device) {
        return device.max_input_channels > 0 &&
               rules.is_raw_capture_device(device.name, hostapi_name(snapshot, device));
    });
}

// Only the name is lowered, so the block list's fragments must be written in lower case to match.
bool blocked_input_name(std::string_view name, const audio::PlatformRules& rules) {
    const std::string lowered = foundation::lower_unicode(name);
    return std::any_of(rules.input_name_blocklist.begin(), rules.input_name_blocklist.end(),
                       [&](std::string_view fragment) { return contains(lowered, fragment); });
}

int first_usable_row(const std::vector<bool>& enabled_flags) {
    const auto found = std::find(enabled_flags.begin(), enabled_flags.end(), true);
    return found == enabled_flags.end() ? -1 : static_cast<int>(found - enabled_flags.begin());
}

// ---- the Output and AEC Speaker lists ----

namespace {

// Every row says the same rate: the players run their output at 48 kHz whatever the device's own
// setting, which the format check and its warning look at instead.
constexpr std::string_view RATE_SUFFIX = " · 48 kHz";

}  // namespace

OutputDeviceList output_device_list(const DeviceSnapshot& snapshot, std::string_view preferred_hostapi,
                                    std::string_view saved_name) {
    std::optional<int> preferred;
    for (std::size_t i = 0; i < snapshot.host_apis.size(); ++i)
        if (snapshot.host_apis[i].name == preferred_hostapi) {
            preferred = static_cast<int>(i);
            break;
        }
    std::optional<int> default_output;
    if (preferred) {
        const int index = snapshot.host_apis[static_cast<std::size_t>(*preferred)].default_output_device;
        // An index of -1 stands for no default output and leaves the optional empty.
        if (index != -1) default_output = index;
    }

    OutputDeviceList list;
    std::optional<int> saved_row;
    std::optional<int> default_row;
    for (std::size_t i = 0; i < snapshot.devices.size(); ++i) {
        const audio::DeviceInfo& device = snapshot.devices[i];
        if (device.max_output_channels <= 0 || (preferred && device.hostapi != *preferred)) continue;
        const int index = static_cast<int>(i);
        // Taken before the push, so it is the new row's position, which differs from the device
        // index: output devices 2 and 5 become rows 0 and 1.
        const int row = static_cast<int>(list.rows.size());
        list.rows.push_back({device.name + std::string(RATE_SUFFIX), index, device.name});
        if (!saved_name.empty() && device.name == saved_name) saved_row = row;
        if (default_output == index) default_row = row;
    }
    // This finds something only when the preferred host API exists but has no outputs. Without
    // that API the first loop already accepted every output device, so an empty result stays empty
    // here.
    if (list.rows.empty()) {
        for (std::size_t i = 0; i < snapshot.devices.size(); ++i) {
            const audio::DeviceInfo& device = snapshot.devices[i];
            if (device.max_output_channels <= 0) continue;
            const int row = static_cast<int>(list.rows.size());
            list.rows.push_back(
                {device.name + " [" + std::string(hostapi_name(snapshot, device)) + "]" + std::string(RATE_SUFFIX),
                 static_cast<int>(i), device.name});
            // The test runs from the saved name to the listed one, so a host API that cuts names
            // still matches: a saved "Velmora Grellis" selects a row named "Velmora Gre", but not
            // the reverse.
            if (!saved_name.empty() && contains(saved_name, device.name)) saved_row = row;
        }
    }
    // `default_row` is still empty after the fallback loop, so there the choice falls from the
    // saved row straight to row 0.
    if (!list.rows.empty()) list.current_row = saved_row.value_or(default_row.value_or(0));
    return list;
}

AecOutputChoice choose_aec_output(std::span<const std::string> bare_names, const std::optional<std::string>& remembered,
                                  const std::set<std::string>& previously_seen) {
    AecOutputChoice choice;
    // An empty remembered name is a deliberate pick of row 0, so it counts as found from the
    // start; -1 means nothing is remembered or it has not been met yet.
    int remembered_row = remembered && remembered->empty() ? 0 : -1;
    int first_raw = -1;
    int new_raw = -1;
    for (std::size_t k = 0; k < bare_names.size(); ++k) {
        const std::string& bare = bare_names[k];
        // Shifted by one because row 0 is not an output device.
        const int row = static_cast<int>(k) + 1;
        choice.seen.insert(bare);
        if (remembered && !remembered->empty() && bare == *remembered && remembered_row < 0) remembered_row = row;
        if (contains(foundation::lower_unicode(bare), VELMORA_RAW_DEVICE_HINT)) {
            if (first_raw < 0) first_raw = row;
            if (!previously_seen.contains(bare)) new_raw = row;
        }
    }
    // With names {"A", kit}, "A" remembered and only "A" seen before, the new kit wins with row 2.
    // The next fill has seen the kit, so it returns to row 1. A kit absent for one fill drops out
    // of `seen` and counts as new when it comes back.
    choice.row = new_raw >= 0 ? new_raw : remembered_row >= 0 ? remembered_row : std::max(first_raw, 0);
    return choice;
}

bool output_device_takes_48k(audio::AudioBackend& backend, std::optional<int> device) {
    // The system default is accepted without asking the backend.
    if (!device) return true;
    try {
        return backend.output_format_supported(device, 2, audio::AudioPlayer::OUTPUT_SR);
    } catch (const std::exception&) {
        // Whatever the library objects to (a device gone, a busy one), the player cannot count on it.
        return false;
    }
}

}  // namespace tarkel::gui
