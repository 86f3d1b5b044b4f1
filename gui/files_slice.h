#pragma once
#include "gui/model/file_events.h"       // SubscriberToken held by value
#include "gui/model/file_registry.h"     // _files held by value
#include "gui/model/handed_down.h"       // values of later slices held by view
#include "gui/model/owner_key.h"         // OwnerKey
#include "gui/model/selected_input.h"    // selected_input
#include "gui/model/undo_entry.h"        // entries taken by value, _undo_stack
#include "gui/model/window_constants.h"  // PaneId
#include "kits/kit_interface.h"          // ParamConfig held by a track state

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FileWidget;
class ProcessorPane;

namespace tarkel::foundation {
class Value;
}

namespace tarkel::gui {

class DevicesSlice;
class FileRowActions;
enum class RecorderState;  // gui/file_widget.h
class LoadedFile;
struct OpenedRecording;  // gui/model/file_load_worker.h
class PanePlayback;
class RenderPipeline;
class PanesSlice;
class PlaybackSlice;
class RecorderSlice;
class RenderSlice;
class ShellSlice;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// One track as a whole, to be built again on another block: what its pane shows and every
/// parameter set it was configured with.
struct TrackState {
    /// The algo key of its Source row.
    std::string source;
    std::optional<std::string> variant;
    /// Pipeline rate, Hz.
    int sample_rate = 0;
    int gain_db = 0;
    std::optional<std::string> color;
    /// Its per-track settings by (kit id, algo key), copies of the window's.
    std::map<std::pair<std::string, std::string>, kits::ParamConfig> cfg;
};

/// What Swap Recording's check finds.
struct SwapCheck {
    /// Why the file cannot replace the recording (one line), or none.
    std::optional<QString> reason;
    /// For an External block: the channel label each track plays in the new file, by pane id.
    std::map<PaneId, std::string> relabel;
};

/// What a block's buttons allow, as the playback works it out from the player, the take and the
/// tracks (PlaybackSlice::_update_record_btns_enabled).
struct BlockButtons {
    /// A recorder slot's Record and Export.
    bool record = false;
    bool recorder_export = false;
    bool add_track = false;
    /// The Ambisonics button shows, and can be pressed.
    bool ambisonics_shown = false;
    bool ambisonics = false;
};

/// The track registry: loading recordings into `_files`, drops, closing, undo (the stack is its
/// own; a track's × reaches it as the panes slice's event), duplicate and swap, the file widgets in
/// display order (`_file_widgets`), and the kit drop-down's lists and gates. Needs the panes slice
/// for the tracks it creates.
class FilesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    /// Family labels never listed, on any channel.
    static constexpr std::array<std::string_view, 0> _ALWAYS_HIDDEN_KITS{};

    /// Hands its registry and blocks down to the panes slice.
    FilesSlice(WindowContext& ctx, PanesSlice& panes);
    ~FilesSlice();
    FilesSlice(const FilesSlice&) = delete;
    FilesSlice& operator=(const FilesSlice&) = delete;

    /// The row actions every block gets, from now on and already standing (null: none, as when
    /// the shell that owns them goes).
    void set_row_actions(FileRowActions* actions, OwnerKey<ShellSlice>);
    /// The render pipeline, handed down by the render slice for as long as it lives (null before
    /// it is built and once it is gone: nothing renders then).
    void set_renders(RenderPipeline* renders, OwnerKey<RenderSlice>) { renders_ = renders; }
    /// The file player's playback, handed down by the playback slice for as long as it lives (null
    /// before it is built and once it is gone: nothing plays then).
    void set_playback(PanePlayback* playback, OwnerKey<PlaybackSlice>) { playback_ = playback; }

    // ---- kit drop-down lists and gates (over the process-wide kit registry) ----

