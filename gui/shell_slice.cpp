/*
 * Routes what is dropped on the window to the slice that loads it, and forwards the blocks' button
 * questions and clicks to the slices that answer them. The constructor lends the files slice a
 * pointer to the row actions, and the destructor withdraws it. The row actions keep no state
 * beyond their references to three slices, so each call goes straight through. A drop is sorted in
 * one pass, and its groups are then handed on in a fixed order.
 */
#include "gui/shell_slice.h"

#include "foundation/translated_text.h"
#include "foundation/version.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/drop_filter.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/window_context.h"

#include <QtCore/QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

ShellSlice::ShellSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                       PlaybackSlice& playback, DevicesSlice& devices, RecorderSlice& recorder, PluginsSlice& plugins,
                       LaunchersSlice& launchers)
    : ctx_(ctx),
      panes_(panes),
      files_(files),
      render_(render),
      playback_(playback),
      devices_(devices),
      recorder_(recorder),
      plugins_(plugins),
      launchers_(launchers),
      row_actions_(launchers, playback, recorder) {
    // The address stays good for the shell's whole life: the member is already built when this
    // body runs, and the shell cannot be copied.
    files_.set_row_actions(&row_actions_, {});
}

void ShellSlice::_on_drop(const QStringList& paths) {
    // A recording chooses its kit among those registered, so a drop waits for the start's kits.
    if (!plugins_.kits_in()) {
        // The callback holds its own copy of the list, since the caller's reference may be gone by
        // then, and it starts again from the check above.
        plugins_.after_kits_in([this, paths] { _on_drop(paths); });
        return;
    }
    std::vector<std::string> plugins;
    std::vector<std::string> calibrations;
    std::vector<std::string> recordings;
    for (const QString& given : paths) {
        std::string path = given.toStdString();
        const bool plugin = _is_plugin_path(path);
        const bool calibration = _is_dod_path(path, ctx_._is_dev_channel);
        if (plugin) plugins.push_back(path);
        if (calibration) calibrations.push_back(path);
        // Whatever neither test claims counts as a recording, with no check of its type here.
        // Moving is fine because neither push above has run. A path that passes both tests lands
        // in both lists.
        if (!plugin && !calibration) recordings.push_back(std::move(path));
    }
    if (!plugins.empty()) plugins_._load_plugin_paths(plugins);
    // Captures the recordings by value, because the worker may finish after this call has returned
    // and its vectors are gone. Dropping plug-in P, calibration C and recordings R1 and R2 loads
    // P, then starts C with this callback, which later hands over R1 and R2 together.
    const auto load_recordings = [this, recordings] {
        if (!recordings.empty()) files_._handle_drop(recordings);
    };
    // The calibrations are listed on a worker; the recordings come after them, so that one dropped
    // with its calibration finds that kit among its choices.
    if (!calibrations.empty())
        launchers_._load_dod_paths(calibrations, load_recordings);
    else
        load_recordings();
}

// Members are destroyed only after this body, so the files slice lets go of the pointer while its
// target still exists.
ShellSlice::~ShellSlice() { files_.set_row_actions(nullptr, {}); }

bool ShellRowActions::doa_applies(const FileWidget& fw) const { return launchers_._doa_button_applies(fw); }
bool ShellRowActions::ambisonics_applies(const FileWidget& fw) const {
    return playback_._ambisonics_button_applies(fw);
}
bool ShellRowActions::transcription_applies(const FileWidget& fw) const {
    return launchers_._transcription_button_applies(fw);
}
void ShellRowActions::sync_live_doa_window(const FileWidget& fw) { launchers_._sync_live_doa_window(fw); }
void ShellRowActions::doa_clicked(const std::string& key) { launchers_._on_doa_clicked(key); }
// Playback decides whether the button applies, but the click goes to the launchers.
void ShellRowActions::ambisonics_clicked(const std::string& key) { launchers_._on_ambisonics_clicked(key); }
void ShellRowActions::transcription_clicked(const std::string& key) { launchers_._on_transcription_clicked(key); }
void ShellRowActions::connect_echo_pane(const EchoReferencePane& pane) { playback_._connect_echo_pane(pane); }
void ShellRowActions::echo_ref_load_clicked(const std::string& key) { recorder_._on_echo_ref_load_clicked(key); }
void ShellRowActions::echo_ref_menu_about_to_show(const std::string& key) { recorder_._populate_aec_sample_menu(key); }
void ShellRowActions::echo_ref_clear_clicked(const std::string& key) { recorder_._on_echo_ref_clear_clicked(key); }
void ShellRowActions::echo_ref_pane_clicked(const std::string& key, double time_seconds) {
    recorder_._on_echo_ref_pane_clicked(key, time_seconds);
}

QString ShellSlice::window_title() {
    // The version is filled in after translation, so the lookup key is the literal with its
    // placeholder; changing that text loses its existing translations.
    return foundation::fill(tr("Velmora Tarkel Interface v{version}"), {{"version", foundation::VERSION}});
}

}  // namespace tarkel::gui
