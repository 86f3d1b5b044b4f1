#pragma once
#include "foundation/worker_set.h"       // workers held by value
#include "gui/model/file_registry.h"     // _files
#include "gui/model/render_cache.h"      // ProcCacheEntry returned by _proc_cache_get
#include "gui/model/result_queue.h"      // _result_q
#include "gui/model/undo_entry.h"        // _undo_stack
#include "gui/model/window_constants.h"  // PaneId
#include "gui/window_deps.h"             // Deps held by value
#include "gui/window_signals.h"          // window_signals held by value
#include "kits/processing_sources.h"     // SourceFactory of a pane source option
#include "samples/sample_library.h"      // Manifest of _sample_manifest
#include "signal/audio_buffer.h"         // _proc_result

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EchoReferencePane;
class FileWidget;
class ProcessorPane;
class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QMenu;
class QShortcut;
class QStackedWidget;
class QStatusBar;
class QVBoxLayout;
class QWidget;

// What every slice of the main window shares. The window is a thin shell that owns one object per
// concern (its slices, gui/<concern>_slice.h) and this context. A slice reaches another only through
// the small interface that slice declares, handed to its constructor, in one fixed order with no
// cycle, lowest first:
//
//     PanesSlice, FilesSlice, RenderSlice, PlaybackSlice, DevicesSlice, RecorderSlice,
//     PluginsSlice, LaunchersSlice, ShellSlice
//
// (render needs panes and files, playback needs panes and render, devices need panes and files, the
// recorder needs panes, files, render, playback and devices, the plug-ins need panes, files and
// render, the launchers need panes, files, render, devices and the recorder, the shell builds the
// layout over all of them). No slice includes main_window.h.
//
// Texts: every slice shows its texts in the context "MainWindow", like the window itself. A slice
// class declares Q_DECLARE_TR_FUNCTIONS(MainWindow) so its tr() looks them up there and lupdate
// files them there, and fills placeholders after the lookup:
//
//     ctx_.show_status(fill(tr("Loaded {basename}."), {{"basename", basename}}));
//
// Thread: the GUI thread, except where a member says otherwise.
namespace tarkel::audio {
class AudioPlayer;
}

