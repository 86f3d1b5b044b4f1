#pragma once
#include "foundation/platform.h"  // the platform flags the rules below are taken by

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every choice about capture devices, output host APIs, cameras and native kit modules that differs
// between Linux, Windows and macOS is taken here, so the rest of the program asks one question and
// never tests the platform itself. Both programs use this module, so it depends on neither Qt nor
// the audio library nor OpenCV, keeps no state and opens no device: loading it costs nothing.
//
//   if (is_raw_capture_device(device_name, host_api_name)) ...   // one row of the device list
//   if (rules_for(Os::Windows).input_excludes_duplex) ...        // another system's rule, in tests
//   auto names = camera_names_by_index();                         // capture index -> camera name
namespace tarkel::audio {

// ---- the audio device rules of each system ----

/// The systems whose rules differ, spelled as foundation::OS_LABEL spells them: a lower-case
/// `linux` is a predefined macro where GNU extensions are on, as when moc reads this header.
enum class Os { Linux, Windows, macOS };

/// The system this build runs on (fixed at compile time, foundation/platform.h).
[[nodiscard]] constexpr Os current_os() {
    if constexpr (foundation::WINDOWS) return Os::Windows;
    if constexpr (foundation::MACOS) return Os::macOS;
    return Os::Linux;
}

/// The host-API-specific settings a raw capture stream is opened with. Only Core Audio has any:
/// let the library set the device's nominal rate and fail rather than insert a rate converter.
/// The audio binding turns this description into the library's own stream info.
struct RawInputSettings {
    bool change_device_parameters = false;
    bool fail_if_conversion_required = false;
};

/// Lower-case fragments of the names of loopback and virtual capture devices on each system; a
/// capture device whose lower-cased name contains one of them is hidden by device discovery.
inline constexpr std::array<std::string_view, 3> LINUX_INPUT_NAME_BLOCKLIST = {"monitor of ", ".monitor", "loopback"};
inline constexpr std::array<std::string_view, 6> WINDOWS_INPUT_NAME_BLOCKLIST = {
    "stereo mix", "loopback", "what u hear", "what you hear", "wave out", "output"};
inline constexpr std::array<std::string_view, 5> MACOS_INPUT_NAME_BLOCKLIST = {
    "blackhole", "soundflower", "loopback audio", "ishowu", "multi-output"};

/// What differs between systems in the handling of audio devices. Device discovery takes the rules
/// as a value, so tests run any system's rules on any system; the program runs current_rules(),
/// which the free functions below answer from. Read-only; any thread.
struct PlatformRules {
    Os os = Os::Linux;
    /// The host API that carries raw capture: no mixer, no effects, no resampling, exclusive.
    std::string_view raw_capture_hostapi;
    /// The shared host API whose output devices the Output list shows and in which capture twins
    /// of raw devices are sought.
    std::string_view preferred_output_hostapi;
    /// See the INPUT_NAME_BLOCKLIST constants above.
    std::span<const std::string_view> input_name_blocklist;
    /// True where capture devices report no output channels (Windows), so that device discovery
    /// may drop devices with output channels without losing raw capture nodes.
    bool input_excludes_duplex = false;
    /// True where a capture device is trial-opened before the program commits to it (Windows).
    bool supports_phantom_pin_probe = false;
    /// The settings of a raw capture stream, or none where the system needs none.
    std::optional<RawInputSettings> raw_input_extra_settings;
    /// True where a raw capture device's name must also carry an ALSA hardware node "(hw:C,D)":
    /// the plug layer's devices ("default", "pulse") share the host API with the hardware (Linux).
    bool raw_capture_needs_hw_node = false;

