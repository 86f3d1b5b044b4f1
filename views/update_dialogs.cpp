/*
 * Puts the updater's messages, questions and download on screen with Qt. A message arrives as an
 * enumerator with named values; source_text gives its English wording, and update_text translates
 * that and fills in the values. The message boxes block until answered, while a download returns
 * as soon as its dialog is up and reports its end later through a callback. The progress dialog
 * owns its worker, so deleting the dialog also ends the download.
 */
#include "views/update_dialogs.h"

#include "foundation/worker_set.h"
#include "foundation/worker_set_launcher.h"
#include "views/job_runner.h"
#include "views/progress_value.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>

#include <map>
#include <memory>
#include <variant>

namespace tarkel::views {
namespace {

using updater::UpdateText;

// Must equal the literal context in each QT_TRANSLATE_NOOP below: the macro only marks a string
// for extraction, and the lookup at run time goes by this one.
constexpr const char* CONTEXT = "linsparkle";

// Returns the untranslated wording, which is also the key for the translation lookup. A new
// enumerator needs an entry here, or at() throws std::out_of_range.
const char* source_text(UpdateText text) {
    static const std::map<UpdateText, const char*> texts{
        {UpdateText::title, QT_TRANSLATE_NOOP("linsparkle", "Software Update")},
        {UpdateText::check_failed, QT_TRANSLATE_NOOP("linsparkle", "Could not check for updates:\n{error}")},
        {UpdateText::not_linux, QT_TRANSLATE_NOOP("linsparkle", "The update feed does not describe a Linux build.")},
        {UpdateText::up_to_date,
         QT_TRANSLATE_NOOP("linsparkle", "You're up to date! Version {version} is the newest version available.")},
        {UpdateText::browser_offer,
         QT_TRANSLATE_NOOP("linsparkle",
                           "Version {new} is available (you have {old}), but this installation cannot be "
                           "updated in place.\nOpen the download in your browser instead?")},
        {UpdateText::in_place_offer,
         QT_TRANSLATE_NOOP("linsparkle", "Version {new} is available (you have {old}).\nDownload and install it now?")},
        {UpdateText::downloading, QT_TRANSLATE_NOOP("linsparkle", "Downloading version {new}…")},
        {UpdateText::cancel, QT_TRANSLATE_NOOP("linsparkle", "Cancel")},
        {UpdateText::download_failed, QT_TRANSLATE_NOOP("linsparkle", "The update could not be downloaded:\n{error}")},
        {UpdateText::signature_failed,
         QT_TRANSLATE_NOOP("linsparkle", "The downloaded update failed signature verification and was discarded.")},
        {UpdateText::install_failed, QT_TRANSLATE_NOOP("linsparkle", "The update could not be installed:\n{error}")},
        {UpdateText::installed,
         QT_TRANSLATE_NOOP("linsparkle", "Version {new} has been installed.\nRestart the application now?")},
        {UpdateText::relaunch_failed, QT_TRANSLATE_NOOP("linsparkle",
                                                        "The new version could not be started:\n{error}\n"
                                                        "It will run on the next launch.")},
    };
    return texts.at(text);
}

// The download's progress dialog with the worker its job runs on: Cancel (its button, Escape or a
// close) stops the worker, and the dialog joins it when it goes.
class DownloadDialog final : public QProgressDialog {
public:
    // With a maximum of 0 the range is empty and Qt shows a busy indicator instead of a
    // percentage.
    DownloadDialog(const QString& title, const QString& label, int maximum)
        : QProgressDialog(label, update_text({UpdateText::cancel, {}}), 0, maximum) {
        setWindowTitle(title);
        // Parentless, a window-modal dialog would block nothing.
        setWindowModality(Qt::ApplicationModal);
        // Without this QProgressDialog holds itself back for a few seconds when progress begins.
        setMinimumDuration(0);
        cancel_on_rejection(*this);
        // This only asks the worker to stop; the dialog goes once the job's outcome arrives.
        connect(this, &QProgressDialog::canceled, this, [this] { workers_.cancel_all(); });
    }
    [[nodiscard]] std::shared_ptr<foundation::Launcher> launcher() { return launcher_; }

private:
    // Declared before launcher_, whose initializer uses it; swapping the two would hand over an
    // unconstructed set.
    foundation::WorkerSet workers_{std::make_shared<foundation::ThreadLauncher>()};
    std::shared_ptr<foundation::Launcher> launcher_ = std::make_shared<foundation::WorkerSetLauncher>(workers_);
};

}  // namespace

QString update_text(const updater::UpdateMessage& message) {
    // Looked up before filling, since translations are keyed by the text with its placeholders:
    // "Downloading version {new}…" with new = 2.1 becomes "Downloading version 2.1…" in the user's
    // language.
    QString text = QCoreApplication::translate(CONTEXT, source_text(message.text));
    for (const auto& [name, value] : message.values)
        text.replace(QString::fromStdString("{" + name + "}"), QString::fromStdString(value));
    return text;
}

std::string QtUpdaterUi::title() { return update_text({UpdateText::title, {}}).toStdString(); }

void QtUpdaterUi::critical(const std::string& title, const updater::UpdateMessage& message) {
    QMessageBox::critical(nullptr, QString::fromStdString(title), update_text(message));
}

void QtUpdaterUi::information(const std::string& title, const updater::UpdateMessage& message) {
    QMessageBox::information(nullptr, QString::fromStdString(title), update_text(message));
}

// True only for Yes, which Enter picks by default; Escape or closing the box counts as No.
bool QtUpdaterUi::question(const std::string& title, const updater::UpdateMessage& message) {
    return QMessageBox::question(nullptr, QString::fromStdString(title), update_text(message),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// The QPointer is null once the dialog has deleted itself, and deleting null does nothing.
QtUpdaterUi::~QtUpdaterUi() { delete download_dialog_.data(); }

void QtUpdaterUi::download(const std::string& title, const updater::UpdateMessage& label, int maximum,
                           std::function<void(const foundation::JobControl&)> download, updater::DownloadEnded ended) {
    auto* dialog = new DownloadDialog(QString::fromStdString(title), update_text(label), maximum);
    try {
        (void)start_job<std::monostate>(
            *dialog, {.launcher = dialog->launcher(), .thread_name = "update-download"},
            [download = std::move(download)](const foundation::JobControl& control) {
                download(control);
                return std::monostate();
            },
            [dialog](const JobReport& report) { set_progress_value(*dialog, static_cast<int>(report.done)); },
            [dialog, ended = std::move(ended)](JobOutcome<std::monostate> outcome) {
                // Closing makes QProgressDialog emit canceled as well, which is harmless here
                // because the job already has its outcome.
                dialog->close();
                // Later: the end is told from inside the dialog's own job.
                dialog->deleteLater();
                // Stays null on success; a cancel is passed on as a Cancelled exception, so ended
                // can tell the three endings apart.
                std::exception_ptr error;
                if (std::holds_alternative<Cancelled>(outcome))
                    error = std::make_exception_ptr(std::get<Cancelled>(outcome));
                else if (const auto* failure = std::get_if<std::exception_ptr>(&outcome))
                    error = *failure;
                ended(error);
            });
    } catch (...) {
        // No outcome callback will come to delete the dialog, and download_dialog_ doesn't hold it
        // yet. The caller gets the exception, and ended is not called.
        delete dialog;
        throw;
    }
    download_dialog_ = dialog;
    dialog->show();
}

void QtUpdaterUi::open_url(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

}  // namespace tarkel::views
