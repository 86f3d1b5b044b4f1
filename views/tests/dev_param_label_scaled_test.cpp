#include "views/dev_badge.h"
#include "views/dev_param_label.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QPainter>

#include <cmath>

// The label on a display of 1.5 device pixels per logical pixel. Its own program, because the
// scale factor must be in place before the application exists.
namespace tarkel::views {
namespace {

using testing::test_application;

// Before the first test, which makes the application.
class ScaledDisplay final : public ::testing::Environment {
public:
    void SetUp() override { qputenv("QT_SCALE_FACTOR", "1.5"); }
};
[[maybe_unused]] const auto* const scaled = ::testing::AddGlobalTestEnvironment(new ScaledDisplay);

TEST(DevParamLabelAtScale, TheChipComesAtTheScreensRatioAndIsDrawnAtItsLogicalSize) {
    test_application();
    DevParamLabel label(QStringLiteral("Gain"));
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, QColor(200, 30, 30));
    palette.setColor(QPalette::Window, Qt::white);
    label.setPalette(palette);
    const QSize hint = label.sizeHint();
    label.resize(hint);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    ASSERT_DOUBLE_EQ(label.devicePixelRatioF(), 1.5);

    const QPixmap grabbed = label.grab();
    EXPECT_DOUBLE_EQ(grabbed.devicePixelRatio(), 1.5);
    const QImage shown = grabbed.toImage();

    // What the chip must look like: the 1.5-ratio chip of the label's font and colour drawn at its
    // logical size, where the label puts it, over the label's background.
    const QPixmap chip = dev_badge_pixmap(label.font(), QColor(200, 30, 30), 1.5);
    ASSERT_DOUBLE_EQ(chip.devicePixelRatio(), 1.5);
    const QPointF at(dev_badge_x(QFontMetrics(label.font()), 0.0, label.text()),
                     (hint.height() - chip.height() / 1.5) / 2.0);
    QImage expected(shown.size(), shown.format());
    expected.setDevicePixelRatio(1.5);
    expected.fill(shown.pixelColor(0, 0));
    {
        QPainter painter(&expected);
        painter.drawPixmap(at, chip);
    }
    const QRect chip_px(static_cast<int>(std::ceil(at.x() * 1.5)), 0, static_cast<int>(std::floor(chip.width())),
                        shown.height());
    const QRect inside = chip_px.intersected(shown.rect());
    ASSERT_GT(inside.width(), 10);
    EXPECT_EQ(shown.copy(inside), expected.copy(inside));
}

}  // namespace
}  // namespace tarkel::views
