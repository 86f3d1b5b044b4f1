#pragma once
#include "audio/audio_backend.h"     // HostApiInfo and DeviceInfo held by value
#include "audio/platform_support.h"  // PlatformRules taken by every test

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the main window decides about capture devices, worked out over one snapshot of the audio
// library's lists and one system's rules, so that tests run every system's rules on fake tables:
//
//     const DeviceSnapshot snapshot = query_device_snapshot(backend);   // throws AudioDeviceError
//     const std::optional<int> wkm_idx = recorder_hostapi_index(snapshot, rules);
//     for (const CaptureDeviceEntry& entry : capture_device_entries(snapshot, rules)) ...
//
// The host API and the raw flag of a device are resolved once, in its capture device entry; every
// lookup of the maker's boards reads those entries. Host-API names compare in folded form
// (audio::folded_name); device names are lowered with the full Unicode mapping and the fragments
// they are tested for found as substrings. Pure and stateless except _enumerate_capture_devices,
// which asks the backend and reports a failure; any thread (nothing here is shared; the window asks
// on the audio library's owner).
namespace tarkel::gui {

/// The audio library's host-API and device lists, read together.
struct DeviceSnapshot {
    std::vector<audio::HostApiInfo> host_apis;
    std::vector<audio::DeviceInfo> devices;
};

/// Reads the host APIs, then the devices. Throws what the backend throws (AudioDeviceError).
[[nodiscard]] DeviceSnapshot query_device_snapshot(audio::AudioBackend& backend);

/// The name of the host API at `device.hostapi`; empty when that index lies outside the list.
[[nodiscard]] std::string_view hostapi_name(const DeviceSnapshot& snapshot, const audio::DeviceInfo& device);

/// One device that can capture, with its host API and raw flag resolved.
struct CaptureDeviceEntry {
    int index = 0;             // the device's position in the library's list: its device index
    std::string name;          // as the library reports it
    std::string hostapi_name;  // empty when the device's host-API index is out of range
    int max_in_channels = 0;   // at least 1
    bool is_raw = false;       // PlatformRules::is_raw_capture_device(name, hostapi_name)

