/*
 * Plays the output a track pane shows through the window's player, and keeps the playhead, the
 * lock line and the recording controls in step with it. A click, or play/pause with no source
 * loaded, goes through _on_proc_clicked to _play_pane_audio, which makes the pane active and then
 * loads, seeks and plays. Around a render, _pause_for_render notes that the active pane was
 * playing, and _follow_pane_output swaps in the new buffer and resumes on that note. The active
 * pane, the pending resume and the lock time are the state these paths share. A timer drives the
 * regular updates once start_timers has run.
 */
#include "gui/playback_slice.h"

#include "ambisonics/ambisonics_types.h"  // the window factory's track, tested for presence
#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMainWindow>

#include <algorithm>

namespace tarkel::gui {

using foundation::fill;

// The slice hands its own address to the three other slices, and the destructor calls them again
// to withdraw it, so they must outlive this object. The timer belongs to the window and is only
// configured here.
PlaybackSlice::PlaybackSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render)
    : playhead_timer_(new QTimer(&ctx.window)), ctx_(ctx), panes_(panes), files_(files), render_(render) {
    playhead_timer_->setInterval(PLAYHEAD_INTERVAL_MS);
    views::connect_guarded(playhead_timer_, &QTimer::timeout, &ctx.window, [this] { _tick_playhead(); });
    // Click-to-play, the lock toggle and play/pause of every new track.
    panes_.events().added.subscribe(events_, [this](const ProcessorPane* pp) { _connect_pane(*pp); });
    panes_.set_playback(this, {});
    files_.set_playback(this, {});
    render_.set_playback(this, {});
}

// Without this the other slices would keep a pointer to a destroyed object.
PlaybackSlice::~PlaybackSlice() {
    panes_.set_playback(nullptr, {});
    files_.set_playback(nullptr, {});
    render_.set_playback(nullptr, {});
}

void PlaybackSlice::start_timers() { playhead_timer_->start(); }

void PlaybackSlice::_connect_pane(const ProcessorPane& pp) {
    // Click-to-play is connected for track panes only; an echo reference pane gets just the lock
    // and play/pause.
    views::connect_guarded(&pp, &views::DisplayPane::clicked_at_time, &ctx_.window,
                           [this](int id, double t) { _on_proc_clicked(id, t); });
    connect_lock_and_toggle(pp);
}

void PlaybackSlice::_connect_echo_pane(const EchoReferencePane& pane) { connect_lock_and_toggle(pane); }

void PlaybackSlice::connect_lock_and_toggle(const views::DisplayPane& pane) {
    views::connect_guarded(&pane, &views::DisplayPane::double_clicked_at_time, &ctx_.window,
                           [this](int id, double t) { _on_proc_double_clicked(id, t); });
    views::connect_guarded(&pane, &views::DisplayPane::right_clicked, &ctx_.window, [this] { _toggle_play_pause(); });
}

// ---- play and pause ----

void PlaybackSlice::_toggle_play_pause() {
    if (recording_path.get()) {
        ctx_.show_status(tr("Playback is unavailable while recording — stop the recorder first."));
        return;
    }
    // With no source loaded there is nothing to toggle, so the first pane in block order that has
    // a shown result is started instead.
    if (!ctx_.player->has_source()) {
        for (const FileWidget* fw : files_.blocks())
            for (const ProcessorPane* pane : fw->processor_panes()) {
                const auto shown = render_.proc_result().find(pane->proc_id());
                if (shown != render_.proc_result().end() && shown->second) {
                    // Time 0.0 is only a request: a set lock time replaces it in _play_pane_audio.
                    _on_proc_clicked(pane->proc_id(), 0.0);
                    return;
                }
            }
        return;
    }
    // The user's play or pause overrides a resume waiting for a render.
    _resume_after_render.reset();
    // The toggle's return value is the state after the switch: true means the player now runs.
    ctx_.show_status(ctx_.player->toggle() ? tr("Playing") : tr("Paused"));
}

