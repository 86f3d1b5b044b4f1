#pragma once
#include "foundation/worker_set.h"       // workers held by value
#include "gui/model/result_queue.h"      // _result_q
#include "gui/model/window_constants.h"  // PaneId
#include "gui/window_deps.h"             // Deps held by value
#include "gui/window_signals.h"          // window_signals held by value

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QString>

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
//     PanesSlice, FilesSlice, RenderSlice, PlaybackSlice, DevicesSlice, PluginsSlice,
//     RecorderSlice, LaunchersSlice, ShellSlice
//
// (render needs panes and files, playback needs panes, files and render, devices need panes and
// files, the plug-ins need panes, files, render, playback and devices, the recorder needs panes,
// files, render, playback, devices and the plug-ins, the launchers need panes, files, render,
// devices, the plug-ins and the recorder, the shell builds the layout over all of them). No slice
// includes main_window.h, nor the header of a slice built after it (the build's tree.gui_layers
// test).
//
// A lower slice and a higher one reach each other in three ways only. What happens (a file's life,
// a pane added, a track removed, the input changed) the lower one publishes as events the higher
// one subscribes to in its constructor (gui/model/file_events.h). What the lower one must ask (a
// render, an open tool window) goes through a narrow interface the higher one implements and
// hands down once built, taking it back when it goes: RenderPipeline (gui/render_pipeline.h) from the
// render slice to the panes and files slices, PanePlayback (gui/pane_playback.h) from the playback
// slice to the panes, files and render slices, LauncherWindows (gui/launcher_windows.h) from the
// launchers to the plug-ins and the recorder, FileRowActions (gui/file_row_actions.h) from the
// shell to every file block. What the lower one must read of the higher one's state the higher
// one hands down as a read-only view the same way (gui/model/handed_down.h): the selected input
// from the devices slice to the panes and files slices, the take recording from the recorder to
// every slice built before it, the file registry from the files slice to the panes slice (which
// it hands the blocks too, writable through its key, for their track panes alone: set_blocks). A
// higher slice asks a lower one through that one's methods; the render slice asks the panes slice
// only its RenderQuestions (gui/render_questions.h).
//
// Each piece of state has one owner, the slice that writes it (the selected input the devices
// slice, the take recording the recorder, the playback state the playback slice, the undo stack the
// files slice, the file registry and the blocks the files slice, what the panes show the render
// slice, a pane's Source rows and the live monitor the panes slice). Every slice's state is private
// to it: the others read it through the owner's const views and change it only through the owner's
// methods, a value handed down is set by its owner alone (HandedDown) and an event is published by
// the slice named as its owner (OwnedTopic), so a write from anywhere else does not compile (the
// build's tree.slice_writes tests; tests set such state up through gui/tests/slice_access.h). What
// a view hands out is const too: the registry's records, the blocks and their panes (the files
// slice's list and the panes slice's lookups alike: a slice that changes what a block shows asks
// the files slice, one that changes a track's choices the panes slice, and the render slice draws
// on a track pane through the PaneCanvas the panes slice hands it alone) and the live monitor. A
// block's track panes are written through the panes slice's key, its echo-reference pane through
// the recorder's and the panes slice's (gui/file_widget.h).
// A record's parts that another slice owns are written through a record the files slice hands that
// slice alone (OwnerKey): the ends of a load the render slice's (load_record), a take's capture,
// echo reference and calibration the recorder's (take_record); an idle slot's shape follows the
// input through the files slice (reshape_idle_slot). Each part is written through the record's
// methods that take its owner's key (gui/model/loaded_file.h), so a slice handed a record for one
// part cannot write another. What stays here is what the window is and what every slice builds
// on: the settings, the status bar, the layout's widgets, the file player, the result queue and
// the workers.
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
namespace tarkel::views {
class StatusHint;
}

namespace tarkel::gui {

/// The widgets the layout builds that several slices use; null until the layout has run. All are
/// children of the window.
struct WindowUi {
    QStatusBar* status = nullptr;
    /// The bar's permanent hint, which gives way to a message needing its room.
    views::StatusHint* right_status = nullptr;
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

class WindowContext {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    /// Opens the settings file of `deps` (INI; a file that is no regular one is neither read nor
    /// written, foundation/settings_file.h) and reads the window's settings-derived flags: the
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
    /// Routes show_status(); set by the layout to the status bar's showMessage.
    std::function<void(const QString&)> status_sink;
    /// Routes show_status() with a timeout; set by the layout to showMessage with the timeout.
    std::function<void(const QString&, int timeout_ms)> timed_status_sink;

    /// The development channel is in force (fixed for the window's life).
    bool _is_dev_channel = false;
    /// Options → Automatic Normalization, stored as `auto_normalize` (default true).
    bool _auto_normalize = true;

    /// The file player; it opens its stream on the Output device once that choice is applied. The
    /// playback slice decides what it plays and the devices slice on which device; Record and a
    /// plug-in reload pause it.
    std::shared_ptr<audio::AudioPlayer> player;

    /// What the window's workers post for it; drained every 30 ms. Workers hold it too.
    std::shared_ptr<ResultQueue> _result_q = std::make_shared<ResultQueue>();

    /// Every worker of the window. Declared last: it is cancelled and joined before anything the
    /// context holds goes.
    foundation::WorkerSet workers;
};

}  // namespace tarkel::gui
