#pragma once
#include "foundation/ordered_map.h"       // the transcripts by index, in order of entry
#include "foundation/thread_launcher.h"   // WorkerThread held by value
#include "transcription/alignment.h"      // AlignedSpan in the signature of _diff_html
#include "transcription/scoring.h"        // TranscriptionScore held by value
#include "transcription/transcription.h"  // TrackAudio, TrackIdentity held by value
#include "views/job_runner.h"             // the run's JobHandle held by value
#include "views/transcript_row.h"         // TranscriptText held by value
#include "views/transcription_run.h"      // the run and its results held by value

#include <QtCore/QString>
#include <QtGui/QPalette>     // the reference box's palette held by value
#include <QtWidgets/QDialog>  // base class

#include <array>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFont;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QTextDocument;
class QTimer;
class QVBoxLayout;

namespace tarkel::foundation {
class Launcher;
}

namespace tarkel::views {
class ElidedLabel;
namespace testing {
class TranscriptionWindowProbe;
}

/// The four metric keys in picker order; the first is the default.
inline constexpr std::array<std::string_view, 4> _METRIC_KEYS = {"wer", "cer", "mer", "wil"};

/// Reads the recording's own transcript for one section: none when the recording carries none,
/// the empty text when it has nothing for the section. Run on a worker; throws what the read does.
using ReferenceRead = std::function<std::optional<std::string>()>;

/// The most characters (code points) of one line of the reference box: the box lays out each line
/// in view whole (one of 100,000 characters held the window 60 ms) and no other, so a long text
/// costs it little in lines of a few thousand.
inline constexpr std::size_t REFERENCE_LINE_CHARS = 4096;

/// `text` as the reference box holds it: unchanged up to REFERENCE_LINE_CHARS characters a line;
/// past that, the last blank of each full line becomes a line break, and a line without a blank
/// (one word that long) is broken where it is full. Only white space changes where a blank is
/// found, so the words scored stay the same.
[[nodiscard]] std::string _reference_box_text(std::string_view text);

/// One alignment as the rich text of a row's transcript: an equal span's heard text escaped; any
/// other span the heard part `<span style="color:EXTRA;">{+hyp+}</span>` (when `hyp` is not
/// empty) followed by the expected part `<span style="color:MISSING;">[-ref-]</span>` (when `ref`
/// is not empty); every part but the first preceded by its span's `sep`, a span without parts
/// dropped with its separator. A part longer than half a row's piece (TranscriptRow::_PIECE_CHARS)
/// is coloured in several span elements of words, joined by single spaces outside them, the mark
/// opening in the first and closing in the last. The texts are escaped (foundation::html_escape);
/// the colours and separators go in as they are. The marks stay in the text, so a copied row still
/// shows them.
[[nodiscard]] std::string _diff_html(const std::vector<transcription::AlignedSpan>& spans,
                                     std::string_view extra_colour, std::string_view missing_colour);

}  // namespace tarkel::views

/// What a transcription window is built from: the recording's name, where its tracks and its own
/// transcript come from, the stored choices with the callbacks that store new ones, and the seams.
struct TranscriptionWindowArgs {
    /// The recording's display name, in the title.
    std::string file_label{};
    /// The recording's tracks now, in display order; called at every rebuild of the rows. Any
    /// error it throws is shown in the window, never passed on.
    std::function<std::vector<tarkel::transcription::TrackAudio>()> tracks_provider{};
    /// The remembered reference: the box's first text.
    std::string reference_text{};
    /// Stores a typed reference (trimmed), once an edit has rested; not called while the box holds
    /// the recording's own transcript.
    std::function<void(const std::string&)> on_reference_change{};
    /// The stored model; one the catalogue lacks gives DEFAULT_MODEL, else the catalogue's first.
    std::string model_name{};
    std::function<void(const std::string&)> on_model_change{};
    /// The stored language code; anything not a code of LANGUAGES gives "en".
    std::string language{};
    std::function<void(const std::string&)> on_language_change{};
    /// One of _METRIC_KEYS; anything else gives "wer".
    std::string metric{};
    std::function<void(const std::string&)> on_metric_change{};
    /// The read of the recording's own transcript for its current section as it is now: called on
    /// the GUI thread at every refresh of the box, the read it returns then runs on a worker; an
    /// empty read: the recording carries none. Errors of either are logged and read as none.
    std::function<tarkel::views::ReferenceRead()> reference_provider{};
    /// Starts the decoding workers; none: a thread of their own (foundation::ThreadLauncher).
    std::shared_ptr<tarkel::foundation::Launcher> launcher{};
    /// Monotonic seconds for the elapsed counter; none: the steady clock.
    std::function<double()> clock{};
};

