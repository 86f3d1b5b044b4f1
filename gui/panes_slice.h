#pragma once
#include "gui/model/file_events.h"       // OwnedTopic held by value
#include "gui/model/file_registry.h"     // registry
#include "gui/model/handed_down.h"       // values of later slices held by view
#include "gui/model/loaded_file.h"       // PaneAudio returned by _pane_audio_for
#include "gui/model/owner_key.h"         // OwnerKey
#include "gui/model/render_key.h"        // ConfigSignature returned by _config_signature
#include "gui/model/selected_input.h"    // selected_input
#include "gui/model/undo_entry.h"        // PaneUndoEntry published by events_.removed
#include "gui/model/window_constants.h"  // PaneId
#include "gui/render_questions.h"        // the base class
#include "gui/track_settings_store.h"    // _plugin_pane_cfg
#include "kits/benchmarks.h"             // ParamMap returned by _pane_param_labels
#include "kits/processing_sources.h"     // SourceFactory wrapped by _wrap_plugin_factory
#include "polar/polar_records.h"         // PolarRequest returned by _polar_request
#include "signal/audio_buffer.h"         // the raw channel returned by raw_buffer_for
#include "views/gui_mailbox.h"           // GuiMailbox held by value

#include <QtCore/QCoreApplication>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class EchoReferencePane;
class FileWidget;
class ProcessorPane;
class QString;

namespace tarkel::foundation {
class Value;
}

namespace tarkel::audio {
class InputBroker;
class LiveMicMonitor;
class LiveMonitor;
}  // namespace tarkel::audio

namespace tarkel::polar {
class PolarIndex;
}

namespace tarkel::views {
struct PolarServices;
}

namespace tarkel::gui {

class DevicesSlice;
class FilesSlice;
class LiveFeed;
class LoadedFile;
class PanePlayback;
class RenderPipeline;
class PlaybackSlice;
class RecorderSlice;
class RenderSlice;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// One row behind a pane's Source drop-down, in drop-down order.
struct PaneSourceOption {
    std::string algo_key;
    std::optional<std::string> variant;
    kits::SourceFactory factory;
};

class PanesSlice;

/// What happens to a track pane that slices built later follow; the panes slice publishes it.
struct PaneEvents {
    /// A track pane was added to its block (which may not be listed yet), its lock line and view
    /// mode not yet set.
    OwnedTopic<PanesSlice, const ProcessorPane*> added{"pane_added"};
    /// The track's settings dialog changed its values; the kit id is the pane's.
    OwnedTopic<PanesSlice, PaneId, std::optional<std::string>> settings_changed{"track_settings_changed"};
    /// A track was removed with its × from a block that is no recorder slot: what Undo needs to
    /// add it back.
    OwnedTopic<PanesSlice, PaneUndoEntry> removed{"track_removed"};
};

/// Track pane configuration: source lists, kit id and rate of each pane, metrics, the live monitor,
/// the settings dialog, export and removal. The lowest slice: it needs no other.
///
/// Kits are those of the process-wide kit registry (kits::kit_registry()). Nothing here raises for
/// a pane id, a file key or a label it does not know; an error of the kit registry or of a factory
/// builder reaches the caller unchanged. What the render slice asks of it is its RenderQuestions.
class PanesSlice : public RenderQuestions {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    explicit PanesSlice(WindowContext& ctx);
    ~PanesSlice();
    PanesSlice(const PanesSlice&) = delete;
    PanesSlice& operator=(const PanesSlice&) = delete;

    /// The render pipeline, handed down by the render slice for as long as it lives (null before
    /// it is built and once it is gone: nothing renders then).
    void set_renders(RenderPipeline* renders, OwnerKey<RenderSlice>) override { renders_ = renders; }
    /// The file player's playback, handed down by the playback slice for as long as it lives (null
    /// before it is built and once it is gone: nothing plays then).
    void set_playback(PanePlayback* playback, OwnerKey<PlaybackSlice>) { playback_ = playback; }
    [[nodiscard]] PaneEvents& events() { return events_; }

    // ---- lookups (walk the file widgets in display order; no index is kept) ----
    // Each hands its widgets out const: a slice that changes what a block or a pane shows asks
    // the owner (the files slice, this one) to.

