// The transcription window's reference box: the text every row is scored against, typed by the
// user (remembered through the owner) or filled in, locked, from the recording's own transcript
// for its current section, which is read and made into the box's document on a worker.
#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "views/slot_guard.h"
#include "views/transcription_window.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextDocumentLayout>
#include <QtWidgets/QPlainTextEdit>

#include <exception>

using tarkel::foundation::qt_text;

namespace {

void report_reference_failure(const std::string& why) {
    tarkel::foundation::write_err("[transcribe] reference provider failed: " + why + "\n");
}

}  // namespace

std::string tarkel::views::_reference_box_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size() + text.size() / REFERENCE_LINE_CHARS + 1);
    std::size_t line_chars = 0;         // characters of the line being written
    std::optional<std::size_t> blank;   // where in `shown` its last blank is
    std::size_t chars_after_blank = 0;  // characters of the line after that blank
    for (const char byte : text) {
        const bool starts_character = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
        if (byte == '\n') {
            line_chars = 0;
            blank.reset();
        } else if (starts_character) {
            if (line_chars == REFERENCE_LINE_CHARS) {
                if (blank) {
                    shown[*blank] = '\n';
                    line_chars = chars_after_blank;
                } else {
                    shown += '\n';
                    line_chars = 0;
                }
                blank.reset();
            }
            ++line_chars;
            if (byte == ' ') {
                blank = shown.size();
                chars_after_blank = 0;
            } else {
                ++chars_after_blank;
            }
        }
        shown += byte;
    }
    return shown;
}

std::string TranscriptionWindow::reference_text() const {
    // Unicode white space, line breaks and the information separators included, which
    // QString::trimmed() would keep.
    if (_box_carried) return std::string(tarkel::foundation::strip_unicode(*_box_carried));
    return std::string(tarkel::foundation::strip_unicode(_ref_edit->toPlainText().toStdString()));
}

void TranscriptionWindow::_on_reference_edited() {
    _box_carried.reset();  // whatever changed the box, it may hold another text now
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
    _reference_job.cancel();  // what it reads belongs to the section before
    tarkel::views::ReferenceRead read;
    try {
        read = _reference_provider();
    } catch (const std::exception& error) {
        report_reference_failure(error.what());
    }
    if (!read) {
        _take_carried({});
        return;
    }
    // The sidecar is read, and its text put in a document, on a worker: a transcript at its cap,
    // read and set in the box here, held the window for seconds.
    _reference_job = tarkel::views::start_job<CarriedRead>(
        *this, {.launcher = _launcher, .thread_name = "transcript"},
        [read = std::move(read), font = _ref_edit->font()](const tarkel::foundation::JobControl&) {
            return _read_carried(read, font);
        },
        {},
        [this](tarkel::views::JobOutcome<CarriedRead> outcome) {
            tarkel::views::guarded([&] {
                if (auto* carried = std::get_if<CarriedRead>(&outcome)) {
                    _take_carried(std::move(*carried));
                    return;
                }
                if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
                    report_reference_failure(tarkel::foundation::exception_message(*error));
                    _take_carried({});
                }
            });
        });
}

TranscriptionWindow::CarriedRead TranscriptionWindow::_read_carried(const tarkel::views::ReferenceRead& read,
                                                                    const QFont& font) {
    CarriedRead carried;
    carried.text = read();
    if (!carried.text) return carried;
    carried.shown = std::make_shared<const std::string>(tarkel::views::_reference_box_text(*carried.text));
    // Text and blocks only: nothing is laid out here, as a layout made on this thread would keep
    // font engines of its font cache, which ends with the thread.
    carried.document = std::make_unique<QTextDocument>();
    carried.document->setDefaultFont(font);
    carried.document->setPlainText(qt_text(*carried.shown));
    // Of no thread until the box's pulls it in: dropped unused, it may go on any thread.
    carried.document->moveToThread(nullptr);
    return carried;
}

void TranscriptionWindow::_take_carried(CarriedRead read) {
    _carried = std::move(read.text);
    // Only a text that differs is set: setting it fires textChanged and with it a re-score.
    if (_carried && (_box_carried ? *_box_carried != *read.shown : qt_text(*read.shown) != _ref_edit->toPlainText())) {
        QTextDocument* document = read.document.release();
        document->moveToThread(QThread::currentThread());
        document->setParent(_ref_edit);
        // Lays out no line until one is shown: a text of many lines costs the box only those in
        // view.
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        // The box deletes the document it was built with itself; one set here is the window's.
        QTextDocument* before = _ref_edit->document();
        const bool ours = before->parent() == _ref_edit;
        _ref_edit->setDocument(document);
        if (ours) delete before;
        _box_carried = read.shown;
    }
    _set_reference_locked(_carried.has_value());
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
