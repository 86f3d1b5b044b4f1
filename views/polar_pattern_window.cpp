/*
 * Shows the figures computed for a track's current request under the picked stimulus and lets the
 * user save one as a PNG. A new request or stimulus leads to _show, which displays a cached entry
 * or has _start launch a PolarRun; the run finds or loads the measurement, computes the result and
 * renders the figures, and its outcome comes back to _on_done or _on_failed. _current_key ties
 * these steps together: set before a run begins, it tells whether a request is new and under which
 * key the finished run is stored. Measurements are cached by file, shared with the workers under a
 * lock; finished figures are cached by request key and used by the window alone.
 */
#include "views/polar_pattern_window.h"

#include "foundation/error.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/figure_label.h"
#include "views/image_file.h"
#include "views/polar_services.h"
#include "views/selector_roles.h"
#include "views/slot_guard.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <utility>

using tarkel::foundation::fill;
using tarkel::foundation::qt_text;

namespace tarkel::views {

// Runs of underscores are not merged: "Kit A (v2)", "speech" and "polar" give
// "Kit_A__v2__speech_polar.png", since the bracket and the joining "_" each keep their own place.
std::string suggested_figure_name(std::string_view title, std::string_view stimulus, std::string_view kind) {
    // Works on code points, not UTF-8 bytes, so an accented or non-Latin letter is judged as one
    // character and is not split into bytes that would each become "_".
    std::u32string text =
        foundation::code_points(std::string(title) + "_" + std::string(stimulus) + "_" + std::string(kind));
    for (char32_t& c : text)
        if (!foundation::is_letter_or_number(c)) c = U'_';
    const std::size_t first = text.find_first_not_of(U'_');
    const std::size_t last = text.find_last_not_of(U'_');
    // Text without a single letter or number leaves `first` at npos, where substr would throw; the
    // stem is then empty and the name is just ".png". Otherwise "_ab_" has first 1 and last 2, so
    // 2 code points are kept.
    const std::u32string stem = first == std::u32string::npos ? std::u32string() : text.substr(first, last - first + 1);
    return foundation::encode_utf8(stem) + ".png";
}

// Null means the file has not been stored. The caller gets its own share of the measurement, so a
// run can go on using it after the window has cleared the map.
std::shared_ptr<const polar::Measurement> MeasurementCache::find(const std::filesystem::path& file) const {
    const std::scoped_lock lock(mutex_);
    const auto it = map_.find(file);
    return it == map_.end() ? nullptr : it->second;
}

// Replaces an entry already there for the file; a run still holding the earlier measurement keeps
// it alive until it is finished.
void MeasurementCache::store(const std::filesystem::path& file, std::shared_ptr<const polar::Measurement> measurement) {
    const std::scoped_lock lock(mutex_);
    map_[file] = std::move(measurement);
}

void MeasurementCache::clear() {
    const std::scoped_lock lock(mutex_);
    map_.clear();
}

std::size_t MeasurementCache::size() const {
    const std::scoped_lock lock(mutex_);
    return map_.size();
}

}  // namespace tarkel::views

namespace {

// What a run hands back: its figures and its result.
using PolarOutput =
    std::pair<std::shared_ptr<const tarkel::polar::FigureMap>, std::shared_ptr<const tarkel::polar::PolarResult>>;

// One run's body. It never touches the window: the runner posts its reports and its end, and the
// measurement map is held weakly, so a window destroyed with its pane mid-run is reached by nothing.
class PolarRun {
public:
    // The request is the copy _start made for this run, so a later set_request on the GUI thread
    // cannot change what the worker is computing.
    PolarRun(std::shared_ptr<const tarkel::views::PolarServices> services,
             std::shared_ptr<const tarkel::polar::PolarRequest> request,
             std::weak_ptr<tarkel::views::MeasurementCache> measurements)
        : services_(std::move(services)), request_(std::move(request)), measurements_(std::move(measurements)) {}

