#include "views/dunt_update_dialog.h"

#include "devices/dunt.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set_launcher.h"
#include "views/job_runner.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <string_view>
#include <utility>
#include <variant>

using tarkel::foundation::fill;
using tarkel::foundation::html_escaped;
using tarkel::foundation::qt_text;

namespace {

using tarkel::views::JobOutcome;

// The text of whatever a step let escape, for the dialog's own "… failed: {error}" lines.
QString escaped_error_text() {
    try {
        throw;
    } catch (const std::exception& error) {
        return qt_text(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The same for a step's end that is not its result.
template <class R>
QString escaped_error_text(const JobOutcome<R>& outcome) {
    if (const auto* cancelled = std::get_if<tarkel::Cancelled>(&outcome)) return qt_text(cancelled->what());
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (...) {
        return escaped_error_text();
    }
}

// The text of a step that did not end with its result: the flasher's refusal as it comes, else
// `failed` ("… failed: {error}") around what the step let escape.
template <class R>
QString failure_text(const JobOutcome<R>& outcome, const QString& failed) {
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        try {
            std::rethrow_exception(*error);
        } catch (const tarkel::devices::dunt::FlashError& refusal) {
            return qt_text(refusal.what());
        } catch (...) {
            // told below, with the step's own words around it
        }
    }
    return fill(failed, {{"error", escaped_error_text(outcome)}});
}

// What Connect found: the loader's port and its connect text there, or no port.
struct Found {
    std::optional<std::string> port;
    std::string connected;
};

}  // namespace

// ---- GUI thread ----

DuntUpdateDialog::DuntUpdateDialog(std::shared_ptr<tarkel::views::DuntService> dunt, QWidget* parent)
    : QDialog(parent),
      _dunt(std::move(dunt)),
      _workers(std::make_shared<tarkel::foundation::ThreadLauncher>()),
      _launcher(std::make_shared<tarkel::foundation::WorkerSetLauncher>(_workers)) {
    setWindowTitle(tr("Dunt Firmware Update"));
    setMinimumWidth(560);
    _firmware = _dunt->find_firmware();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    _fw_name = _firmware ? QString::fromStdString(_firmware->filename().string()) : QStringLiteral("?");
    _instructions = new QLabel(
        fill(tr("<p>To update the Dunt's firmware ({fw_name}):</p><ol><li>Hold down the “+” (volume up) button on "
                "Dunt while you plug it into your computer's USB port. After it is plugged in, you can release the "
                "button.</li><li>Click on “Connect to Dunt” — the “USB JTAG/serial debug unit” port is found "
                "automatically.</li><li>Click on “Update Dunt” to flash the newest firmware version.</li><li>Wait "
                "for the message “Flashing successful” to appear, then unplug your Dunt.</li></ol>"),
             {{"fw_name", html_escaped(_fw_name.toStdString())}}),
        this);
    _instructions->setWordWrap(true);
    _instructions->setTextFormat(Qt::RichText);
    _instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(_instructions);

    // Plain text: what lands here is mostly the flasher's and the system's wording, never markup.
    _status = new QLabel(this);
    _status->setWordWrap(true);
    _status->setTextFormat(Qt::PlainText);
    // Four lines' room whatever it says (the longest flasher and system messages take three at
    // the dialog's least width), and the bar keeps its room while hidden: the dialog keeps one
    // height from Connect to the flash's end instead of jumping under the pointer.
    _status->setFixedHeight(4 * _status->fontMetrics().lineSpacing());
    _status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(_status);

    _progress = new QProgressBar(this);
    _progress->setRange(0, 100);
    _progress->setValue(0);
    QSizePolicy keeps_room = _progress->sizePolicy();
    keeps_room.setRetainSizeWhenHidden(true);
    _progress->setSizePolicy(keeps_room);
    _progress->hide();
    layout->addWidget(_progress);

    auto* buttons = new QHBoxLayout;
    _connect_btn = new QPushButton(tr("Connect to Dunt"), this);
    connect(_connect_btn, &QPushButton::clicked, this, &DuntUpdateDialog::_on_connect_clicked);
    _update_btn = new QPushButton(tr("Update Dunt"), this);
    _update_btn->setEnabled(false);
    connect(_update_btn, &QPushButton::clicked, this, &DuntUpdateDialog::_on_update_clicked);
    _close_btn = new QPushButton(tr("Close"), this);
    connect(_close_btn, &QPushButton::clicked, this, &DuntUpdateDialog::reject);
    buttons->addWidget(_connect_btn);
    buttons->addWidget(_update_btn);
    buttons->addStretch(1);
    buttons->addWidget(_close_btn);
    layout->addLayout(buttons);

    if (!_firmware) {
        _connect_btn->setEnabled(false);
        _set_status(tr("No bundled Dunt firmware image was found. Please reinstall the application."), true);
    }
}

DuntUpdateDialog::~DuntUpdateDialog() = default;

void DuntUpdateDialog::_set_status(const QString& text, bool error, bool success) {
    QString colour;
    if (error)
        colour = QStringLiteral("#c0392b");
    else if (success)
        colour = QStringLiteral("#1e8449");
    _status->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color:%1; font-weight:bold;").arg(colour));
    _status->setText(text);
}

void DuntUpdateDialog::_on_connect_clicked() {
    if (_busy) return;
    _busy = true;
    _connect_btn->setEnabled(false);
    _update_btn->setEnabled(false);
    _set_status(tr("Looking for the Dunt bootloader…"));

    // Looked up here: the worker touches no translation.
    const QString not_found =
        tr("No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) "
           "button while plugging the Dunt in, then try again.");
    const QString failed = tr("Connection failed: {error}");
    _workers.reap();
    try {
        (void)tarkel::views::start_job<Found>(
            *this, {.launcher = _launcher, .thread_name = "dunt-connect"},
            [dunt = _dunt](const tarkel::foundation::JobControl&) {
                Found found{dunt->find_bootloader_port(), {}};
                if (found.port) found.connected = dunt->probe_bootloader(*found.port);
                return found;
            },
            {},
            [this, not_found, failed](JobOutcome<Found> outcome) {
                const auto* found = std::get_if<Found>(&outcome);
                if (!found) {
                    _on_connect_done(false, QString(), failure_text(outcome, failed));
                } else if (!found->port) {
                    _on_connect_done(false, QString(), not_found);
                } else {
                    _on_connect_done(true, qt_text(*found->port), qt_text(found->connected));
                }
            });
    } catch (...) {
        _on_connect_done(false, QString(), fill(failed, {{"error", escaped_error_text()}}));
    }
}

void DuntUpdateDialog::_on_connect_done(bool ok, const QString& com_port, const QString& message) {
    _busy = false;
    _connect_btn->setEnabled(true);
    _update_btn->setEnabled(ok);
    if (ok)
        _com_port = com_port.toStdString();
    else
        _com_port.reset();
    _set_status(message, !ok);
}

void DuntUpdateDialog::_on_update_clicked() {
    if (_busy || !_com_port || !_firmware) return;
    _busy = true;
    _connect_btn->setEnabled(false);
    _update_btn->setEnabled(false);
    _close_btn->setEnabled(false);
    _progress->setValue(0);
    _progress->show();
    _set_status(fill(tr("Flashing {fw_name}… do not unplug the device."), {{"fw_name", _fw_name}}));

    const QString failed = tr("Flashing failed: {error}");
    _workers.reap();
    // Every percent reaches the bar, in order and ahead of the result: handed back as the job's
    // results, which the runner never merges (its reports it would).
    using Percents = tarkel::views::PartialSink<int>;
    try {
        (void)tarkel::views::start_job<std::monostate, int>(
            *this, {.launcher = _launcher, .thread_name = "dunt-flash"},
            [dunt = _dunt, port = *_com_port, image = *_firmware](const tarkel::foundation::JobControl& control,
                                                                  const Percents& hand_back) {
                dunt->flash_firmware(
                    port, image,
                    control.part(control.stop_token(),
                                 [&hand_back](std::string_view, std::int64_t done, std::int64_t total) {
                                     // Whole 64-bit integers: the floor of the exact quotient, for any size.
                                     if (total > 0) hand_back(static_cast<int>(done * 100 / total));
                                 }));
                return std::monostate();
            },
            {}, [this](int percent) { _progress->setValue(percent); },
            [this, failed](JobOutcome<std::monostate> outcome) {
                if (std::holds_alternative<std::monostate>(outcome))
                    _on_flash_done(true, QString());
                else
                    _on_flash_done(false, failure_text(outcome, failed));
            });
    } catch (...) {
        _on_flash_done(false, fill(failed, {{"error", escaped_error_text()}}));
    }
}

void DuntUpdateDialog::_on_flash_done(bool ok, const QString& message) {
    _busy = false;
    _close_btn->setEnabled(true);
    if (ok) {
        _progress->setValue(100);
        _set_status(tr("Flashing successful — you can unplug your Dunt now, then plug it back in normally."), false,
                    true);
        return;
    }
    _connect_btn->setEnabled(true);
    _progress->hide();
    _set_status(message, true);
}

void DuntUpdateDialog::reject() {
    if (_busy) return;
    QDialog::reject();
}

void DuntUpdateDialog::closeEvent(QCloseEvent* event) {
    if (_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
