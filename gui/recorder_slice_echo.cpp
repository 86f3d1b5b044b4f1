// RecorderSlice, this file's share: the echo reference: the source a slot's AEC Speaker plays,
// chosen from a file or from the sample library's clips and read on one of the window's workers; its playback during a take, with the
// calibration sweep whose echo decides how much of the take's start is trimmed; the Echo Reference
// track every block shows for it (a slot's source or its take's reference, a recording's loopback
// column), and click-to-play on that track.
#include "audio/audio_player.h"
#include "audio/echo_calibration.h"
#include "audio/reference_player.h"
#include "foundation/console.h"
#include "foundation/placeholders.h"
#include "foundation/stack_trace.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set.h"
#include "foundation/worker_set_launcher.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/aec_clips.h"
#include "gui/model/echo_reference.h"
#include "gui/model/loaded_file.h"
#include "gui/model/sample_library_seam.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "samples/sample_library.h"
#include "views/dialogs.h"
#include "views/echo_reference_pane.h"
#include "views/job_runner.h"
#include "views/painted_icons.h"
#include "views/processor_pane.h"
#include "views/slot_guard.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace tarkel::gui {

using foundation::fill;
using foundation::menu_text;
using foundation::qt_text;
using signal::AudioBuffer;

namespace {

constexpr int LOADED_MESSAGE_MS = 8000;
constexpr int READ_FAILURE_MESSAGE_MS = 10000;

constexpr int CALIBRATION_MESSAGE_MS = 10000;
constexpr int ARM_POLL_MS = 20;
constexpr int CALIBRATION_POLL_MS = 50;
constexpr int TRIM_POLL_MS = 20;

// The record registered under the take's key while it is this very `lf`, else none: the end of
// every calibration chain.
std::shared_ptr<LoadedFile> registered_take(std::shared_ptr<LoadedFile> registered, const LoadedFile& lf) {
    return registered.get() == &lf ? registered : nullptr;
}

// `step` on the take after `ms` on the GUI thread. The record is held weakly: a take dropped
// meanwhile ends its chain here, one still alive is checked against the registry by the step.
void after_ms(QObject& window, int ms, const std::shared_ptr<LoadedFile>& lf, std::function<void(LoadedFile&)> step) {
    QTimer::singleShot(ms, &window, [weak = std::weak_ptr<LoadedFile>(lf), step = std::move(step)] {
        views::guarded([&] {
            if (const std::shared_ptr<LoadedFile> held = weak.lock()) step(*held);
        });
    });
}

// Lets the handles on a take's signals go on a worker: the last one on an hour of samples unmaps
// them, a tenth of a second for each 700 MB, which the GUI thread does not wait for.
void let_go_on_worker(foundation::WorkerSet& workers, std::vector<AudioBuffer> buffers) {
    if (buffers.empty()) return;
    workers.start("echo-reference-release", [held = std::move(buffers)](std::stop_token) mutable { held.clear(); }, {});
}

}  // namespace

EchoReferencePane& RecorderSlice::echo_pane(const FileWidget& fw) {
    return *fw.echo_ref_pane(OwnerKey<RecorderSlice>());
}

// ---- the source ----

void RecorderSlice::_on_echo_ref_load_clicked(const std::string& path) {
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(path);
    if (!registered || !panes_.file_widget_for(path) || _recording_path == path) return;
    QString start;
    if (const std::optional<std::string>& current = registered->echo_ref_path()) {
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
    const std::shared_ptr<LoadedFile> record = files_.take_record(path, {});
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!record || !fw) return false;
    // The newest pick wins: a file still on its way for the slot is dropped.
    _cancel_echo_ref_read(path);
    const QString name = qt_text(samples::strip_hash_token(std::filesystem::path(ref_path).filename().string()));
    const QPointer<EchoReferencePane> pane = &echo_pane(*fw);
    pane->set_reading(name);
    _echo_ref_reads[path] = views::start_job<EchoReferenceSource>(
        ctx_.window,
        // One of the window's workers, so that its close stops the read.
        {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers),
         .thread_name = "echo-reference",
         .clock = ctx_.deps.clock},
        [ref_path](const foundation::JobControl& control) { return read_echo_reference(ref_path, control); },
        [pane, name](const views::JobReport& report) {
            if (pane)
                pane->set_reading(name, static_cast<int>(report.total > 0 ? 100 * report.done / report.total : 0));
        },
        [this, path, ref_path, pane,
         held = std::weak_ptr<LoadedFile>(record)](views::JobOutcome<EchoReferenceSource> outcome) {
            _echo_ref_reads.erase(path);
            if (pane) pane->set_reading(std::nullopt);
            views::guarded([&] { _end_echo_ref_read(path, ref_path, held.lock(), std::move(outcome)); });
        });
    return true;
}

