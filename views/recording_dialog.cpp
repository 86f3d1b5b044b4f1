/*
 * Builds the dialog's widgets once in the constructor and afterwards only reads them back. The
 * accessors keep no copy of a choice: each asks its widget at the moment of the call, so the
 * opener must read them while the dialog still exists. Start and Cancel merely end the dialog with
 * accept or reject.
 */
#include "views/recording_dialog.h"

#include "views/cascading_combo_box.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int DIALOG_WIDTH = 420;
constexpr int DIALOG_HEIGHT = 200;
constexpr int MIN_SEC = 5;
constexpr int MAX_SEC = 3600;

}  // namespace

RecordingDialog::RecordingDialog(const std::vector<InputDevice>& input_devices,
                                 const std::vector<std::string>& hardware_labels,
                                 const std::optional<std::string>& default_hardware, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Start Live Recording"));
    setModal(true);
    resize(DIALOG_WIDTH, DIALOG_HEIGHT);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);

    device_combo = new tarkel::views::NoWheelComboBox;
    // The device index travels as the row's data, independent of the row's position: (7, "USB
    // Mic", 2) shows as "USB Mic  (2 ch)" and carries 7.
    for (const auto& [index, name, channels] : input_devices)
        device_combo->addItem(
            QString::fromStdString(name) + QStringLiteral("  (") + QString::number(channels) + QStringLiteral(" ch)"),
            index);
    form->addRow(tr("Input device:"), device_combo);

    hw_combo = new tarkel::views::NoWheelComboBox;
    for (const std::string& label : hardware_labels) hw_combo->addItem(QString::fromStdString(label));
    // With no default, an empty one or no exact match (findText gives -1), the combo box keeps the
    // row it already has.
    if (default_hardware && !default_hardware->empty()) {
        const int at =
            hw_combo->findText(QString::fromStdString(*default_hardware), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0) hw_combo->setCurrentIndex(at);
    }
    form->addRow(tr("Hardware:"), hw_combo);

    dur_spin = new QSpinBox;
    // The range must come before the value: a new spin box tops out at 99 and would clamp the
    // default of 300.
    dur_spin->setRange(MIN_SEC, MAX_SEC);
    dur_spin->setSuffix(QStringLiteral(" s"));
    dur_spin->setValue(DEFAULT_MAX_SEC);
    dur_spin->setToolTip(
        tr("Pre-allocates the recording buffer. Stop is always available before this — the "
           "buffer caps the maximum duration."));
    form->addRow(tr("Max duration:"), dur_spin);

    auto* info =
        new QLabel(tr("Audio captured at 48 kHz. The hardware kit determines the channel count — make sure "
                      "your input device exposes at least that many input channels."));
    info->setStyleSheet(QStringLiteral("color: #666; font-size: 9pt;"));
    info->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Only the caption changes; the button keeps its accept role, so it still triggers accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Start"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Installing the layout on the dialog makes the widgets created above without a parent its
    // children, which it then deletes.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(info);
    layout->addStretch(1);
    layout->addWidget(buttons);
}

std::optional<int> RecordingDialog::selected_device_index() const {
    // Without this test an empty list would yield 0, from converting an invalid value, and 0 could
    // pass for a device index.
    if (device_combo->currentIndex() < 0) return std::nullopt;
    return device_combo->currentData().toInt();
}

std::string RecordingDialog::selected_device_name() const { return device_combo->currentText().toStdString(); }

std::string RecordingDialog::selected_hardware_label() const { return hw_combo->currentText().toStdString(); }

int RecordingDialog::max_duration_sec() const { return dur_spin->value(); }
