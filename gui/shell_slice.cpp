#include "gui/shell_slice.h"

#include "foundation/translated_text.h"
#include "foundation/version.h"
#include "gui/playback_slice.h"
#include "gui/window_context.h"
#include "views/cascading_combo_box.h"
#include "views/slot_guard.h"

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

namespace tarkel::gui {

using foundation::fill;

ShellSlice::ShellSlice(WindowContext& ctx, PlaybackSlice& playback) : ctx_(ctx), playback_(playback) {}

void ShellSlice::_build_ui() {
    QMainWindow& window = ctx_.window;
    WindowUi& ui = ctx_.ui;

    auto* central = new QWidget(&window);
    auto* column = new QVBoxLayout(central);

    auto* toolbar = new QHBoxLayout();
    ui.spec_btn = new QPushButton(central);
    ui.spec_btn->setObjectName("toolbar_btn");
    ui.spec_btn->setCheckable(true);
    ui.spec_btn->setChecked(false);
    toolbar->addWidget(ui.spec_btn);
    toolbar->addStretch(1);
    // Sized to its rows, within bounds: a long device name must not push the toolbar apart.
    auto* input_combo = new views::CascadingComboBox(central);
    input_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    input_combo->setMinimumWidth(200);
    input_combo->setMaximumWidth(360);
    ui.input_device_combo = input_combo;
    ui.device_combo = new QComboBox(central);
    ui.aec_device_combo = new QComboBox(central);
    ui.aec_device_combo->setVisible(false);
    toolbar->addWidget(ui.input_device_combo);
    toolbar->addWidget(ui.device_combo);
    toolbar->addWidget(ui.aec_device_combo);
    column->addLayout(toolbar);

    ui.files_host = new QWidget(central);
    ui.files_layout = new QVBoxLayout(ui.files_host);
    ui.files_layout->setContentsMargins(6, 6, 6, 6);
    ui.files_layout->setSpacing(8);
    ui.files_layout->setAlignment(Qt::AlignTop);
    column->addWidget(ui.files_host, 1);
    window.setCentralWidget(central);

    ui.status = window.statusBar();
    ui.right_status = new QLabel(ui.status);
    ui.status->addPermanentWidget(ui.right_status);
    ctx_.status_sink = [status = ui.status](const QString& text) { status->showMessage(text); };

    ui.space_shortcut = new QShortcut(QKeySequence(Qt::Key_Space), &window);
    ui.space_shortcut->setContext(Qt::ApplicationShortcut);
    views::connect_guarded(ui.space_shortcut, &QShortcut::activated, &window, [this] { playback_._toggle_play_pause(); });
    views::connect_guarded(ui.spec_btn, &QPushButton::toggled, &window,
                           [this](bool checked) { playback_._on_spectrogram_toggled(checked); });

    ui.auto_normalize_action = new QAction(&window);
    ui.auto_normalize_action->setCheckable(true);
    ui.auto_normalize_action->setChecked(ctx_._auto_normalize);
    window.addAction(ui.auto_normalize_action);

    _retranslate_ui();
}

QString ShellSlice::window_title() { return fill(tr("Velmora Tarkel Interface v{version}"), {{"version", foundation::VERSION}}); }

void ShellSlice::_retranslate_ui() {
    ctx_.window.setWindowTitle(window_title());
    WindowUi& ui = ctx_.ui;
    if (ui.spec_btn) {
        ui.spec_btn->setText(tr("Spectrogram"));
        ui.spec_btn->setStatusTip(tr("Toggle spectrogram view (log frequency, 40 Hz – Nyquist)"));
    }
    if (ui.auto_normalize_action) ui.auto_normalize_action->setText(tr("Automatic &Normalization"));
}

}  // namespace tarkel::gui