    // Runs on the worker, in a fixed order: the computation needs the measurement, and the figures
    // are drawn from the finished result. Only compute is handed `control`. An exception from a
    // step ends the run, and the window gets no partial output.
    PolarOutput operator()(const tarkel::foundation::JobControl& control) const {
        const std::shared_ptr<const tarkel::polar::Measurement> measurement = this->measurement();
        auto result =
            std::make_shared<const tarkel::polar::PolarResult>(services_->compute(*request_, *measurement, control));
        auto pngs = std::make_shared<const tarkel::polar::FigureMap>(services_->render_figures(*result));
        // Figures first, result second: _start passes the pair's members to _on_done in this
        // order.
        return {std::move(pngs), std::move(result)};
    }

private:
    // The entry's measurement, from the window's map or loaded and stored there. A request
    // without a file gets an empty one, which compute refuses with the entry's own reason.
    [[nodiscard]] std::shared_ptr<const tarkel::polar::Measurement> measurement() const {
        const std::optional<std::filesystem::path>& file = request_->entry.file;
        if (!file) return std::make_shared<const tarkel::polar::Measurement>();
        // The pointer from lock() lives until the end of the whole if statement, so the map cannot
        // be destroyed during the lookup, even if the window goes away at that moment.
        if (const auto map = measurements_.lock())
            if (auto found = map->find(*file)) return found;
        auto loaded = std::make_shared<const tarkel::polar::Measurement>(services_->load_measurement(*file));
        // Locks again instead of keeping the first pointer, because the window may have been
        // destroyed during the load. The run then goes on with its own measurement and stores
        // nothing.
        if (const auto map = measurements_.lock()) map->store(*file, loaded);
        return loaded;
    }

    std::shared_ptr<const tarkel::views::PolarServices> services_;
    std::shared_ptr<const tarkel::polar::PolarRequest> request_;
    std::weak_ptr<tarkel::views::MeasurementCache> measurements_;
};

}  // namespace

// Returns a reference so that _on_stimulus_changed can assign through it. The static outlives
// every window, so the choice is still there after the window it was made in is gone.
std::string& PolarPatternWindow::_session_stimulus() {
    static std::string stimulus = "speech";
    return stimulus;
}

// Builds all widgets without their texts and leaves those to _retranslate at the end, which needs
// every one of them to exist. Widgets made without a parent are given one by the layout, tab
// widget or stack they are added to, and are deleted with the window.
PolarPatternWindow::PolarPatternWindow(std::shared_ptr<const tarkel::views::PolarServices> services, QWidget* parent)
    : QDialog(parent), _pp(std::move(services)) {
    using tarkel::views::connect_guarded;
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(1000, 780);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    _title = new QLabel;
    _title->setTextFormat(Qt::RichText);
    _title->setWordWrap(true);
    layout->addWidget(_title);

    auto* top = new QHBoxLayout;
    _stimulus_label = new QLabel;
    top->addWidget(_stimulus_label);
    _stimulus = new tarkel::views::CascadingComboBox;
    // Each row carries its untranslated key as data, which stimulus() reads back. _retranslate
    // names the rows by index, so they must stay in the order of STIMULI.
    for (const std::string_view key : tarkel::polar::STIMULI) _stimulus->addItem(QString(), qt_text(key));
    const int session = _stimulus->findData(qt_text(_session_stimulus()));
    // findData gives -1 when no row has the session's key; the first row is then selected.
    _stimulus->setCurrentIndex(session < 0 ? 0 : session);
    // Connected only now, so neither the rows nor the first selection reach the handler.
    connect_guarded(_stimulus, &QComboBox::currentIndexChanged, this,
                    [this](int index) { _on_stimulus_changed(index); });
    top->addWidget(_stimulus);
    top->addStretch(1);
    layout->addLayout(top);

    _tabs = new QTabWidget;
    // Tabs are added in the order of KINDS because _on_save_clicked and _retranslate use a tab's
    // index as an index into KINDS. The label for each kind is also entered in _figures, where
    // _display expects to find all of them.
    for (const std::string_view kind : KINDS) {
        auto* label = new tarkel::views::FigureLabel;
        _figures.emplace(std::string(kind), label);
        _tabs->addTab(label, QString());
    }
    _waiting = new QWidget;
    auto* waiting = new QVBoxLayout(_waiting);
    waiting->setContentsMargins(80, 0, 80, 0);
    waiting->addStretch(1);
    _waiting_title = new QLabel;
    _waiting_title->setAlignment(Qt::AlignCenter);
    QFont title_font = _waiting_title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.3);
    _waiting_title->setFont(title_font);
    waiting->addWidget(_waiting_title);
    _waiting_bar = new QProgressBar;
    _waiting_bar->setMinimumHeight(24);
    waiting->addWidget(_waiting_bar);
    _waiting_text = new QLabel;
    _waiting_text->setTextFormat(Qt::PlainText);
    _waiting_text->setAlignment(Qt::AlignCenter);
    waiting->addWidget(_waiting_text);
    waiting->addStretch(1);
    _canvas = new QStackedWidget;
    // The tabs go in first, and a stacked widget shows its first page, so a new window starts on
    // empty tabs until _show_waiting chooses.
    _canvas->addWidget(_tabs);
    _canvas->addWidget(_waiting);
    layout->addWidget(_canvas, 1);

    auto* progress = new QHBoxLayout;
    _progress_bar = new QProgressBar;
    _progress_bar->setTextVisible(false);
    progress->addWidget(_progress_bar, 1);
    _progress_text = new QLabel;
    // Run texts and failure messages come from outside: shown as typed, never as markup.
    _progress_text->setTextFormat(Qt::PlainText);
    progress->addWidget(_progress_text, 2);
    layout->addLayout(progress);

    _note = new QLabel;
    _note->setTextFormat(Qt::PlainText);
    _note->setWordWrap(true);
    _note->setStyleSheet("color: palette(mid); font-style: italic;");
    layout->addWidget(_note);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    _save_btn = new QPushButton;
    connect_guarded(_save_btn, &QPushButton::clicked, this, [this] { _on_save_clicked(); });
    // Nothing can be saved until _display has put a result in place.
    _save_btn->setEnabled(false);
    bottom->addWidget(_save_btn);
    _close_btn = new QPushButton;
    // close() sends the close event, so this button goes through the clean-up in closeEvent.
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(_close_btn);
    layout->addLayout(bottom);

    _retranslate();
}

