/*
 * Drives the updater's message boxes and its download dialog through the real widgets and checks
 * what they show and return. A message box blocks in its own modal loop, so its answer is arranged
 * beforehand: a timer finds the box from inside that loop, and the click it makes lets the blocked
 * call return. A download returns at once instead; its job runs on another thread, and the test
 * pumps events until the end callback has been called. That callback receives a null exception
 * pointer on success, and otherwise the Cancelled or the error that ended the job.
 */
#include "views/update_dialogs.h"

#include "foundation/job_control.h"
#include "foundation/tests/test_support.h"
#include "updater/linsparkle.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using updater::UpdateMessage;
using updater::UpdateText;

// Hands the next modal widget to `answer`, from inside its modal loop.
void answer_next_modal(const std::function<void(QWidget&)>& answer) {
    // The timer has to outlive this function, which returns before the modal widget is up, so it
    // is on the heap and deletes itself once it has found one. The lambda holds its own copy of
    // answer for the same reason.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        const QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal) return;
        // Stopped before answer runs, so that a later tick cannot answer a second modal widget.
        // deleteLater is needed because the timer is still emitting the signal that called this
        // lambda.
        poll->stop();
        poll->deleteLater();
        answer(*modal);
    });
    poll->start();
}

// A copy of what the box showed, since the box may be gone by the time the test looks. answer_box
// fills it in declaration order, so a new field has to be added in both places.
struct SeenBox {
    QString title, text;
    bool parentless = false;
    bool yes_is_default = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records into `seen` what the next message box shows, then presses `button` on it.
void answer_box(SeenBox& seen, QMessageBox::StandardButton button) {
    answer_next_modal([&seen, button](QWidget& modal) {
        // A modal widget of another kind throws std::bad_cast here instead of being recorded as a
        // box.
        auto& box = dynamic_cast<QMessageBox&>(modal);
        // Recorded before the click, because the click ends the box's loop.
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
    // Arranged before question is called, which blocks until its box is answered.
    answer_box(seen, QMessageBox::No);
    EXPECT_FALSE(ui.question(ui.title(), offer));
    EXPECT_EQ(seen.title, "Software Update");
    EXPECT_EQ(seen.text, "Version 2026.12.01 is available (you have 2026.11.6).\nDownload and install it now?");
    EXPECT_TRUE(seen.parentless);
    EXPECT_TRUE(seen.yes_is_default);

    answer_next_modal([](QWidget& modal) { dynamic_cast<QMessageBox&>(modal).button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(ui.question("Software Update", offer));
    // A third way out that clicks neither button; the result must still be false.
    answer_next_modal([](QWidget& modal) { modal.close(); });
    EXPECT_FALSE(ui.question("Software Update", offer)) << "closing the box is no consent";
}

TEST(UpdateDialogs, ErrorBoxesCarryTheFailuresOwnTextAfterTheTranslatedLine) {
    testing::test_application();
    QtUpdaterUi ui;
    // The failure's own text is put in as it is, on a line of its own. relaunch_failed shows that
    // more may follow it, and signature_failed that a message may need no values.
    const std::vector<std::pair<UpdateMessage, QString>> rows = {
        {{UpdateText::check_failed, {{"error", "HTTP Error 403: Forbidden"}}},
         "Could not check for updates:\nHTTP Error 403: Forbidden"},
        {{UpdateText::download_failed, {{"error", "size mismatch: appcast declared 512 bytes, received 511"}}},
         "The update could not be downloaded:\nsize mismatch: appcast declared 512 bytes, received 511"},
        {{UpdateText::signature_failed, {}}, "The downloaded update failed signature verification and was discarded."},
        {{UpdateText::relaunch_failed, {{"error", "No such file or directory"}}},
         "The new version could not be started:\nNo such file or directory\nIt will run on the next launch."},
    };
    for (const auto& [message, text] : rows) {
        // Fresh for each row, so nothing left from the box before can satisfy the checks.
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

// A download that reports `done` of 1000 bytes and then waits for its cancel.
void wait_for_the_cancel(const foundation::JobControl& control, std::int64_t done) {
    // Reported before the wait, so the bar rests at a known value, such as 400 of 1000, while the
    // test looks at it.
    control.progress(updater::DOWNLOAD_STAGE, done, 1000);
    std::mutex mutex;
    std::condition_variable_any changed;
    std::unique_lock lock(mutex);
    // The predicate stays false and nobody notifies, so a stop request is what ends the wait. The
    // variable takes the stop token itself, so no polling is needed.
    changed.wait(lock, control.stop_token(), [] { return false; });
    // The stop has been requested by now, so this throws, and the Cancelled it raises is what the
    // end callback is given.
    control.throw_if_stopped();
}

TEST(UpdateDialogs, TheDownloadRunsBehindADialogThatBlocksTheApplicationFillsItsBarAndCancels) {
    testing::test_application();
    QtUpdaterUi ui;
    QWidget window;
    window.resize(300, 200);
    window.show();
    // Atomic because the job's thread writes it and the test's thread reads it. It starts as true,
    // so a false shows both that the job ran and that it ran elsewhere.
    std::atomic<bool> on_the_gui_thread = true;
    // Two layers: an empty optional means that the end has not been told yet, and a null pointer
    // inside it that the download ended well.
    std::optional<std::exception_ptr> ended;
    ui.download(
        "Software Update", {UpdateText::downloading, {{"new", "2026.12"}}}, 1000,
        [&](const foundation::JobControl& control) {
            on_the_gui_thread = QThread::currentThread() == qApp->thread();
            wait_for_the_cancel(control, 400);
        },
        [&](std::exception_ptr error) { ended = error; });
    // The pointer turns null when the dialog is destroyed, which the wait after the click relies
    // on.
    const QPointer<QProgressDialog> dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "shown as the download starts";
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowTitle(), "Software Update");
    EXPECT_EQ(dialog->labelText(), QString::fromUtf8("Downloading version 2026.12…"));

    auto* bar = dialog->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // The job reports from its own thread, so the bar moves while events are pumped here.
    ASSERT_TRUE(testing::pump_until([&] { return bar->value() == 400; }));
    EXPECT_FALSE(on_the_gui_thread);
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage picture = bar->grab().toImage();
    const QColor fill = bar->palette().color(QPalette::Highlight);
    // Accepts shades of the highlight colour, within 12 degrees of its hue, and leaves out greys
    // through the saturation floor.
    auto filled = [&](QColor c) { return std::abs(c.hue() - fill.hue()) < 12 && c.saturation() > 60; };
    const int w = picture.width();
    const int h = picture.height();
    // At 400 of 1000 the fill ends near 40 % of the width. The two regions stop at 30 % and start
    // at 50 %, which leaves room on both sides for the style's frame.
    EXPECT_GT(testing::count_pixels(picture, filled, QRect(0, 0, w * 3 / 10, h)), 0) << "the first 30 % filled";
    EXPECT_EQ(testing::count_pixels(picture, filled, QRect(w / 2, 0, w / 2, h)), 0) << "the last half empty";
    EXPECT_FALSE(ended.has_value());

    // The click asks the job to stop, which wakes wait_for_the_cancel on its thread.
    dialog->findChild<QPushButton*>()->click();
    // Both have to happen: the end is told and the dialog is destroyed. The job's callbacks also
    // refer to this test's locals, so it must be over before they go.
    ASSERT_TRUE(testing::pump_until([&] { return ended.has_value() && !dialog; }));
    EXPECT_THROW(std::rethrow_exception(*ended), Cancelled);
}

// Escape cancels the download as the button does, also while another window is the active one,
// where the dialog's own shortcut for the key does not answer (once the key only hid the dialog
// there, and the download went on behind it).
TEST(UpdateDialogs, EscapeCancelsTheDownload) {
    testing::test_application();
    QtUpdaterUi ui;
    std::optional<std::exception_ptr> ended;
    ui.download(
        "Software Update", {UpdateText::downloading, {{"new", "2026.12"}}}, 1000,
        [](const foundation::JobControl& control) { wait_for_the_cancel(control, 10); },
        [&](std::exception_ptr error) { ended = error; });
    const QPointer<QProgressDialog> dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    // Makes sure of the premise: in an active dialog its own shortcut could answer the key, and
    // the case meant here would not be reached.
    ASSERT_FALSE(dialog->isActiveWindow());
    // The key is sent to the dialog itself, whichever window is active.
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    ASSERT_TRUE(testing::pump_until([&] { return ended.has_value() && !dialog; }));
    EXPECT_THROW(std::rethrow_exception(*ended), Cancelled);
}

TEST(UpdateDialogs, ADownloadThatEndsClosesItsDialogAndTellsHowItEnded) {
    testing::test_application();
    struct Row {
        const char* name;
        // Runs on the job's thread; what it throws reaches the end callback as an exception
        // pointer.
        std::function<void()> body;
        std::string error;  // empty: none
    };
    const std::vector<Row> rows = {
        {"finished", [] {}, ""},
        {"failed", [] { throw updater::ValueError("size mismatch: appcast declared 512 bytes, received 511"); },
         "size mismatch: appcast declared 512 bytes, received 511"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QtUpdaterUi ui;
        std::optional<std::exception_ptr> ended;
        bool dialog_up_at_the_end = true;
        ui.download(
            "Software Update", {UpdateText::downloading, {{"new", "2026.12"}}}, 0,
            [&row](const foundation::JobControl&) { row.body(); },
            [&](std::exception_ptr error) {
                // The dialog is looked at inside the callback, at the moment the end is told. A
                // look after the pump would also accept a dialog that closed a little too late.
                ended = error;
                auto* modal = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                // No modal widget at all counts as closed: the cast gives null and the test for
                // visibility is skipped.
                dialog_up_at_the_end = modal && modal->isVisible();
            });
        ASSERT_TRUE(testing::pump_until([&] { return ended.has_value(); }));
        EXPECT_FALSE(dialog_up_at_the_end) << "closed before the end is told";
        // message_of turns the rethrown error into its text and gives "(no error)" when nothing is
        // thrown, which is how the null pointer of the "finished" row is compared.
        EXPECT_EQ(tarkel::testing::message_of<updater::ValueError>([&] {
                      if (*ended) std::rethrow_exception(*ended);
                  }),
                  row.error.empty() ? "(no error)" : row.error);
    }
}

}  // namespace
}  // namespace tarkel::views