// Both marks change together, so a resume noted before this start cannot fire later on top of it.
void PlaybackSlice::_make_active(PaneId proc_id) {
    _active_proc = proc_id;
    _resume_after_render.reset();
    panes_.show_active(proc_id);
}

// Ignored without a message when the pane has no shown result, is gone, or its file is no longer
// registered.
void PlaybackSlice::_on_proc_clicked(PaneId proc_id, double time_seconds) {
    if (recording_path.get()) {
        ctx_.show_status(tr("Playback is unavailable while recording — stop the recorder first."));
        return;
    }
    const auto shown = render_.proc_result().find(proc_id);
    if (shown == render_.proc_result().end() || !shown->second) return;
    const auto [pp, fw] = panes_._find_proc(proc_id);
    if (!pp || !fw) return;
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(fw->file_path().toStdString());
    if (!registered) return;
    const LoadedFile& lf = *registered;

    // The rate the buffer was shown at: the pane's pipeline rate, or the file's for a channel.
    const int out_sr = shown->second->sample_rate;
    // Taking the buffer copies a handle, not the samples, which is why the loading case below
    // needs an explicit copy.
    signal::AudioBuffer buf = shown->second->buf;
    if (lf.loading()) {
        // Only the loaded part is valid; the player gets its own copy while the loader writes on.
        const std::int64_t loaded = lf.loaded_samples();
        if (loaded <= 0) return;
        // Converts loaded file samples to rows at the shown rate, capped at the buffer's length.
        // 96000 samples of a 48000 Hz file shown at 16000 Hz give 96000 * 16000 / 48000 = 32000
        // rows. The product comes first because 16000 / 48000 alone would be 0 in integers.
        const std::int64_t n_prefix =
            std::min<std::int64_t>(loaded * out_sr / lf.sample_rate(), static_cast<std::int64_t>(buf.frames()));
        // The division rounds down, so a few loaded samples can still give no row: 2 * 16000 /
        // 48000 is 0.
        if (n_prefix <= 0) return;
        buf = buf.rows(0, static_cast<std::size_t>(n_prefix)).copy();
    }
    _play_pane_audio(proc_id, buf, out_sr, shown->second->scale, time_seconds, lf.basename(), pp->selected_source());
}

void PlaybackSlice::_play_pane_audio(PaneId proc_id, const signal::AudioBuffer& buffer, int rate, double scale,
                                     double time_seconds, const std::string& basename, const QString& source) {
    // While a lock is set, playback starts at the lock time wherever the pane was clicked.
    if (_lock_time) time_seconds = *_lock_time;
    _make_active(proc_id);
    const double from = std::max(0.0, time_seconds);
    // Drawn at once, so the playhead does not wait for the next tick.
    panes_.show_playhead(proc_id, from);
    // The new source is loaded before the seek, so the position applies to it and not to the
    // previous one.
    ctx_.player->load_mono(buffer, rate, scale);
    ctx_.player->seek(from);
    ctx_.player->play();
    ctx_.show_status(fill(tr("{basename}: {source}  ▶  from {time_seconds:.3f} s"),
                          {{"basename", basename}, {"source", source}, {"time_seconds", time_seconds}}));
}

// ---- what the panes, files and render slices ask ----

void PlaybackSlice::_stop_pane_playback(PaneId proc_id) {
    // A request for a pane that is not active must not pause another pane's audio. Once the active
    // pane is cleared, its later output is ignored and ticks move no playhead.
    if (_active_proc != proc_id) return;
    _active_proc.reset();
    _resume_after_render.reset();
    ctx_.player->pause();
}

void PlaybackSlice::_follow_pane_output(PaneId proc_id, const signal::AudioBuffer& base, int rate, double scale) {
    if (_active_proc != proc_id || !ctx_.player->has_source()) return;
    ctx_.player->replace_source(base, rate, scale);
    // True only if _pause_for_render stopped this same pane; a player the user had paused stays
    // paused with the new buffer.
    if (_resume_after_render == proc_id) {
        // Cleared before the recording test, so a resume that falls into a take is dropped, not
        // postponed to its end.
        _resume_after_render.reset();
        if (!recording_path.get()) ctx_.player->play();
    }
}

