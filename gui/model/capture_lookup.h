#pragma once
#include "audio/platform_support.h"      // PlatformRules taken by every lookup
#include "gui/model/device_discovery.h"  // DeviceChoice, CaptureDeviceEntry and the signature

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarkel::audio {
class AudioBackend;
}

// The capture lookups behind the Input list and the DoA windows, and the Windows answers to a pin
// that will not open:
//
//     if (!wdmks_input_opens(backend, idx, 48000, 12)) {              // a trial open, one line on failure
//         const DeviceChoice twin = find_wasapi_shared_twin(snapshot, rules, name, 12);
//         ...
//     }
//
// A WDM-KS pin may pass the library's format check and still fail its real open (a phantom pin,
// PortAudio's -9996), so on Windows a pin is trial-opened before use and, when it fails, capture
// moves to the same device in the shared host API, found by name similarity. Every lookup here
// takes the system's rules as a value, so tests run Windows' rules on fake tables anywhere.
// Stateless except the miss report's signature, which the caller keeps; the window calls what asks
// the backend on the audio library's owner (nothing here is shared).
namespace tarkel::gui {

/// Ratcliff/Obershelp similarity of two texts over their code points: 2 M / T, where T is the sum
/// of both lengths and M the characters in matching blocks (the longest common block, the
/// earliest in `a` then in `b` among equally long ones, then the same on both sides of it; no
/// character is junk). Two empty texts give 1.0.
[[nodiscard]] double sequence_similarity(std::string_view a, std::string_view b);

/// The least similarity at which a shared-mode device counts as a pin's twin.
inline constexpr double TWIN_SIMILARITY_FLOOR = 0.4;

/// The capture device on the rules' preferred output host API (the first whose folded name
/// matches) whose folded name is most similar to `pin_name` folded, among those with at least
/// `want_channels` inputs: a strictly higher score replaces the best, so ties keep the lower
/// index; accepted at TWIN_SIMILARITY_FLOOR or above. (none, "") when there is no such host API
/// or no device reaches the floor. The name comes back as the library reports it.
[[nodiscard]] DeviceChoice find_wasapi_shared_twin(const DeviceSnapshot& snapshot, const audio::PlatformRules& rules,
                                                   std::string_view pin_name, int want_channels);

/// Whether a float32 input stream of `channels` at `rate` Hz on `device_idx` (block size left to
/// the host API, the device's default low input latency, no host settings, a callback that reads
/// nothing) opens, starts and stops. The stream is closed whatever happens, a failed close
/// changing nothing. An audio-library failure of open, start or stop gives false after one
/// flushed line "[input] WDM-KS probe-open failed for idx=7 (12ch @ 48000): <kind>: <message>".
[[nodiscard]] bool wdmks_input_opens(audio::AudioBackend& backend, int device_idx, int rate, int channels);

/// Where capture goes instead of a pin that will not open.
struct InputFallback {
    int device_index = 0;
    int rate = 0;  // Hz: the input's rate, or the highest lower pipeline rate the twin takes
    std::string twin_name;

    friend bool operator==(const InputFallback&, const InputFallback&) = default;
};

/// The twin of `pin_name` with at least `channels` inputs: at `rate` when it takes that rate in
/// float32 at that channel count, else at the highest of its pipeline rates not above `rate`.
/// None when the lists cannot be read, there is no twin, or the twin takes no rate at or below
/// `rate` (capture never runs above the rate the user chose).
[[nodiscard]] std::optional<InputFallback> wasapi_input_fallback(audio::AudioBackend& backend,
                                                                 const audio::PlatformRules& rules,
                                                                 std::string_view pin_name, int channels, int rate);

/// Passes a raw endpoint the lookup chose through the Windows trial open: (index, name) of what
/// to open, given the entry's index, name and the channels wanted.
using RawEndpointCheck = std::function<DeviceChoice(int index, const std::string& name, int want_channels)>;

/// The kit board's raw capture endpoint for the DoA windows over one enumeration, in three tiers
/// of the first qualifying entry with at least `want_channels` inputs: raw and named with
/// VELMORA_RAW_DEVICE_HINT (through `check`); raw (through `check`, with a "[recorder] name hint
/// ... missed" line); not raw and named with the hint (as it is, with a "[recorder] no RAW endpoint
/// ..." line). Nothing found: (none, ""), and the "[recorder] no Velmora Raw found" report of every
/// entry when the entries' signature differs from `last_no_raw_log_sig`, which then takes it (a hit
/// never resets it). Lines go to standard error, flushed.
[[nodiscard]] DeviceChoice find_velmora_raw_wkm(std::span<const CaptureDeviceEntry> entries, int want_channels,
                                                const RawEndpointCheck& check,
                                                std::optional<CaptureDeviceSignature>& last_no_raw_log_sig);

/// A camera kit's own capture device: the first device in the library's order with at least
/// `want_channels` inputs whose lower-cased name contains `hint` folded, preferring the host API
/// `pinned_hostapi` (when not blank), the rules' raw capture host API and their preferred output
/// host API, in that order (folded names), then the first such device. A blank or absent hint gives
/// (none, "") without asking the library. Each outcome writes one "[doa-cam] ..." line; a failed
/// query gives (none, "") after "[doa-cam] query_devices failed: <message>". Never throws for it.
[[nodiscard]] DeviceChoice find_doa_capture_device(audio::AudioBackend& backend, const audio::PlatformRules& rules,
                                                   std::optional<std::string_view> hint, int want_channels,
                                                   std::string_view pinned_hostapi);

/// Whether a Windows message is a device change the rescan follows: DEVICE_CHANGE_MESSAGE with
/// DEVICE_NODES_CHANGED, DEVICE_ARRIVAL or DEVICE_REMOVE_COMPLETE as its wParam.
[[nodiscard]] bool is_device_change(unsigned message, std::uintptr_t wparam);

}  // namespace tarkel::gui