std::string PolarPatternWindow::stimulus() const { return _stimulus->currentData().toString().toStdString(); }

void PolarPatternWindow::set_request(const tarkel::polar::PolarRequest& request) {
    // Kept as the track gave it, without the picked stimulus, so that _on_stimulus_changed can
    // later derive a request for another stimulus from it.
    _request = request;
    _refresh_title();
    const tarkel::polar::PolarRequest req = request.with_stimulus(stimulus());
    // An empty _current_key equals no key, so after a failure or a close the same request is not
    // skipped here but shown or run again.
    if (req.key() == _current_key) return;
    _show(req);
}

void PolarPatternWindow::_on_stimulus_changed(int /*index*/) {
    // Remembered before the check for a request, so a pick made in a window that has none yet
    // still counts for the next window.
    _session_stimulus() = stimulus();
    _refresh_title();
    if (!_request) return;
    const tarkel::polar::PolarRequest req = _request->with_stimulus(stimulus());
    if (req.key() != _current_key) _show(req);
}

void PolarPatternWindow::_show(const tarkel::polar::PolarRequest& req) {
    tarkel::polar::PolarKey key = req.key();
    const auto hit = std::ranges::find(_cache, key, &CacheEntry::key);
    if (hit == _cache.end()) {
        _start(req);
        return;
    }
    // A run for another key may still be going. Its end would be stored and shown under whatever
    // _current_key then holds, so it must be dropped before the key changes.
    cancel();
    _current_key = std::move(key);
    _display(hit->pngs, hit->result);
}

void PolarPatternWindow::cancel() { _run.cancel(); }

void PolarPatternWindow::_start(const tarkel::polar::PolarRequest& req) {
    cancel();
    // Must be set before the run can end, because _on_done files the figures under this key and
    // ignores them when there is none.
    _current_key = req.key();
    // A range of 0 to 0 makes a QProgressBar show a busy indicator; the first report replaces it
    // with a real range.
    _progress_bar->setRange(0, 0);
    _progress_text->setText(tr("Loading the measurement…"));
    _note->setText(QString());
    // Figures of another configuration may stay in view, but are not this run's to save.
    _save_btn->setEnabled(false);
    _waiting_bar->setRange(0, 0);
    _waiting_text->setText(_progress_text->text());
    // The waiting page is used only while the window has no figures at all. Otherwise the earlier
    // ones stay in view and the row below them shows the progress.
    _show_waiting(_pngs.empty());
    // Every report and the end arrive behind the slot guard: whatever fails in them is reported
    // and the event loop goes on.
    _run = tarkel::views::start_job<PolarOutput>(
        *this, {.launcher = _pp->launcher, .thread_name = "polar-pattern"},
        PolarRun(_pp, std::make_shared<const tarkel::polar::PolarRequest>(req), _measurements),
        [this](const tarkel::views::JobReport& report) { tarkel::views::guarded([&] { _on_progress(report); }); },
        [this](tarkel::views::JobOutcome<PolarOutput> outcome) {
            tarkel::views::guarded([&] {
                if (auto* output = std::get_if<PolarOutput>(&outcome)) {
                    _on_done(output->first, output->second);
                } else if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
                    _on_failed(qt_text(tarkel::foundation::exception_message(*error)));
                }
                // A run that left with its own cancel has nothing to show.
            });
        });
}

