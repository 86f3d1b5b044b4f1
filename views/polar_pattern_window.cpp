#include "views/polar_pattern_window.h"

#include "foundation/error.h"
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
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <utility>

using tarkel::foundation::qt_text;

namespace tarkel::views {

std::string suggested_figure_name(std::string_view title, std::string_view stimulus, std::string_view kind) {
    std::u32string text = foundation::code_points(std::string(title) + "_" + std::string(stimulus) + "_" + std::string(kind));
    for (char32_t& c : text)
        if (!foundation::is_letter_or_number(c)) c = U'_';
    const std::size_t first = text.find_first_not_of(U'_');
    const std::size_t last = text.find_last_not_of(U'_');
    const std::u32string stem = first == std::u32string::npos ? std::u32string() : text.substr(first, last - first + 1);
    return foundation::encode_utf8(stem) + ".png";
}

}  // namespace tarkel::views

std::string& PolarPatternWindow::_session_stimulus() {
    static std::string stimulus = "speech";
    return stimulus;
}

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
    for (const std::string_view key : tarkel::polar::STIMULI) _stimulus->addItem(QString(), qt_text(key));
    const int session = _stimulus->findData(qt_text(_session_stimulus()));
    _stimulus->setCurrentIndex(session < 0 ? 0 : session);
    // Connected only now, so neither the rows nor the first selection reach the handler.
    connect_guarded(_stimulus, &QComboBox::currentIndexChanged, this, [this](int index) { _on_stimulus_changed(index); });
    top->addWidget(_stimulus);
    top->addStretch(1);
    layout->addLayout(top);

    _tabs = new QTabWidget;
    for (const std::string_view kind : KINDS) {
        auto* label = new tarkel::views::FigureLabel;
        _figures.emplace(std::string(kind), label);
        _tabs->addTab(label, QString());
    }
    layout->addWidget(_tabs, 1);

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
    _save_btn->setEnabled(false);
    bottom->addWidget(_save_btn);
    _close_btn = new QPushButton;
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(_close_btn);
    layout->addLayout(bottom);

    _retranslate();
}

PolarPatternWindow::~PolarPatternWindow() = default;

std::string PolarPatternWindow::stimulus() const { return _stimulus->currentData().toString().toStdString(); }

void PolarPatternWindow::set_request(const tarkel::polar::PolarRequest& request) {
    _request = request;
    _refresh_title();
}

void PolarPatternWindow::_on_stimulus_changed(int /*index*/) {
    _session_stimulus() = stimulus();
    _refresh_title();
}

void PolarPatternWindow::_display(const tarkel::polar::FigureMap& pngs,
                                  std::shared_ptr<const tarkel::polar::PolarResult> result) {
    _pngs = pngs;
    _result = std::move(result);
    for (const std::string_view kind : KINDS) {
        const std::string* png = _pngs.find(kind);
        _figures.find(kind)->second->set_png(png ? std::optional<std::string_view>(*png) : std::nullopt);
    }
    _progress_bar->setRange(0, 1);
    _progress_bar->setValue(1);
    _progress_text->setText(tr("Done."));
    QStringList warnings;
    if (_result)
        for (const std::string& warning : _result->warnings) warnings << qt_text(warning);
    _note->setText(warnings.join('\n'));
    _save_btn->setEnabled(true);
}

void PolarPatternWindow::_on_save_clicked() {
    const int index = _tabs->currentIndex();
    if (index < 0 || index >= static_cast<int>(KINDS.size())) return;
    const std::string_view kind = KINDS[static_cast<std::size_t>(index)];
    // Taken now: a run that finishes while the dialog is open must not change what is written.
    const std::string* found = _pngs.find(kind);
    if (!found || found->empty() || !_result) return;
    const std::string bytes = *found;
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
    QString text = "<b>" + html_escaped(_request->tarkel) + "</b> · " + html_escaped(_request->mode) + " · " +
                   QString::number(_request->out_sr) + " Hz · " + html_escaped(_stimulus->currentText().toStdString());
    if (_request->entry.measurement_id) text += " · ID " + QString::number(*_request->entry.measurement_id);
    _title->setText(text);
}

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
        const auto& [name, description] = stimuli.at(tarkel::polar::STIMULI[i]);
        _stimulus->setItemText(static_cast<int>(i), name);
        _stimulus->setItemData(static_cast<int>(i), description, tarkel::views::DescriptionRole);
    }
    const std::map<std::string_view, QString> tabs = {
        {"polar", tr("Polar Plot")},   {"heatmap", tr("Heatmap")}, {"sensitivity", tr("Sensitivity")},
        {"noise", tr("Noise PSD")},    {"snr", tr("SNR")},
    };
    for (std::size_t i = 0; i < KINDS.size(); ++i) _tabs->setTabText(static_cast<int>(i), tabs.at(KINDS[i]));
    _save_btn->setText(tr("Save PNG…"));
    _close_btn->setText(tr("Close"));
    _refresh_title();
}

void PolarPatternWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) _retranslate();
    QDialog::changeEvent(event);
}
