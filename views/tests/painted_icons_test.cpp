#include "views/painted_icons.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QCommonStyle>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <tuple>

namespace tarkel::views {
namespace {

using testing::count_pixels;
using testing::test_application;

// A style whose small icons are `side` pixels.
class SmallIconStyle : public QCommonStyle {
public:
    explicit SmallIconStyle(int side) : side_(side) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        return metric == PM_SmallIconSize ? side_ : QCommonStyle::pixelMetric(metric, option, widget);
    }

private:
    int side_;
};

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// A button at the small icon size whose text inks blue when enabled and orange when disabled,
// so a glyph shows which palette colour it was drawn in.
struct InkedButton {
    QApplication& app = test_application();  // first: the button needs it
    SmallIconStyle style{16};
    QPushButton button;
    InkedButton() {
        button.setStyle(&style);
        QPalette palette = button.palette();
        palette.setColor(QPalette::Active, QPalette::Text, QColor("#205080"));
        palette.setColor(QPalette::Inactive, QPalette::Text, QColor("#205080"));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor("#c08040"));
        button.setPalette(palette);
    }
};

TEST(DuplicateIcon, InksTwoOutlinedSheetsInTheTextColoursAtTheSmallIconSize) {
    InkedButton inked;
    QPushButton& button = inked.button;

    const QIcon icon = duplicate_icon(button);
    for (const auto& [mode, ink, other] : {std::tuple{QIcon::Normal, QColor("#205080"), QColor("#c08040")},
                                           std::tuple{QIcon::Disabled, QColor("#c08040"), QColor("#205080")}}) {
        SCOPED_TRACE(mode == QIcon::Normal ? "normal" : "disabled");
        const QImage glyph = icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(glyph.size(), QSize(16, 16));
        const auto opaque_ink = [&](QColor c) { return c.alpha() > 200 && near(c, ink); };
        const auto other_ink = [&](QColor c) { return c.alpha() > 0 && near(c, other); };
        // The back sheet's left edge at x = 0.14 * 16 and the front sheet's right edge at 0.86 * 16.
        EXPECT_GT(count_pixels(glyph, opaque_ink, QRect(1, 5, 3, 4)), 0) << "back sheet, left edge";
        EXPECT_GT(count_pixels(glyph, opaque_ink, QRect(13, 8, 2, 4)), 0) << "front sheet, right edge";
        EXPECT_EQ(count_pixels(glyph, other_ink), 0) << "drawn in its own colour, not the style's grey";
        // Nothing filled. The front sheet's middle is clear, which also shows that the back sheet's
        // right and bottom edges, which would cross it, are left out; inside the back sheet only
        // the antialiased fringe of its edges shows.
        const auto any = [](QColor c) { return c.alpha() > 0; };
        const auto solid = [](QColor c) { return c.alpha() > 100; };
        EXPECT_EQ(count_pixels(glyph, any, QRect(7, 7, 5, 5)), 0) << "inside the front sheet";
        EXPECT_EQ(count_pixels(glyph, solid, QRect(3, 3, 2, 2)), 0) << "inside the back sheet";
    }
}

TEST(DownloadIcon, InksAnArrowOntoAnOpenTrayInTheTextColourAndFillsNothing) {
    InkedButton inked;
    const QImage glyph =
        download_icon(inked.button).pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(glyph.size(), QSize(16, 16));
    const auto opaque_ink = [](QColor c) { return c.alpha() > 200 && near(c, QColor("#205080")); };
    const auto any = [](QColor c) { return c.alpha() > 0; };
    // The shaft runs down x = 8 from 0.12 to 0.58 of the side, the barbs meet at (8, 9.6), the tray
    // spans 0.16 to 0.84 across and stands from 0.66 to 0.86 down.
    EXPECT_GT(count_pixels(glyph, opaque_ink, QRect(7, 3, 2, 5)), 0) << "the arrow's shaft";
    EXPECT_GT(count_pixels(glyph, opaque_ink, QRect(4, 13, 8, 2)), 0) << "the tray's floor";
    EXPECT_GT(count_pixels(glyph, opaque_ink, QRect(2, 11, 2, 2)), 0) << "the tray's left wall";
    EXPECT_EQ(count_pixels(glyph, any, QRect(0, 0, 4, 4)), 0) << "the corner above the tray is clear";
    EXPECT_EQ(count_pixels(glyph, any, QRect(4, 11, 2, 1)), 0) << "the tray is open, not filled";
    EXPECT_EQ(count_pixels(glyph, any, QRect(15, 0, 1, 16)), 0) << "the right wall stops at 0.84 of the side";
}

TEST(DuplicateIcon, ThePenIsANinthOfTheSideButNeverBelowOneAndAHalf) {
    test_application();
    // The ink across the back sheet's left edge on the row at a quarter of the side, which no other
    // stroke crosses left of x = 0.24 of the side: an antialiased vertical stroke sums to its width.
    const auto edge_ink = [](int side) {
        SmallIconStyle style(side);
        QPushButton button;
        button.setStyle(&style);
        const QImage glyph = duplicate_icon(button).pixmap(QSize(side, side), 1.0).toImage();
        const int bound = static_cast<int>(0.24 * side);
        double ink = 0.0;
        for (int x = 0; x < bound; ++x) ink += glyph.pixelColor(x, bound).alphaF();
        return ink;
    };
    EXPECT_NEAR(edge_ink(36), 4.0, 0.3);  // 36 / 9
    EXPECT_NEAR(edge_ink(27), 3.0, 0.3);
    EXPECT_NEAR(edge_ink(18), 2.0, 0.3);
    EXPECT_NEAR(edge_ink(13), 1.5, 0.3);  // 13 / 9 = 1.44: the floor holds
}

}  // namespace
}  // namespace tarkel::views