    /// The track pane with this id and the file widget holding it, or (null, null). An
    /// echo-reference pane is never found here.
    [[nodiscard]] std::pair<const ProcessorPane*, const FileWidget*> _find_proc(PaneId proc_id) const;
    /// The first file widget showing this file key, or null.
    [[nodiscard]] const FileWidget* file_widget_for(std::string_view file_path) const override;
    /// The id of the first track pane of the first widget holding any; none without track panes.
    [[nodiscard]] std::optional<PaneId> _get_leader_proc_id() const;
    /// The echo-reference pane with this id and its widget, or (null, null): also for a track
    /// pane's id.
    [[nodiscard]] std::pair<const EchoReferencePane*, const FileWidget*> _find_echo_ref_pane(PaneId proc_id) const;
    /// What the render slice draws on the track pane with this id; none for an id no block holds.
    [[nodiscard]] std::optional<PaneCanvas> canvas(PaneId proc_id, OwnerKey<RenderSlice>) const override;

    // ---- kit id of a pane ----

    /// None for "External" or an empty selection; the selection itself when it is a kit id; inside
    /// a family the pane's row kit id, else the family's representative.
    [[nodiscard]] std::optional<std::string> _pane_hw_id(const ProcessorPane& pp, const FileWidget& fw) const;
    /// None for none and "External"; a kit id itself; else the first member of the family in
    /// kit-table order, none for a label that names no family.
    [[nodiscard]] std::optional<std::string> _representative_hw_id(std::optional<std::string_view> family_or_kit) const;
    /// The kit id paired with a kit drop-down label in the registry's hardware options; none for
    /// "External", a family label and any unknown text.
    [[nodiscard]] static std::optional<std::string> _hardware_id_from_label(std::string_view label);

    // ---- pipeline rate ----

    /// The rate a pane's output runs at: the pane's choice while the kit offers it, else the
    /// highest rate the kit offers at or below the input, else the input rate.
    [[nodiscard]] int _pane_output_sr(std::optional<std::string_view> hw_id, double input_sr,
                                      const ProcessorPane* pp = nullptr) const;
    /// Whether any kit of the family (or the kit) can run on input at `input_sr`; none, "" and
    /// "External" always can.
    [[nodiscard]] bool _family_supports_input_sr(std::optional<std::string_view> family_or_kit, double input_sr) const;

    // ---- per-track plug-in settings ----

    /// A factory whose sources get the pane's entry for (kit id, mode) as it stands when each is
    /// made; empty for an empty `fac`.
    [[nodiscard]] kits::SourceFactory _wrap_plugin_factory(kits::SourceFactory fac, PaneId proc_id, std::string kit_id,
                                                           std::string mode) const;
    /// Forgets every entry of the pane.
    void _drop_plugin_pane_cfg(PaneId proc_id);
    /// Puts `values` in place of the pane's entry for (kit id, algo key), as the track's Settings
    /// do on Save and Undo does for a track it brings back.
    void _store_pane_cfg(PaneId proc_id, std::string_view kit_id, std::string_view algo_key, kits::ParamConfig values);
    /// The configuration part of the pane's render key for (kit id, algo key): the entry's sorted
    /// (name, value) pairs; null when the kit has no configurable interface or the entry is missing
    /// or empty.
    [[nodiscard]] std::shared_ptr<const ConfigSignature> _config_signature(PaneId proc_id,
                                                                           std::optional<std::string_view> kit_id,
                                                                           std::string_view algo_key) const;

    // ---- source list ----

    /// A variant row's key is its label after the first " · "; any other row's key is its label.
    [[nodiscard]] static std::string _algo_key_of(std::string_view lbl, const std::optional<std::string>& variant);
    /// Rebuilds the pane's rates, its rows in `_proc_options` and its Source drop-down, and its
    /// Settings button. Emits no source or rate change; nothing for an unknown pane.
    void rebuild_source_list_for_proc(PaneId proc_id) override;
    /// Whether some row of the pane has a factory.
    [[nodiscard]] bool _pane_has_mode(PaneId proc_id) const;

    // ---- pane queries ----
    // A pane id without rows answers as a pane without options: no factory, no mode, raw.

