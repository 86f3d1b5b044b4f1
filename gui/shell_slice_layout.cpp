// ShellSlice, this file's share: the main window's layout: the file area with its drop hint, the
// toolbar row, the status bar and the shortcuts; its texts, the interface language and the status
// tips.
#include "foundation/i18n.h"
#include "foundation/translated_text.h"
#include "foundation/version.h"
#include "gui/devices_slice.h"
#include "gui/drop_targets.h"
#include "gui/files_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "kits/benchmarks.h"
#include "updater/updater.h"
#include "views/cascading_combo_box.h"
#include "views/eliding_combo.h"
#include "views/slot_guard.h"
#include "views/status_hint.h"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtGui/QStatusTipEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <string>
#include <type_traits>

namespace tarkel::gui {

using foundation::qt_text;
namespace {

using views::connect_guarded;

QString default_hint() {
    return QCoreApplication::translate("MainWindow", "Drag .wav or .flac onto the window to load");
}

// A drop-down of the device pickers: sized to its rows within `min_px` to 360 px; a name that
// does not fit ends in "…", whole in the tool tip.
template <class Combo>
Combo* device_combo(int min_px) {
    auto* combo = new Combo();
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumWidth(min_px);
    combo->setMaximumWidth(360);
    if constexpr (std::is_same_v<Combo, QComboBox>)
        views::elide_current_text(*combo);
    else
        views::tip_current_text(*combo);  // it elides in its own painting
    return combo;
}

}  // namespace

void ShellSlice::_build_ui() {
    QMainWindow& window = ctx_.window;
    WindowUi& ui = ctx_.ui;

    // 1. The sample downloads report on the window's signals; connected before the menu bar
    // fills its Samples menu.
    WindowSignals* downloads = &ctx_.window_signals;
    connect_guarded(downloads, &WindowSignals::_sample_dl_total, &window,
                    [this](qint64 kib) { plugins_._on_sample_dl_total(kib); });
    connect_guarded(downloads, &WindowSignals::_sample_dl_progress, &window,
                    [this](qint64 bytes) { plugins_._on_sample_dl_progress(bytes); });
    connect_guarded(downloads, &WindowSignals::_sample_dl_finished, &window,
                    [this](const SampleDlOutcome& outcome) { plugins_._on_sample_dl_finished(outcome); });

    // 2.
    _build_menubar();

    // 3. The file area: only its two surfaces take drops, both into the one drop path.
    auto* files_host = new ScrollContent();
    ui.files_host = files_host;
    connect_guarded(files_host, &ScrollContent::files_dropped, &window,
                    [this](const QStringList& paths) { _on_drop(paths); });
    ui.files_layout = new QVBoxLayout(files_host);
    ui.files_layout->setContentsMargins(6, 6, 6, 6);
    ui.files_layout->setSpacing(8);
    ui.files_layout->setAlignment(Qt::AlignTop);
    _files_scroll = new QScrollArea();
    _files_scroll->setWidget(files_host);
    _files_scroll->setWidgetResizable(true);
    _files_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _files_scroll->setFrameShape(QFrame::NoFrame);
    _empty_hint = new EmptyHintWidget([this](const QStringList& paths) { _on_drop(paths); });
    ui.files_stack_host = new QStackedWidget();
    ui.files_stack_host->addWidget(_empty_hint);
    ui.files_stack_host->addWidget(_files_scroll);
    ui.files_stack_host->setCurrentIndex(0);

    // 4.
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    window.setStyleSheet(qt_text(TOOLBAR_QSS));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 6, 0, 6);

