#include "polar/figures.h"

#include "foundation/thread_launcher.h"
#include "plot/colormap.h"
#include "polar/polar_pattern.h"
#include "views/png_figure_renderer.h"
#include "views/tests/plot_samples.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QImage>

#include <string>

// The five figures of an ideal delay-and-sum run, drawn by the program's PNG renderer.
namespace tarkel::views {
namespace {

using testing::count_pixels;
using testing::delay_and_sum_result;
using testing::near;
using testing::test_application;

QImage decoded(const std::string& png) {
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

QColor qt(const plot::Color& c) { return QColor(c.r, c.g, c.b); }

// The box of every pixel within a few levels of `colour`.
QRect box_of(const QImage& image, QColor colour, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, 3)) box |= QRect(x, y, 1, 1);
    return box;
}

const polar::FigureMap& figures_150() {
    static const polar::FigureMap map = [] {
        test_application();
        PngFigureRenderer renderer;
        return polar::render_figures(delay_and_sum_result(), renderer);
    }();
    return map;
}

TEST(PolarFiguresDrawn, EveryFigureDecodesAndScalesWithItsResolution) {
    ASSERT_EQ(delay_and_sum_result().output_names.size(), 1u);
    const polar::FigureMap& at_150 = figures_150();
    PngFigureRenderer renderer;
    const polar::FigureMap at_300 = polar::render_figures(delay_and_sum_result(), renderer, 300);
    ASSERT_EQ(at_150.kinds(), at_300.kinds());
    for (const auto& [kind, png] : at_150) {
        SCOPED_TRACE(kind);
        const QImage low = decoded(png);
        const QImage high = decoded(*at_300.find(kind));
        ASSERT_FALSE(low.isNull());
        ASSERT_FALSE(high.isNull());
        EXPECT_NEAR(static_cast<double>(high.width()) / low.width(), 2.0, 0.1);
        EXPECT_NEAR(static_cast<double>(high.height()) / low.height(), 2.0, 0.1);
        // Cropped: smaller than the figure, never bigger.
        EXPECT_LE(low.height(), kind == "polar" ? 900 : 750);
    }
}

TEST(PolarFiguresDrawn, TheCurvesAndCellsShowTheBeam) {
    const QColor first = qt(plot::color_cycle()[0]);

    // 200 Hz is the first curve: a 15 cm array is nearly omnidirectional there, so its curve runs
    // just inside the 0 dB ring. Below the legend (which holds its swatch) its leftmost and
    // rightmost points are the lobes at 180° and 0°, on the row through the disc's centre.
    const QImage polar_png = decoded(*figures_150().find("polar"));
    const QRect below_legend(0, polar_png.height() / 5, polar_png.width(), polar_png.height() * 4 / 5);
    const QRect ring = box_of(polar_png, first, below_legend);
    ASSERT_GT(ring.width(), 500);
    auto rows_at = [&](int x) {
        std::vector<int> ys;
        for (int y = below_legend.top(); y <= below_legend.bottom(); ++y)
            if (near(polar_png.pixelColor(x, y), first, 3)) ys.push_back(y);
        return ys;
    };
    const std::vector<int> east = rows_at(ring.right());
    const std::vector<int> west = rows_at(ring.left());
    ASSERT_FALSE(east.empty());
    ASSERT_FALSE(west.empty());
    EXPECT_NEAR(east.front(), west.front(), 3) << "0° and 180° on one row: a symmetric closed curve";
    const QPoint centre((ring.left() + ring.right()) / 2, east.front());
    EXPECT_EQ(
        count_pixels(
            polar_png, [&](QColor c) { return near(c, first, 3); }, QRect(centre - QPoint(60, 60), QSize(121, 121))),
        0)
        << "nothing of 200 Hz near the -20 dB centre";

    // The heatmap: the front at 0 dB in viridis' last colour, the nulls at high frequencies in its
    // first, both inside the mesh (left of the colour bar).
    const QImage heat = decoded(*figures_150().find("heatmap"));
    const QRect mesh_area(0, 0, heat.width() * 7 / 10, heat.height());
    const QColor top = qt(plot::viridis().back());
    const QColor bottom = qt(plot::viridis().front());
    EXPECT_GT(count_pixels(
                  heat, [&](QColor c) { return c == top; }, mesh_area),
              2000);
    EXPECT_GT(count_pixels(
                  heat, [&](QColor c) { return c == bottom; }, mesh_area),
              200);
    // The loudest row is the front: the middle of the mesh's height holds the last colour.
    const QRect top_box = box_of(heat, top, mesh_area);
    EXPECT_LT(top_box.top(), heat.height() / 2);
    EXPECT_GT(top_box.bottom(), heat.height() / 2);

    // The noise curve lies inside its axes, clear of the figure's edges.
    const QImage noise = decoded(*figures_150().find("noise"));
    const QRect noise_box = box_of(noise, first);
    ASSERT_TRUE(noise_box.isValid());
    EXPECT_GT(noise_box.width(), noise.width() / 2);
    EXPECT_GT(noise_box.top(), 40);
    EXPECT_LT(noise_box.bottom(), noise.height() - 60) << "above the axis and its labels";
}

// The polar figure's legend stands left of the disc below the title, however long the title
// runs. Each box is found as what changes when only it is made invisible: the title drawn in the
// face's colour, the legend's frame at no opacity (the layout stays the same, the figure uncut).
TEST(PolarFiguresDrawn, ALongTitleKeepsTheLegendClearOfIt) {
    test_application();
    polar::PolarResult r = delay_and_sum_result();
    r.title = "Generalized Beamformer \u00b7 Tarkel Quad (4 mics) \u00b7 Calibrated Beam 30\u00b0 \u00b7 Window Hann";
    plot::Figure figure = polar::build_figures(r).front();
    ASSERT_EQ(figure.panels.size(), 1u);
    figure.crop_margin_in.reset();
    plot::Figure untitled = figure;
    untitled.panels[0].title_style.color = figure.face;
    plot::Figure unframed = figure;
    unframed.panels[0].legend.frame_opacity = 0.0;
    PngFigureRenderer renderer;
    const QImage drawn = decoded(renderer.render_png(figure));
    const auto changed = [&](const plot::Figure& other) {
        const QImage without = decoded(renderer.render_png(other));
        QRect box;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != without.pixel(x, y)) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect title = changed(untitled);
    const QRect legend = changed(unframed);
    ASSERT_FALSE(title.isEmpty());
    ASSERT_FALSE(legend.isEmpty());
    EXPECT_GT(title.width(), drawn.width() / 2) << "the title is long";
    EXPECT_FALSE(title.intersects(legend))
        << "title " << title.x() << "," << title.y() << " " << title.width() << "x" << title.height() << "; legend "
        << legend.x() << "," << legend.y() << " " << legend.width() << "x" << legend.height();
    EXPECT_GT(legend.top(), title.bottom()) << "below the title";
}

TEST(PolarFiguresDrawn, AWorkerDrawsTheSameBytes) {
    const polar::FigureMap& here = figures_150();
    polar::FigureMap there;
    {
        auto worker = foundation::start_thread("polar-figures", [&] {
            PngFigureRenderer renderer;
            there = polar::render_figures(delay_and_sum_result(), renderer);
        });
    }
    EXPECT_TRUE(there == here);
}

}  // namespace
}  // namespace tarkel::views
