/*
 * Drives the calibration progress window through its setters and through simulated user input,
 * then checks what its labels, button and visibility report. The first test covers how elapsed
 * seconds and stage fractions become text. The second shows that a cancel request is sent once and
 * does not close the window, which stays up until finish() is called. The last one works on
 * rendered pixels, because label texts alone cannot show whether two lines overlap or are cut off.
 */
#include "views/dod_calibration_progress.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::test_application;

TEST(DodCalibrationProgress, ShowsTheSecondsAndTheStage) {
    test_application();
    DodCalibrationProgress window("Bench 7", "bench7");
    EXPECT_EQ(window.windowTitle(), "Generate Calibration");
    EXPECT_EQ(window.seconds_label()->text(), "Calibrating Bench 7 from bench7…");
    window.set_elapsed(12);
    EXPECT_EQ(window.seconds_label()->text(), "Calibrating Bench 7 from bench7… 12 s");

    struct Case {
        const char* stage;
        double fraction;
        const char* shown;
    };
    // Percentages are cut down and not rounded, so 0.999 gives 99% and a stage reads 100% only
    // when it is complete. A fraction above the range is held at the top: 1.5 gives 100%. A stage
    // without a wording of its own, here "resampling", appears as it was passed in.
    const std::vector<Case> cases = {
        {"loading the take", 0.0, "Loading the take… 0%"},
        {"measuring the beam", 0.25, "Measuring the beam… 25%"},
        {"front signature", 0.999, "Measuring the front signature… 99%"},
        {"talker levels", 0.4, "Measuring talker levels… 40%"},
        {"noise field", 1.0, "Measuring the noise field… 100%"},
        {"writing", 1.5, "Writing the calibration… 100%"},
        {"resampling", 0.5, "resampling… 50%"},
    };
    for (const Case& c : cases) {
        window.set_stage(c.stage, c.fraction);
        EXPECT_EQ(window.stage_label()->text(), c.shown) << c.stage;
    }
}

TEST(DodCalibrationProgress, CancelAndCloseAskOnceAndKeepTheWindowUp) {
    test_application();
    struct Case {
        const char* how;
        void (*act)(DodCalibrationProgress&);
    };
    const std::vector<Case> cases = {
        {"button", [](DodCalibrationProgress& w) { w.cancel_button()->click(); }},
        {"close", [](DodCalibrationProgress& w) { w.close(); }},
        {"escape", [](DodCalibrationProgress& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        DodCalibrationProgress window("Bench 7", "bench7");
        QSignalSpy asked(&window, &DodCalibrationProgress::cancel_requested);
        window.show();
        c.act(window);
        // The second attempt must add no signal. For the button it lands on a disabled control,
        // while close and Escape still reach the window itself.
        c.act(window);
        EXPECT_EQ(asked.count(), 1) << c.how;
        EXPECT_TRUE(window.isVisible()) << c.how;
        EXPECT_FALSE(window.cancel_button()->isEnabled()) << c.how;
        EXPECT_EQ(window.stage_label()->text(), "Cancelling…") << c.how;
        // Progress may still arrive after the request, and it must not overwrite the cancelling
        // text.
        window.set_stage("writing", 1.0);
        EXPECT_EQ(window.stage_label()->text(), "Cancelling…") << c.how;
        // The owner's finish() takes the window down although a user's close was refused just
        // before, and it emits no further request.
        window.finish();
        EXPECT_FALSE(window.isVisible()) << c.how;
        EXPECT_EQ(asked.count(), 1) << c.how;
    }
}

// The topmost and bottommost rows of dark text pixels inside `area`; {-1, -1} when none.
std::pair<int, int> ink_rows(const QImage& image, QRect area) {
    std::pair<int, int> rows{-1, -1};
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 110) {
                // The first inked row is kept and the last one keeps moving down, so a single
                // inked row gives the same number twice.
                if (rows.first < 0) rows.first = y;
                rows.second = y;
                break;
            }
    return rows;
}

TEST(DodCalibrationProgress, TheStageLineStandsBelowTheSecondsLine) {
    test_application();
    DodCalibrationProgress window("Bench 7", "bench7");
    window.set_elapsed(40);
    window.set_stage("talker levels", 0.4);
    window.show();
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage picture = testing::grab_png(window, "dod_calibration_progress_window");
    const auto seconds = ink_rows(picture, window.seconds_label()->geometry());
    const auto stage = ink_rows(picture, window.stage_label()->geometry());
    // Without these guards a blank label would yield -1, and the comparison below could pass with
    // no text drawn.
    ASSERT_GE(seconds.first, 0);
    ASSERT_GE(stage.first, 0);
    EXPECT_GT(stage.first, seconds.second);
    // The stage text is drawn across the line, not cut to a stub.
    const QRect stage_area = window.stage_label()->geometry();
    int rightmost = -1;
    for (int x = stage_area.left(); x <= stage_area.right(); ++x)
        for (int y = stage_area.top(); y <= stage_area.bottom(); ++y)
            if (QColor(picture.pixel(x, y)).lightness() < 110) rightmost = x;
    // A quarter of the measured width is left as slack for differences in rendering.
    EXPECT_GT(rightmost - stage_area.left(),
              window.stage_label()->fontMetrics().horizontalAdvance("Measuring talker levels… 40%") * 3 / 4);
}

}  // namespace
}  // namespace tarkel::views
