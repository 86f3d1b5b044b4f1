// The recorder's echo reference: the source a slot's AEC Speaker plays, chosen from a file or from
// the sample library's clips, the Echo Reference track every block shows for it (a slot's source or
// its take's reference, a recording's loopback column), and click-to-play on that track.
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/model/aec_clips.h"
#include "gui/model/loaded_file.h"
#include "gui/model/sample_library_seam.h"
#include "gui/panes_slice.h"
#include "gui/recorder_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "samples/sample_library.h"
#include "signal/resampler.h"
#include "views/dialogs.h"
#include "views/echo_reference_pane.h"
#include "views/painted_icons.h"
#include "views/slot_guard.h"

#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarkel::gui {

using foundation::fill;
using foundation::qt_text;
using signal::AudioBuffer;

namespace {

constexpr int LOADED_MESSAGE_MS = 8000;
constexpr int READ_FAILURE_MESSAGE_MS = 10000;

// The per-frame mean of the channels, contiguous.
AudioBuffer mono_mix(const AudioBuffer& audio) {
    const std::size_t frames = audio.frames();
    const std::size_t channels = audio.channels();
    AudioBuffer mono = AudioBuffer::vector(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < channels; ++c) sum += audio(f, c);
        mono(f, 0) = static_cast<float>(sum / static_cast<double>(channels));
    }
    return mono;
}

bool kept_rate(int rate) { return rate == 16000 || rate == 32000 || rate == 48000; }

// A label as a menu text: "&" doubled, so "Speech & Noise" is no mnemonic.
QString menu_text(const std::string& label) { return qt_text(label).replace('&', "&&"); }

}  // namespace

// ---- the source ----

void RecorderSlice::_on_echo_ref_load_clicked(const std::string& path) {
    const std::shared_ptr<LoadedFile>* registered = ctx_._files.find(path);
    if (!registered || !panes_._file_widget_for(path) || ctx_._recording_path == path) return;
    QString start;
    if (const std::optional<std::string>& current = (*registered)->echo_ref_path) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*current, ec))
            start = QString::fromStdString(std::filesystem::path(*current).parent_path().string());
    }
    const QString chosen = ctx_.deps.dialogs->open_file_name(&ctx_.window, tr("Choose the AEC Speaker Playback"), start,
                                                             tr("Audio files (*.wav *.flac);;All files (*)"));
    if (chosen.isEmpty()) return;
    (void)_set_echo_reference(path, chosen.toStdString());
}

bool RecorderSlice::_set_echo_reference(const std::string& path, const std::string& ref_path) {
    const std::shared_ptr<LoadedFile>* registered = ctx_._files.find(path);
    FileWidget* fw = panes_._file_widget_for(path);
    if (!registered || !fw) return false;
    LoadedFile& lf = **registered;
    AudioBuffer source;
    int rate = 0;
    // On the GUI thread, whole: a reference is a short clip. A failure past the read (mixing,
    // resampling) is reported like the read's own, and the old source stays either way.
    try {
        const AudioBuffer audio = audio::read_sound_file(ref_path, &rate);
        source = mono_mix(audio);
        if (!kept_rate(rate)) {
            source = signal::resample_oneshot(source.view(), rate, 48000);
            rate = 48000;
        }
    } catch (const std::exception& error) {
        ctx_.show_status(fill(tr("Couldn't read the AEC Speaker Playback: {error}"), {{"error", error.what()}}),
                         READ_FAILURE_MESSAGE_MS);
        return false;
    }
    lf.echo_ref_path = ref_path;
    lf.echo_ref_source = std::move(source);
    lf.echo_ref_source_sr = rate;
    _refresh_echo_ref_pane(fw);
    const std::string name = samples::strip_hash_token(std::filesystem::path(ref_path).filename().string());
    ctx_.show_status(fill(tr("AEC Speaker Playback {name} loaded: it plays when you record."), {{"name", name}}),
                     LOADED_MESSAGE_MS);
    return true;
}

