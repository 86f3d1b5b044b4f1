/*
 * Runs the firmware update dialog against a scripted flasher, so that searches, probes and flashes
 * succeed, refuse or throw on demand. A click starts a step on a worker thread; the script's gate
 * can hold that worker, which lets a test inspect the dialog in the middle of a step. The result
 * comes back through the event loop, so tests pump events until the dialog is no longer busy. The
 * probe gives access to the private widgets and state, and the flasher's call log proves which
 * steps really ran. Scripted values have to be set before the step that reads them.
 */
#include "views/dunt_update_dialog.h"

#include "views/tests/dunt_update_dialog_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/scripted_dunt.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarkel::views {
namespace {

using testing::DuntUpdateDialogProbe;
using testing::ScriptedDunt;
using testing::test_application;

const QString NO_IMAGE = "No bundled Dunt firmware image was found. Please reinstall the application.";
const QString SEARCHING = "Looking for the Dunt bootloader…";
const QString NOT_FOUND =
    "No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) button "
    "while plugging the Dunt in, then try again.";
// This text is the flasher's own probe message, so it stays as it is when a translator is
// installed.
const QString CONNECTED = "Connected to the Dunt bootloader on /dev/ttyACM0.";
const QString FLASHING = "Flashing dunt-2.4.1.bin… do not unplug the device.";
const QString FLASHED = "Flashing successful — you can unplug your Dunt now, then plug it back in normally.";
const QString TIMEOUT = "Timeout waiting for bootloader response (command 0x11).";
const QString RED = "color:#c0392b; font-weight:bold;";
const QString GREEN = "color:#1e8449; font-weight:bold;";

// What one state of the dialog shows.
struct Shown {
    // Names the state in failure traces; it is not compared with anything in the dialog.
    const char* state;
    bool connect, update, close, bar;
    QString status;
    QString style;
};

// Uses EXPECT throughout, so one failing row reports every property that differs and not just the
// first.
void expect_shows(const DuntUpdateDialogProbe& p, const Shown& row) {
    SCOPED_TRACE(row.state);
    EXPECT_EQ(p.connect_btn()->isEnabled(), row.connect);
    EXPECT_EQ(p.update_btn()->isEnabled(), row.update);
    EXPECT_EQ(p.close_btn()->isEnabled(), row.close);
    // isHidden() reads the bar's own hidden flag, so the answer does not depend on whether its
    // parent window is on screen.
    EXPECT_EQ(!p.progress()->isHidden(), row.bar);
    EXPECT_EQ(p.status()->text(), row.status);
    EXPECT_EQ(p.status()->styleSheet(), row.style);
}

// A dialog over a scripted flasher, shown, with its probe.
class DuntDialogTest : public ::testing::Test {
protected:
    DuntDialogTest() { test_application(); }
    // A failed ASSERT can leave a test with the gate shut and a worker held behind it. The
    // dialog's destructor waits for that worker, and members are destroyed after this body, so the
    // gate has to open here or teardown would hang.
    ~DuntDialogTest() override { dunt_->gate.open(); }

    void open() {
        // A second call replaces the dialog: the new one is built first, then the old one is
        // destroyed, which waits for any step still running. The gate must therefore be open by
        // then. The flasher is shared, so its script and call log carry over.
        dialog_ = std::make_unique<DuntUpdateDialog>(dunt_);
        probe_.emplace(*dialog_);
        dialog_->show();
    }
    DuntUpdateDialogProbe& p() { return *probe_; }
    // Until the step in flight has reported.
    bool settle() {
        // Results are delivered through the event loop, so a plain sleep on this thread would
        // never see the step end.
        return testing::pump_until([this] { return !p().busy(); });
    }
    // Until the worker waits at the shut gate.
    bool held() {
        return testing::pump_until([this] { return dunt_->gate.waiting() == 1; });
    }
    void connect_and_settle() {
        // The click has to mark the dialog busy before it returns, or the wait below could succeed
        // before the step has begun. On a disabled button click() does nothing.
        p().connect_btn()->click();
        ASSERT_TRUE(settle());
    }
    void update_and_settle() {
        p().update_btn()->click();
        ASSERT_TRUE(settle());
    }

