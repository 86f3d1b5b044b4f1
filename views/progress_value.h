#pragma once
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>

namespace tarkel::views {

/// Puts `value` on the dialog's bar, where QProgressDialog::value() reads it. Not through
/// QProgressDialog::setValue: once a modal dialog shows, that turns the event loop, which would
/// run whatever is queued (a job's end among it) inside a progress report. The dialog's own
/// showing after its minimum duration is left to its timer. GUI thread.
inline void set_progress_value(QProgressDialog& dialog, int value) {
    if (auto* bar = dialog.findChild<QProgressBar*>()) bar->setValue(value);
}

/// Makes Escape on the dialog (and any other rejection) cancel as its Cancel button does.
/// QProgressDialog's own Escape shortcut answers only while the dialog is the active window; any
/// other time the key reaches QDialog, whose rejection only hides the dialog, and the job behind it
/// ran on to its end. GUI thread.
inline void cancel_on_rejection(QProgressDialog& dialog) {
    QObject::connect(&dialog, &QDialog::rejected, &dialog, &QProgressDialog::canceled);
}

}  // namespace tarkel::views