void RecorderSlice::_on_echo_ref_clear_clicked(const std::string& path) {
    const std::shared_ptr<LoadedFile>* registered = ctx_._files.find(path);
    FileWidget* fw = panes_._file_widget_for(path);
    if (!registered || !fw || ctx_._recording_path == path) return;
    LoadedFile& lf = **registered;
    // The take keeps the reference it was recorded with.
    lf.echo_ref_path.reset();
    lf.echo_ref_source.reset();
    lf.echo_ref_source_sr = 0;
    _refresh_echo_ref_pane(fw);
}

// ---- the clips ----

std::map<std::string, AecClipChoice> RecorderSlice::_aec_sample_choices() const {
    return aec_sample_choices(*ctx_.deps.sample_library);
}

void RecorderSlice::_populate_aec_sample_menu(const std::string& path) {
    FileWidget* fw = panes_._file_widget_for(path);
    if (!fw) return;
    QMenu& menu = *fw->echo_ref_pane()->sample_menu();
    menu.clear();
    const std::map<std::string, AecClipChoice> choices = _aec_sample_choices();
    if (choices.empty()) {
        menu.addAction(tr("(no sample audio available)"))->setEnabled(false);
        return;
    }
    const QIcon download = views::download_icon(menu);
    for (const auto& [label, choice] : choices) {
        QAction* action = menu.addAction(menu_text(label));
        if (!choice.local) action->setIcon(download);
        views::connect_guarded(action, &QAction::triggered, &ctx_.window,
                               [this, path, label](bool) { _on_aec_sample_clicked(path, label); });
    }
}

void RecorderSlice::_on_aec_sample_clicked(const std::string& path, const std::string& label) {
    if (ctx_._recording_path == path) return;
    // Afresh: the cached copy may have gone stale since the menu was built.
    const std::map<std::string, AecClipChoice> choices = _aec_sample_choices();
    const auto found = choices.find(label);
    if (found == choices.end()) return;
    const AecClipChoice& choice = found->second;
    if (choice.local) {
        (void)_set_echo_reference(path, choice.local->string());
        return;
    }
    if (!choice.entry) return;
    const std::string target =
        (ctx_.deps.sample_library->cache_dir() / samples::cache_rel_path(choice.entry->path())).string();
    ctx_.deps.sample_library->start_download({*choice.entry},
                                             [this, path, target] { (void)_set_echo_reference(path, target); });
}

// ---- the track ----

void RecorderSlice::_refresh_echo_ref_panes() {
    // A copy: a refresh relinks and restretches, never adds or removes a block.
    const std::vector<FileWidget*> widgets = ctx_._file_widgets;
    if (widgets.empty()) _refresh_echo_ref_pane(nullptr);
    for (FileWidget* fw : widgets) _refresh_echo_ref_pane(fw);
}

void RecorderSlice::_refresh_echo_ref_pane(FileWidget* fw) {
    devices_._refresh_aec_output_visible();
    if (!fw) return;
    const std::string path = fw->file_path().toStdString();
    const std::shared_ptr<LoadedFile>* registered = ctx_._files.find(path);
    EchoReferencePane& pane = *fw->echo_ref_pane();
    const std::string kit = fw->selected_hardware().toStdString();
    const bool show = registered && kits::kit_registry().family_has_loopback(kit);
    const bool was_visible = pane.isVisibleTo(fw);
    pane.setVisible(show);
    if (show) {
        const LoadedFile& lf = **registered;
        if (fw->is_recorder()) {
            std::optional<QString> name;
            std::optional<QString> tooltip;
            if (lf.echo_ref_path) {
                name = qt_text(samples::strip_hash_token(std::filesystem::path(*lf.echo_ref_path).filename().string()));
                tooltip = qt_text(*lf.echo_ref_path);
            }
            pane.set_reference_name(name, tooltip);
        } else {
            const std::vector<int> cols = kits::kit_registry().loopback_wav_columns(kit);
            pane.set_reference_name(cols.empty() ? std::nullopt
                                                 : std::optional(fill(tr("channel {n}"), {{"n", cols.front() + 1}})));
        }
        const auto [mono, rate] = _echo_ref_track_audio(*fw, lf);
        const AudioBuffer audio = lf.audio();
        if (!mono && !fw->is_recorder() && !lf.loading.load() && audio.frames() > 0) {
            pane.show_missing();
        } else {
            pane.set_audio(mono, rate);
            if (mono && mono->frames() > 0) {
                double duration = std::max(static_cast<double>(mono->frames()) / rate, 0.001);
                if (audio.frames() > 0)
                    duration = std::max(duration, static_cast<double>(audio.frames()) / lf.sample_rate());
                pane.set_x_limits(0.0, duration);
            }
        }
        pane.set_live_follow(lf.live.load());
        pane.set_lock_line(ctx_._lock_time);
        pane.set_view_mode(ctx_.ui.spec_btn && ctx_.ui.spec_btn->isChecked() ? "spectrogram" : "waveform");
    }
    if (show != was_visible) {
        panes_._update_x_links();
        panes_._restretch_files();
    }
}

