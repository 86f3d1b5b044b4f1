// The transcription window's runs: Update starts a job that decodes the tracks without a known
// transcript, whose reports, per-track results and end the job runner delivers to the window in
// order; Cancel and closing end it for the window at once while the worker finishes on its own.
#include "foundation/parked_workers.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set.h"
#include "views/elided_label.h"
#include "views/slot_guard.h"
#include "views/transcript_row.h"
#include "views/transcription_window.h"

#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

using tarkel::foundation::fill;
using tarkel::foundation::qt_text;

namespace {

namespace stage = tarkel::views::run_stage;

// How long close_programmatically waits for a worker that has not yet seen its stop.
constexpr std::chrono::milliseconds CLOSE_WAIT{2000};

// The running line's track name, as its text is written before the name is filled in.
const QLatin1String NAME_PLACEHOLDER("{name}");

int kib(std::int64_t bytes) { return static_cast<int>(std::clamp<std::int64_t>(bytes / 1024, 0, INT32_MAX)); }

}  // namespace

TranscriptionWindow::~TranscriptionWindow() {
    // Never waits for a decode: the keeper joins the worker once it has seen the stop.
    _job.cancel();
    // A scorer stops between its pairs; what it made goes with its mailbox.
    _score_worker.request_stop();
    tarkel::foundation::guard_cleanup("the transcription window's scorer",
                                      [this] { tarkel::foundation::park_worker(std::move(_score_worker)); });
}

void TranscriptionWindow::_on_update() {
    if (_run) {
        _cancel_run();  // the button doubles as Cancel
        return;
    }
    _clear_failure();
    _refresh_carried_reference();
    std::vector<tarkel::transcription::TrackAudio> tracks = _safe_tracks();
    _sync_rows(tracks);
    if (tracks.empty()) {
        _progress_label->set_full_text(QString());
        _fail(tr("This recording has no tracks to transcribe."));
        return;
    }
    std::vector<int> todo = _pending_indices(tracks);
    if (todo.empty()) {
        _progress_label->set_full_text(QString());  // every row already shows its transcript and score
        return;
    }
    ++_run_seq;
    auto run = std::make_shared<const tarkel::views::TranscriptionRun>(_run_seq, _model, _effective_language(),
                                                                       std::move(tracks), std::move(todo));
    _run = run;
    _progress_prefix = tr("starting…");
    _progress_name_at = -1;
    _progress_detail = QString();
    _run_started = _clock();
    _last_elapsed = -1;
    _update_btn->setText(tr("Cancel"));
    _model_combo->setEnabled(false);
    _language_combo->setEnabled(false);

    // The new job waits for the one before on that one's latch, not its thread: the runner may
    // have parked that thread meanwhile, and two parties cannot join one thread.
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> this_ended = ended->get_future().share();
    // Every report, result and the end arrive behind the slot guard: whatever fails in them is
    // reported and the event loop goes on.
    try {
        _job = tarkel::views::start_job<std::monostate, tarkel::views::TrackResult>(
            *this, {.launcher = _launcher, .thread_name = "transcribe"},
            [run, previous = _worker_ended, ended](
                const tarkel::foundation::JobControl& control,
                const tarkel::views::PartialSink<tarkel::views::TrackResult>& hand_back) {
                struct MarkEnded {
                    std::promise<void>& promise;
                    ~MarkEnded() { promise.set_value(); }
                } mark{*ended};
                return tarkel::views::_run_worker(*run, previous, control, hand_back);
            },
            [this](const tarkel::views::JobReport& report) { tarkel::views::guarded([&] { _apply_report(report); }); },
            [this](const tarkel::views::TrackResult& result) {
                tarkel::views::guarded([&] { std::visit([this](const auto& r) { _apply_result(r); }, result); });
            },
            [this](const tarkel::views::JobOutcome<std::monostate>& outcome) {
                tarkel::views::guarded([&] { _apply_end(outcome); });
            });
    } catch (...) {
        _cancel_run();
        throw;
    }
    _worker_ended = std::move(this_ended);
}

void TranscriptionWindow::_cancel_run() {
    if (!_run) return;
    _job.cancel();  // from now on nothing of the run reaches the window, its end included
    _run.reset();
    _end_run_ui();
    for (const int idx : _has_audio)
        if (_rows.contains(idx) && !_transcripts.contains(idx)) _show_known_or_pending(idx);
}

void TranscriptionWindow::_end_run_ui() {
    _progress_prefix = QString();
    _progress_name_at = -1;
    _progress_detail = QString();
    _progress_label->set_full_text(QString());
    _download_bar->hide();
    _update_btn->setText(tr("Update"));
    _update_btn->setEnabled(true);
    _model_combo->setEnabled(true);
    _sync_language_combo();
}

void TranscriptionWindow::_drain() {
    if (_take_scores()) _rescore();
    _tick_progress();
}