    // Members are destroyed in reverse order: the probe, which holds a reference to the dialog,
    // then the dialog, then this handle on the flasher.
    std::shared_ptr<ScriptedDunt> dunt_ = std::make_shared<ScriptedDunt>();
    std::unique_ptr<DuntUpdateDialog> dialog_;
    std::optional<DuntUpdateDialogProbe> probe_;
};

TEST_F(DuntDialogTest, LaysOutTheInstructionsStatusBarAndButtons) {
    open();
    EXPECT_EQ(dialog_->windowTitle(), "Dunt Firmware Update");
    EXPECT_EQ(dialog_->minimumWidth(), 560);
    // The window system may apply the size later than show(), hence the wait.
    EXPECT_TRUE(testing::pump_until([&] { return dialog_->width() >= 560; }));
    EXPECT_TRUE(p().instructions()->text().startsWith("<p>To update the Dunt's firmware (dunt-2.4.1.bin):</p><ol>"));
    EXPECT_FALSE(p().instructions()->text().contains("/opt")) << "the file name only";
    EXPECT_EQ(p().instructions()->textFormat(), Qt::RichText);
    EXPECT_TRUE(p().instructions()->wordWrap());
    EXPECT_EQ(p().progress()->minimum(), 0);
    EXPECT_EQ(p().progress()->maximum(), 100);
    EXPECT_EQ(p().connect_btn()->text(), "Connect to Dunt");
    EXPECT_EQ(p().update_btn()->text(), "Update Dunt");
    EXPECT_EQ(p().close_btn()->text(), "Close");
    // Top to bottom inside 12-pixel margins: instructions, status; Connect and Update at the
    // bottom left, Close at the bottom right.
    const QRect inside = dialog_->rect().adjusted(12, 12, -12, -12);
    EXPECT_EQ(p().instructions()->geometry().topLeft(), inside.topLeft());
    // QRect::bottom() is the last row inside the rectangle, so 1 leads to the first row below it
    // and 10 is the spacing between the two widgets.
    EXPECT_EQ(p().status()->y(), p().instructions()->geometry().bottom() + 1 + 10);
    EXPECT_EQ(p().connect_btn()->x(), inside.left());
    EXPECT_GT(p().update_btn()->x(), p().connect_btn()->geometry().right());
    EXPECT_EQ(p().close_btn()->geometry().right(), inside.right());
    EXPECT_EQ(p().close_btn()->geometry().bottom(), inside.bottom());
    EXPECT_EQ(p().connect_btn()->y(), p().close_btn()->y());
    // Opening the dialog looks up the image and nothing else; no port is searched before Connect
    // is clicked.
    EXPECT_EQ(dunt_->calls(), std::vector<std::string>{"find_firmware"});
}

TEST_F(DuntDialogTest, WithoutAnImageOnlyCloseIsLeft) {
    // The lookup happens while the dialog opens, so the image must be gone before that.
    dunt_->firmware.reset();
    open();
    expect_shows(p(), {"No image", false, false, true, false, NO_IMAGE, RED});
    EXPECT_TRUE(p().instructions()->text().startsWith("<p>To update the Dunt's firmware (?):</p>"));
    // With the gate shut, a step started by mistake would stay in flight and show up as busy,
    // where an open gate might let it finish unnoticed.
    dunt_->gate.shut();
    p().update_clicked();
    EXPECT_FALSE(p().busy());
    EXPECT_EQ(dunt_->calls(), std::vector<std::string>{"find_firmware"});
    p().close_btn()->click();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(DuntDialogTest, WalksThroughEveryStateOfTheTable) {
    open();
    const Shown ready{"Ready", true, false, true, false, "", ""};
    const Shown searching{"Searching", false, false, true, false, SEARCHING, ""};
    const Shown connected{"Connected", true, true, true, false, CONNECTED, ""};
    const Shown flashing{"Flashing", false, false, false, true, FLASHING, ""};
    expect_shows(p(), ready);
    EXPECT_EQ(p().com_port(), std::nullopt);

    // Shutting the gate before the click guarantees that the worker stops inside the step, which
    // makes the short-lived searching state observable.
    dunt_->gate.shut();
    p().connect_btn()->click();
    ASSERT_TRUE(held());
    expect_shows(p(), searching);
    dunt_->gate.open();
    ASSERT_TRUE(settle());
    expect_shows(p(), connected);
    EXPECT_EQ(p().com_port(), "/dev/ttyACM0");

    // A second Connect that finds no board takes the port back.
    dunt_->port.reset();
    // The search comes back empty, so no probe follows it; the call log at the end has two
    // searches in a row here.
    connect_and_settle();
    expect_shows(p(), {"Not connected", true, false, true, false, NOT_FOUND, RED});
    EXPECT_EQ(p().com_port(), std::nullopt);

    dunt_->port = "/dev/ttyACM0";
    connect_and_settle();
    expect_shows(p(), connected);
    // 4096 of 10000 bytes is 40.96 %, which the bar shows as 40.
    dunt_->progress = {{4096, 10000}};
    dunt_->flash_refusal = TIMEOUT.toStdString();
    dunt_->gate.shut();
    p().update_btn()->click();
    ASSERT_TRUE(held());
    // The worker being at the gate does not mean its progress report has been handled here, so the
    // value is waited for separately.
    ASSERT_TRUE(testing::pump_until([&] { return p().progress()->value() == 40; }));
    expect_shows(p(), flashing);
    dunt_->gate.open();
    ASSERT_TRUE(settle());
    expect_shows(p(), {"Flash failed", true, false, true, false, TIMEOUT, RED});
    EXPECT_EQ(p().com_port(), "/dev/ttyACM0") << "a failed flash keeps the port";

    // Update needs a new Connect; the next flash starts the bar from 0 again.
    connect_and_settle();
    expect_shows(p(), connected);
    // With no progress scripted, a value of 0 can come only from the dialog resetting the bar,
    // which still stood at 40 after the failed flash.
    dunt_->progress.clear();
    dunt_->flash_refusal.reset();
    dunt_->gate.shut();
    p().update_btn()->click();
    ASSERT_TRUE(held());
    expect_shows(p(), flashing);
    EXPECT_EQ(p().progress()->value(), 0);
    dunt_->gate.open();
    ASSERT_TRUE(settle());
    // After a success both Connect and Update are off and the full bar stays visible; Close is the
    // one button left.
    expect_shows(p(), {"Flashed", false, false, true, true, FLASHED, GREEN});
    EXPECT_EQ(p().progress()->value(), 100);
    // The log has three probes for four searches, since the search without a port ended early, and
    // one flash for each of the two Update clicks.
    EXPECT_EQ(dunt_->calls(),
              (std::vector<std::string>{"find_firmware", "find_bootloader_port", "probe /dev/ttyACM0",
                                        "find_bootloader_port", "find_bootloader_port", "probe /dev/ttyACM0",
                                        "flash /dev/ttyACM0 /opt/TarkelStudio/assets/firmware/dunt-2.4.1.bin",
                                        "find_bootloader_port", "probe /dev/ttyACM0",
                                        "flash /dev/ttyACM0 /opt/TarkelStudio/assets/firmware/dunt-2.4.1.bin"}));
}

// The dialog's height and its buttons' row stay put from state to state, whether the status
// takes one line or two and whether the bar shows; the bar's room is drawn empty while hidden.
TEST_F(DuntDialogTest, KeepsOneHeightThroughItsStates) {
    open();
    // Starts from the least width, where the status texts wrap the most and a change in height is
    // likeliest.
    dialog_->resize(560, dialog_->sizeHint().height());
    const QColor fill = dialog_->palette().color(QPalette::Highlight);
    struct Seen {
        std::string state;
        int height, buttons_y;
        bool bar_drawn;
    };
    std::vector<Seen> seen;
    const auto look = [&](std::string state) {
        // Lets the dialog shrink or grow to its current size hint, so a state that needed a
        // different height would show it here.
        dialog_->adjustSize();
        testing::pump_for(std::chrono::milliseconds(20));
        const QImage picture = dialog_->grab().toImage();
        const QRect bar = p().progress()->geometry();
        int filled = 0;
        // Samples the bar's middle row and counts pixels close to the highlight colour, which
        // tells whether the bar is really painted and not merely laid out.
        for (int x = bar.left(); x <= bar.right(); ++x)
            if (testing::near(picture.pixelColor(x, bar.center().y()), fill, 40)) ++filled;
        // A quarter of the width separates the cases: at 40 % or 100 % the fill exceeds it, while
        // a hidden bar contributes no fill.
        seen.push_back({std::move(state), picture.height(), p().close_btn()->y(), filled > bar.width() / 4});
    };
    look("Ready");
    dunt_->port.reset();
    connect_and_settle();
    look("Not connected");  // two lines of red
    dunt_->port = "/dev/ttyACM0";
    connect_and_settle();
    look("Connected");
    dunt_->progress = {{4096, 10000}};
    dunt_->gate.shut();
    p().update_btn()->click();
    ASSERT_TRUE(held());
    ASSERT_TRUE(testing::pump_until([&] { return p().progress()->value() == 40; }));
    look("Flashing");
    dunt_->gate.open();
    ASSERT_TRUE(settle());
    look("Flashed");  // two lines of green under the full bar
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.state);
        EXPECT_EQ(s.height, seen.front().height);
        EXPECT_EQ(s.buttons_y, seen.front().buttons_y);
        EXPECT_EQ(s.bar_drawn, s.state == "Flashing" || s.state == "Flashed");
    }
    // The longest lines, in bold, fit the status line's room at the dialog's least width.
    QFont bold = p().status()->font();
    bold.setBold(true);
    for (const QString& text : {NOT_FOUND, FLASHED, QStringLiteral("Flashing failed: ") + TIMEOUT}) {
        SCOPED_TRACE(text.toStdString());
        // 560 less the two 12-pixel margins leaves 536 pixels to wrap in. The height of 1000 is
        // just ample room, so the result is the height the text needs.
        const QRect needs = QFontMetrics(bold).boundingRect(QRect(0, 0, 560 - 24, 1000), Qt::TextWordWrap, text);
        EXPECT_LE(needs.height(), p().status()->height());
    }
}

