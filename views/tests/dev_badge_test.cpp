#include "views/dev_badge.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QFontMetrics>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include <cmath>
#include <limits>
#include <optional>

namespace tarkel::views {
namespace {

using testing::test_application;

// The chip's logical size worked out from its definition: "DEV" in a 7 pt bold copy of the font,
// padded 4 px left and right and 1 px above and below.
QSize expected_chip_size(const QFont& base) {
    QFont chip(base);
    chip.setPointSize(7);
    chip.setBold(true);
    chip.setItalic(false);
    const QFontMetrics fm(chip);
    return {fm.horizontalAdvance(QStringLiteral("DEV")) + 8, fm.height() + 2};
}

// Each test draws in colours no other test uses, so the process-wide cache starts empty for it.
TEST(DevBadge, PixmapSizeFollowsTheRatioRoundedUpAndCarriesIt) {
    test_application();
    const QFont base = QApplication::font();
    const QSize logical = expected_chip_size(base);
    EXPECT_EQ(dev_badge_size(base), logical);
    for (double ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap chip = dev_badge_pixmap(base, QColor(10, 20, 30), ratio);
        EXPECT_EQ(chip.width(), static_cast<int>(std::ceil(logical.width() * ratio)));
        EXPECT_EQ(chip.height(), static_cast<int>(std::ceil(logical.height() * ratio)));
        EXPECT_DOUBLE_EQ(chip.devicePixelRatio(), ratio);
    }
}

TEST(DevBadge, ChipFontIsSevenPointBoldUprightInTheBaseFamily) {
    test_application();
    QFont base = QApplication::font();
    base.setPointSize(15);
    base.setItalic(true);
    base.setUnderline(true);
    const QFont chip = dev_badge_font(base);
    EXPECT_EQ(chip.pointSize(), 7);
    EXPECT_TRUE(chip.bold());
    EXPECT_FALSE(chip.italic());
    EXPECT_TRUE(chip.underline());
    EXPECT_EQ(chip.family(), base.family());
}

TEST(DevBadge, RatiosAgreeingToTwoDecimalsShareTheFirstRendering) {
    test_application();
    const QColor colour(11, 21, 31);
    QFont base = QApplication::font();
    const QPixmap first = dev_badge_pixmap(base, colour, 1.234);
    const QPixmap second = dev_badge_pixmap(base, colour, 1.2349);
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_DOUBLE_EQ(second.devicePixelRatio(), 1.234);
    // The base font's size is not part of the key: the chip has a size of its own.
    base.setPointSize(base.pointSize() + 5);
    EXPECT_EQ(dev_badge_pixmap(base, colour, 1.234).cacheKey(), first.cacheKey());
    EXPECT_NE(dev_badge_pixmap(base, colour, 1.24).cacheKey(), first.cacheKey());
}

TEST(DevBadge, TwoAlphasAreTwoEntriesAndTheOutlineKeepsTheAlpha) {
    test_application();
    const QFont base = QApplication::font();
    const QPixmap opaque = dev_badge_pixmap(base, QColor(200, 40, 40, 255));
    const QPixmap half = dev_badge_pixmap(base, QColor(200, 40, 40, 128));
    EXPECT_NE(opaque.cacheKey(), half.cacheKey());
    const QImage solid = opaque.toImage(), faded = half.toImage();
    const int mid = solid.width() / 2;
    // The 1 px outline on pixel centres covers the first and the last row away from the corners.
    for (int y : {0, solid.height() - 1}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(solid.pixelColor(mid, y), QColor(200, 40, 40, 255));
        EXPECT_NEAR(faded.pixelColor(mid, y).alpha(), 128, 2);
    }
    // Between the outline and the text the chip is transparent.
    EXPECT_EQ(solid.pixelColor(2, solid.height() / 2).alpha(), 0);
    EXPECT_EQ(solid.pixelColor(solid.width() - 3, solid.height() / 2).alpha(), 0);
    // The text is drawn in the same colour.
    const int text_pixels = testing::count_pixels(
        solid, [](QColor c) { return c.alpha() > 200 && c.red() > 150 && c.green() < 90; },
        QRect(3, 2, solid.width() - 6, solid.height() - 4));
    EXPECT_GT(text_pixels, 10);
}

TEST(DevBadge, ARatioThatIsNotFiniteAndPositiveIsTakenAsOne) {
    test_application();
    const QFont base = QApplication::font();
    const QSize logical = expected_chip_size(base);
    for (double ratio :
         {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(ratio);
        const QPixmap chip = dev_badge_pixmap(base, QColor(12, 22, 32), ratio);
        EXPECT_EQ(chip.size(), logical);
        EXPECT_DOUBLE_EQ(chip.devicePixelRatio(), 1.0);
    }
}

// A character of `font` whose right bearing has the wanted sign, from a list of likely ones.
std::optional<QChar> char_with_bearing(const QFontMetrics& fm, bool positive) {
    for (QChar c : QStringLiteral("7LrfT/_jy'")) {
        const int bearing = fm.rightBearing(c);
        if (positive ? bearing > 0 : bearing < 0) return c;
    }
    return std::nullopt;
}

TEST(DevBadge, XIsMeasuredFromTheLastInkedPixel) {
    test_application();
    QFont font = QApplication::font();
    const QFontMetrics fm(font);
    EXPECT_DOUBLE_EQ(dev_badge_x(fm, 7.5, QString()), 17.5);

    const auto inset = char_with_bearing(fm, true);
    const auto overhang = char_with_bearing(fm, false);
    ASSERT_TRUE(inset && overhang) << "the test font has no glyph of either bearing among the candidates";
    const QString ending_inset = QStringLiteral("Kit") + *inset;
    const QString ending_overhang = QStringLiteral("Kit") + *overhang;
    // Blank space after the last glyph's ink brings the chip that much closer.
    EXPECT_DOUBLE_EQ(dev_badge_x(fm, 5.0, ending_inset),
                     5.0 + fm.horizontalAdvance(ending_inset) - fm.rightBearing(*inset) + 10.0);
    EXPECT_LT(dev_badge_x(fm, 5.0, ending_inset), 5.0 + fm.horizontalAdvance(ending_inset) + 10.0);
    // Ink past the advance counts as none.
    EXPECT_DOUBLE_EQ(dev_badge_x(fm, 5.0, ending_overhang), 5.0 + fm.horizontalAdvance(ending_overhang) + 10.0);
}

}  // namespace
}  // namespace tarkel::views
