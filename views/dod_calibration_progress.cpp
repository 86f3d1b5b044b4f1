/*
 * Shows that a run is going on and turns each way of leaving the window into a single stop
 * request. The owner feeds in seconds and stages, and calls finish() once the run has ended. Until
 * then the Cancel button, Escape and a window close all end in request_cancel(), which emits the
 * signal but leaves the window open. Two flags hold the state: cancel_sent_ freezes the stage
 * line, finished_ lets the window close.
 */
#include "views/dod_calibration_progress.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

DodCalibrationProgress::DodCalibrationProgress(const QString& name, const QString& take, QWidget* parent)
    : QDialog(parent), name_(name), take_(take) {
    setWindowTitle(tr("Generate Calibration"));
    seconds_ = new QLabel(tr("Calibrating {name} from {take}…")
                              .replace(QStringLiteral("{name}"), name_)
                              .replace(QStringLiteral("{take}"), take_),
                          this);
    stage_ = new QLabel(this);
    auto* busy = new QProgressBar(this);
    // An equal minimum and maximum make the bar a moving busy indicator; the percentage appears
    // only in the stage line.
    busy->setRange(0, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { request_cancel(); });
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(seconds_);
    lay->addWidget(stage_);
    lay->addWidget(busy);
    lay->addWidget(buttons);
    setMinimumWidth(420);
}

void DodCalibrationProgress::set_elapsed(int seconds) {
    seconds_->setText(tr("Calibrating {name} from {take}… {s} s")
                          .replace(QStringLiteral("{name}"), name_)
                          .replace(QStringLiteral("{take}"), take_)
                          .replace(QStringLiteral("{s}"), QString::number(seconds)));
}

void DodCalibrationProgress::set_stage(const QString& stage, double fraction) {
    if (cancel_sent_) return;  // "Cancelling…" stays until the run ends
    QString text;
    if (stage == QLatin1String("loading the take"))
        text = tr("Loading the take… {percent}%");
    else if (stage == QLatin1String("measuring the beam"))
        text = tr("Measuring the beam… {percent}%");
    else if (stage == QLatin1String("front signature"))
        text = tr("Measuring the front signature… {percent}%");
    else if (stage == QLatin1String("talker levels"))
        text = tr("Measuring talker levels… {percent}%");
    else if (stage == QLatin1String("noise field"))
        text = tr("Measuring the noise field… {percent}%");
    else if (stage == QLatin1String("writing"))
        text = tr("Writing the calibration… {percent}%");
    else
        text = stage + QStringLiteral("… {percent}%");
    // The small addend makes up for binary rounding before the floor: 0.29 * 100.0 comes out just
    // under 29 and would show as 28. The clamp keeps a fraction such as 1.2 at 100.
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0 + 1e-9));
    stage_->setText(text.replace(QStringLiteral("{percent}"), QString::number(percent)));
}

void DodCalibrationProgress::finish() {
    // Set before done(), so that a reject or close arriving from here on goes to QDialog instead
    // of asking for a stop.
    finished_ = true;
    done(QDialog::Accepted);
}

void DodCalibrationProgress::reject() {
    if (finished_)
        QDialog::reject();
    else
        request_cancel();
}

void DodCalibrationProgress::closeEvent(QCloseEvent* event) {
    if (finished_) {
        QDialog::closeEvent(event);
        return;
    }
    // The run is still going: a close by the window system is a Cancel, and the window stays
    // until the run has ended.
    event->ignore();
    request_cancel();
}

void DodCalibrationProgress::request_cancel() {
    if (cancel_sent_) return;
    // Set before the signal goes out, so a slot that leads back here returns at the check above
    // and cannot emit twice.
    cancel_sent_ = true;
    cancel_->setEnabled(false);
    stage_->setText(tr("Cancelling…"));
    emit cancel_requested();
}