void RecorderSlice::_end_echo_ref_read(const std::string& path, const std::string& ref_path,
                                       const std::shared_ptr<LoadedFile>& record,
                                       views::JobOutcome<EchoReferenceSource> outcome) {
    // The slot may have closed meanwhile, its key may name another record now, and a launcher's
    // stop is quiet.
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!record || files_.take_record(path, {}) != record || !fw || std::holds_alternative<Cancelled>(outcome)) return;
    // A failure past the read (mixing, resampling) is reported like the read's own, and the old
    // source stays either way.
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        ctx_.show_status(fill(tr("Couldn't read the AEC Speaker Playback: {error}"),
                              {{"error", foundation::exception_message(*error)}}),
                         READ_FAILURE_MESSAGE_MS);
        return;
    }
    EchoReferenceSource& source = std::get<EchoReferenceSource>(outcome);
    record->set_echo_ref(ref_path, source.mono, source.sample_rate, {});
    _prepare_take_echo_ref(path);
    // The track takes its waveform's summary from the worker, so that drawing it reads no sample
    // here, however long the reference.
    if (const auto shown = _echo_ref_track_audio(*fw, *record).first; shown && shown->same_samples(source.mono))
        echo_pane(*fw).plot()->adopt_summary(source.mono, std::move(source.summary));
    _refresh_echo_ref_pane(fw);
    const std::string name = samples::strip_hash_token(std::filesystem::path(ref_path).filename().string());
    if (source.length_note) {
        foundation::write_err("[echo-ref] " + *source.length_note + "\n");
        ctx_.show_status(fill(tr("AEC Speaker Playback {name} loaded: it plays when you record. {note}"),
                              {{"name", name}, {"note", *source.length_note}}),
                         LOADED_MESSAGE_MS);
        return;
    }
    ctx_.show_status(fill(tr("AEC Speaker Playback {name} loaded: it plays when you record."), {{"name", name}}),
                     LOADED_MESSAGE_MS);
}

void RecorderSlice::_cancel_echo_ref_read(const std::string& path) {
    const auto running = _echo_ref_reads.find(path);
    if (running == _echo_ref_reads.end()) return;
    running->second.cancel();
    _echo_ref_reads.erase(running);
    if (const FileWidget* fw = panes_.file_widget_for(path)) echo_pane(*fw).set_reading(std::nullopt);
}

void RecorderSlice::_prepare_take_echo_ref(const std::string& path) {
    const std::shared_ptr<LoadedFile> record = files_.take_record(path, {});
    if (!record || !record->echo_ref_source()) {
        _forget_take_echo_ref(path);
        return;
    }
    const int rate = devices_.input().rate;
    const AudioBuffer source = *record->echo_ref_source();
    const int source_rate = record->echo_ref_source_sr();
    if (const auto known = _take_echo_refs.find(path);
        known != _take_echo_refs.end() && known->second.made_of(source, rate))
        return;
    _forget_take_echo_ref(path);
    TakeEchoPreparation& preparation = _take_echo_refs[path];
    preparation.source = source;
    preparation.rate = rate;
    preparation.job = views::start_job<TakeEchoReference>(
        ctx_.window,
        {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers),
         .thread_name = "echo-take-reference",
         .clock = ctx_.deps.clock},
        [source, source_rate, rate](const foundation::JobControl& control) {
            return take_echo_reference(source, source_rate, rate, control);
        },
        {},
        [this, path, source, rate](views::JobOutcome<TakeEchoReference> outcome) {
            // A newer source or rate has cancelled this one, so what is kept under the key is its own.
            const auto known = _take_echo_refs.find(path);
            if (known == _take_echo_refs.end() || !known->second.made_of(source, rate)) return;
            TakeEchoPreparation& ended = known->second;
            ended.job = {};
            if (std::holds_alternative<Cancelled>(outcome))
                _take_echo_refs.erase(known);
            else if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
                ended.failure = foundation::exception_message(*error);
            else
                ended.made = std::move(std::get<TakeEchoReference>(outcome));
        });
}