TEST_F(DuntDialogTest, AFailedProbeShowsTheFlashersMessageInRed) {
    dunt_->probe_refusal =
        "No response from the Dunt bootloader. Make sure you held the “+” (volume up) button "
        "while plugging the device in.";
    open();
    connect_and_settle();
    // The port was found, but a refused probe means it is not kept, so Update stays disabled.
    expect_shows(p(), {"Not connected", true, false, true, false, QString::fromStdString(*dunt_->probe_refusal), RED});
    EXPECT_EQ(p().com_port(), std::nullopt);
}

TEST_F(DuntDialogTest, CloseRequestsWaitForTheStepInFlight) {
    struct Row {
        const char* name;
        std::function<void(DuntUpdateDialog&)> request;
    };
    const std::vector<Row> requests = {
        {"reject", [](DuntUpdateDialog& d) { d.reject(); }},
        {"Escape", [](DuntUpdateDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close", [](DuntUpdateDialog& d) { d.close(); }},
    };
    for (const bool flash : {false, true}) {
        for (const Row& row : requests) {
            SCOPED_TRACE(std::string(row.name) + (flash ? " while flashing" : " while connecting"));
            // Every combination gets a fresh dialog, because the previous round ended by closing
            // its own.
            open();
            // Update is enabled only after a successful Connect, so the flashing rounds connect
            // first while the gate is still open.
            if (flash) connect_and_settle();
            dunt_->gate.shut();
            (flash ? p().update_btn() : p().connect_btn())->click();
            ASSERT_TRUE(held());
            // Close stays enabled during a search but is disabled during a flash. The requests
            // below bypass the button, so both cases have to be refused by the dialog itself.
            EXPECT_EQ(p().close_btn()->isEnabled(), !flash);
            row.request(*dialog_);
            // Gives a close that was merely queued the chance to take effect before visibility is
            // checked.
            testing::pump_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(dialog_->isVisible());
            dunt_->gate.open();
            ASSERT_TRUE(settle());
            // The refused request is not remembered: the dialog is still open after the step, and
            // the same request has to be made again.
            row.request(*dialog_);
            EXPECT_FALSE(dialog_->isVisible());
        }
    }
}

TEST_F(DuntDialogTest, TheBarFollowsTheFlashersProgressBeforeTheResult) {
    // These become 40, 81, 99 and 100: the share is cut down, so 99.99 % does not yet read as
    // full.
    dunt_->progress = {{4096, 10000}, {8192, 10000}, {9999, 10000}, {10000, 10000}};
    dunt_->flash_refusal = TIMEOUT.toStdString();  // a failure sets no value of its own
    open();
    connect_and_settle();
    std::vector<std::pair<int, bool>> seen;  // (value, still busy)
    // valueChanged fires only when the value differs, so setting a bar already at 0 to 0 again
    // adds no entry to the list.
    QObject::connect(p().progress(), &QProgressBar::valueChanged,
                     [&](int value) { seen.emplace_back(value, p().busy()); });
    update_and_settle();
    // Busy is still true at every value, so all progress was handled before the result that ends
    // the step.
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{40, true}, {81, true}, {99, true}, {100, true}}));
}

