#include "doa/score_figure.h"

#include "plot/layout.h"
#include "views/png_figure_renderer.h"
#include "views/tests/plot_samples.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QImage>

#include <cmath>
#include <string>

namespace tarkel::views {
namespace {

using testing::blend;
using testing::count_pixels;
using testing::near;
using testing::scored_scene;
using testing::test_application;

const QColor GT("#3b82f6");
const QColor TP("#22c55e");
const QColor FP("#ef4444");
const QColor WHITE(255, 255, 255);

// Where a data value of panel `index` lands in the picture, from the model's own frames and
// ranges, so the test follows the layout rather than restating it.
struct Mapping {
    plot::PixelRect frame;
    plot::Range x;
    plot::Range y;
    [[nodiscard]] int px(double t) const { return static_cast<int>(frame.left + (t - x.lo) / x.span() * frame.width); }
    [[nodiscard]] int py(double v) const {
        return static_cast<int>(frame.bottom() - (v - y.lo) / y.span() * frame.height);
    }
};

Mapping mapping(const plot::Figure& figure, std::size_t index) {
    return {*plot::panel_frames(figure).at(index), plot::x_view_range(figure, index),
            plot::y_view_range(figure, index)};
}

TEST(ScoreFigurePixels, DrawsTheScoredSceneWhereTheModelPutsIt) {
    test_application();
    const auto scene = scored_scene();
    const plot::Figure figure = doa::score_figure(scene.main);
    const std::string png = PngFigureRenderer().render_png(figure);
    const QImage image =
        QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(2800, 1100));

    // Title: the main line and the double-talk note; the data views at the table's fractions.
    ASSERT_EQ(figure.margins->top, 0.87);
    const Mapping activity = mapping(figure, 0);
    const Mapping error = mapping(figure, 1);
    EXPECT_NEAR(activity.frame.top, 1100 * (1 - 0.87), 1.0);
    EXPECT_NEAR(error.frame.bottom(), 1100 * (1 - 0.12), 1.0);
    EXPECT_NEAR(activity.frame.left, 2800 * 0.08, 1.0);
    EXPECT_NEAR(activity.frame.right(), 2800 * 0.97, 1.0);

    auto at = [&](const Mapping& m, double t, double v) { return image.pixelColor(m.px(t), m.py(v)); };
    const double t = 8.73;  // the third talker, tracked; off every time tick
    EXPECT_TRUE(near(at(activity, t, 2.0), blend(GT, 0.7, WHITE))) << at(activity, t, 2.0).name().toStdString();
    EXPECT_TRUE(near(at(activity, t, 1.0), blend(TP, 0.8, WHITE))) << at(activity, t, 1.0).name().toStdString();
    EXPECT_TRUE(near(at(activity, t, 0.0), WHITE)) << at(activity, t, 0.0).name().toStdString();
    EXPECT_TRUE(near(at(activity, 6.83, 0.0), blend(FP, 0.5, WHITE)));  // the stray track

    // The trace at the third talker's 8 degrees; nothing of it where the second talker was lost.
    auto column = [&](double time, int top, int bottom) { return QRect(error.px(time), top, 1, bottom - top + 1); };
    auto is_trace = [](QColor c) { return near(c, GT, 40); };
    EXPECT_GT(count_pixels(image, is_trace, column(t, error.py(8.0) - 4, error.py(8.0) + 4)), 0);
    EXPECT_EQ(count_pixels(image, is_trace, column(t, error.py(6.0), error.py(-0.4))), 0);
    EXPECT_EQ(
        count_pixels(image, is_trace,
                     column(5.15, static_cast<int>(error.frame.top) + 1, static_cast<int>(error.frame.bottom()) - 1)),
        0);
}

}  // namespace
}  // namespace tarkel::views
