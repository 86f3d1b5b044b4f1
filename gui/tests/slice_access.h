#pragma once
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/tests/record_access.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarkel::gui::testing {

/// Sets up a slice's state that none of its own methods reaches on its own, so a test can put
/// the window where a race or an outside change would leave it without running what leads there.
/// The one place tests write a slice's private state; a record's, as RecordAccess does.
struct SliceAccess : RecordAccess {
    /// The registry loses `key` while its block stands, as when a file leaves between two turns.
    static bool drop_record(FilesSlice& files, std::string_view key) { return files._files.erase(key); }
    /// The file widgets, each to drive as a test's step would.
    static const std::vector<FileWidget*>& blocks(FilesSlice& files) { return files._file_widgets; }
    /// The block under `key`, its track pane `i` and its echo-reference pane, writable, for a test
    /// that works their controls as the user would.
    static FileWidget& block(FilesSlice& files, std::string_view key) { return *files.block(key); }
    static ProcessorPane& track(const FileWidget& fw, std::size_t i = 0) { return *tracks(fw).at(i); }
    static std::vector<ProcessorPane*> tracks(const FileWidget& fw) { return fw.processor_panes(key<PanesSlice>()); }
    static EchoReferencePane& echo_pane(const FileWidget& fw) { return *fw.echo_ref_pane(key<RecorderSlice>()); }
    /// `block` joins the file widgets at the end, with none of the wiring a new block gets.
    static void append_block(FilesSlice& files, FileWidget* block) { files._file_widgets.push_back(block); }
    /// The record under `key` (registered), to write as its load, its capture or the recorder
    /// would, for a test that places a record's state without the worker or the take that makes it.
    static LoadedFile& record(FilesSlice& files, std::string_view key) { return *files._files.find(key); }
    /// The live monitor's output, for a test that runs or stops it as a take or a pane would.
    static audio::LiveMonitor& live_monitor(PanesSlice& panes) { return *panes.live_monitor_; }
    /// The metrics of a pane at hand, also of one whose block is not listed yet.
    static void refresh_metrics(PanesSlice& panes, ProcessorPane& pp) { panes.refresh_metrics(pp); }
    /// The Undo key has nothing left to bring back.
    static void clear_undo(FilesSlice& files) { files._undo_stack.clear(); }

    /// What each pane shows, the renders cached and running and the panes' redraw clocks, for a
    /// test that places a render's result, its entry or its run without the worker that makes it.
    static std::map<PaneId, std::optional<DisplayBuffer>>& proc_result(RenderSlice& render) {
        return render._proc_result;
    }
    static RenderCache& proc_cache(RenderSlice& render) { return render._proc_cache; }
    static InFlightBook& in_flight(RenderSlice& render) { return render._in_flight; }
    static std::map<PaneId, double>& last_proc_redraw(RenderSlice& render) { return render._last_proc_redraw; }

    /// The pane playing, the pane waiting for its render and the play-from-here lock, for a test
    /// that starts from a playback state without playing.
    static std::optional<PaneId>& active_proc(PlaybackSlice& playback) { return playback._active_proc; }
    static std::optional<PaneId>& resume_after_render(PlaybackSlice& playback) { return playback._resume_after_render; }
    static std::optional<double>& lock_time(PlaybackSlice& playback) { return playback._lock_time; }

    /// The selected input and the device state a rescan, a raw-mode offer or a trial open leaves,
    /// for a test that starts from a device state the fake backend alone does not reach.
    static SelectedInput& input(DevicesSlice& devices) { return devices._input; }
    static std::string& input_device_name(DevicesSlice& devices) { return devices._input_device_name; }
    static std::set<std::string>& raw_offer_handled(DevicesSlice& devices) { return devices._set_raw_offer_handled; }
    static std::set<std::string>& raw_declined_devices(DevicesSlice& devices) { return devices._raw_declined_devices; }
    static std::map<std::string, bool>& wdmks_probe_ok(DevicesSlice& devices) { return devices._wdmks_probe_ok; }
    static std::optional<double>& alsa_busy_deadline(DevicesSlice& devices) { return devices._alsa_busy_deadline; }

    /// The measurement index, a pane's Source rows and the pane monitored live, for a test that
    /// gives the panes what the shipped files or a kit would.
    static std::shared_ptr<const polar::PolarIndex>& polar_index(PanesSlice& panes) { return panes._polar_index; }
    static std::map<PaneId, std::vector<PaneSourceOption>>& proc_options(PanesSlice& panes) {
        return panes._proc_options;
    }
    static std::atomic<PaneId>& monitor_proc_id(PanesSlice& panes) { return *panes._monitor_proc_id; }

    /// The slot recording and the take videos kept for export, for a test that starts mid-take
    /// or after one.
    static std::optional<std::string>& recording_path(RecorderSlice& recorder) { return recorder._recording_path; }
    static std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>>& doa_take_writers(RecorderSlice& recorder) {
        return recorder._doa_take_writers;
    }
    static std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>>& doa_take_pending(RecorderSlice& recorder) {
        return recorder._doa_take_pending;
    }
    static std::set<std::string>& doa_take_exported(RecorderSlice& recorder) { return recorder._doa_take_exported; }
    /// How many slots hold a take's echo reference made, or being made, ahead of Record.
    static std::size_t take_echo_refs_held(const RecorderSlice& recorder) { return recorder._take_echo_refs.size(); }
    static std::weak_ptr<audio::ReferencePlayer> arming_player(const RecorderSlice& recorder) {
        return recorder._arming_player;
    }

    /// The tool windows' factories, the open windows and the tool-job flag, for a test that
    /// builds fakes or starts from an open window or a running job.
    static DoaCameraWindowFactory& make_doa_camera_window(LaunchersSlice& launchers) {
        return launchers.make_doa_camera_window;
    }
    static DoaSphereWindowFactory& make_doa_sphere_window(LaunchersSlice& launchers) {
        return launchers.make_doa_sphere_window;
    }
    static std::function<bool()>& ring_search_available(LaunchersSlice& launchers) {
        return launchers.ring_search_available;
    }
    static foundation::OrderedMap<std::string, QPointer<QWidget>>& doa_windows(LaunchersSlice& launchers) {
        return launchers._doa_windows;
    }
    static std::map<std::string, QPointer<QWidget>>& transcription_windows(LaunchersSlice& launchers) {
        return launchers._transcription_windows;
    }
    static bool& tool_job_running(LaunchersSlice& launchers) { return launchers._tool_job_running; }

    /// The plug-in builds registered, for a test that starts with one loaded or none.
    static foundation::OrderedMap<std::string, std::filesystem::path>& loaded_plugin_paths(PluginsSlice& plugins) {
        return plugins._loaded_plugin_paths;
    }
};

}  // namespace tarkel::gui::testing
