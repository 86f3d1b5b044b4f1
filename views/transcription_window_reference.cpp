// The transcription window's reference box: the text every row is scored against, typed by the
// user (remembered through the owner) or filled in, locked, from the recording's own transcript
// for its current section.
#include "foundation/console.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "views/transcription_window.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <exception>

using tarkel::foundation::qt_text;

std::string TranscriptionWindow::reference_text() const {
    // Unicode white space, line breaks and the information separators included, which
    // QString::trimmed() would keep.
    return std::string(tarkel::foundation::strip_unicode(_ref_edit->toPlainText().toStdString()));
}

void TranscriptionWindow::_on_reference_edited() {
    _update_carried_row();
    // Restarting the single-shot timer makes a burst of keystrokes one re-score, after the last.
    _rescore_timer->start(RESCORE_DEBOUNCE_MS);
}

void TranscriptionWindow::_apply_reference() {
    // A recording's own transcript is not the user's: it must not replace the remembered text.
    if (_on_reference_change && !_carried) _on_reference_change(reference_text());
    _rescore();
}

void TranscriptionWindow::_refresh_carried_reference() {
    if (!_reference_provider) return;
    std::optional<std::string> carried;
    try {
        carried = _reference_provider();
    } catch (const std::exception& error) {
        tarkel::foundation::write_err(std::string("[transcribe] reference provider failed: ") + error.what() + "\n");
    }
    _carried = carried;
    // Only a text that differs is set: setting it fires textChanged and with it a re-score.
    if (carried && qt_text(*carried) != _ref_edit->toPlainText()) _ref_edit->setPlainText(qt_text(*carried));
    _set_reference_locked(carried.has_value());
    _update_carried_row();
}

void TranscriptionWindow::_set_reference_locked(bool locked) {
    // Read-only, not disabled: the text stays selectable and keeps its colour; the window's own
    // background behind it says it cannot be typed into.
    _ref_edit->setReadOnly(locked);
    _ref_edit->setPlaceholderText(locked ? QString() : _ref_placeholder);
    QPalette palette = _ref_palette;
    if (locked) palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    _ref_edit->setPalette(palette);
}

void TranscriptionWindow::_update_carried_row() {
    _carried_row->setHidden(!_carried);
    if (!_carried) return;
    _carried_note->setText(_carried->empty() ? tr("The recording's transcript has nothing for this section")
                                             : tr("Filled in from the recording's transcript"));
}