void PolarPatternWindow::_on_progress(const tarkel::views::JobReport& report) {
    const QString text = qt_text(report.stage);
    // A total of 0 is raised to 1, since a range of 0 to 0 would turn the bar back into a busy
    // indicator. The clamp to INT32_MAX comes before the narrowing to int, so a huge 64-bit count
    // cannot wrap.
    const auto most = static_cast<int>(std::clamp<std::int64_t>(std::max<std::int64_t>(report.total, 1), 0, INT32_MAX));
    // Never beyond the total: 3 of 12 gives value 3 in the range 0 to 12, while 15 of 12 gives 12.
    const int value = static_cast<int>(std::clamp<std::int64_t>(std::min(report.done, report.total), 0, INT32_MAX));
    _progress_bar->setRange(0, most);
    _progress_bar->setValue(value);
    _progress_text->setText(text);
    _waiting_bar->setRange(0, most);
    _waiting_bar->setValue(value);
    _waiting_text->setText(fill(tr("{step} — step {done} of {total}"), {{"step", text.toStdString()},
                                                                        {"done", static_cast<std::int64_t>(value)},
                                                                        {"total", static_cast<std::int64_t>(most)}}));
}

void PolarPatternWindow::_on_done(const std::shared_ptr<const tarkel::polar::FigureMap>& pngs,
                                  const std::shared_ptr<const tarkel::polar::PolarResult>& result) {
    if (!_current_key || !pngs) return;
    const auto stored = std::ranges::find(_cache, *_current_key, &CacheEntry::key);
    if (stored != _cache.end()) {
        // Overwritten in place, so the entry keeps its age and is dropped no later than before.
        stored->pngs = *pngs;
        stored->result = result;
    } else {
        // New entries go to the back, which keeps the oldest at the front for the loop below: a
        // 17th entry makes the size exceed CACHE_MAX of 16, and the first one is erased.
        _cache.push_back({*_current_key, *pngs, result});
    }
    while (_cache.size() > CACHE_MAX) _cache.erase(_cache.begin());
    // Displays the run's own figures and not the cache entry, so this does not depend on where the
    // entry lies after the erase.
    _display(*pngs, result);
}

void PolarPatternWindow::_on_failed(const QString& message) {
    // Forgetting the key lets the same request be tried again; set_request would otherwise take it
    // as already shown.
    _current_key.reset();
    _progress_bar->setRange(0, 1);
    _progress_bar->setValue(0);
    _progress_text->setText(tr("Failed."));
    _note->setText(message);
    // Leaves the waiting page, whose bar would otherwise go on looking like a run in progress, and
    // brings back the row that says the run failed.
    _show_waiting(false);
    // _pngs and _result still belong to the last successful display, so those figures can be saved
    // again; if there was none, Save stays off.
    _save_btn->setEnabled(_result != nullptr);
}

void PolarPatternWindow::_show_waiting(bool waiting) {
    _canvas->setCurrentWidget(waiting ? _waiting : _tabs);
    // The waiting page carries the run's progress itself: a second bar under it would only repeat it.
    _progress_bar->setVisible(!waiting);
    _progress_text->setVisible(!waiting);
}

void PolarPatternWindow::closeEvent(QCloseEvent* event) {
    // Comes first, so that no end of a run can refill the figure cache once it has been emptied.
    cancel();
    _cache.clear();
    _measurements->clear();
    // _request, _pngs and _result are kept. With the key gone, the next set_request starts a run
    // even for an unchanged configuration, and the old figures stay in view until it ends.
    _current_key.reset();
    QDialog::closeEvent(event);
}

void PolarPatternWindow::_display(const tarkel::polar::FigureMap& pngs,
                                  std::shared_ptr<const tarkel::polar::PolarResult> result) {
    // Copied before the labels are filled, because the views passed to set_png below point into
    // this member and not into the caller's map.
    _pngs = pngs;
    _result = std::move(result);
    for (const std::string_view kind : KINDS) {
        const std::string* png = _pngs.find(kind);
        // A kind without a figure passes nullopt, so its label does not keep the picture of the
        // previous result. The lookup in _figures is not checked, as the constructor made a label
        // for each kind.
        _figures.find(kind)->second->set_png(png ? std::optional<std::string_view>(*png) : std::nullopt);
    }
    _progress_bar->setRange(0, 1);
    // 1 of 1 fills the bar, also when the figures came from the cache and no progress was ever
    // reported.
    _progress_bar->setValue(1);
    _progress_text->setText(tr("Done."));
    QStringList warnings;
    if (_result)
        for (const std::string& warning : _result->warnings) warnings << qt_text(warning);
    // One warning per line; without warnings this clears the note, including the message of an
    // earlier failure.
    _note->setText(warnings.join('\n'));
    _save_btn->setEnabled(true);
    _show_waiting(false);
}

