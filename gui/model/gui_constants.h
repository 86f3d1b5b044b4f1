#pragma once
#include "audio/platform_support.h"        // the platform layer's host APIs and blocklist, named again here
#include "gui/model/label_sidecar.h"       // SECTION_LCP_THRESHOLD, defined with the grouping it tunes
#include "gui/model/transcript_sidecar.h"  // TRANSCRIPT_TALKERS, defined with the reader that uses them
#include "samples/sample_library.h"        // RemoteSample, held by SampleFileInfo

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

// The GUI's module-level constants and tables: chunk and redraw cadence, the recording suffixes,
// the settings keys, the device-name fragments and the Windows device-change codes, the kit and
// track tables and the toolbar's style sheet. The class constants of the main window live in
// gui/model/window_constants.h. Everything here is fixed at compile time and read-only, so any
// thread may read it.
namespace tarkel::gui {

// ---- processing and redraw cadence (seconds) ----

/// One chunk of a recording: the file-load worker reads and the render worker feeds this much.
inline constexpr double CHUNK_SECONDS = 10.0;
/// The render worker's chunk while it follows a live take that is still growing.
inline constexpr double LIVE_CHUNK_SECONDS = 0.05;
/// Least time between two redraws of a pane while data for it keeps arriving.
inline constexpr double PANE_REDRAW_INTERVAL_S = 0.3;
/// The same for a live take, and for chunk delivery while the file is still loading.
inline constexpr double LIVE_PANE_REDRAW_INTERVAL_S = 0.25;
/// The longest the result drain holds the GUI thread in one turn of the event loop: messages
/// left over wait for the next turn, so input and painting come between them and a window
/// loading hours of audio still answers within a frame or two.
inline constexpr std::chrono::milliseconds RESULT_DRAIN_BUDGET{10};
/// How far past the rows read the file-load worker has a recording's fresh pages faulted in:
/// eleven chunks of twelve channels at 48 kHz keep the faulting ahead of the read, and a file
/// shorter than its header commits at most this much beyond its data.
inline constexpr std::size_t LOAD_POPULATE_AHEAD_BYTES = std::size_t{256} << 20;
/// Bytes of float samples the file-load worker reads and summarises at a time within a chunk:
/// few enough to stay in a core's own cache between the two.
inline constexpr std::size_t LOAD_PIECE_BYTES = std::size_t{192} << 10;

// ---- recordings and settings keys ----

/// How the file key of a recorder slot begins ("<live>/Recording 1").
inline constexpr std::string_view LIVE_KEY_PREFIX = "<live>/";
/// Suffixes of the recordings the program loads, compared with the lower-cased path's end.
inline constexpr std::array<std::string_view, 2> SUPPORTED_INPUT_EXTS = {".wav", ".flac"};
/// Settings key of the release channel, and the stored values the update-feed query uses as they
/// are (compared exactly; any other stored value is queried as "stable").
inline constexpr std::string_view UPDATE_CHANNEL_KEY = "update_channel";
inline constexpr std::array<std::string_view, 2> VALID_UPDATE_CHANNELS = {"stable", "development"};
/// Settings key of Automatic Normalization (a boolean).
inline constexpr std::string_view AUTO_NORMALIZE_KEY = "auto_normalize";
/// The Input status label's look: red and bold, as its one message "No input device" needs.
inline constexpr const char* INPUT_STATUS_STYLE = "color:#c0392b; font-weight:bold;";
/// Settings key of the folder export and save dialogs open in, and Apply DoA's file dialog; the
/// folder of the last file exported or values file written.
inline constexpr std::string_view LAST_EXPORT_DIR_KEY = "last_export_dir";
/// Settings key of the kit last chosen for a recorder slot.
inline constexpr std::string_view LAST_RECORDER_KIT_KEY = "last_recorder_kit";
/// Legacy settings keys, removed when the main window is built.
inline constexpr std::string_view SESSION_KEY = "session";
inline constexpr std::string_view LEGACY_RECORDER_FAMILY_CONFIG_KEY = "recorder_config_by_family";

// ---- audio devices ----

/// Settings key of the Output device last chosen: its bare name.
inline constexpr std::string_view OUTPUT_DEVICE_KEY = "output_device";

/// Host API preferred for output devices, and the one whose capture devices recording offers.
inline constexpr std::string_view PREFERRED_HOSTAPI = audio::PREFERRED_OUTPUT_HOSTAPI;
inline constexpr std::string_view RECORDER_HOSTAPI = audio::RAW_CAPTURE_HOSTAPI;
/// Lower-case fragments of loopback and monitor inputs, which the recorder's input list leaves out.
[[nodiscard]] constexpr std::span<const std::string_view> RECORDER_INPUT_NAME_BLOCKLIST() {
    return audio::INPUT_NAME_BLOCKLIST();
}
/// Fragments of a lower-cased device name: a capture board in raw mode, and any of the maker's boards.
inline constexpr std::string_view VELMORA_RAW_DEVICE_HINT = "velmora raw";
inline constexpr std::string_view VELMORA_DEVICE_HINT = "velmora";
/// Fragments of a lower-cased device name that mark the Dunt board: its current name, then the
/// one of its earlier firmware.
inline constexpr std::array<std::string_view, 2> DUNT_DEVICE_HINTS = {"velmora dunt", "fennick"};
/// Least input-channel count of a Dunt running its raw firmware.
inline constexpr int DUNT_RAW_MIN_INPUT_CHANNELS = 4;

// ---- Windows device-change notification (the operating system's own numbers) ----

/// The window message of a device change, and its three event codes the native-event hook reacts to.
/// Named apart from the SDK's own spellings: <winuser.h> and <dbt.h> define those as macros, and
/// the hook includes them to read the message.
inline constexpr unsigned DEVICE_CHANGE_MESSAGE = 0x0219;   // 537, WM_DEVICECHANGE
inline constexpr unsigned DEVICE_NODES_CHANGED = 0x0007;    // 7, DBT_DEVNODES_CHANGED
inline constexpr unsigned DEVICE_ARRIVAL = 0x8000;          // 32768, DBT_DEVICEARRIVAL
inline constexpr unsigned DEVICE_REMOVE_COMPLETE = 0x8004;  // 32772, DBT_DEVICEREMOVECOMPLETE

// ---- kits and tracks ----

/// Kit interface parameters that a DoA camera kit's DoA window controls; the track Settings dialog
/// and the one-line settings summary leave them out for such a kit.
inline constexpr std::array<std::string_view, 1> DOA_WINDOW_PARAMS = {"VAD"};
/// Kits hidden on every release channel; nothing adds to it.
inline constexpr std::array<std::string_view, 0> ALWAYS_HIDDEN_KITS = {};
/// While false the window offers the benchmark metrics (the chipset selector, the benchmarks entry
/// of the Debug menu, each track's metric rows).
inline constexpr bool METRICS_STALE = false;

// ---- label and transcript sidecars ----
//
// SECTION_LCP_THRESHOLD and TRANSCRIPT_TALKERS are defined beside the readers they tune
// (gui/model/label_sidecar.h, gui/model/transcript_sidecar.h) and reach users of this header
// through it.

// ---- the Samples menu ----

/// One clip of the merged Samples-menu view with every place a copy of it can come from; the menu
/// makes one per clip and fills its fields one by one. Equal when every field is equal.
struct SampleFileInfo {
    /// The copy in the local sample folder the menu scans; used before any other copy.
    std::optional<std::filesystem::path> local;
    /// The copy in the per-user download cache.
    std::optional<std::filesystem::path> cached;
    /// The shipped manifest's entry, from which a copy can be downloaded.
    std::optional<samples::RemoteSample> remote;

    friend bool operator==(const SampleFileInfo&, const SampleFileInfo&) = default;
};

// ---- the toolbar ----

/// The style sheet the main window applies to itself; its two toolbar push buttons carry the object
/// name "toolbar_btn". The text colour is pinned so the label stays dark on the light button under
/// a dark palette.
inline constexpr std::string_view TOOLBAR_QSS =
    "QPushButton#toolbar_btn { padding: 5px 14px; border: 1px solid #b0b0b0; border-radius: 3px;"
    " background: #f5f5f5; color: #1f1f1f; }\n"
    "QPushButton#toolbar_btn:hover { background: #e8e8e8; }\n"
    "QPushButton#toolbar_btn:pressed { background: #d8d8d8; }\n"
    "QPushButton#toolbar_btn:disabled { color: #8a8a8a; }\n"
    "QPushButton#toolbar_btn:checked { background: #2ea043; color: white; border: 1px solid #238636; }\n";

}  // namespace tarkel::gui
