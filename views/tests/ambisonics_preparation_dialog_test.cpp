/*
 * Drives the preparation dialog as its opener and its user would, and checks its texts, its bar's
 * value and the pixels it paints. The picture checks pump the Qt event loop between a call and a
 * grab, because the delayed show and the repaints come from events. Ink and fill are recognised by
 * colours read from the widgets' own palettes, so no colour is written into the tests. Cancelling
 * is tried on a new dialog for each way, since one that was cancelled is already hidden.
 */
#include "views/ambisonics_preparation_dialog.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace tarkel::views {
namespace {

class AmbisonicsPreparationDialogTest : public ::testing::Test {
protected:
    AmbisonicsPreparationDialogTest() {
        main_.resize(500, 300);
        main_.show();
    }
    // Declared ahead of main_ because members are constructed in declaration order and a QWidget
    // needs a living QApplication; swapping the two would abort at the first widget.
    QApplication& app_ = testing::test_application();  // before any widget
    QWidget main_;
};

TEST_F(AmbisonicsPreparationDialogTest, NamesTheRecordingShowsItselfAfterAMomentAndFillsItsBar) {
    AmbisonicsPreparationDialog dialog(&main_, "pellow_demo");
    EXPECT_EQ(dialog.windowTitle(), "Ambisonics");
    EXPECT_EQ(dialog.labelText(), QString::fromUtf8("Preparing pellow_demo for the Ambisonics window…"));
    EXPECT_EQ(dialog.findChild<QPushButton*>()->text(), "Cancel");
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    // No event has run since the constructor, so a dialog visible here would have shown itself at
    // once; the wait below runs the loop until the delayed show arrives.
    EXPECT_FALSE(dialog.isVisible()) << "a short preparation passes without a dialog";
    ASSERT_TRUE(testing::pump_until([&] { return dialog.isVisible(); })) << "a longer one shows it by itself";

    auto* bar = dialog.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    const QColor fill = bar->palette().color(QPalette::Highlight);
    // A tolerance of hue, not an exact colour, because a style may shade the chunk. The saturation
    // floor keeps out greys, whose hue says little: QColor gives -1 for a colour without one.
    const auto filled = [&](QColor c) { return std::abs(c.hue() - fill.hue()) < 12 && c.saturation() > 60; };
    // Takes the slice as shares of the grabbed width and counts its filled pixels over the full
    // height. For a picture 200 px wide, 0.5 to 1.0 is the 100 px from x = 100.
    const auto filled_in = [&](double from, double to) {
        const QImage picture = bar->grab().toImage();
        const int w = picture.width();
        const QRect area(static_cast<int>(from * w), 0, static_cast<int>((to - from) * w), picture.height());
        return testing::count_pixels(picture, filled, area);
    };
    dialog.set_fraction(0.25);
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_GT(filled_in(0.0, 0.2), 0) << "the first fifth filled";
    EXPECT_EQ(filled_in(0.5, 1.0), 0) << "the last half empty";
    dialog.set_fraction(1.0);
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_GT(filled_in(0.8, 0.95), 0) << "the whole bar filled";
    EXPECT_TRUE(dialog.isVisible()) << "a full bar leaves closing to the opener";

    // The label is painted in full: its text's ink spans most of the label's width.
    const QImage whole = testing::grab_png(dialog, "ambisonics_preparation_dialog");
    const QLabel* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QRect text_area = label->geometry();
    const QColor ink = label->palette().color(QPalette::WindowText);
    const auto inked = [&](QColor c) { return testing::near(c, ink, 60); };
    // First and last quarter of the label: for a width of 200 the right edge moves in by 150,
    // which leaves 50 px. Ink in both shows that the text reaches from end to end.
    EXPECT_GT(testing::count_pixels(whole, inked, text_area.adjusted(0, 0, -text_area.width() * 3 / 4, 0)), 0);
    EXPECT_GT(testing::count_pixels(whole, inked, text_area.adjusted(text_area.width() * 3 / 4, 0, 0, 0)), 0);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "nothing of the text clipped";

    // A share below 0 or above 1 is clamped, and one that is not a number counts as 0. The order
    // matters: NaN follows the full bar, so a call that merely ignored it would leave STEPS
    // standing and fail.
    const struct {
        double fraction;
        int value;
    } shares[] = {{-0.5, 0},
                  {0.4, 400},
                  {7.0, AmbisonicsPreparationDialog::STEPS},
                  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& share : shares) {
        SCOPED_TRACE(share.fraction);
        dialog.set_fraction(share.fraction);
        EXPECT_EQ(dialog.value(), share.value);
    }
}

// The tables' read says nothing until it ends (up to the reader's time limit for a table it
// cannot finish): the dialog names the wait over a moving busy bar, then shows the preparation.
TEST_F(AmbisonicsPreparationDialogTest, ShowsTheTablesWaitOverABusyBarThenThePreparation) {
    AmbisonicsPreparationDialog dialog(&main_, "pellow_demo");
    dialog.show();
    dialog.show_reading_tables();
    testing::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dialog.labelText(), QString::fromUtf8("Reading the calibration tables…"));
    auto* bar = dialog.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // QProgressBar draws its moving chunk when minimum and maximum are both 0.
    EXPECT_EQ(bar->maximum(), 0) << "the busy form";

    const QImage whole = testing::grab_png(dialog, "ambisonics_preparation_dialog_tables");
    const QColor fill = bar->palette().color(QPalette::Highlight);
    const auto filled = [&](QColor c) { return std::abs(c.hue() - fill.hue()) < 12 && c.saturation() > 60; };
    EXPECT_GT(testing::count_pixels(whole, filled, bar->geometry()), 0) << "the busy bar's moving chunk";
    const QLabel* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QColor ink = label->palette().color(QPalette::WindowText);
    EXPECT_GT(testing::count_pixels(
                  whole, [&](QColor c) { return testing::near(c, ink, 60); }, label->geometry()),
              0);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "nothing of the text clipped";
    EXPECT_TRUE(dialog.findChild<QPushButton*>()->isEnabled()) << "Cancel stays";

    // The first fraction has to undo the busy form by itself: it brings back the preparation's
    // text and the range, without which a value of 500 would have no scale.
    dialog.set_fraction(0.5);
    EXPECT_EQ(dialog.labelText(), QString::fromUtf8("Preparing pellow_demo for the Ambisonics window…"));
    EXPECT_EQ(bar->maximum(), AmbisonicsPreparationDialog::STEPS);
    EXPECT_EQ(dialog.value(), 500);
}

TEST_F(AmbisonicsPreparationDialogTest, TheButtonEscapeAndClosingEachCancel) {
    const struct {
        const char* name;
        std::function<void(AmbisonicsPreparationDialog&)> act;
    } ways[] = {
        {"Cancel", [](AmbisonicsPreparationDialog& d) { d.findChild<QPushButton*>()->click(); }},
        {"Escape", [](AmbisonicsPreparationDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"closed", [](AmbisonicsPreparationDialog& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        AmbisonicsPreparationDialog dialog(&main_, "take");
        dialog.show();
        // A spy counts from its construction on, so it is set up before the act. Exactly one
        // signal is wanted: closing and hiding must not report the same cancel twice.
        QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
        way.act(dialog);
        EXPECT_EQ(canceled.count(), 1);
        EXPECT_FALSE(dialog.isVisible());
    }
}

}  // namespace
}  // namespace tarkel::views