    /// The factory of the row keyed `source_label`: first the row of the pane's selected variant
    /// (none matching none), then the first row with that key whatever its variant. None when no
    /// row has the key or the row has no factory (the placeholder).
    [[nodiscard]] std::optional<kits::SourceFactory> _lookup_factory(PaneId proc_id,
                                                                     std::string_view source_label) const;
    /// Whether the pane shows a channel of its recording unprocessed, or nothing at all: true
    /// without a pane, a widget, a source or a registered file, else whether the recording names
    /// the source key as one of its channels (by name alone, whatever the kit).
    [[nodiscard]] bool _is_raw_source(PaneId proc_id) const;
    /// Whether any track pane of the widget has a mode.
    [[nodiscard]] bool _fw_has_mode(const FileWidget& fw) const;
    /// The render key of a pane with these settings; its configuration part is the pane's stored
    /// entry for (kit id, source) when the kit has a configurable interface.
    [[nodiscard]] RenderKey _proc_cache_key(PaneId proc_id, const std::string& path,
                                            const std::optional<std::string>& hw_id, const std::string& source,
                                            int section, int rate) const;
    /// Every track pane, widget by widget in display order, whose render key rebuilt from its
    /// settings now equals `cache_key`; widgets whose file left the registry are skipped.
    [[nodiscard]] std::vector<std::pair<PaneId, const ProcessorPane*>> procs_matching(
        const RenderKey& cache_key) const override;
    /// Seconds of each section of the recording, in section order; empty without sections.
    [[nodiscard]] static std::vector<double> _section_lengths(const LoadedFile& lf);
    /// The active section's column of the channel the pane's source key names (a view on the
    /// recording's buffer, strided when it has several channels); none without a pane, a widget,
    /// a source, a registered file or a channel of that name.
    [[nodiscard]] std::optional<signal::AudioBuffer> raw_buffer_for(PaneId proc_id) const override;
    /// What to render for the pane, worked out in that order (gui/render_questions.h): its block,
    /// recording, leader flag and section lengths, its Source label, kit id, output rate and
    /// factory, then its render key and raw channel.
    [[nodiscard]] RenderRequest render_request(PaneId proc_id) const override;
    /// Rebuilds the pane's Source rows (rebuild_source_list_for_proc) when its row's factory runs
    /// at another rate than the pane's output.
    void rebuild_stale_source_rows(PaneId proc_id) override;

    // ---- a track's birth and removal ----

    /// What Qt does once per process for a recording's block, paid on a block nobody sees: the
    /// fonts of its labels and of its track's plot, each widget class's first polish, the glyph
    /// caches of a first paint. Otherwise the first drop of a session pays for all of it while the
    /// user waits.
    static void warm_up_track_widgets();

    /// A new track pane at the bottom of `fw` (drawn in `color`, else the block's next colour):
    /// entered in the pane tables with nothing shown and no rows, its ten signals connected, the
    /// lock line and view mode of the window, its L button hidden, its Source rows built, linked,
    /// rendered and its metrics, L buttons and the block's Transcription button brought up to date.
    const ProcessorPane& _add_processor_pane(FileWidget& fw, const std::optional<std::string>& color = std::nullopt);
    /// Gives each block a stretch equal to the panes it displays (0 for none, so a lone block
    /// keeps its header's height), which shares the file area's height equally among all panes.
    void _restretch_files();
    /// Selects the first rate of the pane's rate drop-down equal to the record's `sample_rate` (an
    /// integer, a real taken by its integer part, or a text of decimal digits), with the drop-down
    /// blocked so nothing renders; a missing, unreadable or unoffered rate changes nothing.
    void _apply_saved_sample_rate(PaneId proc_id, const foundation::Value& proc_cfg);
    /// The pane's ×: removal with an undo entry.
    void _on_proc_remove(PaneId proc_id);
    /// Removes the track pane and everything kept for it: its display, rows, redraw and axis
    /// state and settings, the playback and live monitor it holds; a block left without a track
    /// gets a fresh one; then the blocks are restretched and relinked. With `push_undo` and a
    /// block that is no recorder slot, an undo entry is pushed first and its "[undo] " line
    /// written (the files slice, which keeps the stack, hears of it). Nothing for an unknown id.
    void _remove_proc_pane(PaneId proc_id, bool push_undo);
    /// Forgets everything the window keeps for the pane, which stays on its block: what it shows,
    /// its rows, its redraw and axis state and settings; the playback it holds is paused and its
    /// live monitor stopped.
    void _forget_pane(PaneId proc_id);