/// The transcription window of one loaded recording: a row per track with its transcript, its
/// score against the reference text and a coloured word diff, a model and a language picker and
/// one button, Update, which makes the window agree with what the recording shows now: the
/// tracks are read again, only those without a transcript for the current model and language
/// are decoded (on a worker thread), the others keep their text, and every row is scored. Every
/// transcript it makes is remembered by track identity, model and language for the window's life,
/// so switching back costs nothing.
///
/// A parentless, non-modal top-level window; a user's close cancels a run and hides it, keeping
/// its transcripts. The main window builds one per recording, calls resync() when it shows it
/// again and when the recording's section changes, and close_programmatically() before it drops
/// it; destroying it never waits for a decode (the worker is parked, foundation/parked_workers.h).
///
/// Outside any namespace, so that tr() uses the context "TranscriptionWindow". Texts are
/// translated once, when they are set. GUI thread only.
class TranscriptionWindow : public QDialog {
    Q_OBJECT
public:
    /// Interval of the window's tick (the scorer's results, the seconds counter of a run), ms.
    static constexpr int DRAIN_MS = 30;
    /// Rest after the last edit of the reference before it is scored and stored, ms.
    static constexpr int RESCORE_DEBOUNCE_MS = 300;
    /// A pair is scored on the GUI thread only where that holds it a frame or so (some 20 ms at
    /// the limits, bench/transcription_score.cpp): the passes over the texts (normalising, the
    /// display words, the markup) on at most INLINE_TEXT_BYTES together, and each alignment at most
    /// INLINE_ALIGNMENT_STEPS steps (transcription::alignments_within), so a short transcript in
    /// the wrong language goes to the worker and a long one differing in a few words may not. Any
    /// other pair is scored and aligned by a worker while the row shows its last score greyed.
    static constexpr std::size_t INLINE_TEXT_BYTES = 24000;
    static constexpr std::size_t INLINE_ALIGNMENT_STEPS = std::size_t{1} << 17;

    /// Builds the window for the recording, rows included, idle: nothing is decoded. Throws what
    /// available_models() throws.
    explicit TranscriptionWindow(TranscriptionWindowArgs args);
    /// Cancels a run, whose worker is parked.
    ~TranscriptionWindow() override;

    /// The reference box's text without Unicode white space at either end.
    [[nodiscard]] std::string reference_text() const;

public slots:
    /// What opening does, again, decoding nothing: the recording's own transcript into the box,
    /// the rows rebuilt for the tracks now, with their known transcripts. Nothing during a run.
    void resync();
    /// Cancels a run, waits at most 2.0 s for its worker, then closes.
    void close_programmatically();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    /// Escape closes as the close button does.
    void reject() override;

private:
    friend class tarkel::views::testing::TranscriptionWindowProbe;

    /// (model name, effective language, track identity): where a transcript is remembered.
    struct KnownKey {
        std::string model;
        std::string language;
        tarkel::transcription::TrackIdentity identity;
        friend bool operator==(const KnownKey&, const KnownKey&) = default;
    };
    struct KnownKeyHash {
        std::size_t operator()(const KnownKey& key) const noexcept;
    };

    // ---- tracks, known transcripts, model and language ----
    void _fail(const QString& message);
    void _clear_failure();
    [[nodiscard]] std::vector<tarkel::transcription::TrackAudio> _safe_tracks();
    void _sync_rows(const std::vector<tarkel::transcription::TrackAudio>& tracks);
    void _show_known_or_pending(int idx);
    void _refresh_model_icons();
    void _on_model_picked(int index);
    void _refresh_known_rows();
    [[nodiscard]] std::string _effective_language() const;
    void _sync_language_combo();
    void _on_language_picked(int index);
    [[nodiscard]] std::vector<int> _pending_indices(const std::vector<tarkel::transcription::TrackAudio>& tracks) const;