const RecorderSlice::TakeEchoPreparation* RecorderSlice::_take_echo_ref_for(const std::string& path,
                                                                            const LoadedFile& lf,
                                                                            int sample_rate) const {
    const auto known = _take_echo_refs.find(path);
    if (known == _take_echo_refs.end() || !lf.echo_ref_source() ||
        !known->second.made_of(*lf.echo_ref_source(), sample_rate))
        return nullptr;
    return &known->second;
}

bool RecorderSlice::_take_echo_ref_ready(const std::string& path, const LoadedFile& lf, const FileWidget& fw,
                                         int sample_rate) {
    if (!lf.echo_ref_source() || !kits::kit_registry().family_has_loopback(fw.selected_hardware().toStdString()))
        return true;
    if (const TakeEchoPreparation* known = _take_echo_ref_for(path, lf, sample_rate);
        known && (known->made || known->failure))
        return true;
    _prepare_take_echo_ref(path);
    return false;
}

void RecorderSlice::_forget_take_echo_ref(const std::string& path) {
    const auto known = _take_echo_refs.find(path);
    if (known == _take_echo_refs.end()) return;
    known->second.job.cancel();
    std::vector<AudioBuffer> made;
    if (std::optional<TakeEchoReference>& ended = known->second.made) {
        made = std::move(ended->played);
        made.insert(made.end(), ended->speaker.begin(), ended->speaker.end());
        made.push_back(std::move(ended->reference));
    }
    _take_echo_refs.erase(known);
    let_go_on_worker(ctx_.workers, std::move(made));
}

void RecorderSlice::_on_echo_ref_clear_clicked(const std::string& path) {
    const std::shared_ptr<LoadedFile> record = files_.take_record(path, {});
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!record || !fw || _recording_path == path) return;
    LoadedFile& lf = *record;
    // A file still on its way would bring back a source the user has just removed.
    _cancel_echo_ref_read(path);
    // The take keeps the reference it was recorded with.
    lf.clear_echo_ref({});
    _forget_take_echo_ref(path);
    _refresh_echo_ref_pane(fw);
}

// ---- the clips ----

std::map<std::string, AecClipChoice> RecorderSlice::_aec_sample_choices() const {
    return aec_sample_choices(plugins_.sample_manifest(), *ctx_.deps.sample_library);
}

void RecorderSlice::_populate_aec_sample_menu(const std::string& path) {
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!fw) return;
    QMenu& menu = *echo_pane(*fw).sample_menu();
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
    if (_recording_path == path) return;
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
    const std::optional<std::string> rel = samples::cache_rel_path(choice.entry->path());
    if (!rel) return;  // the choices list no such entry: it was refused when they were made
    const std::string target = (ctx_.deps.sample_library->cache_dir() / *rel).string();
    plugins_._start_sample_download({*choice.entry}, [this, path, target] { (void)_set_echo_reference(path, target); });
}

// ---- the AEC Speaker's playback and the take's calibration ----

void RecorderSlice::_snapshot_take_echo_ref(LoadedFile& lf, const FileWidget& fw, int sample_rate) {
    // What the last take played, made of a source since replaced, is held here alone.
    std::vector<AudioBuffer> previous;
    if (const std::shared_ptr<const AudioBuffer> reference = lf.take_echo_ref()) previous.push_back(*reference);
    for (const std::optional<std::vector<AudioBuffer>>* signal : {&lf.echo_cal_played(), &lf.echo_cal_speaker()})
        if (*signal) previous.insert(previous.end(), (*signal)->begin(), (*signal)->end());
    lf.clear_take_echo_ref({});
    let_go_on_worker(ctx_.workers, std::move(previous));
    if (!lf.echo_ref_source()) return;
    if (!kits::kit_registry().family_has_loopback(fw.selected_hardware().toStdString())) return;
    // Made ahead on a worker: nothing of the take's start may wait for a resampler, and an
    // hour-long reference takes seconds. Record comes here only once it is made or refused.
    const TakeEchoPreparation* known = _take_echo_ref_for(fw.file_path().toStdString(), lf, sample_rate);
    if (!known || !known->made) {
        lf.set_echo_cal_state(EchoCalState::failed, {});
        if (known && known->failure) {
            ctx_.show_status(fill(tr("Couldn't start the AEC Speaker Playback: {error}"), {{"error", *known->failure}}),
                             CALIBRATION_MESSAGE_MS);
            // The next Record tries again.
            _forget_take_echo_ref(fw.file_path().toStdString());
        }
        return;
    }
    const TakeEchoReference& made = *known->made;
    lf.set_take_echo_ref(made.reference, made.played, made.speaker, {});
    // The track takes its waveform's summary from the worker too, so that drawing the take's
    // reference reads no sample here.
    if (const auto shown = _echo_ref_track_audio(fw, lf).first; shown && shown->same_samples(made.reference))
        echo_pane(fw).plot()->adopt_summary(made.reference, made.summary);
}

