#pragma once
#include "foundation/error.h"       // MicArrayError's base
#include "foundation/json_value.h"  // Object returned by value

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

// The DoA folder of a kit and the two sidecar files in it: doa_mic_array.json (where the board's
// microphones are, and which camera and audio device belong to it) and
// doa_camera_calibration.json (the camera's intrinsics, read by the DoA camera code, only looked
// for here). A folder is turned into a DoA profile, a keyed record in the shape of the DoA keys of
// a hardware entry:
//
//     Object profile = doa_profile(iface_directory, "Acme · Array");   // {} for an audio-only kit
//     if (const Value* camera = profile.find("doa_camera")) ...       // always "array": "generic"
//
// A bad sidecar never fails a load: the kit becomes audio-only and one "[plugin] " line is
// printed per file per process. Qt-free; any thread may call anything here.
namespace tarkel::kits {

inline constexpr std::string_view MIC_ARRAY_FILENAME = "doa_mic_array.json";
inline constexpr std::string_view CAMERA_CALIBRATION_FILENAME = "doa_camera_calibration.json";
/// The dot trims (degrees) that go to a profile's `doa_viz` block, in this order.
inline constexpr std::array<std::string_view, 2> VIZ_KEYS{"doa_azimuth_trim_deg", "doa_elevation_trim_deg"};
/// The members of a mic array file that go to a profile's `doa_camera` block: the geometry, the
/// camera window's audio device, the soundtrack's beam, and what the tracker's description reads
/// (doa/engine_spec.h; `array` itself is always replaced). A member no reader takes is not kept,
/// so a file padded with members costs the profile nothing, however many kits share it.
inline constexpr std::array<std::string_view, 19> CAMERA_BLOCK_KEYS{"mics",
                                                                    "input_columns",
                                                                    "n_input_channels",
                                                                    "sound_speed_mps",
                                                                    "audio_device_hint",
                                                                    "audio_channels",
                                                                    "audio_host_api",
                                                                    "rnnoise_model",
                                                                    "soundtrack_beam",
                                                                    "array",
                                                                    "cardioid_columns",
                                                                    "search_grid",
                                                                    "search_grids",
                                                                    "grid_points",
                                                                    "mic_spacing_h_mm",
                                                                    "mic_spacing_v_mm",
                                                                    "tracked_source_rate",
                                                                    "input_gain",
                                                                    "hold_latency_s"};

/// A mic array file that cannot be used; the message says what is wrong with it.
class MicArrayError : public tarkel::Error {
public:
    using Error::Error;
};

/// The DoA folder of a built-in kit: assets/doa/<group> below the program folder (the source root
/// in a development run). The group name is one folder name, blanks and " · " included. Never
/// fails; does not look at the disk.
[[nodiscard]] std::filesystem::path builtin_dir(std::string_view group);

/// Reads one mic array file and returns its whole top-level object, every key included. Throws
/// MicArrayError: the system's text when the file cannot be read, "larger than 1 MiB" (unread)
/// past foundation::KIT_SIDECAR_MAX_BYTES, "not valid JSON (...)" for text that is not UTF-8
/// JSON (a byte-order mark included), "not a mic-array description" for a top level that is no
/// object, or the geometry parser's message.
[[nodiscard]] foundation::Object read_mic_array(const std::filesystem::path& path);

/// The DoA profile of a folder (none: the empty profile, nothing looked at). Keys, in this order,
/// each only when it applies: `doa_camera_vid_pid`, `doa_camera` (the file's CAMERA_BLOCK_KEYS in
/// its order, `array` set to "generic"), `doa_viz` (the trims), `_mic_array_file`,
/// `_shipped_calibration`. Empty when the folder has no usable mic array file; an unusable one,
/// and a calibration without a mic array beside it, are reported through _report_once. `group`
/// only names the kit in that message. Errors other than MicArrayError propagate.
[[nodiscard]] foundation::Object doa_profile(const std::optional<std::filesystem::path>& directory,
                                             std::string_view group);

/// Prints "[plugin] " + message as one flushed line on stderr the first time this process sees
/// `path`; later calls with that path print nothing, whatever the message.
void _report_once(const std::filesystem::path& path, std::string_view message);

}  // namespace tarkel::kits
