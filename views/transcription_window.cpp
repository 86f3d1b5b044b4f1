// The transcription window's construction, its rows and what it remembers of earlier transcripts,
// the model and language pickers and the failure line. The reference box, the scores and the runs
// are in transcription_window_reference.cpp, transcription_window_scores.cpp and
// transcription_window_run.cpp.
#include "views/transcription_window.h"

#include "foundation/console.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set.h"
#include "transcription/model_catalogue.h"
#include "views/elided_label.h"
#include "views/painted_icons.h"
#include "views/quiet_fill.h"
#include "views/slot_guard.h"
#include "views/transcript_row.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <utility>

using tarkel::foundation::fill;
using tarkel::foundation::html_escaped;
using tarkel::foundation::qt_text;
using tarkel::transcription::TrackAudio;
using tarkel::views::connect_guarded;
using tarkel::views::TranscriptRow;

namespace {

// The application carries this property once the quit trace is connected: one trace per process,
// however many windows are built.
constexpr const char* QUIT_HOOKED = "_transcribe_quit_hooked";

// The default for _clock when the caller passes none. The steady clock is not moved by changes to
// the system time, but it counts from an arbitrary start, so only the difference of two readings
// means anything.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A mark of the diff in its colour, as the rows draw it: "{+word+}" or "[-word-]".
QString legend_mark(const QString& colour, const char* open, const QString& word, const char* close) {
    // `colour` and `word` go into the markup as they are, so the caller escapes `word` first, as
    // _build_diff_row does.
    return QStringLiteral("<span style=\"color:") + colour + QStringLiteral(";\">") + QLatin1String(open) + word +
           QLatin1String(close) + QStringLiteral("</span>");
}

// A remembered code passes through here before it becomes _language. One that is not in LANGUAGES,
// an empty one included, would have no entry in the language picker.
bool known_language(const std::string& code) {
    return std::any_of(tarkel::transcription::LANGUAGES.begin(), tarkel::transcription::LANGUAGES.end(),
                       [&](const auto& language) { return language.code == code; });
}

}  // namespace

// Each step multiplies before it XORs, since * binds tighter than ^, so the order of the parts
// counts: swapping the model and language strings normally gives another hash. Whatever is hashed
// here must also take part in the key's equality, or equal keys could land in different buckets
// and a known transcript would not be found.
std::size_t TranscriptionWindow::KnownKeyHash::operator()(const KnownKey& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.model);
    h = h * 1000003u ^ std::hash<std::string>{}(key.language);
    return h * 1000003u ^ key.identity.hash();
}

// Settles the remembered metric, model and language against what exists now, before the builders
// run, because they select their pickers' entries from _metric, _model and _language. The sections
// go into the layout from top to bottom in the order of the calls. The callbacks are not told when
// a remembered value is replaced here.
TranscriptionWindow::TranscriptionWindow(TranscriptionWindowArgs args)
    : QDialog(nullptr),
      _tracks_provider(std::move(args.tracks_provider)),
      _on_reference_change(std::move(args.on_reference_change)),
      _reference_provider(std::move(args.reference_provider)),
      _on_model_change(std::move(args.on_model_change)),
      _on_language_change(std::move(args.on_language_change)),
      _on_metric_change(std::move(args.on_metric_change)),
      _launcher(args.launcher ? std::move(args.launcher) : std::make_shared<tarkel::foundation::ThreadLauncher>()),
      _clock(args.clock ? std::move(args.clock) : steady_seconds) {
    // A metric key that is no longer offered falls back to the first one, so _metric is one of
    // _METRIC_KEYS from here on.
    const bool metric_known = std::find(tarkel::views::_METRIC_KEYS.begin(), tarkel::views::_METRIC_KEYS.end(),
                                        args.metric) != tarkel::views::_METRIC_KEYS.end();
    _metric = metric_known ? args.metric : std::string(tarkel::views::_METRIC_KEYS.front());
    // Taken once for the life of the window: the picker is filled from this list.
    _models = tarkel::transcription::available_models();
    const auto listed = [&](const std::string& name) {
        return std::find(_models.begin(), _models.end(), name) != _models.end();
    };
    // Three choices in turn: the remembered model, the default, the first one listed. With models
    // a and b and a remembered c, a default of b gives b, while a default of d gives a. Only an
    // empty list leaves _model at a default that the picker does not hold.
    _model = listed(args.model_name) ? args.model_name : tarkel::transcription::DEFAULT_MODEL();
    if (!listed(_model) && !_models.empty()) _model = _models.front();
    _language = known_language(args.language) ? args.language : std::string(tarkel::transcription::LANGUAGE);

    setWindowTitle(fill(tr("Transcription — {file}"), {{"file", args.file_label}}));
    // Qt::Window replaces the dialog type, so the window can be minimised and maximised like a
    // main window. It is set before the window is shown because setWindowFlags hides a visible
    // widget.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(10);
    _build_reference_box(*outer, args.reference_text);
    _build_diff_row(*outer);
    _build_rows_area(*outer);
    // Hidden until _fail has something to say. A hidden widget takes no room in the layout, so the
    // control row moves up against the rows.
    _status_label = new QLabel;
    _status_label->setStyleSheet(QStringLiteral("color:#c0392b;"));
    _status_label->setWordWrap(true);
    _status_label->hide();
    outer->addWidget(_status_label);
    _build_control_row(*outer);

    // Repeats for as long as the window lives, run or no run. It is a child of the window and so
    // ends with it.
    _timer = new QTimer(this);
    connect_guarded(_timer, &QTimer::timeout, this, [this] { _drain(); });
    _timer->start(DRAIN_MS);
    // Not started here. Being single-shot, it calls _apply_reference once per start, and starting
    // it again while it waits begins the wait anew.
    _rescore_timer = new QTimer(this);
    _rescore_timer->setSingleShot(true);
    connect_guarded(_rescore_timer, &QTimer::timeout, this, [this] { _apply_reference(); });

    // The connection's context is the application, not this window, so the trace still works after
    // the window that made it is gone. The lambda captures nothing for the same reason.
    if (QCoreApplication* app = QCoreApplication::instance(); app && !app->property(QUIT_HOOKED).toBool()) {
        app->setProperty(QUIT_HOOKED, true);
        connect_guarded(app, &QCoreApplication::aboutToQuit, app,
                        [] { tarkel::foundation::write_err("[transcribe] APPLICATION aboutToQuit\n"); });
    }
    resize(760, 620);
    // Comes last, when the widgets, both timers and the chosen model and language are in place.
    resync();
}

