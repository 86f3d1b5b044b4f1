#include "views/update_dialogs.h"

#include "views/tests/qt_test_support.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <functional>

namespace tarkel::views {
namespace {

using updater::UpdateMessage;
using updater::UpdateText;

// Hands the next modal widget to `answer`, from inside its modal loop.
void answer_next_modal(const std::function<void(QWidget&)>& answer) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        const QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll->stop();
        poll->deleteLater();
        answer(*modal);
    });
    poll->start();
}

struct SeenBox {
    QString title, text;
    bool parentless = false;
    bool yes_is_default = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records into `seen` what the next message box shows, then presses `button` on it.
void answer_box(SeenBox& seen, QMessageBox::StandardButton button) {
    answer_next_modal([&seen, button](QWidget& modal) {
        auto& box = dynamic_cast<QMessageBox&>(modal);
        seen = {box.windowTitle(), box.text(), box.parentWidget() == nullptr,
                box.defaultButton() == box.button(QMessageBox::Yes), box.icon()};
        box.button(button)->click();
    });
}

TEST(UpdateDialogs, QuestionsAreParentlessTitledBoxesWithYesAsDefaultAndOnlyYesConsents) {
    testing::test_application();
    QtUpdaterUi ui;
    const UpdateMessage offer{UpdateText::in_place_offer, {{"new", "2026.12.01"}, {"old", "2026.11.6"}}};
    SeenBox seen;
    answer_box(seen, QMessageBox::No);
    EXPECT_FALSE(ui.question(ui.title(), offer));
    EXPECT_EQ(seen.title, "Software Update");
    EXPECT_EQ(seen.text, "Version 2026.12.01 is available (you have 2026.11.6).\nDownload and install it now?");
    EXPECT_TRUE(seen.parentless);
    EXPECT_TRUE(seen.yes_is_default);

    answer_next_modal([](QWidget& modal) { dynamic_cast<QMessageBox&>(modal).button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(ui.question("Software Update", offer));
    answer_next_modal([](QWidget& modal) { modal.close(); });
    EXPECT_FALSE(ui.question("Software Update", offer)) << "closing the box is no consent";
}

TEST(UpdateDialogs, ErrorBoxesCarryTheFailuresOwnTextAfterTheTranslatedLine) {
    testing::test_application();
    QtUpdaterUi ui;
    const std::vector<std::pair<UpdateMessage, QString>> rows = {
        {{UpdateText::check_failed, {{"error", "HTTP Error 403: Forbidden"}}}, "Could not check for updates:\nHTTP Error 403: Forbidden"},
        {{UpdateText::download_failed, {{"error", "size mismatch: appcast declared 512 bytes, received 511"}}},
         "The update could not be downloaded:\nsize mismatch: appcast declared 512 bytes, received 511"},
        {{UpdateText::signature_failed, {}}, "The downloaded update failed signature verification and was discarded."},
        {{UpdateText::relaunch_failed, {{"error", "No such file or directory"}}},
         "The new version could not be started:\nNo such file or directory\nIt will run on the next launch."},
    };
    for (const auto& [message, text] : rows) {
        SeenBox seen;
        answer_box(seen, QMessageBox::Ok);
        ui.critical("Software Update", message);
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_TRUE(seen.parentless);
    }
    SeenBox seen;
    answer_box(seen, QMessageBox::Ok);
    ui.information("Software Update", {UpdateText::up_to_date, {{"version", "2026.11.6"}}});
    EXPECT_EQ(seen.text, "You're up to date! Version 2026.11.6 is the newest version available.");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
}

TEST(UpdateDialogs, TheProgressDialogBlocksTheApplicationAndFillsItsBar) {
    testing::test_application();
    QtUpdaterUi ui;
    QWidget window;
    window.resize(300, 200);
    window.show();
    const auto progress = ui.progress("Software Update", {UpdateText::downloading, {{"new", "2026.12"}}}, 1000);
    progress->set_value(400);
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "shown by its first value";
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowTitle(), "Software Update");
    EXPECT_EQ(dialog->labelText(), QString::fromUtf8("Downloading version 2026.12…"));
    EXPECT_FALSE(progress->was_canceled());

    auto* bar = dialog->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage picture = bar->grab().toImage();
    const QColor fill = bar->palette().color(QPalette::Highlight);
    auto filled = [&](QColor c) { return std::abs(c.hue() - fill.hue()) < 12 && c.saturation() > 60; };
    const int w = picture.width();
    const int h = picture.height();
    EXPECT_GT(testing::count_pixels(picture, filled, QRect(0, 0, w * 3 / 10, h)), 0) << "the first 30 % filled";
    EXPECT_EQ(testing::count_pixels(picture, filled, QRect(w / 2, 0, w / 2, h)), 0) << "the last half empty";

    dialog->findChild<QPushButton*>()->click();
    EXPECT_TRUE(progress->was_canceled());
    progress->close();
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
}  // namespace tarkel::views