namespace tarkel::gui {

/// What a pane shows and plays: the unscaled buffer, the rate it was shown at and the scale it is
/// drawn and played at (the pane's gain and, under Automatic Normalization, the inverse of the
/// buffer's peak). Playback takes that rate, so a kit pane whose source key names a channel still
/// plays its file-rate buffer at the file's rate. The buffer is never scaled itself: a scale
/// change redraws and replays it, and a long track costs no scaled copy.
struct DisplayBuffer {
    signal::AudioBuffer buf;
    /// Hz.
    int sample_rate = 0;
    double scale = 1.0;
};

/// One row behind a pane's Source drop-down, in drop-down order.
struct PaneSourceOption {
    std::string algo_key;
    std::optional<std::string> variant;
    kits::SourceFactory factory;
};

/// The widgets the layout builds that several slices use; null until the layout has run. All are
/// children of the window.
struct WindowUi {
    QStatusBar* status = nullptr;
    QLabel* right_status = nullptr;
    QWidget* files_host = nullptr;
    QVBoxLayout* files_layout = nullptr;
    QPushButton* spec_btn = nullptr;
    QShortcut* space_shortcut = nullptr;
    QComboBox* input_device_combo = nullptr;
    QComboBox* device_combo = nullptr;
    QComboBox* aec_device_combo = nullptr;
    /// The Output list's format warning glyph, and the AEC Speaker list's caption.
    QLabel* device_warn = nullptr;
    QLabel* aec_output_label = nullptr;
    QAction* auto_normalize_action = nullptr;
    /// The file area's stack: page 0 the drop hint, page 1 the file list.
    QStackedWidget* files_stack_host = nullptr;
    /// Toolbar items the device, recorder and metrics code keep up to date. chipset_combo is null
    /// without benchmark platforms.
    QPushButton* add_recorder_btn = nullptr;
    QComboBox* chipset_combo = nullptr;
    QLabel* input_status_label = nullptr;
    QLabel* input_fallback_label = nullptr;
    /// File → Load Sample Recording, refilled after every sample download.
    QMenu* samples_menu = nullptr;
};

/// Calls a slice makes into one above it in the fixed order (the order has no upward reference):
/// the higher slice sets each when it is made. Each is empty in a context without that slice,
/// so a caller tests it before calling (ctx.upper.call(&UpperCalls::_refresh_proc, id)). What a
/// file's life tells the slices above (closed, copied, swapped, its section or kit changed) goes
/// through the registry's events instead (gui/model/file_events.h), and what a block's own buttons do
/// through the row actions the shell hands every block (gui/file_row_actions.h).
struct UpperCalls {
    // Recorder slice.
    /// Drops the camera video of the take under the file key, captured or waiting for Export.
    std::function<void(const std::string& path)> _discard_doa_video_capture;
    /// The AEC Speaker's playback stopped: only the one of the take under the file key when given.
    std::function<void(const std::optional<std::string>&)> _stop_echo_ref_playback;
    /// Closes the camera video of the take under the file key, written out when it holds frames.
    std::function<void(const std::string&)> _finalize_doa_video_capture;
    /// The Live Recording button's gate, after every change of the input.
    std::function<void()> _update_add_recorder_btn_state;
    // Render slice.
    std::function<void(PaneId)> _refresh_proc;
    /// Forgets the pane's redraw time and time-axis owner.
    std::function<void(PaneId)> _forget_proc_render_state;
    /// Records that the pane's time axis is set for the file key, so its renders leave it alone.
    std::function<void(PaneId, const std::string& file_key)> _set_proc_xlimits_for;
    /// The render cache entry under the key (the newest from then on), or none.
    std::function<std::optional<ProcCacheEntry>(const RenderKey&)> _proc_cache_get;
    /// Shows a finished raw output on the pane at its gain (the render slice's _set_proc_audio).
    std::function<void(PaneId, ProcessorPane&, const signal::AudioBuffer&, int rate, double peak_factor)>
        _set_proc_audio;
    /// Whether a render of the key is running.
    std::function<bool(const RenderKey&)> _render_in_flight;
    /// Takes the render of the key out of flight with its partial buffer; a key not in flight
    /// changes nothing.
    std::function<void(const RenderKey&)> _leave_render_in_flight;
    // Playback slice.
    std::function<void(ProcessorPane&)> _connect_pane;
    // Launchers slice.
    /// Hands the block's open DoA camera window the engine description of its track settings on
    /// the kit.
    std::function<void(const FileWidget&, const std::optional<std::string>& kit_id)> _sync_doa_engine_spec;
    /// Whether any Transcription window is registered, shown or hidden.
    std::function<bool()> _has_transcription_windows;
    /// Brings the DoA window open on the file key, if any, to the front.
    std::function<void(const std::string& path)> _raise_doa_window;
    /// The DoA window open on the file key, or null.
    std::function<QWidget*(const std::string& path)> _doa_window_for;
    // Plug-ins slice.
    /// The sample manifest the Samples menu last loaded (empty before the first build).
    std::function<const samples::Manifest&()> _sample_manifest;
    /// Downloads the entries into the sample cache behind the window's progress; `on_done` once
    /// all are in. Ignored while another batch runs.
    std::function<void(std::vector<samples::RemoteSample> entries, std::function<void()> on_done)>
        _start_sample_download;

