#pragma once
#include "views/elided_label.h"
#include "views/tests/qt_test_support.h"
#include "views/transcript_row.h"
#include "views/transcription_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarkel::views::testing {

/// What the tests and screenshot scenes of the transcription window reach beyond its public
/// interface: its widgets, its bookkeeping, and a way to seed transcripts it would otherwise
/// have to decode.
class TranscriptionWindowProbe {
public:
    explicit TranscriptionWindowProbe(TranscriptionWindow& window) : w_(window) {}

    [[nodiscard]] QPlainTextEdit& ref_edit() const { return *w_._ref_edit; }
    [[nodiscard]] QWidget& carried_row() const { return *w_._carried_row; }
    [[nodiscard]] QLabel& carried_note() const { return *w_._carried_note; }
    [[nodiscard]] QCheckBox& show_diff() const { return *w_._show_diff; }
    [[nodiscard]] QComboBox& metric_combo() const { return *w_._metric_combo; }
    [[nodiscard]] QLabel& legend() const { return *w_._legend; }
    [[nodiscard]] QVBoxLayout& rows_layout() const { return *w_._rows_layout; }
    [[nodiscard]] QLabel& status_label() const { return *w_._status_label; }
    [[nodiscard]] QComboBox& model_combo() const { return *w_._model_combo; }
    [[nodiscard]] QComboBox& language_combo() const { return *w_._language_combo; }
    [[nodiscard]] QProgressBar& download_bar() const { return *w_._download_bar; }
    [[nodiscard]] tarkel::views::ElidedLabel& progress_label() const { return *w_._progress_label; }
    [[nodiscard]] QPushButton& update_btn() const { return *w_._update_btn; }
    [[nodiscard]] QTimer& drain_timer() const { return *w_._timer; }
    [[nodiscard]] QTimer& rescore_timer() const { return *w_._rescore_timer; }

    [[nodiscard]] const std::string& model() const { return w_._model; }
    [[nodiscard]] const std::string& language() const { return w_._language; }
    [[nodiscard]] const std::string& metric() const { return w_._metric; }
    [[nodiscard]] std::string effective_language() const { return w_._effective_language(); }
    /// The row of track `idx`; fails the test's expectations by throwing std::out_of_range.
    [[nodiscard]] TranscriptRow& row(int idx) const { return *w_._rows.at(idx); }
    [[nodiscard]] std::size_t row_count() const { return w_._rows.size(); }
    /// The transcripts shown, in their order of entry.
    [[nodiscard]] std::vector<std::pair<int, std::string>> transcripts() const { return w_._transcripts.items(); }
    [[nodiscard]] std::size_t known_count() const { return w_._by_identity.size(); }
    [[nodiscard]] const std::optional<std::string>& carried() const { return w_._carried; }
    /// Whether a read of the recording's own transcript is on its way to the box.
    [[nodiscard]] bool reading_reference() const { return w_._reference_job.active(); }
    /// Runs the read of the recording's own transcript that `launcher` keeps, then turns the event
    /// loop until the box has taken what it gave; false when no read was kept or it never arrived.
    bool read_reference(ManualLauncher& launcher) const {
        return launcher.run_named("transcript") &&
               pump_until([this] { return !reading_reference(); }, std::chrono::minutes(1));
    }

    /// Remembers `text` as if a run of `model` in `language` had decoded `identity` to it.
    void seed_known(const std::string& model, const std::string& language, const transcription::TrackIdentity& identity,
                    const std::string& text) {
        w_._by_identity[{model, language, identity}] = text;
    }
    /// Shows `text` on the row of `idx` as a run's "text" message does: entered last among the
    /// transcripts, then every row scored.
    void enter_transcript(int idx, const std::string& text) {
        w_._transcripts.set(idx, text);
        w_._rescore();
    }
    /// Takes the row's transcript out, as a switch to a model without one does, leaving the row.
    void forget_transcript(int idx) { w_._transcripts.erase(idx); }
    /// Runs the pending reference debounce now, as its timeout would; false when none is pending.
    bool fire_debounce() {
        if (!w_._rescore_timer->isActive()) return false;
        w_._rescore_timer->stop();
        w_._apply_reference();
        return true;
    }
    /// The score text of `value` in the picked metric.
    [[nodiscard]] QString value_text(double value) const { return w_._metric_value_text(value); }
    /// The metric picker's handler for the entry at `index`, as a pick would call it.
    void pick_metric(int index) { w_._on_metric_picked(index); }
    // ---- runs ----
    /// The run in flight; none when idle.
    [[nodiscard]] std::shared_ptr<const TranscriptionRun> run() const { return w_._run; }
    [[nodiscard]] int run_seq() const { return w_._run_seq; }
    /// Whether the latest run's job body has returned (false before the first run).
    [[nodiscard]] bool worker_ended() const {
        return w_._worker_ended.valid() &&
               w_._worker_ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    /// Shows a report of the run in flight as its job's runner would hand it over.
    void report(std::string_view stage, std::int64_t done, std::int64_t total) const {
        w_._apply_report(JobReport{std::string(stage), done, total});
    }
    /// Applies a track's result of the run in flight as its job's runner would hand it over.
    void hand_back(const TrackResult& result) const {
        std::visit([this](const auto& r) { w_._apply_result(r); }, result);
    }
    /// Ends the run in flight as its job's runner would: returned, or failed to load its model
    /// (whose file, when given, could not be fetched).
    void end_run(std::optional<std::string> load_failure = std::nullopt,
                 std::optional<std::filesystem::path> model_file = std::nullopt) const {
        if (load_failure)
            w_._apply_end(std::make_exception_ptr(ModelLoadFailed(*load_failure, std::move(model_file))));
        else
            w_._apply_end(std::monostate{});
    }
    /// One tick of the window's timer.
    void drain() const { w_._drain(); }
    /// The indices an Update would decode now for `tracks`.
    [[nodiscard]] std::vector<int> pending(const std::vector<transcription::TrackAudio>& tracks) const {
        return w_._pending_indices(tracks);
    }

private:
    TranscriptionWindow& w_;
};

}  // namespace tarkel::views::testing
