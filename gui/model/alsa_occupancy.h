#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

// Which ALSA cards the audio library lists, which have a capture substream open, and which device
// names are the Dunt board's. The Linux hot-plug rescan waits while a card that the audio library
// does not list yet is busy (a sound server holds a freshly plugged card's capture PCM for a few
// seconds, and the library's ALSA back end leaves out what it cannot open):
//
//     std::set<int> waiting = _alsa_busy_capture_cards();
//     for (int card : _pa_alsa_cards(device_names)) waiting.erase(card);
//     if (!waiting.empty()) ...re-arm the device-change timer...
//
// Occupancy comes from the kernel's process files, never from the audio library, so the look can
// repeat every 250 ms while an output stream plays. Stateless; every call reads afresh; any thread.
namespace tarkel::gui {

/// The card number of the first ALSA tag "(hw:<card>,<device>)" (decimal digits, at least one
/// each) anywhere in an audio-library device name; none when the name has no such tag.
[[nodiscard]] std::optional<int> pa_alsa_card(std::string_view device_name);

/// The card numbers named by the devices' names (pa_alsa_card of each); several devices of one
/// card give one entry.
[[nodiscard]] std::set<int> _pa_alsa_cards(std::span<const std::string> device_names);

/// The cards with at least one capture substream open by anyone: every
/// <proc_dir>/card<N...>/pcm...c/sub.../status whose text, trimmed, is anything but "closed" (an
/// empty file included) adds the number N. A status file that cannot be read is skipped, as is a
/// card folder whose rest after "card" is not a decimal number; a missing `proc_dir` gives an
/// empty set. Playback PCMs (folders ending in "p") are never read.
[[nodiscard]] std::set<int> _alsa_busy_capture_cards(const std::filesystem::path& proc_dir = "/proc/asound");

/// Whether an audio-device name is a Dunt board's: one of DUNT_DEVICE_HINTS occurs in the name
/// lowered with the full Unicode mapping, as every device-name hint is tested. False for an empty
/// name.
[[nodiscard]] bool _is_dunt_device_name(std::string_view name);

}  // namespace tarkel::gui