    /// The families the kit drop-down lists, in the registry's order ("External" first, loaded
    /// plug-in families last), cut to the release channel; computed afresh on every call.
    [[nodiscard]] QStringList _hw_labels_for() const;
    /// Listed on the development channel unless always hidden; on the stable channel when the
    /// family shows there or is a plug-in family loaded since start.
    [[nodiscard]] bool _kit_visible_in_ui(std::string_view family) const;
    /// One flag per label for a recorder slot: "External" exactly on generic-device routing, any
    /// other label when its routing, then rate, then width gate passes. The input format is the
    /// take's once `lf` holds frames, else the selected input device's.
    [[nodiscard]] std::vector<bool> _recorder_hw_enabled(const QStringList& labels,
                                                         const LoadedFile* lf = nullptr) const;
    /// Whether an input `n_ch` channels wide can drive the kit, or the family judged by its first
    /// member; no label, "", "External" and a kit without a channel requirement always fit.
    [[nodiscard]] bool _family_fits_input_channels(std::optional<std::string_view> family_or_kit, int n_ch) const;

    /// Whether a loaded recording of `n_channels` at `sample_rate` Hz can drive the label: "External"
    /// always; a kit, or any kit of a family, with exactly that channel count and a rate at or below
    /// the recording's.
    [[nodiscard]] bool _loaded_file_fits_kit(std::string_view label, int n_channels, int sample_rate) const;
    /// Brings the block of `file_path` in line with its recording: the kit drop-down's rows and
    /// enable flags, its locks, every track's Source rows, then its tool buttons. Emits no kit
    /// change; nothing for a key without a block.
    void _sync_hw_for_file(std::string_view file_path);

    // ---- blocks and their tracks ----

    /// The block of the registry entry `path` (whose record `lf` is registered under it), wired to
    /// the window, placed at the end of the file list or at `index`, gated for its kit, the hint's
    /// label selected without a kit change, and unless `initial_load` given its first tracks: a
    /// recorder slot's kit presets, else one track. The file area owns it; this slice writes it.
    const FileWidget& _create_file_widget(const std::string& path, const LoadedFile& lf, bool initial_load = false,
                                          bool is_recorder = false,
                                          const std::optional<QString>& hw_hint = std::nullopt,
                                          std::optional<int> index = std::nullopt);
    /// The tracks a kit drop-down label starts with: the kit's own visible `default_panes`, else
    /// the configuration's flat defaults as records holding only `source`; maybe empty.
    [[nodiscard]] std::vector<foundation::Value> _default_panes_for_family(std::string_view family) const;
    /// Reduces a loaded recording's block to one track on its first mode (adding one to an empty
    /// block), removing the others without undo entries, and renders it.
    void _apply_single_first_mode(FileWidget& fw);
    /// Reshapes the tracks of the recorder slot under `key` to its family's default list: tracks
    /// added or removed at the bottom (no undo entries), then each given its mode, variant and rate
    /// and rendered. An empty list and a key without a block change nothing.
    void _apply_recorder_config_for_family(const std::string& key, std::string_view family);

    // ---- what a block shows, as the slices that decide it ask ----
    // Each does nothing for a key without a block.

    /// The block's name shows its record's basename (a take named anew).
    void show_basename(std::string_view key);
    /// The block's Section drop-down shows its record's sections, the selected one current (as
    /// FileWidget::set_sections); none: it is cleared and hidden.
    void show_sections(std::string_view key);
    /// Makes `label` the kit drop-down's current row as the user's pick would: the kit change
    /// follows (_on_file_hw_changed) when the selection changed.
    void select_kit(std::string_view key, const QString& label);
    /// FileWidget::set_recorder_state, enable_recorder_export and set_recording_actions_enabled on
    /// the block.
    void set_recorder_state(std::string_view key, RecorderState state);
    void enable_recorder_export(std::string_view key, bool enabled);
    void set_recording_actions_enabled(std::string_view key, bool enabled);
    /// The block's buttons allow what `buttons` says.
    void set_block_buttons(std::string_view key, const BlockButtons& buttons);