    // ---- a track's choices, as another slice sets them up ----
    // Each does nothing for a pane that is gone.

    /// Selects the pane's first Source row whose key is `label` (and, with one, whose variant is
    /// `variant`), its drop-down blocked so no change handler runs; a label no row has changes
    /// nothing.
    void select_source(PaneId proc_id, const QString& label, const std::optional<QString>& variant = std::nullopt);
    /// Selects the pane's first Source row the same way; nothing without rows.
    void select_first_source(PaneId proc_id);
    /// Empties the pane's Source drop-down (a block whose recording left the registry).
    void clear_source_list(PaneId proc_id);
    /// Sets the pane's gain box, whose change handler follows (_on_proc_gain_changed).
    void set_gain(PaneId proc_id, int gain_db);

    // ---- mode, rate and gain changes, added tracks ----
    // Each does nothing for a pane or block that is gone.

    /// "+ Add Track" of the block under `file_path`: a new track at its bottom in the next colour.
    void _on_add_processor_clicked(const std::string& file_path);
    /// The pane's Source row changed: its metrics, its render (cached or started), the L buttons
    /// and its live monitor follow the pane's selection (`source_label` is not read).
    void _on_proc_source_changed(PaneId proc_id, const QString& source_label);
    /// The pane's rate changed: its rows rebuilt at the selected rate, its render, its live
    /// monitor and metrics follow (`sr` is not read).
    void _on_proc_sr_changed(PaneId proc_id, int sr);
    /// The pane's gain box changed: the live monitor's volume becomes 10^(gain_db/20) when the pane
    /// is the monitored one; then a cached render is shown again at the pane's gain, or on a miss
    /// the pane is refreshed. Never starts a second render of a running one nor touches the cache.
    void _on_proc_gain_changed(PaneId proc_id, int gain_db);

    // ---- the track Settings dialog ----

    /// The pane's Settings: the dialog (deps' track_settings_editor) on the pane's rates and its
    /// stored values (else the interface's defaults; the rate alone without an interface). On Save
    /// the answer overlays the values (a none erases the name); changed values replace the pane's
    /// entry after the old values' render leaves flight, a changed rate is selected in the rate
    /// drop-down (whose handler renders), else the pane renders again; changed values then refresh
    /// the metrics and say "Updated {name} configuration for this track.". Nothing for a gone pane,
    /// another ending or no change; a rate of 0 or one not offered leaves the rate.
    void _on_proc_config_clicked(PaneId proc_id);

    // ---- live monitoring (gui/panes_slice_monitor.cpp) ----
    // At most one pane is armed (`_monitor_proc_id`). The program never checks an L button and
    // unchecks one only with its signals blocked, so no toggle of its own reaches the handler.

    /// A pane's L changed. On: a pane whose kit reads the host loopback gets its L unchecked and
    /// nothing else changes; otherwise the previous monitor stops (its pane's L unchecked), this
    /// pane is armed and started, and disarmed again when the start is refused. Off on the armed
    /// pane: stopped and disarmed, "Live monitoring off.". Then the button pass runs.
    void _on_proc_monitor_toggled(PaneId proc_id, bool enabled);
    /// Sets up monitoring of the pane, with `_mic_monitor` none: the live monitor's volume from the
    /// pane's gain and its feed rate from the pane's output rate at the input's rate; during a
    /// take only the output opens (the take's render feeds it), else a microphone monitor on the
    /// selected input runs the pane's mode, its subscription posted to the broker. False after the
    /// status bar says why not; a subscription refused later says so the same way, stops the
    /// monitor and disarms the pane once the refusal is back on this thread.
    bool _start_mic_monitor(PaneId proc_id);
    /// A passthrough of the input column the pane's source names, for a channel label without
    /// an option row; none without a pane, its recording or such a column.
    [[nodiscard]] std::optional<kits::SourceFactory> _raw_channel_factory(PaneId proc_id) const;
    /// The capture broker the microphone monitor subscribes to, handed over by the devices slice
    /// that owns it.
    void _use_input_broker(std::shared_ptr<audio::InputBroker> broker) { _input_broker = std::move(broker); }

