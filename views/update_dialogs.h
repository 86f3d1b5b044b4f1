#pragma once
#include "updater/updater_ui.h"  // QtUpdaterUi's base

#include <QtCore/QString>

// The updater's dialogs as Qt shows them: parentless static message boxes titled with the check's
// title and one application-modal progress dialog; every text is looked up in the context
// "linsparkle" when its dialog is built, and its {error}, {version}, {new} and {old} are filled in
// the translated text afterwards.
namespace tarkel::views {

/// The translated text of `message`, its values filled in.
[[nodiscard]] QString update_text(const updater::UpdateMessage& message);

/// The updater's dialogs and the desktop's browser. Thread: the GUI thread.
class QtUpdaterUi final : public updater::UpdaterUi {
public:
    std::string title() override;
    void critical(const std::string& title, const updater::UpdateMessage& message) override;
    void information(const std::string& title, const updater::UpdateMessage& message) override;
    bool question(const std::string& title, const updater::UpdateMessage& message) override;
    std::unique_ptr<updater::UpdateProgress> progress(const std::string& title, const updater::UpdateMessage& label,
                                                      int maximum) override;
    void open_url(const std::string& url) override;
};

}  // namespace tarkel::views
