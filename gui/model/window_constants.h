#pragma once
#include "foundation/json_value.h"  // the DoA view tables are keyed records

#include <array>
#include <cstdint>
#include <string_view>

// The main window's class constants and tables, kept where every slice and worker can read them;
// MainWindow names them again as its own (gui/main_window.h). Values, not behaviour: the
// operations that use each are named beside it.
namespace tarkel::gui {

/// A track pane's identifier (ProcessorPane and EchoReferencePane share one counter).
using PaneId = int;
/// No pane: the value of a pane-id slot that holds none (the live-monitored pane, say).
inline constexpr PaneId NO_PANE = -1;

/// Byte bound of the render cache: an insert evicts the least recently used entries while the
/// cached bytes exceed it and more than one entry remains; exactly this many bytes are kept.
inline constexpr std::int64_t PROC_CACHE_BYTE_LIMIT = 536870912;  // 512 MiB
/// Folder watched for sound-device hot-plug on Linux.
inline constexpr std::string_view ALSA_DEV_DIR = "/dev/snd";
/// Core Audio object, selector ("dev#"), scope ("glob") and element of the device-list listener.
inline constexpr std::uint32_t kAudioObjectSystemObject = 1;
inline constexpr std::uint32_t kAudioHardwarePropertyDevices = 1684370979;
inline constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = 1735159650;
inline constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;
/// Seconds the device rescan after a change under ALSA_DEV_DIR keeps waiting for a capture card
/// another program holds open, and milliseconds between its re-checks.
inline constexpr double ALSA_BUSY_WAIT_S = 15.0;
inline constexpr int ALSA_BUSY_POLL_MS = 250;
/// Item-data role (Qt's UserRole + 17) under which the Output and AEC Speaker selectors keep each
/// row's device name beside its device index.
inline constexpr int OUTPUT_NAME_ROLE = 0x0100 + 17;
/// Seconds of audio a take's buffer is allocated for when Record is pressed.
inline constexpr int RECORDER_MAX_SEC = 300;
/// Channels of the raw capture input: the Quonn board's raw endpoint has at least this many, and
/// the window's input channel count starts at it.
inline constexpr int RECORDER_INPUT_CHANNELS = 12;
/// 50 ms re-checks a take's camera capture waits for the first audio callback.
inline constexpr int DOA_ARM_MAX_POLLS = 40;
/// Pellow sources whose settings dialog carries the extra "Azimuth" parameter (0 to 359 degrees).
inline constexpr std::array<std::string_view, 2> PELLOW_FIXED_BEAM_SOURCES = {"Linear Fixed", "Nonlinear Fixed"};
/// Channel-map value of a kit interface slot that carries no channel (the kit ABI's invalid
/// channel); skipped when a recorder export picks its columns.
inline constexpr int ABI_CH_NONE = 15;
/// 20 ms re-checks the echo-reference playback waits for the first audio callback.
inline constexpr int ECHO_REF_ARM_MAX_POLLS = 150;
/// Settings keys: the DoA view settings prefix (then "/" and the kit id, or "/Pellow"), the
/// transcription window's last reference, model and language, and the legacy metric key removed
/// at construction.
inline constexpr std::string_view DOA_VIEW_KEY = "doa_view_settings";
inline constexpr std::string_view TRANSCRIPTION_REF_KEY = "transcription_reference";
inline constexpr std::string_view TRANSCRIPTION_MODEL_KEY = "transcription_model";
inline constexpr std::string_view TRANSCRIPTION_LANGUAGE_KEY = "transcription_language";
inline constexpr std::string_view TRANSCRIPTION_METRIC_KEY = "transcription_metric";

/// The view settings a DoA camera kit's window starts from: "vad" true, "n_speakers" 1,
/// "show_grid" false, "three_d" true, "hold_latency_s" 0.0; stored values override them key by key.
[[nodiscard]] const foundation::Object& doa_view_defaults();
/// The same for the Pellow DoA window: "algorithm" "standard", "three_d" false.
[[nodiscard]] const foundation::Object& pellow_doa_defaults();

// Parameters whose every caller states its choice by name.

/// Whether a new recorder slot with a preselected kit gets that kit family's default panes at once.
enum class PreloadDefaults : bool { no, yes };
/// Whether a pane removal pushes an undo entry (true for a removal the user asked for).
enum class PushUndo : bool { no, yes };
/// Whether a kit module file is read again instead of reusing what an earlier load left behind.
enum class Reload : bool { no, yes };

}  // namespace tarkel::gui
