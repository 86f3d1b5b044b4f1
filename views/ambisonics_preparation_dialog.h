#pragma once
#include <QtCore/QString>             // the preparation's text, held by value
#include <QtWidgets/QProgressDialog>  // base class

#include <string>

/// What a recording's preparation for the Ambisonics window shows while it runs on a worker: the
/// recording's name, the share done and Cancel (the button, Escape and closing the dialog all
/// cancel, through QProgressDialog::canceled). Application-modal over the main window; it shows
/// itself once the work has run for half a second, so a short preparation opens the window
/// without a flash. It stays open at the end of the bar: the opener closes it.
///
/// Outside any namespace, so that tr() uses the context "AmbisonicsPreparationDialog". GUI thread.
class AmbisonicsPreparationDialog : public QProgressDialog {
    Q_OBJECT
public:
    /// The bar's steps, and how long the work runs before the dialog shows.
    static constexpr int STEPS = 1000;
    static constexpr int SHOW_AFTER_MS = 500;

    AmbisonicsPreparationDialog(QWidget* parent, const std::string& name);
    /// The share done, 0 to 1 (clamped); after show_reading_tables() the preparation's text and
    /// bar again.
    void set_fraction(double fraction);
    /// While the calibration tables are read (up to ten seconds each for a table the reader
    /// cannot finish): "Reading the calibration tables…" over a busy bar, Cancel as before.
    void show_reading_tables();

    /// Escape cancels as the button does; QDialog's own would only hide the dialog and leave the
    /// work running behind it.
    void reject() override;

private:
    QString preparing_text_;
};