    /// Runs the call when its slice has set it.
    void call(std::function<void()> UpperCalls::*member) const {
        if (const auto& f = this->*member) f();
    }
    /// Runs the call with `args` when its slice has set it; without it a value-initialised
    /// result (false for a predicate).
    template <class R, class... P, class... A>
    R call(std::function<R(P...)> UpperCalls::*member, A&&... args) const {
        if (const auto& f = this->*member) return f(std::forward<A>(args)...);
        return R();
    }
};

class WindowContext {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    /// Opens the settings file of `deps` (INI) and reads the window's settings-derived flags: the
    /// release channel (foundation/release_channel.h) and the normalization choice.
    /// `window` must outlive the context.
    WindowContext(QMainWindow& window, Deps deps);
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    /// Shows `text` in the status bar until the next message replaces it (the status sink; a test
    /// context may route it elsewhere).
    void show_status(const QString& text) const;
    /// Shows `text` for `timeout_ms` milliseconds (through timed_status_sink; where none is set,
    /// as show_status does).
    void show_status(const QString& text, int timeout_ms) const;

    QMainWindow& window;
    Deps deps;
    QSettings settings;
    WindowSignals window_signals;
    WindowUi ui;
    UpperCalls upper;
    /// Routes show_status(); set by the layout to the status bar's showMessage.
    std::function<void(const QString&)> status_sink;
    /// Routes show_status() with a timeout; set by the layout to showMessage with the timeout.
    std::function<void(const QString&, int timeout_ms)> timed_status_sink;

    /// The development channel is in force (fixed for the window's life).
    bool _is_dev_channel = false;
    /// Options → Automatic Normalization, stored as `auto_normalize` (default true).
    bool _auto_normalize = true;

    /// The registry of loaded files and live takes, by file key, in registry order.
    FileRegistry _files;
    /// The file widgets in display order (children of the file area); the track registry adds and
    /// removes them, the pane lookups walk them.
    std::vector<FileWidget*> _file_widgets;
    /// Per pane: the buffer it shows and plays, or none while it shows nothing. While a render
    /// fills a pane this is the render's partial buffer itself.
    std::map<PaneId, std::optional<DisplayBuffer>> _proc_result;
    /// Per pane: the rows behind its Source drop-down.
    std::map<PaneId, std::vector<PaneSourceOption>> _proc_options;
    /// The selected capture input, which recorder slots record from and are gated by: its device
    /// index (none while none is selected), channel count, whether it is the Quonn board, and rate.
    /// The device discovery writes them.
    std::optional<int> _input_device_idx;
    int _input_device_channels = RECORDER_INPUT_CHANNELS;
    bool _input_device_is_quonn = true;
    int _input_device_rate = 48000;
    /// Capture moved from a WDM-KS pin that would not open to its WASAPI-shared twin, whose name
    /// this is ("" while it has not).
    bool _input_device_fallback = false;
    std::string _input_fallback_wasapi_name;

    /// A generic audio device (not the Quonn board) is the selected input; false with none selected.
    [[nodiscard]] bool _live_audiodev() const { return _input_device_idx && !_input_device_is_quonn; }
    /// Whether a recorder slot routes through a generic audio device: once its take holds frames
    /// the take's own routing decides, before that (and for none) the selected input.
    [[nodiscard]] bool _slot_live_audiodev(const LoadedFile* lf) const;

    /// The file key of the recorder slot now recording.
    std::optional<std::string> _recording_path;

    /// Closed recordings and removed tracks the Undo key can bring back, oldest first.
    std::deque<UndoEntry> _undo_stack;
    /// Appends `entry`, dropping the oldest beyond UNDO_STACK_LIMIT.
    void _push_undo(UndoEntry entry);

    // ---- playback: the render pipeline hands finished audio to the player, so both share it ----

    /// The file player; it opens its stream on the Output device once that choice is applied.
    std::shared_ptr<audio::AudioPlayer> player;
    /// The pane the file player was last started with.
    std::optional<PaneId> _active_proc;
    /// The pane whose playback waits for its render.
    std::optional<PaneId> _resume_after_render;
    /// The play-from-here lock position, seconds.
    std::optional<double> _lock_time;

    /// What the window's workers post for it; drained every 30 ms. Workers hold it too.
    std::shared_ptr<ResultQueue> _result_q = std::make_shared<ResultQueue>();

    /// Every worker of the window. Declared last: it is cancelled and joined before anything the
    /// context holds goes.
    foundation::WorkerSet workers;
};

}  // namespace tarkel::gui