    // 5. The toolbar row, left to right.
    _toolbar_host = new QWidget(&window);
    auto* toolbar = new QHBoxLayout(_toolbar_host);
    toolbar->setContentsMargins(8, 0, 8, 0);
    toolbar->setSpacing(8);
    // The host never gets less than the row's least width, so its widgets cannot overlap; the
    // window grows to it instead, and the drop-downs elide within their least widths.
    toolbar->setSizeConstraint(QLayout::SetMinimumSize);
    _toolbar_host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    ui.add_recorder_btn = new QPushButton();
    ui.add_recorder_btn->setObjectName("toolbar_btn");
    connect_guarded(ui.add_recorder_btn, &QPushButton::clicked, &window,
                    [this] { recorder_._on_add_recorder_clicked(); });
    toolbar->addWidget(ui.add_recorder_btn);
    ui.spec_btn = new QPushButton();
    ui.spec_btn->setObjectName("toolbar_btn");
    ui.spec_btn->setCheckable(true);
    ui.spec_btn->setChecked(false);
    connect_guarded(ui.spec_btn, &QPushButton::toggled, &window,
                    [this](bool checked) { panes_._on_spectrogram_toggled(checked); });
    toolbar->addWidget(ui.spec_btn);
    toolbar->addSpacing(16);
    build_chipset_selector(*toolbar);
    toolbar->addStretch(1);

    _input_label = new QLabel();
    toolbar->addWidget(_input_label);
    ui.input_status_label = new QLabel();
    ui.input_status_label->setStyleSheet(INPUT_STATUS_STYLE);
    toolbar->addWidget(ui.input_status_label);
    // Both warning glyphs of the row are one picture, the style's warning sign, each left of the
    // list it warns about.
    const QPixmap warning_sign = window.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    ui.input_fallback_label = new QLabel();
    ui.input_fallback_label->setPixmap(warning_sign);
    ui.input_fallback_label->setVisible(false);
    toolbar->addWidget(ui.input_fallback_label);
    ui.input_device_combo = device_combo<views::CascadingComboBox>(200);
    toolbar->addWidget(ui.input_device_combo);
    toolbar->addSpacing(16);

    _output_label = new QLabel();
    toolbar->addWidget(_output_label);
    ui.device_warn = new QLabel();
    ui.device_warn->setPixmap(warning_sign);
    ui.device_warn->setVisible(false);
    toolbar->addWidget(ui.device_warn);
    ui.device_combo = device_combo<QComboBox>(220);
    toolbar->addWidget(ui.device_combo);
    ui.aec_output_label = new QLabel();
    toolbar->addWidget(ui.aec_output_label);
    ui.aec_device_combo = device_combo<QComboBox>(180);
    toolbar->addWidget(ui.aec_device_combo);
    ui.aec_output_label->setVisible(false);
    ui.aec_device_combo->setVisible(false);
    devices_._connect_input_list();
    devices_._connect_output_lists();
    devices_._apply_monitor_visibility();

    // 7.
    _attach_toolbar_row();

    // 8.
    outer->addWidget(ui.files_stack_host, 1);

    // 9.
    ui.status = window.statusBar();
    ui.right_status = new views::StatusHint(ui.status);
    ui.right_status->setStyleSheet("color: #555; padding: 0 8px;");
    ui.right_status->set_hint(default_hint());
    ctx_.status_sink = [status = ui.status](const QString& text) { status->showMessage(text); };
    ctx_.timed_status_sink = [status = ui.status](const QString& text, int timeout_ms) {
        status->showMessage(text, timeout_ms);
    };

    // 10.
    ui.space_shortcut = new QShortcut(QKeySequence(Qt::Key_Space), &window);
    ui.space_shortcut->setContext(Qt::ApplicationShortcut);
    connect_guarded(ui.space_shortcut, &QShortcut::activated, &window, [this] { playback_._toggle_play_pause(); });

    // 11. The undo stack is made here, with the track registry's undo entries.

    // 12.
    auto* undo = new QShortcut(QKeySequence::Undo, &window);
    undo->setContext(Qt::ApplicationShortcut);
    connect_guarded(undo, &QShortcut::activated, &window, [this] { files_._undo(); });