// ---- construction ----

void TranscriptionWindow::_build_reference_box(QVBoxLayout& outer, const std::string& text) {
    auto* ref_label = new QLabel(tr("Reference text"));
    QFont bold = ref_label->font();
    bold.setBold(true);
    ref_label->setFont(bold);
    outer.addWidget(ref_label);

    // The box is filled before textChanged is connected: the remembered text starts no debounce
    // and is not stored again.
    _ref_edit = new QPlainTextEdit;
    _ref_edit->setPlainText(qt_text(text));
    _ref_placeholder =
        tr("Optional — paste the script that was read to score each track, with numbers written as words");
    _ref_edit->setPlaceholderText(_ref_placeholder);
    // Room for three lines of the box's own font plus 10 pixels for frame and margins: a line
    // spacing of 17 gives 61. Longer text scrolls inside the box and takes no height from the
    // rows.
    _ref_edit->setFixedHeight(3 * QFontMetrics(_ref_edit->font()).lineSpacing() + 10);
    // A copy of the palette while the box is still in its normal colours.
    _ref_palette = _ref_edit->palette();
    connect_guarded(_ref_edit, &QPlainTextEdit::textChanged, this, [this] { _on_reference_edited(); });
    outer.addWidget(_ref_edit);

    // A widget around the layout, not a bare layout, so that hiding this one widget takes the
    // whole line away.
    _carried_row = new QWidget;
    auto* carried = new QHBoxLayout(_carried_row);
    carried->setContentsMargins(0, 0, 0, 0);
    carried->setSpacing(8);
    _carried_note = new QLabel;
    _carried_note->setStyleSheet(QStringLiteral("color: palette(mid); font-size: 9pt;"));
    carried->addWidget(_carried_note);
    carried->addStretch(1);
    _carried_row->hide();
    outer.addWidget(_carried_row);
}