void TranscriptionWindow::_apply_report(const tarkel::views::JobReport& report) {
    if (report.stage == stage::LOADING) {
        _progress_prefix = tr("loading the speech model…");
        _progress_name_at = -1;
        _progress_label->set_full_text(_progress_prefix);
    } else if (report.stage == stage::DOWNLOAD) {
        // The model's size in KiB, so any size fits the bar's integer range; busy when unknown.
        _download_bar->setRange(0, kib(report.total));
        _download_bar->setValue(kib(report.done));
        _download_bar->show();
    } else if (report.stage == stage::TRACK) {
        const int index = _run->todo.at(static_cast<std::size_t>(report.done));
        _progress_detail = QString();
        // Filled without the name first: where "{name}" stands is the part a narrow row may cut.
        const QString counted =
            fill(tr("transcribing {idx}/{total}: {name}"), {{"idx", report.done + 1}, {"total", report.total}});
        _progress_name = qt_text(_run->tracks.at(static_cast<std::size_t>(index)).label);
        _progress_name_at = counted.indexOf(NAME_PLACEHOLDER);
        _progress_prefix = _progress_name_at < 0
                               ? counted
                               : QString(counted).replace(_progress_name_at, NAME_PLACEHOLDER.size(), _progress_name);
        _show_progress(_progress_prefix);
        if (const auto row = _rows.find(index); row != _rows.end()) row->second->set_muted(tr("transcribing…"));
    } else if (report.stage == stage::SEGMENT) {
        // Shown by the next tick that sees a new whole second.
        _progress_detail =
            fill(tr("{done:.0f} s of {total:.0f} s"), {{"done", tarkel::views::segment_seconds(report.done)},
                                                       {"total", tarkel::views::segment_seconds(report.total)}});
    }
}

void TranscriptionWindow::_apply_result(const tarkel::views::TrackText& text) {
    const auto row = _rows.find(text.index);
    if (row == _rows.end()) return;
    if (text.transcript.empty()) {
        // Not remembered: the track is decoded again at the next Update.
        row->second->set_muted(tr("(no speech recognised)"));
    } else {
        _transcripts.set(text.index, text.transcript);
        row->second->set_transcript(qt_text(text.transcript));
        if (text.identity) _by_identity[KnownKey{_run->model, _run->language, *text.identity}] = text.transcript;
    }
    _rescore();
}

void TranscriptionWindow::_apply_result(const tarkel::views::TrackNote& note) {
    if (const auto row = _rows.find(note.index); row != _rows.end()) row->second->set_muted(qt_text(note.message));
}

void TranscriptionWindow::_apply_end(const tarkel::views::JobOutcome<std::monostate>& outcome) {
    // The user's cancel never gets here; a stop from elsewhere ends the run as its return does.
    std::exception_ptr unexpected;
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) try {
            std::rethrow_exception(*error);
        } catch (const tarkel::views::ModelLoadFailed& failure) {
            QString line = qt_text(failure.what());
            // Offline, the user's one way to the model is to bring its file: the line says where.
            // A file of the user's own in its place is theirs to remove, here before Update.
            if (const auto& foreign = failure.foreign())
                line = fill(tr("Could not load the {model} speech model: {file} is not the published one (its SHA-1 "
                               "differs). Remove that file, then press Update to download the published model."),
                            {{"model", foreign->model()}, {"file", foreign->file().string()}});
            else if (const auto& file = failure.model_file())
                line = fill(
                    tr("{error}. Without an internet connection, copy {file} into {folder}"),
                    {{"error", line}, {"file", file->filename().string()}, {"folder", file->parent_path().string()}});
            _fail(line);
        } catch (...) {
            unexpected = std::current_exception();
        }
    _run.reset();
    _end_run_ui();
    _refresh_model_icons();  // a run is when a model gets downloaded
    // Idle first, then the error goes on to the crash report.
    if (unexpected) std::rethrow_exception(unexpected);
}

void TranscriptionWindow::_tick_progress() {
    if (!_run) return;
    // A decode reports once per segment, which may be half a minute of audio: the counter keeps
    // the line moving meanwhile.
    const auto elapsed = static_cast<long long>(std::trunc(_clock() - _run_started));
    if (elapsed == _last_elapsed) return;
    _last_elapsed = elapsed;
    QStringList parts;
    if (!_progress_prefix.isEmpty()) parts << _progress_prefix;
    if (!_progress_detail.isEmpty()) parts << _progress_detail;
    parts << fill(tr("{sec} s elapsed"), {{"sec", elapsed}});
    _show_progress(parts.join(QStringLiteral("   ")));
}

void TranscriptionWindow::_show_progress(const QString& line) {
    // The counts must stay readable: of the line, only the track's name is ever cut.
    if (_progress_name_at < 0 || _progress_name_at + _progress_name.size() > line.size()) {
        _progress_label->set_full_text(line);
        return;
    }
    const qsizetype after = _progress_name_at + _progress_name.size();
    _progress_label->set_full_text(line.left(_progress_name_at), _progress_name, line.mid(after));
}

// ---- re-sync and closing ----

// The two slots the main window calls (by name, too) and the event overrides run behind the slot
// guard: whatever fails in them is reported and the event loop goes on.

void TranscriptionWindow::resync() {
    tarkel::views::guarded([&] {
        if (_run) return;  // its rows are the audio it decodes; Update cancels it
        _refresh_carried_reference();
        _sync_rows(_safe_tracks());
    });
}

void TranscriptionWindow::close_programmatically() {
    tarkel::views::guarded([&] {
        _cancel_run();
        // Bounded: the stop is read only between segments. A worker still decoding then finishes
        // on its own, heard by no one.
        if (_worker_ended.valid()) _worker_ended.wait_for(CLOSE_WAIT);
        close();
    });
}

void TranscriptionWindow::showEvent(QShowEvent* event) {
    tarkel::views::guarded([&] {
        if (!_timer->isActive()) _timer->start(DRAIN_MS);
    });
    QDialog::showEvent(event);
}

void TranscriptionWindow::closeEvent(QCloseEvent* event) {
    tarkel::views::guarded([&] { _stop_for_close(); });
    QDialog::closeEvent(event);
}

void TranscriptionWindow::reject() {
    tarkel::views::guarded([&] { _stop_for_close(); });
    QDialog::reject();
}

void TranscriptionWindow::_stop_for_close() {
    _cancel_run();
    _reference_job.cancel();
    _timer->stop();
    _rescore_timer->stop();
}