void RecorderSlice::_arm_echo_ref_playback(const std::string& path, LoadedFile& lf, int _attempt,
                                           std::shared_ptr<audio::ReferencePlayer> _player) {
    const std::shared_ptr<LoadedFile> take = registered_take(files_.take_record(path, {}), lf);
    // The speaker's signal is made with the played one.
    if (!take || !lf.echo_cal_speaker() || _recording_path != path) {
        _arming_player.reset();
        return;
    }
    const auto refused = [&](const std::exception& error) {
        lf.set_echo_cal_state(EchoCalState::failed, {});
        ctx_.show_status(fill(tr("Couldn't start the AEC Speaker Playback: {error}"), {{"error", error.what()}}),
                         CALIBRATION_MESSAGE_MS);
    };
    if (!_player) {
        // Made while capture is still opening over the signal the worker brought to the player's
        // rate, so that neither this nor the start converts a sample: the start costs only the
        // opening of the output stream.
        try {
            _player =
                std::make_shared<audio::ReferencePlayer>(*ctx_.deps.audio_backend, *lf.echo_cal_speaker(),
                                                         audio::ReferencePlayer::SR, devices_._aec_output_device());
        } catch (const std::exception& error) {
            refused(error);
            return;
        }
    }
    if (std::isnan(lf.capture_t0())) {
        if (_attempt < _ECHO_REF_ARM_MAX_POLLS) {
            // Held here, the poll holding it weakly: a poll still waiting when the window closes is
            // dropped only after the audio backend has gone, and the player's last owner stops it
            // on that backend.
            _arming_player = _player;
            after_ms(ctx_.window, ARM_POLL_MS, take,
                     [this, path, next = _attempt + 1, player = std::weak_ptr(_player)](LoadedFile& held) {
                         if (const std::shared_ptr<audio::ReferencePlayer> arming = player.lock())
                             _arm_echo_ref_playback(path, held, next, arming);
                     });
            return;
        }
        _arming_player.reset();
        lf.set_echo_cal_state(EchoCalState::failed, {});
        return;
    }
    _arming_player.reset();
    // The output opens on the audio library's owner; a refusal comes back here, and only while
    // the player is still this take's.
    _player->start([this, post = mailbox_.poster(), path, take,
                    player = std::weak_ptr(_player)](const std::optional<std::string>& failure) {
        if (!failure) return;
        post([this, path, take, player, failure] {
            if (_ref_player != player.lock() || !_ref_player) return;
            _stop_echo_ref_playback(path);
            take->set_echo_cal_state(EchoCalState::failed, {});
            ctx_.show_status(fill(tr("Couldn't start the AEC Speaker Playback: {error}"), {{"error", *failure}}),
                             CALIBRATION_MESSAGE_MS);
        });
    });
    _ref_player = std::move(_player);
    _ref_player_path = path;
    after_ms(ctx_.window, CALIBRATION_POLL_MS, take,
             [this, path](LoadedFile& held) { _poll_echo_calibration(path, held); });
}