    // ---- kit and section changes ----

    /// The kit drop-down of the block under `key` changed: a recorder slot remembers a non-empty
    /// kit under "last_recorder_kit"; every track's Source rows are rebuilt; a slot takes the kit's
    /// default tracks, a loaded recording whose kit has its own default tracks keeps one track on
    /// the first mode, any other keeps its tracks; every track renders again and the tool buttons,
    /// the echo track and the L buttons follow. No undo entry. Nothing for a key without a block.
    void _on_file_hw_changed(const std::string& key);
    /// The Section drop-down picked `section_idx` (clamped into the sections): this recording's
    /// renders of other sections are cancelled (cached ones stay), every track rebuilt and rendered,
    /// their time axes set to the section's length (at least 0.001 s) and an open transcription
    /// window resynced. Nothing without sections or for the active index as received.
    void _on_file_section_changed(const std::string& key, int section_idx);

    // ---- Duplicate and Swap Recording ----

    /// Duplicate of the block under `key`: a second registry entry of the recording under its next
    /// key, sharing its samples, placed directly below with the same kit, section and tracks (new
    /// ids, every setting copied, the same colour rotation) and the cached renders entered again
    /// under the new key before any track renders; "Duplicated {basename}." names the source.
    /// Nothing for a recorder slot or an unknown key; "Wait for {basename} to finish loading."
    /// while the source loads. A copy that fails to build is closed again.
    void _on_duplicate_recording(const std::string& key);
    /// Why the file at `path` (`n_channels` at `sample_rate` Hz, named `channel_names`) cannot
    /// replace the recording `lf` of the block `fw` (the kit, then each track in order), or none;
    /// and for an External block each track's new channel label by pane id. Changes nothing.
    [[nodiscard]] SwapCheck _swap_recording_problem(const FileWidget& fw, const LoadedFile& lf, const std::string& path,
                                                    int n_channels, int sample_rate,
                                                    const std::optional<std::vector<std::string>>& channel_names) const;
    /// Swap Recording of the block under `key`: the file picked is opened on a worker (its header,
    /// buffer and channel names, as a drop opens it) and then replaces the recording while the
    /// block keeps its kit and every track (ids, modes, rates, gains, colours, settings); the block
    /// is re-keyed to the file, the old recording's renders and windows go and the file loads as a
    /// dropped one. A cancelled pick does nothing; an unreadable file or one too large to hold shows
    /// "Failed to open {filename}: {error}", a refused one a warning box; all leave everything as it
    /// was. Nothing for a recorder slot or an unknown key, also when the block went or began loading
    /// while the file was opened; "Wait for {basename} to finish loading." while the recording loads.
    void _on_swap_recording(const std::string& key);

    // ---- opening and closing recordings ----

    /// Opens each path that names an existing regular file (others are skipped silently) as a new
    /// registry entry under its own key, in list order: on a worker, the header read, the whole
    /// buffer allocated zero-filled (within what the process may take) and the channel names read
    /// (open_recording); then on the GUI thread, as each arrives, the record registered, its block
    /// built (no first track when `initial_load`; `hw_hint` selected in its kit drop-down when
    /// offered) and its load worker started. Its first chunk is handled on a later turn, after the
    /// layout and paint the new block asks for, so that turn holds the block's build alone. A file
    /// that cannot be opened or held shows "Failed to open {filename}: {error}" and the next path
    /// still loads. Returns before anything is read; the window's close stops the opening between
    /// two files.
    void _handle_drop(const std::vector<std::string>& paths, bool initial_load = false,
                      const std::optional<QString>& hw_hint = std::nullopt);
    /// The openings of recordings (a drop, Swap Recording, Undo) whose files are still being read
    /// on a worker, or whose last recording has not reached the window yet.
    [[nodiscard]] std::size_t openings() const { return _openings; }
    /// Registers `record` under `key` (a recorder slot's new take); a record held there before is
    /// detached. Builds no block.
    void add_record(std::string key, std::shared_ptr<LoadedFile> record);
    /// The registry key for a new entry of `path`: the path itself while no entry holds it, else
    /// "<path>#N" with the smallest free N from 2. Changes nothing.
    [[nodiscard]] std::string _new_file_key(const std::string& path) const;
    /// The name an entry of `path` under `key` shows: the file name without the sample library's
    /// content token, and for a further entry " (N)" with the key's copy number.
    [[nodiscard]] static std::string _basename_for_key(std::string_view path, std::string_view key);
    /// Loads the sample recording at `path` as a drop would, its block on `kit_hint` when offered.
    void _on_sample_clicked(const std::string& path, const std::optional<QString>& kit_hint);
    /// Closes the recording or recorder slot under `key` as the user's × does, and a recording
    /// whose read failed: an undo entry is pushed when the recording can be reopened from disk
    /// (each decision written to standard error as an "[undo] " line), then its load is cancelled,
    /// its renders, tracks, playback and monitor forgotten, its block deleted on a later turn and
    /// "Closed {basename}." shown. Also for a key with no block or record.
    void _on_file_remove_requested(const std::string& key);