TEST_F(DuntDialogTest, AStepThatThrowsLeavesTheBusyStateWithConnectEnabled) {
    // A refusal is shown word for word, whereas an exception's text gets a prefix naming the step
    // that failed.
    dunt_->probe_throws = "Input/output error";
    open();
    connect_and_settle();
    expect_shows(p(), {"Not connected", true, false, true, false, "Connection failed: Input/output error", RED});

    dunt_->probe_throws.reset();
    connect_and_settle();
    dunt_->progress = {{1024, 4096}};
    dunt_->flash_throws = "Input/output error";
    update_and_settle();
    expect_shows(p(), {"Flash failed", true, false, true, false, "Flashing failed: Input/output error", RED});
    // As with a refusal, a throwing flash forgets nothing about the port, though Update needs a
    // new Connect.
    EXPECT_EQ(p().com_port(), "/dev/ttyACM0");
    p().close_btn()->click();
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(DuntDialogTest, UpdateDoesNothingWithoutAPortOrWhileAStepRuns) {
    open();
    // Calls the handler directly, since the disabled button would swallow a click and leave the
    // handler's own check untested.
    p().update_clicked();
    EXPECT_FALSE(p().busy());
    expect_shows(p(), {"Ready", true, false, true, false, "", ""});

    dunt_->gate.shut();
    p().connect_btn()->click();
    ASSERT_TRUE(held());
    p().update_clicked();
    // Forces the button on so that the click reaches the handler, which must then ignore it
    // because a step is running.
    p().connect_btn()->setEnabled(true);
    p().connect_btn()->click();
    EXPECT_EQ(p().status()->text(), SEARCHING);
    dunt_->gate.open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dunt_->calls(), (std::vector<std::string>{"find_firmware", "find_bootloader_port", "probe /dev/ttyACM0"}))
        << "neither a flash nor a second search started";
}

