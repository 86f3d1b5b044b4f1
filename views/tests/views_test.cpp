/*
 * Checks the guards that keep exceptions from leaving a Qt slot, the PNG writer and the plain
 * question box. The guards turn an ordinary error into a report on stderr, stay quiet for
 * Cancelled and let the event loop go on, so the tests read captured stderr. The question box
 * blocks in a modal loop, so its answer is queued before it opens.
 */
#include "views/dialogs.h"
#include "views/image_file.h"
#include "views/slot_guard.h"
#include "views/tests/qt_test_support.h"

#include "foundation/error.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtWidgets/QAbstractButton>

#include <stdexcept>

namespace tarkel::views {
namespace {

using testing::pump_until;
using testing::test_application;

TEST(SlotGuard, AThrowingSlotIsReportedAndTheTimerGoesOn) {
    test_application();
    tarkel::testing::CapturedStderr err;
    QTimer timer;
    int ticks = 0;
    connect_guarded(&timer, &QTimer::timeout, &timer, [&] {
        // Raised before the throw, so the failing run is counted too.
        ++ticks;
        if (ticks == 1) throw Error("the first tick fails");
    });
    timer.start(1);
    // A second tick can come only if the first one's error was caught and the timer left running.
    ASSERT_TRUE(pump_until([&] { return ticks >= 2; }));
    const std::string text = err.text();
    EXPECT_NE(text.find("!!! CRASH unhandled exception"), std::string::npos) << text;
    EXPECT_NE(text.find("fatal:  no (the app keeps running)"), std::string::npos) << text;
    EXPECT_NE(text.find("the first tick fails"), std::string::npos) << text;
}

TEST(SlotGuard, ACancelIsQuietAndArgumentsReachTheSlot) {
    test_application();
    tarkel::testing::CapturedStderr err;
    QTimer timer;
    timer.setObjectName("first");
    QString seen;
    connect_guarded(&timer, &QObject::objectNameChanged, &timer, [&](const QString& name) {
        seen = name;
        // Thrown after the argument is kept, so a single run shows both that it arrived and that a
        // cancel prints nothing.
        throw Cancelled();
    });
    // The slot runs inside this call, as sender and receiver share a thread, so no events need
    // pumping. The name "first" was set before the connection and is not seen.
    timer.setObjectName("second");
    EXPECT_EQ(seen, "second");
    EXPECT_EQ(err.text(), "");
}

// A handler run again and again that fails the same way each time is reported once; the repeats
// are counted and said in one line when it next succeeds, when another failure comes (which is
// reported), and when the guard goes.
TEST(SlotGuard, AFailureRepeatedOnEveryRunIsReportedOnceWithItsCount) {
    test_application();
    // Counts the reports by their marker, going on one character after the last hit until find
    // gives npos.
    const auto reports = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("!!! CRASH unhandled exception"); at != std::string::npos;
             at = text.find("!!! CRASH unhandled exception", at + 1))
            ++n;
        return n;
    };
    tarkel::testing::CapturedStderr err;
    {
        // The inner braces end the guard's life before the last checks, so that the count it still
        // holds has been written by then.
        RepeatingGuard guard("[probe]", "the tick");
        for (int i = 0; i < 40; ++i) guard([] { throw Error("no pixel"); });
        EXPECT_EQ(reports(err.text()), 1u);
        // Of the 40 equal failures the first is reported and the other 39 are counted.
        EXPECT_EQ(guard.repeats(), 39);
        guard([] {});
        EXPECT_NE(err.text().find("[probe] the tick failed 39 more times: tarkel::Error: no pixel\n"),
                  std::string::npos)
            << err.text();
        // The success in between makes the same failure new again, so this one is the second
        // report. The next is counted, and the different error brings out that count and is itself
        // the third.
        guard([] { throw Error("no pixel"); });
        guard([] { throw Error("no pixel"); });
        guard([] { throw Error("the device went away"); });
        EXPECT_NE(err.text().find("[probe] the tick failed 1 more time: tarkel::Error: no pixel\n"), std::string::npos)
            << err.text();
        EXPECT_EQ(reports(err.text()), 3u) << "the first failure after a success, and the new one";
        // One repeat is now waiting to be said. The cancel after it adds no report, so the total
        // stays at 3.
        guard([] { throw Error("the device went away"); });
        guard([] { throw Cancelled(); });
    }
    EXPECT_TRUE(err.text().ends_with("[probe] the tick failed 1 more time: tarkel::Error: the device went away\n"))
        << err.text();
    EXPECT_EQ(reports(err.text()), 3u);
}

TEST(WritePng, WritesAReadableImageAndNamesTheFolderItCannotWrite) {
    test_application();
    tarkel::testing::TempDir dir;
    // Width and height differ, so mixing them up would show in the size read back.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor("#2ea043"));
    write_png(image, dir / "green.png");
    QImage back = QImageReader(QString::fromStdString((dir / "green.png").string())).read();
    ASSERT_EQ(back.size(), QSize(8, 4));
    // PNG is lossless and the image has no alpha, so the exact colour can be asked for.
    EXPECT_EQ(back.pixelColor(3, 2), QColor("#2ea043"));

    // A folder that cannot be made: its parent is a plain file (unwritable even for root).
    const auto target = dir.write("plain_file", "x") / "x.png";
    // Caught by hand because the message is checked, not just the type of the error.
    try {
        write_png(image, target);
        ADD_FAILURE() << "no error for a path under a plain file";
    } catch (const Error& error) {
        const std::string text = error.what();
        // rfind with position 0 can match at the very start alone, which makes it a test for a
        // prefix.
        EXPECT_EQ(text.rfind("cannot write " + target.string() + ": ", 0), 0u) << text;
        EXPECT_GT(text.size(), ("cannot write " + target.string() + ": ").size()) << "a reason follows";
    }
}

TEST(QtDialogs, ShowsQtsOwnBoxWithTheGivenTitleTextAndButtons) {
    test_application();
    QString title, text;
    // Queued before question, which blocks; the shot then runs inside the box's own loop. The box
    // may not be the active modal widget yet at that moment, hence the pump.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pump_until([] { return QApplication::activeModalWidget() != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        // Presses No although Yes is the default, so the answer has to come from the button and
        // not from the default.
        box->button(QMessageBox::No)->click();
    });
    QtDialogs dialogs;
    const auto answer = dialogs.question(nullptr, "Switch to raw mode?", "The board can record raw channels.",
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(title, "Switch to raw mode?");
    EXPECT_EQ(text, "The board can record raw channels.");
}

}  // namespace
}  // namespace tarkel::views