// An already paused player leaves no new note, so a render never starts audio the user had paused.
// A second call before the output arrives changes nothing, and the first note stands.
void PlaybackSlice::_pause_for_render(PaneId proc_id) {
    if (_active_proc != proc_id || !ctx_.player->is_playing()) return;
    ctx_.player->pause();
    _resume_after_render = proc_id;
}

// ---- the lock and the view ----

void PlaybackSlice::_on_proc_double_clicked(PaneId, double time_seconds) {
    // A second double click clears the lock and does not move it: 2.5 s sets it, then a double
    // click at 4.0 s removes it. Times before the start are locked at 0.
    _lock_time = _lock_time ? std::nullopt : std::optional(std::max(0.0, time_seconds));
    _apply_lock_to_all_panes();
}

void PlaybackSlice::_apply_lock_to_all_panes() { panes_.show_lock_line(_lock_time); }

// ---- the tick ----

void PlaybackSlice::_tick_playhead() {
    // Runs before the playing test, because the controls must also follow changes while the player
    // is paused.
    _update_record_btns_enabled();
    if (!ctx_.player->is_playing()) return;
    const double t = ctx_.player->position_seconds();
    if (_active_proc) panes_.show_playhead(*_active_proc, t);
}

bool PlaybackSlice::_ambisonics_button_applies(const FileWidget& fw) const {
    // A program without the window offers no button to open it.
    if (!ctx_.deps.ambisonics_window) return false;
    // The block's file must still be registered, since the window works on its recording.
    if (!files_.registry().find(fw.file_path().toStdString())) return false;
    // An installed build keeps the listening window to the development channel.
    if (ctx_.deps.installed_build && !ctx_._is_dev_channel) return false;
    return fw.selected_hardware() == QStringLiteral("Pellow");
}

void PlaybackSlice::_update_record_btns_enabled() {
    const bool playing = ctx_.player->is_playing();
    const bool recording = recording_path.get().has_value();
    for (const FileWidget* fw : files_.blocks()) {
        const std::string path = fw->file_path().toStdString();
        const bool has_mode = panes_._fw_has_mode(*fw);
        const bool is_recording_fw = recording && *recording_path.get() == path;
        const std::shared_ptr<const LoadedFile> lf = files_.registry().find(path);
        // A take still being recorded, or a file with no audio data, has nothing to export.
        const bool has_recording = lf && !lf->live() && lf->audio().byte_size() > 0;
        // The recording block keeps its record button whatever its mode or the player's state, so
        // the take can be ended there; another block needs a mode and a silent player. The
        // ambisonics button also waits until the file has finished loading and no microphone
        // monitor runs.
        files_.set_block_buttons(
            path, {.record = is_recording_fw || (!playing && has_mode),
                   .recorder_export = has_recording && !is_recording_fw,
                   .add_track = has_mode && !is_recording_fw,
                   .ambisonics_shown = _ambisonics_button_applies(*fw),
                   .ambisonics = !playing && !recording && !panes_._mic_monitor_running() && lf && !lf->loading()});
    }
    const WindowUi& ui = ctx_.ui;
    // The device choices are frozen for the length of a take. Each control may be absent from the
    // window, hence the null tests.
    if (ui.input_device_combo) ui.input_device_combo->setEnabled(!recording);
    if (ui.device_combo) ui.device_combo->setEnabled(!recording);
    if (ui.aec_device_combo) ui.aec_device_combo->setEnabled(!recording);
    // Unlike the device choices, this one is locked during playback too.
    if (ui.auto_normalize_action) ui.auto_normalize_action->setEnabled(!recording && !playing);
}

}  // namespace tarkel::gui
