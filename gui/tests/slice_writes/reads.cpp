// What every slice may do with another's state: read it through the owner's views and subscribe
// to its events. This file must compile; each of the others beside it must not.
#include "audio/live_monitor.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/shell_slice.h"

namespace tarkel::gui {

// The slices taken by const reference can be read here only through const member functions, so
// dropping const from one of those accessors stops this function compiling. The returned sum has
// no meaning of its own; it merely uses each view in an expression.
std::size_t reads(FilesSlice& files, RenderSlice& render, const DevicesSlice& devices, PanesSlice& panes,
                  const PlaybackSlice& playback, const PluginsSlice& plugins, const RecorderSlice& recorder,
                  const LaunchersSlice& launchers, const ShellSlice& shell, const SubscriberToken& token) {
    // Subscribing takes a token and is open to other slices, unlike publishing on the same topics.
    files.events().closing.subscribe(token, [](const std::string&) {});
    render.load_events().loaded.subscribe(token, [](const std::string&) {});
    panes.events().removed.subscribe(token, [](const PaneUndoEntry&) {});
    // The registry yields a pointer to a const record, which may be null for an unknown key, hence
    // the check before loading() below.
    const std::shared_ptr<const LoadedFile> record = files.registry().find("/x/a.wav");
    // Each bool adds 0 or 1. The && terms need their parentheses, as + binds tighter, and they
    // test for null or empty before dereferencing.
    return render.proc_xlimits_for().size() + devices.doa_audio_host_api().size() + files.registry().size() +
           (record && record->loading()) + panes.live_monitor()->is_active() + files.blocks().size() +
           (!files.blocks().empty() && files.blocks().front()->is_recorder()) + files.undo_stack().size() +
           render.proc_cache().size() + render.in_flight().size() + render.proc_result().size() +
           playback.active_proc().has_value() + playback.resume_after_render().has_value() + devices.input().channels +
           panes.plugin_pane_cfg().empty() + panes.proc_options().size() + plugins.loaded_plugin_paths().size() +
           recorder.recording_path().has_value() + launchers.doa_windows().size() +
           launchers.transcription_windows().size() + (shell.file_menu() != nullptr);
}

}  // namespace tarkel::gui
