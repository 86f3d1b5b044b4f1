// LaunchersSlice, this file's share: the Transcription launcher: one transcription window per
// recording, fed with a snapshot of the recording's tracks and the reference text the recording
// carries, and the three choices the user makes in it remembered across windows and starts.
#include "gui/launchers_slice.h"

#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/transcript_sidecar.h"
#include "gui/model/window_constants.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "transcription/transcription.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/transcription_window.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

namespace tarkel::gui {

namespace {

QString key_text(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

bool LaunchersSlice::_transcription_button_applies(const FileWidget& fw) const {
    if (!ctx_.deps.transcription_window) return false;  // this build opens no transcription window
    if (!files_.registry().find(fw.file_path().toStdString())) return false;
    if (fw.processor_panes().empty()) return false;
    // Transcribing is a matter of the audio: no kit or channel test.
    return transcription::engine_available();
}

std::vector<transcription::TrackAudio> LaunchersSlice::_transcription_tracks(const std::string& path) const {
    std::vector<transcription::TrackAudio> tracks;
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!fw) return tracks;
    for (const ProcessorPane* pp : fw->processor_panes()) {
        // The name the user reads in the Source drop-down, variant prefix included.
        const std::string label = pp->option_combo()->currentText().toStdString();
        if (!panes_._pane_has_mode(pp->proc_id())) {
            tracks.push_back({.label = label.empty() ? tr("(no algorithm selected)").toStdString() : label,
                              .note = tr("no algorithm selected").toStdString()});
            continue;
        }
        transcription::TrackAudio track{.label = label};
        track.settings = panes_._settings_summary(*pp, panes_._pane_hw_id(*pp, *fw));
        PaneAudio audio = panes_._pane_audio_for(*pp, *fw);
        if (!audio.buf) {
            track.note = audio.pending ? tr("still rendering — wait for the waveform, then press Update").toStdString()
                                       : tr("nothing rendered for this track").toStdString();
        } else {
            // Equal while nothing about the track changes, so the window decodes only what did.
            if (audio.key) track.identity = transcription::TrackIdentity::of(*audio.key, audio.buf->frames());
            if (audio.sample_rate) track.sample_rate = *audio.sample_rate;
            track.audio = std::move(audio.buf);  // a handle on the rendered samples, not a copy
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

void LaunchersSlice::_on_transcription_clicked(const std::string& path) {
    const std::shared_ptr<const LoadedFile> lf = files_.registry().find(path);
    if (!lf || !panes_.file_widget_for(path) || !ctx_.deps.transcription_window) return;
    if (const auto found = _transcription_windows.find(path); found != _transcription_windows.end()) {
        if (QWidget* window = found->second.data()) {
            // Never a second window on the same audio: it would run the same model twice.
            QMetaObject::invokeMethod(window, "resync");
            _present_window(*window);
            return;
        }
        _transcription_windows.erase(found);
    }
    if (!transcription::engine_available()) {
        ctx_.show_status(QString::fromStdString(transcription::missing_dependency_hint()));
        return;
    }
    const auto setting = [this](std::string_view key) {
        return ctx_.settings.value(key_text(key), QString()).toString().toStdString();
    };
    TranscriptionWindowArgs args{
        .file_label = FilesSlice::_basename_for_key(lf->path(), path),
        .tracks_provider = [this, path] { return _transcription_tracks(path); },
        .reference_text = setting(TRANSCRIPTION_REF_KEY),
        .on_reference_change = [this](const std::string& text) { _store_transcription_reference(text); },
        .model_name = setting(TRANSCRIPTION_MODEL_KEY),
        .on_model_change = [this](const std::string& name) { _store_transcription_model(name); },
        .language = setting(TRANSCRIPTION_LANGUAGE_KEY),
        .on_language_change = [this](const std::string& code) { _store_transcription_language(code); },
        .reference_provider = [this, path] { return _transcription_carried_reference(path); },
    };
    QDialog* window = ctx_.deps.transcription_window(&ctx_.window, std::move(args));
    if (!window) return;
    QObject::connect(window, &QObject::destroyed, &window_connections_,
                     [this, path, window] { _on_transcription_window_destroyed(path, window); });
    _transcription_windows[path] = window;
    _present_window(*window);
}

void LaunchersSlice::_present_window(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    // A parentless window shown while the main window holds the foreground can land behind it;
    // raised once more when the event loop has settled.
    QTimer::singleShot(0, &window, [target = &window] { target->raise(); });
}

std::function<std::optional<std::string>()> LaunchersSlice::_transcription_carried_reference(
    const std::string& path) const {
    const std::shared_ptr<const LoadedFile> found = files_.registry().find(path);
    if (!found) return {};
    const LoadedFile& lf = *found;
    if (lf.live() || lf.path().empty()) return {};  // a take being captured carries no transcript
    std::optional<SampleSpan> span;
    if (const std::optional<AudacitySection> section = lf.active_section())
        span = SampleSpan{section->start_sample, section->end_sample};
    return [wav = lf.path(), span, rate = lf.sample_rate()] { return _transcript_text(wav, span, rate); };
}

void LaunchersSlice::_store_transcription_reference(const std::string& text) {
    ctx_.settings.setValue(key_text(TRANSCRIPTION_REF_KEY), QString::fromStdString(text));
}

void LaunchersSlice::_store_transcription_model(const std::string& name) {
    ctx_.settings.setValue(key_text(TRANSCRIPTION_MODEL_KEY), QString::fromStdString(name));
}

void LaunchersSlice::_store_transcription_language(const std::string& code) {
    ctx_.settings.setValue(key_text(TRANSCRIPTION_LANGUAGE_KEY), QString::fromStdString(code));
}

void LaunchersSlice::_on_transcription_window_destroyed(const std::string& path, const QObject* window) {
    const auto found = _transcription_windows.find(path);
    if (found == _transcription_windows.end()) return;
    // A widget's guarded pointers may still point at it while it reports its destruction; a late
    // notice after a re-open finds the new, living window, which stays registered.
    if (!found->second || found->second.data() == window) _transcription_windows.erase(found);
}

}  // namespace tarkel::gui