    // ---- audio hand-off and export (gui/panes_slice_export.cpp) ----

    /// What the pane hands to export and the transcription window: none while a render of its
    /// settings runs (even with an older cache entry), else the render cache's raw buffer itself
    /// (no copy; the hit becomes the newest entry), else the buffer the pane shows; none for no
    /// buffer or zero frames. The rate is the pane's pipeline rate, 48000 when its recording is
    /// not registered; the key is none then.
    [[nodiscard]] PaneAudio _pane_audio_for(const ProcessorPane& pp, const FileWidget& fw) const;
    /// The pane's Export: its raw rendered output as 32-bit float at its pipeline rate, in the
    /// container the chosen name's extension names, under a name the save dialog suggests. Only
    /// a render cache entry is written: the shown buffer carries gain and normalisation (and
    /// during a load only a prefix), so without an entry the render is requested again.
    void _on_proc_export(PaneId proc_id);
    /// Writes `samples` (held, never copied whole) to `out_path` block by block on one of the
    /// window's workers behind a window-modal progress dialog whose Cancel stops it; returns at
    /// once. Then "Exported {filename}" with the folder remembered, "Export failed: {error}", or
    /// "Export of {filename} cancelled.", a stopped or failed write leaving no file behind.
    void _write_export(const std::string& out_path, const signal::AudioBuffer& samples, int sample_rate);
    /// `filename` in the remembered export folder while it still exists, else in `fallback_dir`,
    /// else alone.
    [[nodiscard]] std::string _suggested_export_path(const std::string& filename,
                                                     const std::string& fallback_dir = "") const;
    /// Remembers the folder part of a written file's path, as it stands, for the next export
    /// dialog; a bare file name changes nothing.
    void _remember_export_dir(const std::string& out_path);

    // ---- metrics, settings summary and polar request (gui/panes_slice_metrics.cpp) ----

    /// Hands the pane everything its configuration shows: metrics cells shown while benchmark
    /// platforms exist, the rows of every platform with their header and the chosen platform, the
    /// settings summary and the polar request.
    void _refresh_metrics(PaneId proc_id);
    /// _refresh_metrics for every pane, block by block in display order.
    void _refresh_all_metrics();
    /// The platform id of the toolbar's current Benchmark Platform item; none without one.
    [[nodiscard]] std::optional<std::string> _selected_chipset() const;
    /// The line beside the pane's Settings button (gui/model/track_texts.h), for its selected
    /// mode on kit `hw_id`.
    [[nodiscard]] std::string _settings_summary(const ProcessorPane& pp, const std::optional<std::string>& hw_id) const;
    /// The pane's parameter values as the benchmark tables name them, for `mode` on kit `hw_id`.
    [[nodiscard]] kits::ParamMap _pane_param_labels(const ProcessorPane& pp, const std::optional<std::string>& hw_id,
                                                    std::string_view mode) const;
    /// Whether panes show a Polar Pattern button: with an index, always in a run from the source
    /// tree, on the development channel in an installed build.
    [[nodiscard]] bool _polar_button_applies() const;
    /// The polar-pattern job of the pane's track on kit `hw_id` with algo key `source`; none
    /// without an index, kit, hardware entry, ABI group, interface or index entry. Holds its own
    /// copy of the track's values (the interface defaults when none are stored).
    [[nodiscard]] std::optional<polar::PolarRequest> _polar_request(const ProcessorPane& pp,
                                                                    const std::optional<std::string>& hw_id,
                                                                    std::string_view source) const;

    // ---- what every pane shows alike: its time axis's link, the playback's marks, the view ----