void RecorderSlice::_poll_echo_calibration(const std::string& path, LoadedFile& lf) {
    const std::shared_ptr<LoadedFile> take = registered_take(files_.take_record(path, {}), lf);
    if (!take || lf.echo_cal_state() != EchoCalState::pending) return;
    const int sr = lf.sample_rate();
    const std::int64_t need = audio::samples_needed(sr);
    const std::int64_t have = lf.loaded_samples();
    if (have < need && lf.live()) {
        after_ms(ctx_.window, CALIBRATION_POLL_MS, take,
                 [this, path](LoadedFile& held) { _poll_echo_calibration(path, held); });
        return;
    }
    audio::LatencyMeasurement measured{.lag = std::nullopt, .confidence = 0.0, .channel = -1};
    if (have >= audio::sweep_samples(sr)) {
        const FileWidget* fw = panes_.file_widget_for(path);
        const std::optional<std::string> family =
            fw ? std::optional(fw->selected_hardware().toStdString()) : std::nullopt;
        const std::vector<int> columns =
            kits::kit_registry().loopback_mic_columns(family, devices_.input().slot_live_audiodev(&lf));
        // A copy: the callback keeps writing rows behind these, and no trim moves them meanwhile.
        const AudioBuffer head = lf.audio().rows(0, static_cast<std::size_t>(std::min(have, need))).copy();
        measured = columns.empty() ? audio::measure_latency(head.view(), sr)
                                   : audio::measure_latency(head.view(), sr, columns);
    }
    lf.set_echo_cal_outcome(measured.lag, measured.confidence, {});
    if (!measured.lag) {
        const std::array<foundation::Placeholder, 2> values{
            {{"basename", lf.basename()}, {"confidence", measured.confidence}}};
        foundation::write_err(foundation::fill_placeholders(
            "[aec-cal] {basename}: no clear echo of the sweep (confidence {confidence:.1f}); reference left "
            "unaligned\n",
            values));
        ctx_.show_status(tr("AEC Speaker Playback calibration failed: no clear echo of the sweep. Is the AEC Speaker "
                            "on? The playback is left unaligned."),
                         CALIBRATION_MESSAGE_MS);
    } else {
        const std::int64_t lag = *measured.lag;
        const double ms = 1000.0 * static_cast<double>(lag) / sr;
        const double lead = 1000.0 * static_cast<double>(std::min(lag, audio::target_lead(sr))) / sr;
        const std::array<foundation::Placeholder, 6> values{{{"basename", lf.basename()},
                                                             {"lag", lag},
                                                             {"ms", ms},
                                                             {"channel", std::int64_t{measured.channel}},
                                                             {"confidence", measured.confidence},
                                                             {"lead", lead}}};
        foundation::write_err(foundation::fill_placeholders(
            "[aec-cal] {basename}: echo {lag} samples ({ms:.1f} ms) after playback on ch{channel} (confidence "
            "{confidence:.0f}); reference aligned to lead it by {lead:.1f} ms\n",
            values));
        ctx_.show_status(fill(tr("AEC Speaker Playback calibrated: the echo reaches the mics {ms:.1f} ms after it "
                                 "plays; the playback now leads the echo by {lead:.1f} ms."),
                              {{"ms", ms}, {"lead", lead}}),
                         CALIBRATION_MESSAGE_MS);
    }
    // The outcome first: the callback that finds the trim moves the state on to it.
    lf.request_echo_cal_trim(audio::trim_samples(measured.lag, sr), {});
    _finish_echo_cal_trim(path, lf);
}

void RecorderSlice::_finish_echo_cal_trim(const std::string& path, LoadedFile& lf) {
    const std::shared_ptr<LoadedFile> take = registered_take(files_.take_record(path, {}), lf);
    if (!take) return;
    if (lf.echo_cal_trim() != LoadedFile::NO_TRIM) {
        if (lf.live()) {
            after_ms(ctx_.window, TRIM_POLL_MS, take,
                     [this, path](LoadedFile& held) { _finish_echo_cal_trim(path, held); });
            return;
        }
        lf.apply_echo_cal_trim({});
        _rerender_trimmed_take(path, lf);
    }
    const double t0 = lf.capture_t0();
    if (const auto writer = _doa_take_writers.find(path); writer != _doa_take_writers.end() && !std::isnan(t0))
        writer->second->set_audio_t0(t0);
    const FileWidget* fw = panes_.file_widget_for(path);
    _refresh_echo_ref_pane(fw);
    // The panes were held back while the calibration was pending.
    if (fw && lf.live()) render_._on_load_progress(path, lf.loaded_samples());
}

void RecorderSlice::_rerender_trimmed_take(const std::string& path, LoadedFile& lf) {
    render_._forget_file_renders(path);
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!fw) return;
    const auto rows = static_cast<std::int64_t>(lf.audio().frames());
    files_.enable_recorder_export(path, rows > 0);
    render_.fit_panes(path, std::max(static_cast<double>(rows) / lf.sample_rate(), 0.001));
    for (const ProcessorPane* pp : fw->processor_panes()) render_.refresh_proc(pp->proc_id());
}