std::pair<std::optional<AudioBuffer>, int> RecorderSlice::_echo_ref_track_audio(const FileWidget& fw,
                                                                                const LoadedFile& lf) const {
    const AudioBuffer audio = lf.audio();
    if (fw.is_recorder()) {
        const std::shared_ptr<const AudioBuffer> take_ref = lf.take_echo_ref.load();
        if (audio.frames() > 0 && take_ref && lf.take_echo_ref_path == lf.echo_ref_path) {
            const std::int64_t n = lf.live.load() ? static_cast<std::int64_t>(take_ref->frames())
                                                  : static_cast<std::int64_t>(audio.frames());
            return {lf.take_echo_ref_slice(0, n), lf.sample_rate()};
        }
        if (!lf.echo_ref_source) return {std::nullopt, 0};
        return {*lf.echo_ref_source, lf.echo_ref_source_sr};
    }
    const std::vector<int> cols = kits::kit_registry().loopback_wav_columns(fw.selected_hardware().toStdString());
    if (cols.empty() || cols.front() < 0 || static_cast<std::size_t>(cols.front()) >= audio.channels())
        return {std::nullopt, 0};
    return {lf.section_audio().column(static_cast<std::size_t>(cols.front())).copy(), lf.sample_rate()};
}

// ---- click-to-play ----

void RecorderSlice::_on_echo_ref_pane_clicked(const std::string& path, double time_seconds) {
    if (ctx_._recording_path) {
        ctx_.show_status(tr("Playback is unavailable while recording — stop the recorder first."));
        return;
    }
    FileWidget* fw = panes_._file_widget_for(path);
    const std::shared_ptr<LoadedFile>* registered = ctx_._files.find(path);
    if (!fw || !registered || (*registered)->loading.load()) return;
    const LoadedFile& lf = **registered;
    const auto [mono, rate] = _echo_ref_track_audio(*fw, lf);
    if (!mono || mono->frames() == 0) return;
    if (ctx_._lock_time) time_seconds = *ctx_._lock_time;

    EchoReferencePane& echo = *fw->echo_ref_pane();
    ctx_._active_proc = echo.proc_id();
    ctx_._resume_after_render.reset();
    for (FileWidget* widget : ctx_._file_widgets)
        for (views::DisplayPane* pane : widget->display_panes()) pane->set_active(pane->proc_id() == echo.proc_id());
    const double from = std::max(0.0, time_seconds);
    echo.set_playhead(from);
    ctx_.player->load_mono(*mono, rate);
    ctx_.player->seek(from);
    ctx_.player->play();
    ctx_.show_status(
        fill(tr("{basename}: {source}  ▶  from {time_seconds:.3f} s"),
             {{"basename", lf.basename}, {"source", tr("AEC Speaker Playback")}, {"time_seconds", time_seconds}}));
}

}  // namespace tarkel::gui