    // 13. The main window only (the default window context).
    auto* view_settings = new QShortcut(QKeySequence("Ctrl+Shift+S"), &window);
    connect_guarded(view_settings, &QShortcut::activated, &window, [this] { _on_view_settings_clicked(); });

    // 14.
    _retranslate_ui();
}

void ShellSlice::build_chipset_selector(QHBoxLayout& toolbar) {
    const kits::BenchmarkData& benchmarks =
        ctx_.deps.benchmarks ? *ctx_.deps.benchmarks : kits::BenchmarkData::instance();
    const std::vector<std::string> chipsets = benchmarks.chipsets();
    if (chipsets.empty()) return;
    _chipset_label = new QLabel();
    auto* combo = new views::NoWheelComboBox();
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const std::string& id : chipsets)
        combo->addItem(QString::fromStdString(benchmarks.chipset_label(id)), QString::fromStdString(id));
    ctx_.ui.chipset_combo = combo;
    const int stored = combo->findData(ctx_.settings.value("chipset", QString::fromStdString(chipsets.front())));
    if (stored >= 0) combo->setCurrentIndex(stored);
    // Only now, so restoring the stored choice stores nothing.
    connect_guarded(combo, &QComboBox::currentIndexChanged, &ctx_.window,
                    [this](int index) { panes_._on_chipset_changed(index); });
    if (!METRICS_STALE) {
        toolbar.addWidget(_chipset_label);
        toolbar.addWidget(combo);
        toolbar.addSpacing(16);
    }
}

void ShellSlice::_attach_toolbar_row() {
    QMainWindow& window = ctx_.window;
    auto* row = new QToolBar(&window);
    row->setObjectName("toolbar_row");
    // The row is the only place its controls live (a menu-bar corner is not shown where the menu
    // bar is the system's), so nothing may move, float or hide it.
    row->setMovable(false);
    row->setFloatable(false);
    row->setAllowedAreas(Qt::TopToolBarArea);
    row->setContextMenuPolicy(Qt::PreventContextMenu);
    row->toggleViewAction()->setVisible(false);
    _toolbar_host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(_toolbar_host);
    window.addToolBar(Qt::TopToolBarArea, row);
    _toolbar_row = row;
}

void ShellSlice::_retranslate_ui() {
    WindowUi& ui = ctx_.ui;
    ctx_.window.setWindowTitle(window_title());
    ui.add_recorder_btn->setText(tr("Live Recording"));
    recorder_._update_add_recorder_btn_state();
    ui.spec_btn->setText(tr("Spectrogram"));
    ui.spec_btn->setStatusTip(tr("Toggle spectrogram view (log frequency, 40 Hz – Nyquist)"));
    if (_chipset_label) _chipset_label->setText(tr("Benchmark Platform:"));
    _input_label->setText(tr("Input:"));
    _output_label->setText(tr("Output:"));
    ui.aec_output_label->setText(tr("AEC Speaker:"));
    if (ui.aec_device_combo->count() > 0) ui.aec_device_combo->setItemText(0, DevicesSlice::same_as_output_text());
    devices_._update_input_status_widget();
    devices_._update_input_fallback_indicator();
    if (_empty_hint && _empty_hint->_empty_label())
        _empty_hint->_empty_label()->setText(tr("Drag a .wav or .flac file here\nor click Load Recording"));
    if (ui.right_status) ui.right_status->set_hint(default_hint());
}

void ShellSlice::_on_language_changed(std::string_view lang_code) {
    foundation::set_language(*QCoreApplication::instance(), lang_code, &ctx_.settings);
    if (ctx_.deps.updater) ctx_.deps.updater->set_lang(std::string(lang_code));
}

void ShellSlice::on_language_change() {
    _retranslate_menubar();
    _retranslate_ui();
}

bool ShellSlice::take_status_tip(QEvent* e) {
    if (e->type() != QEvent::StatusTip) return false;
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    if (ctx_.ui.right_status) ctx_.ui.right_status->show_tip(tip);
    return true;
}

}  // namespace tarkel::gui