void PolarPatternWindow::_on_save_clicked() {
    const int index = _tabs->currentIndex();
    // currentIndex is -1 when there is no current tab; the check also protects the index into
    // KINDS.
    if (index < 0 || index >= static_cast<int>(KINDS.size())) return;
    const std::string_view kind = KINDS[static_cast<std::size_t>(index)];
    // Taken now: a run that finishes while the dialog is open must not change what is written.
    const std::string* found = _pngs.find(kind);
    if (!found || found->empty() || !_result) return;
    const std::string bytes = *found;
    // Built from the displayed result and not from _request, which may already describe a newer
    // configuration than the figures in view.
    const std::string name = tarkel::views::suggested_figure_name(_result->title, _result->stimulus, kind);
    if (!_pp->dialogs) return;
    const QString path = _pp->dialogs->save_file_name(this, tr("Save Figure"), qt_text(name), tr("PNG image (*.png)"));
    if (path.isEmpty()) return;
    try {
        tarkel::views::write_file_bytes(bytes, std::filesystem::path(path.toStdString()));
    } catch (const tarkel::Error& error) {
        _pp->dialogs->warning(this, tr("Save Figure"), QString::fromUtf8(error.what()));
    }
}

void PolarPatternWindow::_refresh_title() {
    if (!_request) {
        _title->setText(QString());
        return;
    }
    using tarkel::foundation::html_escaped;
    // The label shows rich text, so names are escaped: a "<" in one would otherwise be read as
    // markup. The stimulus appears as its translated row text, not as its key.
    QString text = "<b>" + html_escaped(_request->tarkel) + "</b> · " + html_escaped(_request->mode) + " · " +
                   QString::number(_request->out_sr) + " Hz · " + html_escaped(_stimulus->currentText().toStdString());
    if (_request->entry.measurement_id) text += " · ID " + QString::number(*_request->entry.measurement_id);
    _title->setText(text);
}

// Called at the end of construction and again on each language change, so it sets only texts and
// never adds rows or tabs.
void PolarPatternWindow::_retranslate() {
    setWindowTitle(tr("Acoustic Measurements"));
    _stimulus_label->setText(tr("Stimulus:"));
    const std::map<std::string_view, std::pair<QString, QString>> stimuli = {
        {"sweep",
         {tr("Sweep"), tr("A 1 s logarithmic sweep, deconvolved into\nimpulse responses (vmtools' polar_plot).\n"
                          "A denoiser suppresses a sweep as noise:\njudge AI modes under Speech.")}},
        {"speech",
         {tr("Speech"), tr("12 s of speech; the output's level on the\nframes where the speech is active. The track\n"
                           "runs exactly as configured, AI included, so\nnonlinear and AI modes can be judged.")}},
    };
    for (std::size_t i = 0; i < tarkel::polar::STIMULI.size(); ++i) {
        // at() throws for a key that is missing from the map, so a stimulus added to STIMULI needs
        // an entry above. The same holds for KINDS and the tab names below.
        const auto& [name, description] = stimuli.at(tarkel::polar::STIMULI[i]);
        // Renaming a row leaves the current index as it is, so a language change does not reach
        // _on_stimulus_changed and starts no run.
        _stimulus->setItemText(static_cast<int>(i), name);
        _stimulus->setItemData(static_cast<int>(i), description, tarkel::views::DescriptionRole);
    }
    const std::map<std::string_view, QString> tabs = {
        {"polar", tr("Polar Plot")}, {"heatmap", tr("Heatmap")}, {"sensitivity", tr("Sensitivity")},
        {"noise", tr("Noise PSD")},  {"snr", tr("SNR")},
    };
    for (std::size_t i = 0; i < KINDS.size(); ++i) _tabs->setTabText(static_cast<int>(i), tabs.at(KINDS[i]));
    _waiting_title->setText(tr("Computing the polar pattern…"));
    _save_btn->setText(tr("Save PNG…"));
    _close_btn->setText(tr("Close"));
    // Must follow the renaming of the rows, because the title takes the stimulus name from the
    // selector.
    _refresh_title();
}

void PolarPatternWindow::changeEvent(QEvent* event) {
    // Qt sends LanguageChange when a translator is installed or removed. The base class still
    // receives this and every other change event.
    if (event->type() == QEvent::LanguageChange) _retranslate();
    QDialog::changeEvent(event);
}
