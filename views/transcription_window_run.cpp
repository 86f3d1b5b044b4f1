// The transcription window's runs: Update starts a worker that decodes the tracks without a known
// transcript, the drain applies its messages on the GUI thread, Cancel and closing end it for the
// window at once while the worker finishes on its own.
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

namespace msg = tarkel::views::run_message;

// How long close_programmatically waits for a worker that has not yet seen its cancel flag.
constexpr std::chrono::milliseconds CLOSE_WAIT{2000};

int kib(std::uint64_t bytes) { return static_cast<int>(std::min<std::uint64_t>(bytes / 1024, INT32_MAX)); }

}  // namespace

TranscriptionWindow::~TranscriptionWindow() {
    // Never waits for a decode: the keeper joins the worker once it has seen the flag.
    if (_run) _run->cancel = true;
    tarkel::foundation::park_worker(std::move(_worker));
    // A scorer stops between its pairs; what it made goes with its mailbox.
    _score_worker.request_stop();
    tarkel::foundation::park_worker(std::move(_score_worker));
}

void TranscriptionWindow::_on_update() {
    if (_run) {
        _cancel_run();  // the button doubles as Cancel
        return;
    }
    _clear_failure();
    _refresh_carried_reference();
    const std::vector<tarkel::transcription::TrackAudio> tracks = _safe_tracks();
    _sync_rows(tracks);
    if (tracks.empty()) {
        _progress_label->set_full_text(QString());
        _fail(tr("This recording has no tracks to transcribe."));
        return;
    }
    const std::vector<int> todo = _pending_indices(tracks);
    if (todo.empty()) {
        _progress_label->set_full_text(QString());  // every row already shows its transcript and score
        return;
    }
    ++_run_seq;
    auto run = std::make_shared<const tarkel::views::TranscriptionRun>(_run_seq, _model, _effective_language());
    _run = run;
    _progress_prefix = tr("starting…");
    _progress_detail = QString();
    _run_started = _clock();
    _last_elapsed = -1;
    _update_btn->setText(tr("Cancel"));
    _model_combo->setEnabled(false);
    _language_combo->setEnabled(false);

    // The new worker waits for the one before on that one's latch, not its thread: the window
    // may have parked that thread meanwhile, and two parties cannot join one thread.
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> this_ended = ended->get_future().share();
    tarkel::foundation::WorkerThread worker;
    try {
        worker = _launcher->start(
            "transcribe", [run, tracks, todo, previous = _worker_ended, queue = _queue, ended](std::stop_token) {
                struct MarkEnded {
                    std::promise<void>& promise;
                    ~MarkEnded() { promise.set_value(); }
                } mark{*ended};
                tarkel::views::_run_worker(run, tracks, todo, previous, *queue);
            });
    } catch (...) {
        _cancel_run();
        throw;
    }
    tarkel::foundation::park_worker(std::move(_worker));
    _worker = std::move(worker);
    _worker_ended = std::move(this_ended);
}

void TranscriptionWindow::_cancel_run() {
    if (!_run) return;
    _run->cancel = true;
    _run.reset();  // from now on the drain drops the run's messages, its "done" included
    _end_run_ui();
    for (const int idx : _has_audio)
        if (_rows.contains(idx) && !_transcripts.contains(idx)) _show_known_or_pending(idx);
}

void TranscriptionWindow::_end_run_ui() {
    _progress_prefix = QString();
    _progress_detail = QString();
    _progress_label->set_full_text(QString());
    _download_bar->hide();
    _update_btn->setText(tr("Update"));
    _update_btn->setEnabled(true);
    _model_combo->setEnabled(true);
    _sync_language_combo();
}

void TranscriptionWindow::_drain() {
    while (std::optional<tarkel::views::RunMessage> message = _queue->try_take()) _dispatch(*message);
    if (_take_scores()) _rescore();
    _tick_progress();
}

void TranscriptionWindow::_dispatch(const tarkel::views::RunMessage& message) {
    // A cancelled or superseded run's messages never reach the rows of a later one.
    if (!_run || message.run_id != _run->id) return;
    std::visit([this](const auto& event) { _apply(event); }, message.event);
}

void TranscriptionWindow::_apply(const msg::Loading&) {
    _progress_prefix = tr("loading the speech model…");
    _progress_label->set_full_text(_progress_prefix);
}

void TranscriptionWindow::_apply(const msg::Download& download) {
    // The model's size in KiB, so any size fits the bar's integer range; busy when unknown.
    _download_bar->setRange(0, download.total ? kib(*download.total) : 0);
    _download_bar->setValue(kib(download.bytes));
    _download_bar->show();
}

void TranscriptionWindow::_apply(const msg::Fail& failure) { _fail(qt_text(failure.message)); }

void TranscriptionWindow::_apply(const msg::Progress& progress) {
    _progress_detail = QString();
    _progress_prefix = fill(tr("transcribing {idx}/{total}: {name}"),
                            {{"idx", progress.n}, {"total", progress.count}, {"name", progress.label}});
    _progress_label->set_full_text(_progress_prefix);
    if (const auto row = _rows.find(progress.index); row != _rows.end()) row->second->set_muted(tr("transcribing…"));
}

void TranscriptionWindow::_apply(const msg::Within& within) {
    // Shown by the next tick that sees a new whole second.
    _progress_detail = fill(tr("{done:.0f} s of {total:.0f} s"), {{"done", within.done_s}, {"total", within.total_s}});
}

void TranscriptionWindow::_apply(const msg::Text& text) {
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

void TranscriptionWindow::_apply(const msg::Note& note) {
    if (const auto row = _rows.find(note.index); row != _rows.end()) row->second->set_muted(qt_text(note.message));
}

void TranscriptionWindow::_apply(const msg::Done&) {
    _run.reset();
    _end_run_ui();
    _refresh_model_icons();  // a run is when a model gets downloaded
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
    _progress_label->set_full_text(parts.join(QStringLiteral("   ")));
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
        // Bounded: the flag is read only between segments. A worker still decoding then finishes
        // on its own, posting into a queue nobody drains.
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
    _timer->stop();
    _rescore_timer->stop();
}
