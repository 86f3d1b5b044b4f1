#pragma once
#include <QtWidgets/QDialog>  // base class

#include <QtCore/QString>

class QCloseEvent;
class QLabel;
class QPushButton;

/// The busy window of a Generate Calibration run: "Calibrating {name} from {take}… {s} s", under it
/// the calibration's stage and share done ("Measuring talker levels… 40%"), a busy bar and Cancel.
/// Cancel, or closing the window by the window system, asks for the run to stop
/// (cancel_requested) and leaves the window up until its owner closes it when the run has ended.
/// Outside any namespace, so that tr() uses the context "DodCalibrationProgress". GUI thread only.
class DodCalibrationProgress : public QDialog {
    Q_OBJECT
public:
    /// `take` is the take folder's own name.
    DodCalibrationProgress(const QString& name, const QString& take, QWidget* parent = nullptr);

    /// The seconds line with `seconds` whole seconds since the run started.
    void set_elapsed(int seconds);
    /// The stage line for the generator's stage ("loading the take", "measuring the beam",
    /// "front signature", "talker levels", "noise field", "writing"; another is shown as given).
    void set_stage(const QString& stage, double fraction);
    /// Closes the window for good (the run has ended), without asking for a stop.
    void finish();
    /// Escape: a Cancel while the run goes on.
    void reject() override;

    [[nodiscard]] QLabel* seconds_label() const { return seconds_; }
    [[nodiscard]] QLabel* stage_label() const { return stage_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_; }

signals:
    /// Once, at the first Cancel or close.
    void cancel_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void request_cancel();

    QString name_;
    QString take_;
    QLabel* seconds_ = nullptr;
    QLabel* stage_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancel_sent_ = false;
    bool finished_ = false;
};