    /// Links every displayed pane of every widget to the leader's plot: the first track pane, else
    /// the first displayed pane; the leader itself is unlinked. Hidden panes are left alone.
    void _update_x_links();
    /// Every displayed pane shows its playhead exactly when its id is `proc_id` (the pane played).
    void show_active(PaneId proc_id);
    /// The playhead of the track or echo-reference pane with this id moves to `time_seconds`.
    void show_playhead(PaneId proc_id, double time_seconds);
    /// Every displayed pane shows the play-from-here marker at `time_seconds`, or none.
    void show_lock_line(std::optional<double> time_seconds);
    /// The Spectrogram button: every displayed pane switches; a hidden echo-reference pane reads the
    /// button when it is shown.
    void _on_spectrogram_toggled(bool checked);

    /// The live monitor plays on the output device `device_idx` (none: the default), as the Output
    /// list chose.
    void _set_monitor_device(std::optional<int> device_idx);
    /// Closes the live monitor's output for good (the window's close).
    void _close_live_monitor();
    /// Whether a live monitor runs: a pane's microphone monitor exists, or the output monitor plays.
    [[nodiscard]] bool _mic_monitor_running() const;
    /// Brings every pane's L and Settings buttons in line with the registry, the armed pane and
    /// whether a take records: while one does the standalone monitor stops (the output stays
    /// open for the take's render) and Settings is disabled everywhere; only recorder slots show
    /// an L; an echo-cancelling track's L is disarmed, unchecked and disabled with a tooltip.
    /// Never checks an L, starts a monitor or shows a text.
    void update_monitor_btn_enabled_states() override;
    /// Stops the microphone monitor, if any, and closes the live monitor's output, both without
    /// waiting (the capture's leave and the output's close are posted to the library's owner, the
    /// monitor's worker finishes on its own); never fails and leaves the armed pane and the L
    /// buttons alone.
    void _stop_mic_monitor();
    /// After a take ends: starts the armed pane's monitor again unless none is armed or one runs;
    /// a refused start disarms the pane and unchecks its L.
    void resume_mic_monitor_after_recording() override;
    /// After the pane's source or rate changed: swaps the running monitor's stream in place (a
    /// failed swap stops and starts afresh); "(None)" disarms silently, no factory leaves the pane
    /// armed and silent. Nothing unless the pane is armed with a monitor running.
    void _restart_mic_monitor_if_active(PaneId proc_id);

    /// The toolbar's Benchmark Platform drop-down changed: the current item's platform id is
    /// stored under `chipset` and every pane refreshed; nothing without a current item. The
    /// index is not read.
    void _on_chipset_changed(int index);

    // ---- read-only views of its state; written by this slice alone ----

    /// The shipped measurement index, read once; null without one.
    [[nodiscard]] const std::shared_ptr<const polar::PolarIndex>& polar_index() const { return _polar_index; }
    /// The live-monitor output, to read; written by this slice alone (_set_monitor_device,
    /// _close_live_monitor), and fed by the render slice's workers (live_feed).
    [[nodiscard]] std::shared_ptr<const audio::LiveMonitor> live_monitor() const { return live_monitor_; }
    /// The live monitor as the render slice's workers feed it while a take renders; they hold it.
    [[nodiscard]] std::shared_ptr<LiveFeed> live_feed(OwnerKey<RenderSlice>) const;
    /// The pane monitored live, NO_PANE for none; read by render workers on their threads.
    [[nodiscard]] const std::shared_ptr<std::atomic<PaneId>>& monitor_proc_id() const { return _monitor_proc_id; }
    /// The running live microphone monitor, if any.
    [[nodiscard]] const std::unique_ptr<audio::LiveMicMonitor>& mic_monitor() const { return _mic_monitor; }
    /// Per pane: the rows behind its Source drop-down.
    [[nodiscard]] const std::map<PaneId, std::vector<PaneSourceOption>>& proc_options() const { return _proc_options; }
    /// Per (pane, kit id, mode): the parameters that track runs with.
    [[nodiscard]] const TrackSettingsStore& plugin_pane_cfg() const { return *_plugin_pane_cfg; }
    /// The file registry, handed down by the files slice.
    HandedDown<FilesSlice, FileRegistry> registry;
    /// The blocks in display order, handed down writable by the files slice for as long as it
    /// lives, so that this slice adds, removes and fills their track panes (and writes nothing
    /// else of them); the lookups above hand them out const.
    void set_blocks(const std::vector<FileWidget*>* blocks, OwnerKey<FilesSlice>) { blocks_ = blocks; }
    /// The capture input the devices slice selected, handed down by it.
    HandedDown<DevicesSlice, SelectedInput> selected_input;
    /// The file key of the recorder slot now recording, handed down by the recorder slice.
    HandedDown<RecorderSlice, std::optional<std::string>> recording_path;

private:
    friend struct testing::SliceAccess;