TEST_F(DuntDialogTest, StatusColoursFollowTheLastStatus) {
    open();
    struct Row {
        bool error, success;
        QString style;
    };
    // The first row sets both flags: error wins over success. The plain row after green checks
    // that an earlier colour is cleared.
    for (const Row& row :
         std::vector<Row>{{true, true, RED}, {false, true, GREEN}, {false, false, ""}, {true, false, RED}}) {
        p().set_status("text", row.error, row.success);
        EXPECT_EQ(p().status()->styleSheet(), row.style) << row.error << row.success;
    }
    p().set_status("plain");
    EXPECT_EQ(p().status()->styleSheet(), "");

    // Counts pixels within a small tolerance of a colour in the rendered label, which proves that
    // the style sheet takes effect and is not just stored.
    const auto pixels = [&](const char* colour) {
        const QImage picture = p().status()->grab().toImage();
        return testing::count_pixels(picture, [&](QColor c) { return testing::near(c, QColor(colour), 12); });
    };
    dunt_->port.reset();
    connect_and_settle();
    EXPECT_GT(pixels("#c0392b"), 20) << "the not-found text in red";
    EXPECT_EQ(pixels("#1e8449"), 0);
    dunt_->port = "/dev/ttyACM0";
    connect_and_settle();
    EXPECT_EQ(pixels("#c0392b"), 0) << "the probe's message in the default look";
    update_and_settle();
    EXPECT_GT(pixels("#1e8449"), 20) << "the success text in green";
    EXPECT_EQ(pixels("#c0392b"), 0);
}

