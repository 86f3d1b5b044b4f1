#include "views/update_dialogs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>

#include <map>

namespace tarkel::views {
namespace {

using updater::UpdateText;

constexpr const char* CONTEXT = "linsparkle";

const char* source_text(UpdateText text) {
    static const std::map<UpdateText, const char*> texts{
        {UpdateText::title, QT_TRANSLATE_NOOP("linsparkle", "Software Update")},
        {UpdateText::check_failed, QT_TRANSLATE_NOOP("linsparkle", "Could not check for updates:\n{error}")},
        {UpdateText::not_linux, QT_TRANSLATE_NOOP("linsparkle", "The update feed does not describe a Linux build.")},
        {UpdateText::up_to_date,
         QT_TRANSLATE_NOOP("linsparkle", "You're up to date! Version {version} is the newest version available.")},
        {UpdateText::browser_offer,
         QT_TRANSLATE_NOOP("linsparkle", "Version {new} is available (you have {old}), but this installation cannot be "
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
        {UpdateText::relaunch_failed, QT_TRANSLATE_NOOP("linsparkle", "The new version could not be started:\n{error}\n"
                                                                      "It will run on the next launch.")},
    };
    return texts.at(text);
}

class QtProgress final : public updater::UpdateProgress {
public:
    QtProgress(const QString& title, const QString& label, int maximum)
        : dialog_(label, update_text({UpdateText::cancel, {}}), 0, maximum) {
        dialog_.setWindowTitle(title);
        // Parentless, a window-modal dialog would block nothing.
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setMinimumDuration(0);
    }
    void set_value(int value) override { dialog_.setValue(value); }
    bool was_canceled() const override { return dialog_.wasCanceled(); }
    void close() override { dialog_.close(); }

private:
    QProgressDialog dialog_;
};

}  // namespace

QString update_text(const updater::UpdateMessage& message) {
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

bool QtUpdaterUi::question(const std::string& title, const updater::UpdateMessage& message) {
    return QMessageBox::question(nullptr, QString::fromStdString(title), update_text(message),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

std::unique_ptr<updater::UpdateProgress> QtUpdaterUi::progress(const std::string& title,
                                                               const updater::UpdateMessage& label, int maximum) {
    return std::make_unique<QtProgress>(QString::fromStdString(title), update_text(label), maximum);
}

void QtUpdaterUi::open_url(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

}  // namespace tarkel::views
