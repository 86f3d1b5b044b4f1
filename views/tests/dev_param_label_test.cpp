/*
 * Checks a label that paints a parameter name with a DEV chip after it: accessible text, size
 * hint, vertical centring and colour. The expected geometry is worked out here from font metrics
 * and dev_badge_size, not read back from the label. The pixel tests go through painted(), which
 * shows the label in a window and grabs it, and then compare images or count coloured pixels.
 * test_application() comes first in each test, because fonts and widgets need the application
 * object.
 */
#include "views/dev_param_label.h"

#include "views/dev_badge.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarkel::views {
namespace {

using testing::count_pixels;
using testing::grab_png;
using testing::test_application;

// The chip's left edge: the name's advance less its last glyph's positive right bearing, then
// the 10 px gap.
double chip_left(const QFont& font, const QString& name) {
    const QFontMetrics fm(font);
    // back() needs at least one character; an empty name still keeps the gap.
    if (name.isEmpty()) return 10.0;
    // An advance of 30 with a right bearing of 2 gives 30 - 2 + 10 = 38, while a bearing of -2 is
    // clamped to 0 and gives 40.
    return fm.horizontalAdvance(name) - std::max(0, fm.rightBearing(name.back())) + 10.0;
}

TEST(DevParamLabel, NamesTheParameterAndTheChipToAssistiveTools) {
    test_application();
    const DevParamLabel label(QStringLiteral("Gain"));
    EXPECT_EQ(label.accessibleName(), "Gain (DEV)");
    EXPECT_EQ(label.text(), "Gain");
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(label.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

TEST(DevParamLabel, SizeHintHoldsTheNameTheGapAndTheChip) {
    test_application();
    struct Row {
        const char* name;
        int point_size;  // of the label's font; 0 keeps the application's
    };
    for (const Row& row : std::vector<Row>{{"Gain", 0}, {"", 0}, {"Beam Width", 4}, {"Beam Width", 24}}) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(row.point_size) + " pt");
        DevParamLabel label(QString::fromUtf8(row.name));
        QFont font = QApplication::font();
        if (row.point_size > 0) font.setPointSize(row.point_size);
        label.setFont(font);
        // The chip keeps its own 7 pt size whatever the label's font, so from 4 pt to 24 pt just
        // the name and its line grow.
        const QSize chip = dev_badge_size(font);
        const int line = QFontMetrics(font).height();
        EXPECT_EQ(label.sizeHint().width(), static_cast<int>(std::ceil(chip_left(font, label.text()))) + chip.width());
        EXPECT_EQ(label.sizeHint().height(), std::max(line, chip.height()));
        EXPECT_EQ(label.minimumSizeHint(), label.sizeHint());
    }
    // The two fonts above put each of the two heights on top.
    QFont tiny = QApplication::font();
    tiny.setPointSize(4);
    QFont large = QApplication::font();
    large.setPointSize(24);
    EXPECT_GT(dev_badge_size(tiny).height(), QFontMetrics(tiny).height());
    EXPECT_LT(dev_badge_size(large).height(), QFontMetrics(large).height());
    DevParamLabel empty{QString()};
    EXPECT_EQ(empty.sizeHint().width(), 10 + dev_badge_size(QApplication::font()).width());
}

// The label painted at `size` in its own top-level window.
QImage painted(DevParamLabel& label, QSize size, const char* name) {
    label.resize(size);
    label.show();
    // EXPECT, because ASSERT works only in functions that return void; the grab goes on even after
    // a failed wait.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&label));
    return grab_png(label, name);
}

TEST(DevParamLabel, ATallerRowCentresNameAndChipWithoutMovingThemSideways) {
    test_application();
    DevParamLabel label(QStringLiteral("Gain"));
    const QSize hint = label.sizeHint();
    const QImage exact = painted(label, hint, "dev_param_label_exact");
    // 30 extra pixels put the content 15 lower, a whole number, so the images can be compared
    // exactly.
    const QImage taller = painted(label, {hint.width(), hint.height() + 30}, "dev_param_label_taller");
    // Both the baseline and the chip move down by half the extra height, and nothing else moves.
    EXPECT_EQ(taller.copy(0, 15, hint.width(), hint.height()), exact);
    const QColor background = exact.pixelColor(0, 0);
    // Two blank images would pass the comparison above.
    EXPECT_GT(count_pixels(exact, [&](QColor c) { return c != background; }), 50) << "something is drawn";
}

TEST(DevParamLabel, NameAndChipTakeTheWindowTextColour) {
    test_application();
    DevParamLabel label(QStringLiteral("Gain"));
    const QSize hint = label.sizeHint();
    const int chip_x = static_cast<int>(chip_left(label.font(), label.text()));
    // Ends 2 px before the chip, so its outline cannot count as ink of the name.
    const QRect name_area(0, 0, chip_x - 2, hint.height());
    const QRect chip_area(chip_x, 0, hint.width() - chip_x, hint.height());
    // Half-covered edge pixels count for neither colour: red 220 mixed evenly with white is about
    // (237, 127, 127), and 127 is not under 60.
    const auto reddish = [](QColor c) { return c.red() > 120 && c.green() < 60 && c.blue() < 60; };
    const auto bluish = [](QColor c) { return c.blue() > 120 && c.red() < 60 && c.green() < 60; };
    for (const QColor ink : {QColor(220, 0, 0), QColor(0, 0, 220)}) {
        SCOPED_TRACE(ink.name().toStdString());
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, ink);
        palette.setColor(QPalette::Window, Qt::white);
        label.setPalette(palette);
        const QImage image = painted(label, hint, "dev_param_label_colour");
        const bool red = ink.red() > 0;
        EXPECT_GT(count_pixels(image, red ? reddish : bluish, name_area), 10) << "the name";
        EXPECT_GT(count_pixels(image, red ? reddish : bluish, chip_area), 10) << "the chip";
        // The label is reused for the second ink, so a name or chip kept in the first one would
        // show here.
        EXPECT_EQ(count_pixels(image, red ? bluish : reddish), 0) << "nothing in the other colour";
    }
}

}  // namespace
}  // namespace tarkel::views