    friend bool operator==(const CaptureDeviceEntry&, const CaptureDeviceEntry&) = default;
};

/// One entry per device with at least one input channel, in the library's order. Not sorted, and
/// not cleared of duplex, loopback or blocked devices (the Input list filters those): a device
/// listed by two host APIs has two entries.
[[nodiscard]] std::vector<CaptureDeviceEntry> capture_device_entries(const DeviceSnapshot& snapshot,
                                                                     const audio::PlatformRules& rules);

/// capture_device_entries() over the backend's current lists, which it never re-initialises. When
/// either list query fails it writes "[recorder] query_devices failed: " and the error's message
/// as one flushed line to standard error and gives the empty list; never throws for a query.
[[nodiscard]] std::vector<CaptureDeviceEntry> _enumerate_capture_devices(audio::AudioBackend& backend,
                                                                         const audio::PlatformRules& rules);

/// A device index and the device's name, or (none, "") when nothing was found.
using DeviceChoice = std::pair<std::optional<int>, std::string>;

/// The maker's board in a processed (non-raw) mode: the first raw entry, then the first non-raw
/// one, whose lower-cased name contains VELMORA_DEVICE_HINT and not VELMORA_RAW_DEVICE_HINT,
/// passing over Dunt names and names that are a proper prefix of another entry's (the shortened
/// form of a longer name some host APIs list). No channel count is asked. The name comes back as
/// the library reports it; (none, "") when no entry qualifies.
[[nodiscard]] DeviceChoice _find_velmora_non_raw_wdm(std::span<const CaptureDeviceEntry> entries);

/// The (max_in_channels, name) pairs of the entries in order: the raw-endpoint search reports the
/// visible devices again only when this changes.
using CaptureDeviceSignature = std::vector<std::pair<int, std::string>>;
[[nodiscard]] CaptureDeviceSignature capture_device_signature(std::span<const CaptureDeviceEntry> entries);

/// One entry in that report: "#" index, a blank, the quoted name (foundation's quoted), "(",
/// the channel count, "ch)[", the host-API name, "]", and " non-raw" unless raw:
/// #3 'Velmora Grellis'(2ch)[ALSA] non-raw
[[nodiscard]] std::string capture_device_label(const CaptureDeviceEntry& entry);

// ---- the Input list's row predicates ----

/// `wkm_idx`: the position of the first host API whose folded name equals the rules' raw capture
/// host API folded; none when there is none.
[[nodiscard]] std::optional<int> recorder_hostapi_index(const DeviceSnapshot& snapshot,
                                                        const audio::PlatformRules& rules);

/// `quonn_wdmks_total`: the devices with inputs, not render endpoints where the rules exclude
/// duplex devices, on host API `wkm_idx` (0 when it is none) and named with
/// VELMORA_RAW_DEVICE_HINT. Counted before the Input list's own filters.
[[nodiscard]] int quonn_recorder_endpoint_count(const DeviceSnapshot& snapshot, std::optional<int> wkm_idx,
                                                const audio::PlatformRules& rules);

/// `any_raw`: whether some device with inputs is a raw capture device under the rules; then the
/// Input list leaves the host-mixed paths of the same hardware out.
[[nodiscard]] bool raw_capture_present(const DeviceSnapshot& snapshot, const audio::PlatformRules& rules);

/// Whether the lower-cased device name contains a fragment of the rules' input-name block list
/// (loopbacks and monitors of an output).
[[nodiscard]] bool blocked_input_name(std::string_view name, const audio::PlatformRules& rules);

/// The position of the first enabled row, or -1 when no row is enabled or there are none.
[[nodiscard]] int first_usable_row(const std::vector<bool>& enabled_flags);

// ---- the Output and AEC Speaker lists ----
// Host-API names compare exactly here, unlike the capture lookups: the Output list takes the
// preferred output host API only under its exact name.

/// One row of the Output list.
struct OutputDeviceRow {
    std::string text;       // "name · 48 kHz"; in the fallback listing "name [host API] · 48 kHz"
    int device_index = 0;   // the device's position in the library's list
    std::string bare_name;  // the name as the library reports it

    friend bool operator==(const OutputDeviceRow&, const OutputDeviceRow&) = default;
};

/// The Output list's rows and the row to make current: -1 only when there is no row.
struct OutputDeviceList {
    std::vector<OutputDeviceRow> rows;
    int current_row = -1;
};

/// The devices with output channels on the host API named exactly `preferred_hostapi`, or, when
/// that yields none (the host API is listed without outputs), those of every host API with the
/// host API's name in brackets; with no such host API every device with outputs, unbracketed.
/// Current: the last row named exactly `saved_name` (in the fallback listing the last row whose
/// name occurs inside it), else the preferred host API's default output (first listing only),
/// else the first row. An empty `saved_name` matches nothing.
[[nodiscard]] OutputDeviceList output_device_list(const DeviceSnapshot& snapshot, std::string_view preferred_hostapi,
                                                  std::string_view saved_name);

/// The AEC Speaker list's row (0 is "Same as Output", k + 1 stands for Output row k) over the
/// Output rows' bare names in order, and the names this fill lists, which the next fill takes as
/// `previously_seen`. A kit loudspeaker is a name containing VELMORA_RAW_DEVICE_HINT lower-cased.
/// Row: the last loudspeaker not in `previously_seen`, else the first row named `remembered`
/// (an empty one: "Same as Output"; none: no pick yet), else the first loudspeaker, else 0.
struct AecOutputChoice {
    int row = 0;
    std::set<std::string> seen;
};
[[nodiscard]] AecOutputChoice choose_aec_output(std::span<const std::string> bare_names,
                                                const std::optional<std::string>& remembered,
                                                const std::set<std::string>& previously_seen);

/// Whether the device takes the players' format: 2 channels of float32 at 48000 Hz. None (the
/// system default) counts as taking it; a check that fails counts as refusing it.
[[nodiscard]] bool output_device_takes_48k(audio::AudioBackend& backend, std::optional<int> device);

}  // namespace tarkel::gui