    // ---- Undo ----

    /// The Undo key: takes the newest undo entry off the stack, whatever its rebuild gives, and
    /// rebuilds it; "Nothing to undo." on an empty stack.
    void _undo();
    /// Reopens a closed recording under the lowest free key with its kit and tracks, once a worker
    /// has opened it (open_recording); "Restored {basename}." with the plain file name, "Can't undo
    /// -- the file is no longer on disk." when its path names no regular file.
    void _undo_file(const FileUndoEntry& entry);
    /// Rebuilds the recording `entry` describes from its file as `opened` found it, appended after
    /// the open ones, its load worker started once every track exists. False, having shown "Failed
    /// to open {filename}: {error}" and leaving nothing registered, when it could not be opened or
    /// cannot be built.
    bool _restore_file_entry(const FileUndoEntry& entry, OpenedRecording opened, bool initial_load);
    /// The whole of the track `pp`: its choices, colour and copies of its own per-track settings.
    [[nodiscard]] TrackState _track_state(const ProcessorPane& pp) const;
    /// A new track at the bottom of `fw` set up as `state` says: its settings stored before its
    /// Source row is chosen, its Source list rebuilt around the restored rate, its gain and
    /// metrics. Not rendered: the caller renders it once the recording is ready.
    const ProcessorPane& _add_track_from_state(FileWidget& fw, const TrackState& state);
    /// Adds a removed track back at the bottom of its recording's block; "Can't undo track -- its
    /// recording is no longer open." without that block.
    void _undo_pane(const PaneUndoEntry& entry);
    /// Starts the worker that reads the registered recording `lf` from its path into its buffer,
    /// on the window's workers; its progress, end or failure reach the result queue under
    /// `lf->key()`, and raising its cancel flag (the registry's removal, the window's close) stops
    /// it within one chunk.
    void _start_file_load(std::shared_ptr<LoadedFile> lf);

    /// The registry of loaded files and live takes, by file key, in registry order, its records
    /// const; written by this slice alone, and each record's part beside by the slice that owns it
    /// (load_record, take_record).
    [[nodiscard]] const FileRegistry& registry() const { return _files; }
    /// The record under `key` to write, for the slices that own a part of it: the render slice
    /// ends its loads (load_record), the recorder captures its takes and drives their echo
    /// reference and calibration (take_record). Null for a key without one.
    [[nodiscard]] std::shared_ptr<LoadedFile> load_record(std::string_view key, OwnerKey<RenderSlice>);
    [[nodiscard]] std::shared_ptr<LoadedFile> take_record(std::string_view key, OwnerKey<RecorderSlice>);
    /// An idle recorder slot's record takes the input's shape: no rows, `n_channels` wide at
    /// `sample_rate` Hz. A take being captured and a key without a record change nothing.
    void reshape_idle_slot(std::string_view key, int n_channels, int sample_rate);
    /// Asks every worker filling a record to stop (the window's close).
    void cancel_loads();
    /// The registry's events, which tell the slices built after this one of a file's life.
    [[nodiscard]] FileEvents& events() { return _files.events(); }
    /// The file widgets in display order (children of the file area), const; this slice adds,
    /// removes and re-keys them, the pane lookups walk them (PanesSlice::file_widget_for reaches
    /// the block a slice drives).
    [[nodiscard]] std::span<const FileWidget* const> blocks() const {
        return {_file_widgets.data(), _file_widgets.size()};
    }