void TranscriptionWindow::_build_diff_row(QVBoxLayout& outer) {
    _diff_row = new QWidget;
    auto* row = new QHBoxLayout(_diff_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _show_diff = new QCheckBox(tr("Show differences"));
    // Checked before toggled is connected: otherwise this call would run _rescore while the rows
    // area does not exist yet.
    _show_diff->setChecked(true);
    connect_guarded(_show_diff, &QCheckBox::toggled, this, [this](bool) { _rescore(); });
    row->addWidget(_show_diff);
    auto* metric_label = new QLabel(tr("Metric:"));
    metric_label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    row->addWidget(metric_label);

    // Filled and selected before currentIndexChanged is connected: building picks no metric.
    _metric_combo = new QComboBox;
    for (const MetricText& metric : _metric_texts()) {
        // The key travels as the item's data and the name is only shown, so lookups with findData
        // do not depend on the translation.
        _metric_combo->addItem(metric.name, qt_text(metric.key));
        _metric_combo->setItemData(_metric_combo->count() - 1, metric.description, Qt::ToolTipRole);
        // The closed picker carries the description of the metric chosen, the list entries their
        // own.
        if (metric.key == _metric) _metric_combo->setToolTip(metric.description);
    }
    // findData answers -1 for a key it does not hold; max turns that into the first entry, so the
    // picker is not left blank.
    _metric_combo->setCurrentIndex(std::max(0, _metric_combo->findData(qt_text(_metric))));
    connect_guarded(_metric_combo, &QComboBox::currentIndexChanged, this,
                    [this](int index) { _on_metric_picked(index); });
    row->addWidget(_metric_combo);
    _legend = new QLabel;
    _legend->setTextFormat(Qt::RichText);
    _legend->setWordWrap(true);
    _legend->setStyleSheet(QStringLiteral("font-size: 9pt;"));
    // Built once from the window's palette now: it does not follow a later theme change.
    const auto [extra, missing] = tarkel::views::_diff_colours(*this);
    // The translation is outside text for rich text, so it is escaped before legend_mark puts it
    // into the span.
    const QString word = html_escaped(tr("word").toStdString());
    _legend->setText(legend_mark(extra, "{+", word, "+}") + QStringLiteral(" ") +
                     html_escaped(tr("heard but not in the reference").toStdString()) +
                     QStringLiteral(" &nbsp;·&nbsp; ") + legend_mark(missing, "[-", word, "-]") + QStringLiteral(" ") +
                     html_escaped(tr("in the reference but not heard").toStdString()));
    row->addWidget(_legend, 1);
    // Takes the spare width while the legend is hidden, which keeps the checkbox and picker at the
    // left. Beside a visible legend, whose stretch is 1, a stretch of 0 claims nothing.
    row->addStretch(0);
    _show_diff->setEnabled(false);
    _legend->hide();
    outer.addWidget(_diff_row);
}

void TranscriptionWindow::_build_rows_area(QVBoxLayout& outer) {
    _scroll = new QScrollArea;
    // Lets the host follow the width of the viewport, so the transcripts wrap to the window
    // instead of keeping a width of their own.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::StyledPanel);
    _rows_host = new QWidget;
    _rows_layout = new QVBoxLayout(_rows_host);
    _rows_layout->setContentsMargins(0, 0, 0, 0);
    _rows_layout->setSpacing(0);
    // This stretch stays the last item and keeps few rows at the top. _sync_rows relies on it: it
    // inserts at count() - 1, just before it, and starts removing at count() - 2.
    _rows_layout->addStretch();
    _scroll->setWidget(_rows_host);
    outer.addWidget(_scroll, 1);
}

void TranscriptionWindow::_build_control_row(QVBoxLayout& outer) {
    auto* ctl = new QHBoxLayout;
    ctl->setSpacing(10);
    auto* model_label = new QLabel(tr("Model:"));
    model_label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    ctl->addWidget(model_label);

    // Filled and selected before currentIndexChanged is connected: building picks no model.
    _model_combo = new QComboBox;
    for (const std::string& name : _models) _model_combo->addItem(qt_text(name), qt_text(name));
    // Needs the items in place, as it reads each model's name back from the item data.
    _refresh_model_icons();
    _model_combo->setCurrentIndex(std::max(0, _model_combo->findData(qt_text(_model))));
    connect_guarded(_model_combo, &QComboBox::currentIndexChanged, this,
                    [this](int index) { _on_model_picked(index); });
    _model_combo->setToolTip(
        tr("Models marked with the download icon are fetched from Hugging Face on first use. "
           "Switching keeps the transcripts already made with each model."));
    ctl->addWidget(_model_combo);

    auto* info_btn = new QToolButton;
    info_btn->setAutoRaise(true);
    info_btn->setCursor(Qt::PointingHandCursor);
    info_btn->setToolTip(tr("Whisper's models and languages (opens in your browser)"));
    info_btn->setText(QStringLiteral("\u24d8"));
    connect_guarded(info_btn, &QToolButton::clicked, this, [this] { _open_languages_page(); });
    ctl->addWidget(info_btn);

    auto* language_label = new QLabel(tr("Language:"));
    language_label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    ctl->addWidget(language_label);
    _language_combo = new QComboBox;
    // A sorted copy; LANGUAGES keeps its own order.
    std::vector<tarkel::transcription::Language> by_name(tarkel::transcription::LANGUAGES.begin(),
                                                         tarkel::transcription::LANGUAGES.end());
    // Plain code-point order of the names (UTF-8 bytes compare so), neither by code nor by locale.
    std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& language : by_name) _language_combo->addItem(qt_text(language.name), qt_text(language.code));
    _language_combo->setMaxVisibleItems(20);
    // Connected first, then selected with its signals blocked.
    connect_guarded(_language_combo, &QComboBox::currentIndexChanged, this,
                    [this](int index) { _on_language_picked(index); });
    _sync_language_combo();
    ctl->addWidget(_language_combo);
    ctl->addStretch(1);

    _download_bar = new QProgressBar;
    _download_bar->setFormat(QStringLiteral("%p %"));
    _download_bar->hide();
    ctl->addWidget(_download_bar);
    // Elided, not wrapped or grown: a long track name or the elapsed counter must not widen the
    // window while a run goes.
    _progress_label = new tarkel::views::ElidedLabel;
    _progress_label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    ctl->addWidget(_progress_label);
    _update_btn = new QPushButton(tr("Update"));
    // Return pressed in the dialog clicks Update, unless the focused widget uses the key itself,
    // as the reference box does for a new line.
    _update_btn->setDefault(true);
    _update_btn->setStyleSheet(QStringLiteral("QPushButton { padding: 5px 20px; }"));
    connect_guarded(_update_btn, &QPushButton::clicked, this, [this] { _on_update(); });
    ctl->addWidget(_update_btn);
    outer.addLayout(ctl);
}