    // The shipped measurement index, read once; null without one.
    std::shared_ptr<const polar::PolarIndex> _polar_index;
    // What every pane's Polar Pattern window runs with; its workers join the window's set.
    std::shared_ptr<const views::PolarServices> _polar_services;

    // The live-monitor output; render workers feed it directly, so they hold it too.
    std::shared_ptr<audio::LiveMonitor> live_monitor_;
    // The pane monitored live, NO_PANE for none; read by render workers on their threads.
    std::shared_ptr<std::atomic<PaneId>> _monitor_proc_id;

    // The capture broker the microphone monitor subscribes to; the devices slice, which owns
    // it, hands it over when it is made (_use_input_broker). Declared before the monitor, so it
    // outlives it.
    std::shared_ptr<audio::InputBroker> _input_broker;

    // The running live microphone monitor, if any.
    std::unique_ptr<audio::LiveMicMonitor> _mic_monitor;
    // Per pane: the rows behind its Source drop-down.
    std::map<PaneId, std::vector<PaneSourceOption>> _proc_options;
    // Per (pane, kit id, mode): the parameters that track runs with. Wrapped factories hold it too.
    std::shared_ptr<TrackSettingsStore> _plugin_pane_cfg = std::make_shared<TrackSettingsStore>();

    // Whether the kit has a configurable interface, and the pane's entry for (kit id, algo key):
    // the two inputs of a render key's configuration part.
    [[nodiscard]] std::pair<bool, TrackSettingsStore::Entry> stored_config(PaneId proc_id,
                                                                           std::optional<std::string_view> kit_id,
                                                                           std::string_view algo_key) const;
    // The recording behind a pane's widget, or null.
    [[nodiscard]] const LoadedFile* file_of(const FileWidget& fw) const;
    // The factory the live monitor runs for the pane's source: its option row's, else a raw
    // channel's; none without either.
    [[nodiscard]] std::optional<kits::SourceFactory> monitor_source_factory(PaneId proc_id,
                                                                            const std::string& source) const;
    // The rate the live monitor is fed at for the pane: its output rate at the input's rate.
    [[nodiscard]] int monitor_rate(const ProcessorPane& pp, const FileWidget& fw) const;
    // The ABI group of a kit's hardware entry; none without a kit, an entry or a group.
    [[nodiscard]] static std::optional<std::string> kit_group(const std::optional<std::string>& kit_id);
    // _pane_audio_for, telling whether the buffer is a render cache entry.
    [[nodiscard]] PaneAudio pane_audio(const ProcessorPane& pp, const FileWidget& fw, bool& from_cache) const;

    // The blocks, in display order (set_blocks); none before and after the files slice.
    [[nodiscard]] const std::vector<FileWidget*>& blocks() const;
    // _refresh_metrics of a pane at hand.
    void refresh_metrics(ProcessorPane& pp);
    // The lookups' track pane and block, writable.
    [[nodiscard]] std::pair<ProcessorPane*, FileWidget*> find_pane(PaneId proc_id) const;
    [[nodiscard]] FileWidget* block_for(std::string_view file_path) const;
    // The start of render_request: the pane, its block and recording, its Source label, kit id,
    // output rate and factory, each as far as the one before it was found.
    [[nodiscard]] RenderRequest source_request(PaneId proc_id) const;

    WindowContext& ctx_;
    const std::vector<FileWidget*>* blocks_ = nullptr;
    RenderPipeline* renders_ = nullptr;
    PanePlayback* playback_ = nullptr;
    PaneEvents events_;
    // Counts the microphone monitors started, so that a late refusal finds the one it was for.
    std::uint64_t mic_monitor_starts_ = 0;
    // Where the microphone monitor's subscription reports back; closed before anything above goes.
    views::GuiMailbox mailbox_;
};

}  // namespace tarkel::gui