    /// Closed recordings and removed tracks the Undo key can bring back, oldest first.
    [[nodiscard]] const std::deque<UndoEntry>& undo_stack() const { return _undo_stack; }
    /// Appends `entry`, dropping the oldest beyond UNDO_STACK_LIMIT.
    void _push_undo(UndoEntry entry);

    /// The capture input the devices slice selected, handed down by it.
    HandedDown<DevicesSlice, SelectedInput> selected_input;
    /// The file key of the recorder slot now recording, handed down by the recorder slice.
    HandedDown<RecorderSlice, std::optional<std::string>> recording_path;

private:
    friend struct testing::SliceAccess;

    FileRegistry _files;
    std::vector<FileWidget*> _file_widgets;
    std::deque<UndoEntry> _undo_stack;
    std::size_t _openings = 0;

    // Opens `paths` one after another on one of the window's workers (open_recording), a path
    // that names no regular file skipped when `regular_only`, and hands each to `then` on the GUI
    // thread as it is opened, in order. The window's close stops it between two files.
    void _open_recordings(std::vector<std::string> paths, bool regular_only, std::function<void(OpenedRecording)> then);
    // The new, loading record of a file opened without failure, under its next key; nothing
    // registered.
    [[nodiscard]] std::shared_ptr<LoadedFile> _record_of(OpenedRecording opened) const;
    // What Swap Recording does once the file picked for the block under `key` is opened.
    void _swap_in(const std::string& key, OpenedRecording opened);
    // The undo entry of a closing block, or the "[undo] " line saying why there is none.
    void _snapshot_for_undo(const std::string& key, const std::string& source_path, const FileWidget* fw);
    // Everything of the key goes but the message: registry and load, renders, tracks, block.
    void _close_entry(const std::string& key);
    // A restored track's Source row, rate and gain, emitting no change.
    void _apply_pane_choices(PaneId proc_id, const std::string& source, const std::optional<std::string>& variant,
                             int sample_rate, int gain_db);
    // The block under `key`, writable; null for a key without one.
    [[nodiscard]] FileWidget* block(std::string_view key) const;
    // _create_file_widget, handing out the block writable.
    FileWidget& build_block(const std::string& path, const LoadedFile& lf, bool initial_load, bool is_recorder,
                            const std::optional<QString>& hw_hint, std::optional<int> index);
    // The block under `key` and its recording, for Duplicate and Swap; (null, null) for a recorder
    // slot or an unknown key, and after "Wait for {basename} to finish loading." while it loads.
    [[nodiscard]] std::pair<FileWidget*, std::shared_ptr<LoadedFile>> _loaded_block(const std::string& key);
    // "Failed to open {filename}: {error}" with the path's last component as given.
    void _show_open_failure(const std::string& path, const std::string& error);
    // The block's DoA, Ambisonics and Transcription buttons, its DoA window and its Export text.
    void _refresh_doa_button(FileWidget& fw);

    WindowContext& ctx_;
    PanesSlice& panes_;
    FileRowActions* row_actions_ = nullptr;
    RenderPipeline* renders_ = nullptr;
    PanePlayback* playback_ = nullptr;
    // Its pane-event subscriptions; last, so they end first.
    SubscriberToken events_;
};

}  // namespace tarkel::gui
