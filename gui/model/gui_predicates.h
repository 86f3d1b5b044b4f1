#pragma once
#include "foundation/json_value.h"  // Object returned by value

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarkel::doa {
struct DoaTake;
}
namespace tarkel::kits {
class KitRegistry;
}

// What the main window, the file widget and the analysis-tool launchers ask about kits, DoA takes,
// stored DoA view settings and file names, answered in one place so that every window agrees.
// Pure queries: nothing here changes or reports anything, and the registry answers kit ids it does
// not hold with an empty profile, so none of them fails for an unknown kit.
//
// Each query takes the registry (and where it matters the release channel) it reads; the forms
// without them read the process-wide kit_registry() and kits::dev_channel(), the first use of which
// runs the registry's load-time set-up. Any thread (the registry answers from a snapshot).
namespace tarkel::gui {

/// Whether a kit (kit id or family label) has a DoA camera: its DoA profile carries a `doa_camera`
/// block that is a keyed record. A kit with only a `doa_viz` block (the Pellow sphere) has none.
[[nodiscard]] bool kit_has_doa_camera(const kits::KitRegistry& registry, std::optional<std::string_view> kit);
[[nodiscard]] bool kit_has_doa_camera(std::optional<std::string_view> kit);

/// The camera calibration file beside the kit's mic-array file (the `_shipped_calibration` of its
/// DoA profile); none without a DoA profile or without such a file, so that the DoA camera widget
/// draws no dot rather than projecting through wrong camera intrinsics.
[[nodiscard]] std::optional<std::filesystem::path> doa_calibration_file(
    const kits::KitRegistry& registry, std::optional<std::string_view> kit = std::nullopt);
[[nodiscard]] std::optional<std::filesystem::path> doa_calibration_file(
    std::optional<std::string_view> kit = std::nullopt);

/// Whether the one-dimensional azimuth-ring search applies to the kit's array: a `search_grids`
/// list in its `doa_camera` block decides by holding "ring"; without such a list (no block, no
/// entry, a value of another kind) both searches apply.
[[nodiscard]] bool kit_allows_ring(const kits::KitRegistry& registry, std::optional<std::string_view> kit);
[[nodiscard]] bool kit_allows_ring(std::optional<std::string_view> kit);

/// The kit id a take's calibration, trims and soundtrack resolve through: its recorded ABI group
/// when that is a DoA camera kit here (it stays stable across plug-in versions), else its recorded
/// kit label when that is one. Otherwise none when a group was recorded (a plug-in that is not
/// loaded: the built-in camera kit would draw a plausible dot in the wrong place), and "Sound
/// Tracking", the kit of every take made before takes carried this, when none was.
[[nodiscard]] std::optional<std::string> _take_doa_kit(const kits::KitRegistry& registry, const doa::DoaTake& take);
[[nodiscard]] std::optional<std::string> _take_doa_kit(const doa::DoaTake& take);

/// Whether a kit (drop-down family label or kit id) carries the "DEV" chip: on the development
/// channel, a kit that is no runtime plug-in kit (the user added those by hand) and does not show
/// on the stable channel. False for none, the empty text and "External", and for every kit on the
/// stable channel, where such kits are not listed at all.
[[nodiscard]] bool kit_is_dev_only(const kits::KitRegistry& registry, bool dev_channel,
                                   std::optional<std::string_view> kit);
[[nodiscard]] bool kit_is_dev_only(std::optional<std::string_view> kit);

/// A path's file name as tracks, window titles and export names show it: its last component with
/// the content-hash token of a sample download removed (samples::strip_hash_token).
[[nodiscard]] std::string _display_basename(std::string_view path);

/// Whether a recording's stem is the name a recorder slot exports a Pellow take under: exactly
/// "Pellow_", four digits, "-", two digits, "-", two digits, "_" and six digits.
[[nodiscard]] bool is_pellow_export_stem(std::string_view stem);

/// The DoA view settings stored as JSON text: the object it holds, or an empty record for an empty
/// text, a text that is not JSON, and a document that is no object. Never fails.
[[nodiscard]] foundation::Object doa_view_from_text(std::string_view stored);

}  // namespace tarkel::gui