    // ---- the reference box ----
    /// What a read of the recording's own transcript gave: its text and, when there is one, the
    /// box's text for it (_reference_box_text) and a document holding that, made off the GUI
    /// thread, not laid out, and of no thread until the box takes it.
    struct CarriedRead {
        std::optional<std::string> text;
        std::shared_ptr<const std::string> shown;
        std::unique_ptr<QTextDocument> document;
    };
    void _on_reference_edited();
    void _apply_reference();
    /// Starts a read of the recording's own transcript (the provider's), whose outcome reaches
    /// _take_carried; an empty read is taken at once. A read in flight is forgotten.
    void _refresh_carried_reference();
    void _take_carried(CarriedRead read);
    /// `read` run, and its text made into the box's document in `font`; any thread.
    [[nodiscard]] static CarriedRead _read_carried(const tarkel::views::ReferenceRead& read, const QFont& font);
    void _set_reference_locked(bool locked);
    void _update_carried_row();

    // ---- scores ----
    /// One metric of the picker: its key, its name and its description, translated.
    struct MetricText {
        std::string_view key;
        QString name;
        QString description;
    };
    /// What _score_for gives one row: the score text (possibly empty), and the value in the picked
    /// metric with the record behind it, both or neither.
    struct ScoreTriple {
        QString text;
        std::optional<double> value;
        std::optional<tarkel::transcription::TranscriptionScore> record;
    };
    /// One alignment's marked-up transcript, cut as a row shows it, in the diff colours (extra,
    /// missing) it was made in; no text when the alignment failed or marks nothing (plain prose).
    struct Markup {
        std::pair<QString, QString> colours;
        std::optional<tarkel::views::TranscriptText> text;
    };
    /// The scoring of one (reference, transcript) pair, kept while both are shown: a metric pick,
    /// a toggle or one new transcript aligns only what changed. The spans and the markups are made
    /// on first use, or by the scorer, which makes them all.
    struct Scored {
        std::optional<tarkel::transcription::TranscriptionScore> record;
        std::string error;  ///< the TranscriptionError's text when there is no record
        std::optional<std::vector<tarkel::transcription::AlignedSpan>> words;
        std::optional<std::vector<tarkel::transcription::AlignedSpan>> chars;
        std::optional<Markup> word_markup;
        std::optional<Markup> char_markup;
    };
    /// The pairs a scoring worker has finished, waiting for the GUI thread. The worker appends and
    /// the drain takes, each under `mutex`, which guards `done`.
    struct ScoreMailbox {
        std::mutex mutex;
        std::vector<std::pair<std::pair<std::string, std::string>, Scored>> done;
        bool finished = false;  ///< the worker's body has returned
    };
    void _rescore();
    /// Starts a worker scoring and aligning `pairs` (both alignments) and marking them up in
    /// `colours` unless one runs already; the drain files what it made and scores the rows again,
    /// so a long marked-up transcript reaches the GUI thread made and cut.
    void _ask_scorer(std::vector<std::pair<std::string, std::string>> pairs, std::pair<QString, QString> colours);
    /// The drain's part: files the scorer's results; true when any arrived.
    bool _take_scores();
    [[nodiscard]] std::vector<MetricText> _metric_texts() const;
    [[nodiscard]] QString _metric_value_text(double value) const;
    [[nodiscard]] ScoreTriple _score_for(const std::string& reference, const std::string& transcript);
    /// Whether scoring and aligning the pair fits the GUI thread (INLINE_TEXT_BYTES).
    [[nodiscard]] static bool _cheap_inline(const std::string& reference, const std::string& transcript);
    void _on_metric_picked(int index);
    Scored& _scored(const std::string& reference, const std::string& transcript);
    /// The word or character spans of the pair; empty when the alignment failed.
    const std::vector<tarkel::transcription::AlignedSpan>& _spans(const std::string& reference,
                                                                  const std::string& transcript, bool per_character);
    /// The pair's marked-up transcript in `colours`, made again only when the colours changed.
    const std::optional<tarkel::views::TranscriptText>& _markup(const std::string& reference,
                                                                const std::string& transcript, bool per_character,
                                                                const std::pair<QString, QString>& colours);
    /// `spans` marked up in `colours` and cut; any thread.
    [[nodiscard]] static Markup _markup_of(const std::vector<tarkel::transcription::AlignedSpan>& spans,
                                           const std::pair<QString, QString>& colours);