    /// Whether a capture device reaches the hardware with no mixer in the path. `name` is the
    /// audio library's device name, `hostapi_name` the name of its host API; an absent one counts
    /// as empty. The host API compares in its folded form with raw_capture_hostapi; where
    /// raw_capture_needs_hw_node holds the name must carry "(hw:" digits "," digits ")".
    [[nodiscard]] bool is_raw_capture_device(std::optional<std::string_view> name,
                                             std::optional<std::string_view> hostapi_name) const;
};

/// The rules of one system.
[[nodiscard]] constexpr PlatformRules rules_for(Os os) {
    switch (os) {
        case Os::Windows:
            return {.os = Os::Windows,
                    .raw_capture_hostapi = "Windows WDM-KS",
                    .preferred_output_hostapi = "Windows WASAPI",
                    .input_name_blocklist = WINDOWS_INPUT_NAME_BLOCKLIST,
                    .input_excludes_duplex = true,
                    .supports_phantom_pin_probe = true,
                    .raw_input_extra_settings = std::nullopt,
                    .raw_capture_needs_hw_node = false};
        case Os::macOS:
            return {.os = Os::macOS,
                    .raw_capture_hostapi = "Core Audio",
                    .preferred_output_hostapi = "Core Audio",
                    .input_name_blocklist = MACOS_INPUT_NAME_BLOCKLIST,
                    .input_excludes_duplex = false,
                    .supports_phantom_pin_probe = false,
                    .raw_input_extra_settings = RawInputSettings{true, true},
                    .raw_capture_needs_hw_node = false};
        case Os::Linux:
            break;
    }
    return {.os = Os::Linux,
            .raw_capture_hostapi = "ALSA",
            .preferred_output_hostapi = "ALSA",
            .input_name_blocklist = LINUX_INPUT_NAME_BLOCKLIST,
            .input_excludes_duplex = false,
            .supports_phantom_pin_probe = false,
            .raw_input_extra_settings = std::nullopt,
            .raw_capture_needs_hw_node = true};
}

/// The rules of the system this build runs on.
[[nodiscard]] constexpr PlatformRules current_rules() { return rules_for(current_os()); }

/// The form in which device and host-API names compare: Unicode white space stripped at both ends,
/// then the full Unicode lower-case mapping.
[[nodiscard]] std::string folded_name(std::string_view name);

// ---- this system's rules (current_rules()); pure, any thread ----

inline constexpr std::string_view PREFERRED_OUTPUT_HOSTAPI = current_rules().preferred_output_hostapi;
inline constexpr std::string_view RAW_CAPTURE_HOSTAPI = current_rules().raw_capture_hostapi;

/// PlatformRules::input_name_blocklist of this system.
[[nodiscard]] constexpr std::span<const std::string_view> INPUT_NAME_BLOCKLIST() {
    return current_rules().input_name_blocklist;
}

/// PlatformRules::is_raw_capture_device of this system.
[[nodiscard]] bool is_raw_capture_device(std::optional<std::string_view> name,
                                         std::optional<std::string_view> hostapi_name);

/// PlatformRules::input_excludes_duplex of this system.
[[nodiscard]] constexpr bool input_excludes_duplex() { return current_rules().input_excludes_duplex; }

/// PlatformRules::raw_input_extra_settings of this system.
[[nodiscard]] constexpr std::optional<RawInputSettings> raw_input_extra_settings() {
    return current_rules().raw_input_extra_settings;
}

/// PlatformRules::supports_phantom_pin_probe of this system.
[[nodiscard]] constexpr bool supports_phantom_pin_probe() { return current_rules().supports_phantom_pin_probe; }

// ---- the update query ----

/// The architecture name of the update query ("x64", "arm64", or the machine name lower-cased),
/// worked out once from the operating system's machine name on first use.
[[nodiscard]] const std::string& ARCH();

/// The architecture name for a machine name as the operating system reports it: lower-cased,
/// "amd64"/"x86_64" -> "x64", "arm64"/"aarch64" -> "arm64", anything else unchanged.
[[nodiscard]] std::string arch_from_machine(std::string_view machine);

// ---- cameras, keyed by the capture index handed to the video capture backend ----

/// The video capture backend's API id for live cameras (the values of OpenCV's CAP_V4L2,
/// CAP_DSHOW and CAP_AVFOUNDATION on Linux, Windows and macOS).
[[nodiscard]] int opencv_capture_backend();

/// Friendly camera names by capture index: the video4linux nodes on Linux (index N of
/// /dev/videoN), DirectShow's video inputs on Windows, the AVFoundation cameras on macOS.
/// Never fails: a source that cannot be read gives an empty mapping.
[[nodiscard]] std::map<int, std::string> camera_names_by_index();

/// USB id texts ("VID_0C45&PID_64AB") by capture index; macOS only, empty elsewhere.
[[nodiscard]] std::map<int, std::string> camera_usb_ids_by_index();

/// Built-in flags by capture index; macOS only, empty elsewhere (every camera counts as external).
[[nodiscard]] std::map<int, bool> camera_is_builtin_by_index();

/// True where a kit's camera can be found by its USB vendor and product id (Windows, macOS).
[[nodiscard]] bool supports_camera_vid_pid_match();

/// The (vendor id, product id) of an AVFoundation camera from its model id text, else from its
/// unique id text ("0x" + 8 digits of location id + 4 of vendor id + 4 of product id), else none.
[[nodiscard]] std::optional<std::pair<int, int>> _parse_usb_ids(std::string_view model_id, std::string_view unique_id);

/// "VID_" + vendor id + "&PID_" + product id, upper-case hexadecimal, at least four digits each.
[[nodiscard]] std::string _usb_id_text(int vid, int pid);

/// The Linux camera names read from a video4linux class directory laid out as /sys/class/video4linux.
[[nodiscard]] std::map<int, std::string> _camera_names_in(const std::filesystem::path& video4linux_dir);

/// One device as AVFoundation lists it; each text empty when the platform gives nothing.
struct RawCameraEntry {
    std::string name;
    std::string unique_id;
    std::string model_id;
};

/// One macOS camera, numbered as the AVFoundation capture backend numbers it.
struct CameraEntry {
    int index = 0;
    std::string name;
    std::string unique_id;
    std::string model_id;
    std::optional<int> vid;  // none exactly when pid is none
    std::optional<int> pid;
    bool builtin = false;
};

/// USB vendor ids of the Mac's own cameras.
inline constexpr int APPLE_CAMERA_VIDS[] = {1452, 4203};

/// The macOS cameras in capture-index order; empty off macOS and after a failed listing (which
/// writes one "[camera] AVFoundation enumerate failed: " line). Never fails.
[[nodiscard]] std::vector<CameraEntry> macos_cameras();

/// The AVFoundation devices in the platform's order (video devices, then muxed devices); empty off
/// macOS, where no library is touched. Throws tarkel::Error when a library, entry point or
/// exported variable is missing.
[[nodiscard]] std::vector<RawCameraEntry> _macos_avfoundation_cameras();

/// macos_cameras() over another raw listing: sorts by unique id (byte order, stable), numbers,
/// parses USB ids and classifies built-in cameras; a failing listing is reported and gives empty.
[[nodiscard]] std::vector<CameraEntry> _macos_cameras_from(
    const std::function<std::vector<RawCameraEntry>()>& raw_listing);

}  // namespace tarkel::audio
