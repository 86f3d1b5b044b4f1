#pragma once
#include "updater/updater_ui.h"  // QtUpdaterUi's base

#include <QtCore/QPointer>
#include <QtCore/QString>

class QProgressDialog;

// The updater's dialogs as Qt shows them: parentless static message boxes titled with the check's
// title and one application-modal progress dialog, whose download runs as a job of
// views/job_runner on a worker of the dialog's own; every text is looked up in the context
// "linsparkle" when its dialog is built, and its {error}, {version}, {new} and {old} are filled in
// the translated text afterwards.
namespace tarkel::views {

/// The translated text of `message`, its values filled in.
[[nodiscard]] QString update_text(const updater::UpdateMessage& message);

/// The updater's dialogs and the desktop's browser. Thread: the GUI thread.
class QtUpdaterUi final : public updater::UpdaterUi {
public:
    /// Takes a download's dialog still up down with it, its worker stopped and joined.
    ~QtUpdaterUi() override;
    std::string title() override;
    void critical(const std::string& title, const updater::UpdateMessage& message) override;
    void information(const std::string& title, const updater::UpdateMessage& message) override;
    bool question(const std::string& title, const updater::UpdateMessage& message) override;
    void download(const std::string& title, const updater::UpdateMessage& label, int maximum,
                  std::function<void(const foundation::JobControl&)> download, updater::DownloadEnded ended) override;
    void open_url(const std::string& url) override;

private:
    QPointer<QProgressDialog> download_dialog_;
};

}  // namespace tarkel::views