    // ---- runs ----
    void _on_update();
    void _cancel_run();
    void _end_run_ui();
    /// The window's tick: files the scorer's results, then moves the seconds counter.
    void _drain();
    /// What the run in flight tells and hands back, and its end, as its job delivers them; the
    /// job runner lets nothing of a cancelled run through.
    void _apply_report(const tarkel::views::JobReport& report);
    void _apply_result(const tarkel::views::TrackText& text);
    void _apply_result(const tarkel::views::TrackNote& note);
    void _apply_end(const tarkel::views::JobOutcome<std::monostate>& outcome);
    void _tick_progress();
    /// Shows `line`, which starts with _progress_prefix, cutting only the track's name when narrow.
    void _show_progress(const QString& line);
    /// What every close does: the run and a read of the recording's transcript cancelled, both timers
    /// stopped.
    void _stop_for_close();

    // ---- construction ----
    void _build_reference_box(QVBoxLayout& outer, const std::string& text);
    void _build_diff_row(QVBoxLayout& outer);
    void _build_rows_area(QVBoxLayout& outer);
    void _build_control_row(QVBoxLayout& outer);
    void _open_languages_page();

    std::function<std::vector<tarkel::transcription::TrackAudio>()> _tracks_provider;
    std::function<void(const std::string&)> _on_reference_change;
    std::function<tarkel::views::ReferenceRead()> _reference_provider;
    std::optional<std::string> _carried;
    /// The box's text while it is the one the window set from the recording's transcript; none
    /// from any later change of the box's text on. Read by reference_text() in place of the box.
    std::shared_ptr<const std::string> _box_carried;
    tarkel::views::JobHandle _reference_job;
    std::function<void(const std::string&)> _on_model_change;
    std::function<void(const std::string&)> _on_language_change;
    std::function<void(const std::string&)> _on_metric_change;
    std::string _metric;
    std::vector<std::string> _models;
    std::string _model;
    std::string _language;
    std::map<int, tarkel::views::TranscriptRow*> _rows;
    tarkel::foundation::OrderedMap<int, std::string> _transcripts;
    std::map<int, std::optional<tarkel::transcription::TrackIdentity>> _identities;
    std::set<int> _has_audio;
    std::unordered_map<KnownKey, std::string, KnownKeyHash> _by_identity;
    std::map<std::pair<std::string, std::string>, Scored> _score_cache;
    std::shared_ptr<ScoreMailbox> _score_mailbox;  ///< the running scorer's; none when idle
    tarkel::foundation::WorkerThread _score_worker;
    QString _progress_prefix;
    // The track's name inside _progress_prefix and where it starts there (-1: no name in it).
    QString _progress_name;
    qsizetype _progress_name_at = -1;
    QString _progress_detail;
    double _run_started = 0.0;
    long long _last_elapsed = -1;
    std::shared_ptr<const tarkel::views::TranscriptionRun> _run;
    int _run_seq = 0;
    tarkel::views::JobHandle _job;
    /// Ready once the latest run's job body has returned.
    std::shared_future<void> _worker_ended;
    std::shared_ptr<tarkel::foundation::Launcher> _launcher;
    std::function<double()> _clock;

    QPlainTextEdit* _ref_edit = nullptr;
    QString _ref_placeholder;
    QPalette _ref_palette;
    QWidget* _carried_row = nullptr;
    QLabel* _carried_note = nullptr;
    QWidget* _diff_row = nullptr;
    QCheckBox* _show_diff = nullptr;
    QComboBox* _metric_combo = nullptr;
    QLabel* _legend = nullptr;
    QWidget* _rows_host = nullptr;
    QVBoxLayout* _rows_layout = nullptr;
    QScrollArea* _scroll = nullptr;
    QLabel* _status_label = nullptr;
    QComboBox* _model_combo = nullptr;
    QComboBox* _language_combo = nullptr;
    QProgressBar* _download_bar = nullptr;
    tarkel::views::ElidedLabel* _progress_label = nullptr;
    QPushButton* _update_btn = nullptr;
    QTimer* _timer = nullptr;
    QTimer* _rescore_timer = nullptr;
};