void RecorderSlice::_stop_echo_ref_playback(const std::optional<std::string>& path) {
    if (!_ref_player) return;
    if (path && _ref_player_path != path) return;
    const std::shared_ptr<audio::ReferencePlayer> player = std::exchange(_ref_player, nullptr);
    _ref_player_path.reset();
    player->stop();
}

// ---- the track ----

void RecorderSlice::_refresh_echo_ref_panes() {
    // A copy: a refresh relinks and restretches, never adds or removes a block.
    const std::vector<const FileWidget*> widgets(files_.blocks().begin(), files_.blocks().end());
    if (widgets.empty()) _refresh_echo_ref_pane(nullptr);
    for (const FileWidget* fw : widgets) _refresh_echo_ref_pane(fw);
}

void RecorderSlice::_refresh_echo_ref_pane(const FileWidget* fw) {
    devices_._refresh_aec_output_visible();
    if (!fw) return;
    const std::string path = fw->file_path().toStdString();
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(path);
    EchoReferencePane& pane = echo_pane(*fw);
    const std::string kit = fw->selected_hardware().toStdString();
    const bool show = registered && kits::kit_registry().family_has_loopback(kit);
    const bool was_visible = pane.isVisibleTo(fw);
    pane.setVisible(show);
    if (show) {
        const LoadedFile& lf = *registered;
        if (fw->is_recorder()) {
            std::optional<QString> name;
            std::optional<QString> tooltip;
            if (lf.echo_ref_path()) {
                name =
                    qt_text(samples::strip_hash_token(std::filesystem::path(*lf.echo_ref_path()).filename().string()));
                tooltip = qt_text(*lf.echo_ref_path());
            }
            pane.set_reference_name(name, tooltip);
        } else {
            const std::vector<int> cols = kits::kit_registry().loopback_wav_columns(kit);
            pane.set_reference_name(cols.empty() ? std::nullopt
                                                 : std::optional(fill(tr("channel {n}"), {{"n", cols.front() + 1}})));
        }
        const auto [mono, rate] = _echo_ref_track_audio(*fw, lf);
        const AudioBuffer audio = lf.audio();
        if (!mono && !fw->is_recorder() && !lf.loading() && audio.frames() > 0) {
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
        pane.set_live_follow(lf.live());
        pane.set_lock_line(playback_._lock_position());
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
        const std::shared_ptr<const AudioBuffer> take_ref = lf.take_echo_ref();
        if (audio.frames() > 0 && take_ref && lf.take_echo_ref_path() == lf.echo_ref_path()) {
            // While live, the whole reference: its own samples, not a copy of an hour of them.
            if (lf.live()) return {*take_ref, lf.sample_rate()};
            return {lf.take_echo_ref_slice(0, static_cast<std::int64_t>(audio.frames())), lf.sample_rate()};
        }
        if (!lf.echo_ref_source()) return {std::nullopt, 0};
        return {*lf.echo_ref_source(), lf.echo_ref_source_sr()};
    }
    const std::vector<int> cols = kits::kit_registry().loopback_wav_columns(fw.selected_hardware().toStdString());
    if (cols.empty() || cols.front() < 0 || static_cast<std::size_t>(cols.front()) >= audio.channels())
        return {std::nullopt, 0};
    return {lf.section_audio().column(static_cast<std::size_t>(cols.front())).copy(), lf.sample_rate()};
}

// ---- click-to-play ----

void RecorderSlice::_on_echo_ref_pane_clicked(const std::string& path, double time_seconds) {
    if (_recording_path) {
        ctx_.show_status(tr("Playback is unavailable while recording — stop the recorder first."));
        return;
    }
    const FileWidget* fw = panes_.file_widget_for(path);
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(path);
    if (!fw || !registered || registered->loading()) return;
    const LoadedFile& lf = *registered;
    const auto [mono, rate] = _echo_ref_track_audio(*fw, lf);
    if (!mono || mono->frames() == 0) return;
    // The playback slice decides what the file player plays, as for every other pane.
    playback_._play_pane_audio(echo_pane(*fw).proc_id(), *mono, rate, 1.0, time_seconds, lf.basename(),
                               tr("AEC Speaker Playback"));
}

}  // namespace tarkel::gui