void TranscriptionWindow::_open_languages_page() {
    // The address is a setting: only a web page is opened, never a file or another program.
    const QUrl url(qt_text(tarkel::transcription::WHISPER_LANGUAGES_URL()));
    // QUrl lower-cases the scheme, so a setting written with HTTPS passes as well. Any other
    // address makes the button do nothing, without a message.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

// ---- tracks, known transcripts, model and language ----

void TranscriptionWindow::_fail(const QString& message) {
    // Holds one message at a time: a later failure replaces the earlier one in the window, while
    // the error output gets a line for each.
    _status_label->setText(message);
    _status_label->show();
    tarkel::foundation::write_err("[transcribe] " + message.toStdString() + "\n");
}

void TranscriptionWindow::_clear_failure() {
    _status_label->hide();
    _status_label->setText(QString());
}

// After a failure the result is an empty list, the same as for no tracks at all; only the status
// line tells the two apart.
std::vector<TrackAudio> TranscriptionWindow::_safe_tracks() {
    // The provider reaches into the main window's panes and caches: a failure there greys this
    // window, it never escapes from a button or a timer.
    try {
        return std::vector<TrackAudio>(_tracks_provider());
    } catch (const std::exception& error) {
        _fail(fill(tr("Could not read the tracks: {error}"), {{"error", error.what()}}));
        return {};
    }
}

// Throws away all rows and everything keyed by track position, then builds one row per track.
// Pointers to rows and indices taken before the call are not valid after it.
void TranscriptionWindow::_sync_rows(const std::vector<TrackAudio>& tracks) {
    // Rebuilt, never patched: tracks may have been added, removed or reordered, so an old row is
    // never matched to a new track. What carries over is _by_identity.
    for (int i = _rows_layout->count() - 2; i >= 0; --i) {
        // Runs backwards so that taking an item does not shift those still to come. Three tracks
        // make three rows, two separators and the stretch, six items: the loop takes 4 down to 0
        // and leaves the stretch. With the stretch alone it starts at -1 and does nothing.
        QLayoutItem* item = _rows_layout->takeAt(i);
        if (QWidget* widget = item->widget()) {
            // Deleting a layout item does not delete its widget, which belongs to _rows_host.
            // Unparenting takes the row off the screen at once; deleteLater puts off the deletion
            // to the event loop, so a row is not destroyed while one of its own events is being
            // handled.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    _rows.clear();
    _transcripts.clear();
    _identities.clear();
    _has_audio.clear();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackAudio& track = tracks[i];
        const int idx = static_cast<int>(i);
        auto* row = new TranscriptRow(qt_text(track.label), qt_text(track.settings));
        _rows_layout->insertWidget(_rows_layout->count() - 1, row);
        if (i + 1 < tracks.size())
            _rows_layout->insertWidget(_rows_layout->count() - 1, new tarkel::views::RowSeparator);
        _rows[idx] = row;
        _identities[idx] = track.identity;
        // A track without audio stays out of _has_audio, so _refresh_known_rows leaves its note
        // alone when the model or language changes.
        if (!track.audio) {
            row->set_muted(track.note.empty() ? tr("nothing to transcribe") : qt_text(track.note));
            continue;
        }
        _has_audio.insert(idx);
        _show_known_or_pending(idx);
    }
    // Once, after the last row, not per track.
    _rescore();
}

void TranscriptionWindow::_show_known_or_pending(int idx) {
    // at() throws for an index without a row, so callers make sure of the row first.
    TranscriptRow& row = *_rows.at(idx);
    const auto identity = _identities.find(idx);
    // A track without an identity cannot be looked up and is shown as pending. The key takes the
    // effective language, not the picked one, so a transcript is found under the language the
    // model was really run with.
    if (identity != _identities.end() && identity->second) {
        const auto known = _by_identity.find(KnownKey{_model, _effective_language(), *identity->second});
        if (known != _by_identity.end()) {
            _transcripts.set(idx, known->second);
            row.set_transcript(qt_text(known->second));
            return;
        }
    }
    // Dropping the entry is what makes _pending_indices list the track for the next run; the note
    // alone would not.
    _transcripts.erase(idx);
    row.set_muted(tr("press Update to transcribe"));
}

// Asks anew for each model whether its file is here, so a call after a download removes that
// model's mark. A local model is given an empty icon, which clears one set earlier.
void TranscriptionWindow::_refresh_model_icons() {
    const QIcon download = tarkel::views::download_icon(*this);
    const QIcon none;
    for (int i = 0; i < _model_combo->count(); ++i) {
        const std::string name = _model_combo->itemData(i).toString().toStdString();
        _model_combo->setItemIcon(i, tarkel::transcription::model_is_local(name) ? none : download);
    }
}

void TranscriptionWindow::_on_model_picked(int index) {
    const std::string name = _model_combo->itemData(index).toString().toStdString();
    // An index of -1 has no data and gives an empty name. Picking the current model again is no
    // change and is not reported.
    if (name.empty() || name == _model) return;
    if (_run) {
        // A run's rows belong to the model it started with; the picker is disabled meanwhile, so
        // only a programmatic change gets here.
        const tarkel::views::QuietFill quiet(*_model_combo);
        _model_combo->setCurrentIndex(std::max(0, _model_combo->findData(qt_text(_model))));
        return;
    }
    // Set before the calls below, which read it: the language picker follows the new model, and
    // the rows are looked up under the new model and its effective language.
    _model = name;
    if (_on_model_change) _on_model_change(name);
    _sync_language_combo();
    _refresh_known_rows();
}

void TranscriptionWindow::_refresh_known_rows() {
    // Only tracks with audio can have a transcript. Each one either gets the text known for the
    // present model and language or goes back to pending; nothing is decoded here.
    for (const int idx : _has_audio)
        if (_rows.contains(idx)) _show_known_or_pending(idx);
    _rescore();
}

std::string TranscriptionWindow::_effective_language() const {
    return tarkel::transcription::effective_language(_model, _language);
}

void TranscriptionWindow::_sync_language_combo() {
    const bool english_only = tarkel::transcription::is_english_only(_model);
    {
        // Kept quiet because the picker shows the effective language, which need not be the picked
        // one. Were the signal to go out, _on_language_picked would store it in _language and the
        // user's own choice would be lost on passing through an English-only model.
        const tarkel::views::QuietFill quiet(*_language_combo);
        _language_combo->setCurrentIndex(std::max(0, _language_combo->findData(qt_text(_effective_language()))));
    }
    // Depends on _run as well as on the model, so the picker changes state with a run only when
    // this is called again.
    _language_combo->setEnabled(!english_only && !_run);
    _language_combo->setToolTip(
        english_only
            ? fill(tr("{model} only transcribes English; pick a model without .en or distil- for other languages"),
                   {{"model", _model}})
            : tr("The language spoken in the recording"));
}

void TranscriptionWindow::_on_language_picked(int index) {
    const std::string code = _language_combo->itemData(index).toString().toStdString();
    if (code.empty() || code == _language) return;
    // Puts the picker back to the language in force, since the rows of a run belong to the
    // language it started with.
    if (_run) {
        _sync_language_combo();
        return;
    }
    // Stored before _refresh_known_rows, which looks the rows up under it. Transcripts made in the
    // previous language stay in _by_identity and come back when it is picked again.
    _language = code;
    if (_on_language_change) _on_language_change(code);
    _refresh_known_rows();
}

std::vector<int> TranscriptionWindow::_pending_indices(const std::vector<TrackAudio>& tracks) const {
    std::vector<int> pending;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].audio && !_transcripts.contains(static_cast<int>(i))) pending.push_back(static_cast<int>(i));
    return pending;
}
