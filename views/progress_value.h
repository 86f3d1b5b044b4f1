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

}  // namespace tarkel::views