TEST_F(DuntDialogTest, TextsAreTranslatedUnderTheDialogsNameAndFlasherTextsAreNot) {
    testing::MarkingTranslator translator("DuntUpdateDialog");
    QCoreApplication::installTranslator(&translator);
    // The name holds markup characters to tell the two labels apart: the instructions are rich
    // text and must escape it, while the status is plain text and must not.
    dunt_->firmware = "/fw/dunt-<b>&.bin";
    open();
    connect_and_settle();
    const auto mark = [](const QString& text) { return testing::MarkingTranslator::mark(text); };
    EXPECT_EQ(dialog_->windowTitle(), mark("Dunt Firmware Update"));
    EXPECT_TRUE(p().instructions()->text().startsWith("«<p>To update the Dunt's firmware (dunt-&lt;b&gt;&amp;.bin):"))
        << p().instructions()->text().toStdString();
    EXPECT_EQ(p().status()->text(), CONNECTED) << "the flasher's message as it came";
    update_and_settle();
    EXPECT_EQ(p().status()->text(), mark(FLASHED));
    QCoreApplication::removeTranslator(&translator);
    // The flashing line once more: its placeholder is filled after the lookup, as plain text.
    dunt_->flash_refusal = TIMEOUT.toStdString();
    // Opened after the translator is removed, so this dialog shows the untranslated wording.
    open();
    connect_and_settle();
    dunt_->gate.shut();
    p().update_btn()->click();
    ASSERT_TRUE(held());
    EXPECT_EQ(p().status()->text(), "Flashing dunt-<b>&.bin… do not unplug the device.");
    EXPECT_EQ(p().status()->textFormat(), Qt::PlainText);
    dunt_->gate.open();
    ASSERT_TRUE(settle());
}

TEST_F(DuntDialogTest, ADialogDestroyedMidStepWaitsForItsWorkerAndGetsNothingLate) {
    open();
    dunt_->gate.shut();
    p().connect_btn()->click();
    ASSERT_TRUE(held());
    // The owner goes while the worker is held: the destructor waits for it (the gate opens from
    // another thread a moment later), and its queued result dies with the dialog.
    foundation::WorkerThread opener = foundation::start_thread("gate-opener", [dunt = dunt_] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dunt->gate.open();
    });
    // The probe refers to the dialog, so it goes first.
    probe_.reset();
    dialog_.reset();
    opener.join();
    // Pumps once more so that a result still queued for the destroyed dialog would be delivered
    // now and show itself.
    testing::pump_for(std::chrono::milliseconds(20));
    // The probe entry shows that the held worker ran its step to the end and was not cut off.
    EXPECT_EQ(dunt_->calls(),
              (std::vector<std::string>{"find_firmware", "find_bootloader_port", "probe /dev/ttyACM0"}));
}

}  // namespace
}  // namespace tarkel::views
