#include "views/plot_painter.h"

#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "plot/colormap.h"
#include "plot/figure.h"
#include "views/png_figure_renderer.h"
#include "views/tests/plot_samples.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <array>
#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::blend;
using testing::count_pixels;
using testing::near;
using testing::score_shaped_figure;
using testing::test_application;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- expected colours ----

std::string text_of(QColor c) { return c.name().toStdString(); }

QColor qt(const plot::Color& c) { return QColor(c.r, c.g, c.b); }

// ---- the score-shaped figure ----
//
// 14 × 5.5 in at 200 dpi with margins left 0.08, right 0.97, bottom 0.12, top 0.9 puts the data
// views between x = 224 and 2716; two panels at heights 1.2 : 1 with a gap of 0.08 of the mean
// panel height (858 / 2.08 = 412.5 px, so 33 px) split the 858 rows into 450 (rows 110 to 560),
// the gap, and 375 (rows 593 to 968). Worked out by hand from those fractions.
constexpr double X0 = 224.0;
constexpr double X_PER_S = 249.2;  // 2492 px over 0 .. 10 s
double time_px(double t) { return X0 + t * X_PER_S; }
double top_row_px(double y) { return 560.0 - (y + 0.4) / 2.9 * 450.0; }      // activity panel, -0.4 .. 2.5
double bottom_row_px(double y) { return 968.0 - (y + 0.5) / 20.5 * 375.0; }  // error panel, -0.5 .. 20

const QColor GT("#3b82f6");
const QColor TP("#22c55e");
const QColor FP("#ef4444");
const QColor IGN("#94a3b8");
const QColor WHITE(255, 255, 255);

QImage decoded(const std::string& png) {
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

TEST(PngFigureRenderer, DrawsTheScoreShapedFigureWhereItsModelPutsEachMark) {
    test_application();
    const QImage image = decoded(PngFigureRenderer().render_png(score_shaped_figure()));
    ASSERT_EQ(image.size(), QSize(2800, 1100));
    auto at = [&](double x, double y) { return image.pixelColor(static_cast<int>(x), static_cast<int>(y)); };

    // Bars in their colour at their opacity over the white face; the ground-truth bar begins at
    // 1 s within a pixel.
    const QColor gt_bar = blend(GT, 0.7, WHITE);
    EXPECT_TRUE(near(at(time_px(2.5), top_row_px(2.0)), gt_bar)) << text_of(at(time_px(2.5), top_row_px(2.0)));
    int first_bar_column = -1;
    for (int x = 440; x < 520 && first_bar_column < 0; ++x)
        if (near(image.pixelColor(x, static_cast<int>(top_row_px(2.0))), gt_bar)) first_bar_column = x;
    EXPECT_NEAR(first_bar_column, time_px(1.0), 1.0);
    EXPECT_TRUE(near(at(time_px(8.25), top_row_px(0.0)), blend(FP, 0.5, WHITE)));

    // The shaded span lies beneath the bars: alone it is the span over the face; under the
    // true-positive bar it is the bar over the span.
    const QColor span = blend(IGN, 0.25, WHITE);
    EXPECT_TRUE(near(at(time_px(4.5), top_row_px(0.5)), span)) << text_of(at(time_px(4.5), top_row_px(0.5)));
    EXPECT_TRUE(near(at(time_px(5.5), top_row_px(1.0)), blend(TP, 0.8, span)));
    EXPECT_TRUE(near(at(time_px(6.5), top_row_px(1.0)), blend(TP, 0.8, WHITE)));

    // The error line shows on both sides of its NaN gap; inside the gap the face shows.
    const QRect around_line(static_cast<int>(time_px(2.5)), static_cast<int>(bottom_row_px(7.0)) - 4, 1, 9);
    EXPECT_GT(count_pixels(
                  image, [](QColor c) { return c == GT; }, around_line),
              0);
    EXPECT_GT(count_pixels(
                  image, [](QColor c) { return c == GT; }, around_line.translated(static_cast<int>(5 * X_PER_S), 0)),
              0);
    EXPECT_EQ(count_pixels(
                  image, [](QColor c) { return c != WHITE; }, around_line.translated(static_cast<int>(2 * X_PER_S), 0)),
              0);

    // The legend sits in the upper right of the error panel: its frame and both swatches, the
    // first entry above the second; the upper left holds none of it.
    const QColor frame = blend(QColor(0, 0, 0), 0.85, WHITE);
    const QColor ring_swatch = blend(FP, 0.85, WHITE);
    const QRect upper_right(2716 - 420, 594, 420, 120);
    const QRect upper_left(225, 594, 420, 120);
    auto is_frame = [&](QColor c) { return near(c, frame, 3); };
    EXPECT_GT(count_pixels(image, is_frame, upper_right), 100);
    EXPECT_EQ(count_pixels(image, is_frame, upper_left), 0);
    auto first_row_of = [&](QColor colour) {
        for (int y = upper_right.top(); y <= upper_right.bottom(); ++y)
            for (int x = upper_right.left(); x <= upper_right.right(); ++x)
                if (near(image.pixelColor(x, y), colour, 3)) return y;
        return -1;
    };
    const int gt_swatch_row = first_row_of(GT);
    const int ring_swatch_row = first_row_of(ring_swatch);
    ASSERT_GE(gt_swatch_row, 0);
    ASSERT_GE(ring_swatch_row, 0);
    EXPECT_LT(gt_swatch_row, ring_swatch_row);

    // Each explicit tick label is inked beside its row, left of the tick marks, and nothing
    // between the rows.
    auto dark = [](QColor c) { return c.lightness() < 128; };
    for (double row : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(row);
        EXPECT_GT(count_pixels(image, dark, QRect(0, static_cast<int>(top_row_px(row)) - 6, 205, 13)), 20);
    }
    for (double between : {0.5, 1.5})
        EXPECT_EQ(count_pixels(image, dark, QRect(0, static_cast<int>(top_row_px(between)) - 6, 205, 13)), 0);

    // The title above the activity panel; the time labels and title under the error panel only
    // (the activity panel's values are off: the gap holds no more than its tick marks).
    EXPECT_GT(count_pixels(image, dark, QRect(224, 40, 2492, 60)), 500);
    EXPECT_EQ(count_pixels(image, dark, QRect(300, 572, 2400, 20)), 0);
    EXPECT_GT(count_pixels(image, dark, QRect(224, 980, 2492, 30)), 50);  // 0, 2, … 10
    EXPECT_GT(count_pixels(image, dark, QRect(static_cast<int>(time_px(5.0)) - 150, 1015, 300, 60)), 100);  // Time (s)
}

TEST(PngFigureRenderer, GivesTheSameBytesOnWorkersAsOnTheGuiThread) {
    test_application();
    // A score figure, and a tight, cropped one with polar panels, a legend anchored outside its
    // panel and the colour cycle.
    const plot::Figure first = score_shaped_figure(7.0);
    const plot::Figure second = testing::polar_panels_figure();
    const std::string first_here = PngFigureRenderer().render_png(first);
    const std::string second_here = PngFigureRenderer().render_png(second);
    ASSERT_NE(first_here, second_here);

    std::string first_there;
    std::string second_there;
    std::latch start(2);
    {
        // Both workers draw at the same moment, each with a renderer of its own.
        auto a = foundation::start_thread("figure-a", [&] {
            start.arrive_and_wait();
            first_there = PngFigureRenderer().render_png(first);
        });
        auto b = foundation::start_thread("figure-b", [&] {
            start.arrive_and_wait();
            second_there = PngFigureRenderer().render_png(second);
        });
    }
    EXPECT_TRUE(first_there == first_here) << "the worker's bytes differ";
    EXPECT_TRUE(second_there == second_here) << "the concurrent figure's bytes differ";
}

TEST(PngFigureRenderer, RefusesWhatItCannotDraw) {
    test_application();
    struct Case {
        const char* name;
        std::function<void(plot::Figure&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"invalid figure",
         [](plot::Figure& f) {
             std::get<plot::Curve>(f.panels[1].items[0]).y = std::make_shared<const std::vector<float>>(3, 0.0f);
         },
         "curve 'Azimuth+Elevation': x has 1001 points, y 3"},
        {"too many pixels", [](plot::Figure& f) { f.size = plot::FigureSize::pixels(100000.0, 100000.0); },
         "figure of 100000 × 100000 pixels is too large to draw"},
        {"absurd size", [](plot::Figure& f) { f.size = plot::FigureSize::inches(1e12, 1e12, 200.0); },
         "figure of 2147483647 × 2147483647 pixels is too large to draw"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        plot::Figure figure = score_shaped_figure();
        row.spoil(figure);
        EXPECT_EQ(tarkel::testing::message_of<plot::FigureError>([&] { (void)PngFigureRenderer().render_png(figure); }),
                  row.message);
    }
}

TEST(PngFigureRenderer, NeedsTheProgramsQtApplication) {
    // A process of its own, which never makes an application.
    QProcess probe;
    probe.start(PNG_RENDERER_PROBE, QStringList());
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(),
              "figures can only be drawn inside TarkelStudio (no Qt application)\n");
}

// ---- lane items, painted with antialiasing off ----

// A 300 × 200 lane in the on-screen style with a 40 px left axis and a 20 px bottom axis, so the
// data view is x 40 .. 300, y 0 .. 180, showing 0 .. 10 by -1 .. 1.
struct Lane {
    plot::Panel panel;
    PanelRanges ranges{{0.0, 10.0}, {-1.0, 1.0}};
    QImage image{300, 200, QImage::Format_RGB32};

    Lane() {
        panel.y.extent_px = 40.0;
        panel.x.extent_px = 20.0;
    }
    static PlotStyle style() {
        PlotStyle style;
        style.background = plot::Color::hex("#1e1e1e");
        style.foreground = plot::Color::hex("#cccccc");
        style.antialias = false;
        return style;
    }
    const QImage& paint(ImageCache* cache = nullptr) {
        image.fill(Qt::black);
        QPainter painter(&image);
        const QRectF data = data_rect_in_cell(panel, QRectF(0, 0, 300, 200), style(), ranges);
        EXPECT_EQ(data, QRectF(40, 0, 260, 180));
        paint_panel(painter, panel, data, ranges, style(), cache);
        return image;
    }
};

const QColor BACKGROUND("#1e1e1e");
const QColor ORANGE("#ffaa00");

plot::Curve curve(std::vector<double> x, std::vector<float> y, plot::CurveMode mode = plot::CurveMode::connected) {
    plot::Curve c;
    c.x = std::make_shared<const std::vector<double>>(std::move(x));
    c.y = std::make_shared<const std::vector<float>>(std::move(y));
    c.mode = mode;
    c.pen.color = plot::Color::hex("#ffaa00");
    return c;
}

// Values 0, 1 (row 0) and 2, 3 (row 1) through magma at levels 0 .. 3, over the whole data view.
plot::Image corner_image() {
    plot::Image image;
    image.data = std::make_shared<const std::vector<float>>(std::vector<float>{0, 1, 2, 3});
    image.rows = image.columns = 2;
    image.table = plot::magma();
    image.levels = {0.0, 3.0};
    image.rect = {0.0, -1.0, 10.0, 2.0};
    return image;
}

// The columns of `row` whose pixel is `colour`.
std::vector<int> columns_of(const QImage& image, int row, QColor colour) {
    std::vector<int> found;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, row) == colour) found.push_back(x);
    return found;
}

// A lane's items and what their pixels must show, painted with an image cache and without.
struct LaneCase {
    const char* name;
    std::function<void(plot::Panel&)> add;
    std::function<void(const QImage&)> check;
};

void expect_lane_pixels(const std::vector<LaneCase>& cases) {
    for (const LaneCase& row : cases) {
        SCOPED_TRACE(row.name);
        Lane lane;
        row.add(lane.panel);
        ImageCache cache;
        row.check(lane.paint(&cache));
        row.check(lane.paint());
    }
}

TEST(PaintPanel, DrawsLaneItemsPixelExact) {
    test_application();
    // y = 0 maps to row 90, x to column 40 + 26 x.
    expect_lane_pixels({
        {"pairs leave the background between pairs",
         [](plot::Panel& p) {
             p.items.emplace_back(curve({1, 2, 3, 4}, {0, 0, 0, 0}, plot::CurveMode::pairs));
         },
         [](const QImage& image) {
             EXPECT_EQ(image.pixelColor(40 + 39, 90), ORANGE);      // 1.5
             EXPECT_EQ(image.pixelColor(40 + 65, 90), BACKGROUND);  // 2.5, between the pairs
             EXPECT_EQ(image.pixelColor(40 + 91, 90), ORANGE);      // 3.5
         }},
        {"vertical strokes a pixel and a half apart fill every column between them",
         [](plot::Panel& p) {
             std::vector<double> x;
             std::vector<float> y;
             for (int k = 0; k < 80; ++k) {
                 const double at = 1.0 + k * (1.5 / 26.0);  // 1.5 px apart from column 66 on
                 x.insert(x.end(), {at, at});
                 y.insert(y.end(), {-0.5f, 0.5f});
             }
             p.items.emplace_back(curve(x, y, plot::CurveMode::pairs));
         },
         [](const QImage& image) {
             for (int column = 40 + 27; column < 40 + 26 + 115; ++column)
                 EXPECT_EQ(image.pixelColor(column, 90), ORANGE) << "column " << column;
         }},
        {"a connected line joins the same points",
         [](plot::Panel& p) {
             p.items.emplace_back(curve({1, 2, 3, 4}, {0, 0, 0, 0}));
         },
         [](const QImage& image) { EXPECT_EQ(image.pixelColor(40 + 65, 90), ORANGE); }},
        {"a dashed line has gaps",
         [](plot::Panel& p) {
             plot::VLine line{5.0, {plot::Color::hex("#888888"), 1.0, plot::WidthUnit::pixels, true}};
             p.items.emplace_back(line);
         },
         [](const QImage& image) {
             const QRect column(40 + 130, 0, 1, 180);
             const int lit = count_pixels(
                 image, [](QColor c) { return c == QColor("#888888"); }, column);
             EXPECT_GT(lit, 40);
             EXPECT_GT(count_pixels(
                           image, [](QColor c) { return c == BACKGROUND; }, column),
                       20);
         }},
        {"a 2 px playhead is exactly two columns",
         [](plot::Panel& p) {
             p.items.emplace_back(plot::VLine{2.5, {plot::Color::hex("#ffaa00"), 2.0}});
         },
         [](const QImage& image) {
             for (int row : {1, 90, 179}) {
                 const auto lit = columns_of(image, row, ORANGE);
                 ASSERT_EQ(lit.size(), 2u) << "row " << row;
                 EXPECT_EQ(lit[1], lit[0] + 1);
                 EXPECT_NEAR(lit[0] + 1.0, 40 + 65.0, 1.0);
             }
         }},
        {"a 2 x 2 image puts row 0 at the bottom", [](plot::Panel& p) { p.items.emplace_back(corner_image()); },
         [](const QImage& image) {
             const auto& table = plot::magma();
             auto entry = [&](double value) { return qt(table[*plot::table_index(value, {0.0, 3.0})]); };
             EXPECT_EQ(image.pixelColor(42, 177), qt(table.front()));  // bottom left: value 0
             EXPECT_EQ(image.pixelColor(297, 177), entry(1.0));        // bottom right
             EXPECT_EQ(image.pixelColor(42, 2), entry(2.0));           // top left
             EXPECT_EQ(image.pixelColor(297, 2), qt(table.back()));    // top right: value 3
         }},
        {"a curve past the view stays inside the data view",
         [](plot::Panel& p) {
             p.items.emplace_back(curve({-5, 15}, {0.5f, 0.5f}));
             p.items.emplace_back(curve({5, 5}, {-3, 3}));
         },
         [](const QImage& image) {
             auto orange = [](QColor c) { return c == ORANGE; };
             EXPECT_EQ(count_pixels(image, orange, QRect(0, 0, 40, 200)), 0);     // left axis
             EXPECT_EQ(count_pixels(image, orange, QRect(40, 180, 260, 20)), 0);  // bottom axis
             const auto lit = columns_of(image, 45, ORANGE);                      // y = 0.5
             ASSERT_FALSE(lit.empty());
             EXPECT_EQ(lit.front(), 40);
             EXPECT_EQ(lit.back(), 299);
             EXPECT_EQ(count_pixels(image, orange, QRect(40 + 130, 0, 1, 180)), 180);
         }},
        {"a NaN point breaks the line",
         [](plot::Panel& p) {
             p.items.emplace_back(curve({1, 2, 3, 4}, {0, 0, std::nanf(""), 0}));
         },
         [](const QImage& image) {
             EXPECT_EQ(image.pixelColor(40 + 39, 90), ORANGE);
             EXPECT_EQ(image.pixelColor(40 + 65, 90), BACKGROUND);
             EXPECT_EQ(image.pixelColor(40 + 91, 90), BACKGROUND);
         }},
    });
}

TEST(PaintPanel, AnUnvalidatedItemDrawsOnlyWhatItsArraysHold) {
    // Screen lanes are painted without validate(): a mismatched item must neither read past its
    // arrays (ASan would tell) nor draw more than they hold.
    test_application();
    auto orange = [](QColor c) { return c == ORANGE; };
    expect_lane_pixels({
        {"y shorter than x draws the common prefix",
         [](plot::Panel& p) {
             p.items.emplace_back(curve({1, 2, 3, 4, 5, 6, 7, 8}, {0, 0}));
         },
         [&](const QImage& image) {
             EXPECT_EQ(image.pixelColor(40 + 39, 90), ORANGE);      // 1.5
             EXPECT_EQ(image.pixelColor(40 + 65, 90), BACKGROUND);  // 2.5
         }},
        {"no y array draws nothing",
         [](plot::Panel& p) {
             plot::Curve c = curve({1, 2, 3}, {});
             c.y = plot::FloatArray{};
             p.items.emplace_back(c);
         },
         [&](const QImage& image) { EXPECT_EQ(count_pixels(image, orange), 0); }},
        {"more points asked for than given draws those given",
         [](plot::Panel& p) {
             plot::Curve c = curve({1, 2, 3}, {0, 0, 0});
             c.points = 100;
             p.items.emplace_back(c);
         },
         [&](const QImage& image) {
             EXPECT_EQ(image.pixelColor(40 + 65, 90), ORANGE);      // 2.5
             EXPECT_EQ(image.pixelColor(40 + 91, 90), BACKGROUND);  // 3.5
         }},
        {"image data short of rows x columns is left out",
         [](plot::Panel& p) {
             plot::Image image = corner_image();
             image.data = std::make_shared<const std::vector<float>>(std::vector<float>{0, 1, 2});
             p.items.emplace_back(image);
         },
         [](const QImage& image) { EXPECT_EQ(image.pixelColor(150, 90), BACKGROUND); }},
        {"a shape whose size wraps around to the data's is left out",
         [](plot::Panel& p) {
             plot::Image image = corner_image();
             image.rows = (std::size_t{1} << 62) + 1;  // × 4 columns wraps to 4 values
             image.columns = 4;
             p.items.emplace_back(image);
         },
         [](const QImage& image) { EXPECT_EQ(image.pixelColor(150, 90), BACKGROUND); }},
        {"image levels that are not numbers are left out",
         [](plot::Panel& p) {
             plot::Image image = corner_image();
             image.levels = {NaN, 3.0};
             p.items.emplace_back(image);
         },
         [](const QImage& image) { EXPECT_EQ(image.pixelColor(150, 90), BACKGROUND); }},
    });
}

TEST(PaintPanel, ATextInPixelsKeepsItsPlaceWhileOneInDataPansWithTheView) {
    test_application();
    Lane lane;
    plot::Text caption;
    caption.text = "Ch1";
    caption.coords = plot::TextCoords::pixels;
    caption.x = 4.0;
    caption.y = 2.0;
    caption.style.color = plot::Color::hex("#aaaaaa");
    lane.panel.items.emplace_back(caption);
    plot::Text marker;
    marker.text = "|";
    marker.x = 5.0;
    marker.anchor = plot::TextAnchor::center;  // centred on 5 s, halfway up
    marker.style.color = plot::Color::hex("#ffaa00");
    lane.panel.items.emplace_back(marker);

    // The top-left corner of the caption's ink and the centre of the marker's bar (text is
    // smoothed, so ink is any pixel well off the background in the text's hue).
    auto caption_at = [](const QImage& image) {
        QPoint corner(1000, 1000);
        for (int y = 0; y < 180; ++y)
            for (int x = 40; x < 300; ++x)
                if (const QColor c = image.pixelColor(x, y); c.lightness() > 80 && c.red() == c.blue())
                    corner = {std::min(corner.x(), x), std::min(corner.y(), y)};
        return corner;
    };
    auto marker_at = [](const QImage& image) {
        std::vector<int> bar;
        for (int x = 40; x < 300; ++x)
            if (const QColor c = image.pixelColor(x, 90); c.red() > 120 && c.blue() < 80) bar.push_back(x);
        return bar.empty() ? -1.0 : (bar.front() + bar.back()) / 2.0;
    };
    const QImage before = lane.paint();
    const QPoint caption_before = caption_at(before);
    EXPECT_NEAR(caption_before.x(), 44, 2);
    EXPECT_NEAR(caption_before.y(), 2, 4);  // glyphs start a little below the text box's top
    EXPECT_NEAR(marker_at(before), 40 + 130, 2.0);

    lane.ranges.x = {2.5, 12.5};
    const QImage after = lane.paint();
    EXPECT_EQ(caption_at(after), caption_before);
    EXPECT_NEAR(marker_at(after), 40 + 65, 2.0);
}

TEST(PaintPanel, AViewRangeThatCannotBeShownPaintsTheFaceAndAxesOnly) {
    test_application();
    for (const PanelRanges& ranges : {PanelRanges{{NaN, 1.0}, {-1.0, 1.0}}, PanelRanges{{2.0, 2.0}, {-1.0, 1.0}},
                                      PanelRanges{{0.0, 10.0}, {-1.0, std::numeric_limits<double>::infinity()}}}) {
        Lane lane;
        lane.ranges = ranges;
        lane.panel.items.emplace_back(curve({0, 10}, {0, 0}));
        lane.panel.items.emplace_back(plot::VLine{5.0, {plot::Color::hex("#ffaa00"), 2.0}});
        const QImage& image = lane.paint();
        EXPECT_EQ(count_pixels(image, [](QColor c) { return c == ORANGE; }), 0);
        EXPECT_EQ(image.pixelColor(150, 90), BACKGROUND);
        EXPECT_EQ(image.pixelColor(39, 90), QColor("#cccccc"));    // left axis line
        EXPECT_EQ(image.pixelColor(150, 180), QColor("#cccccc"));  // bottom axis line
    }
}

TEST(ImageCache, ConvertsOncePerDataLevelsAndTable) {
    test_application();
    Lane lane;
    lane.panel.items.emplace_back(corner_image());
    ImageCache cache;
    auto& drawn = std::get<plot::Image>(lane.panel.items[0]);

    lane.paint(&cache);
    lane.paint(&cache);
    EXPECT_EQ(cache.conversions(), 1u) << "a repaint blits the kept picture";
    drawn.levels = {0.0, 6.0};
    lane.paint(&cache);
    EXPECT_EQ(cache.conversions(), 2u) << "new levels";
    drawn.table = plot::viridis();
    lane.paint(&cache);
    EXPECT_EQ(cache.conversions(), 3u) << "a new table";
    drawn.data = std::make_shared<const std::vector<float>>(std::vector<float>{0, 1, 2, 3});
    const QColor before = lane.paint(&cache).pixelColor(42, 177);
    EXPECT_EQ(cache.conversions(), 4u) << "equal values in a new array count as new data";
    EXPECT_EQ(before, qt(plot::viridis().front()));

    // A picture no paint asked for since the last sweep goes; one still drawn stays.
    cache.sweep();
    lane.paint(&cache);
    cache.sweep();
    EXPECT_EQ(cache.conversions(), 4u);
    const plot::Image kept = drawn;
    lane.panel.items.clear();
    lane.paint(&cache);
    cache.sweep();
    lane.panel.items.emplace_back(kept);
    lane.paint(&cache);
    EXPECT_EQ(cache.conversions(), 5u) << "swept, so converted again";
}

// ---- polar panels, meshes, colour bars, legends, tight layout and the crop ----

// A figure of `width` × `height` pixels at `dpi` whose one panel's axes box is the frame from
// (100, 100) to (width - 100, height - 100), so the tests know where everything lies.
plot::Figure framed(double width, double height, double dpi) {
    plot::Figure figure;
    figure.size = plot::FigureSize::pixels(width, height, dpi);
    figure.margins = plot::FigureMargins{100.0 / width, 1.0 - 100.0 / width, 100.0 / height, 1.0 - 100.0 / height};
    figure.panels.resize(1);
    return figure;
}

plot::Curve polar_curve(std::vector<double> theta, std::vector<float> r) {
    plot::Curve curve;
    curve.x = std::make_shared<const std::vector<double>>(std::move(theta));
    curve.y = std::make_shared<const std::vector<float>>(std::move(r));
    curve.pen = {plot::Color{}, 1.2, plot::WidthUnit::points};
    curve.cycle_color = true;
    return curve;
}

QPoint at_polar(double deg, double db) {
    // The disc of the framed 1000 × 1000 figure: centre (500, 500), radius 400, -20 .. 2 dB.
    const double f = (db + 20.0) / 22.0 * 400.0;
    const double a = deg * std::numbers::pi / 180.0;
    return QPoint(static_cast<int>(std::floor(500.0 + f * std::cos(a))),
                  static_cast<int>(std::floor(500.0 - f * std::sin(a))));
}

TEST(PolarPanel, DrawsCurvesOnTheirRingsBreaksThemAtTheCentreAndGreysTheGrid) {
    test_application();
    plot::Figure figure = framed(1000.0, 1000.0, 200.0);
    plot::Panel& panel = figure.panels[0];
    plot::Polar polar;
    polar.radial = {-20.0, 2.0};
    for (double db : {0.0, -6.0, -12.0, -18.0}) polar.radial_ticks.push_back({db, ""});
    for (int k = 0; k < 8; ++k) polar.angle_ticks.push_back({45.0 * k, ""});
    polar.grid_opacity = 0.4;
    panel.polar = polar;
    std::vector<double> around;
    for (int k = 0; k <= 720; ++k) around.push_back(k * std::numbers::pi / 360.0);
    panel.items.emplace_back(polar_curve(around, std::vector<float>(around.size(), 0.0f)));
    panel.items.emplace_back(polar_curve(around, std::vector<float>(around.size(), -6.0f)));
    // From -3 dB at 180° to -40 dB at 270°: it reaches the centre and stops there.
    panel.items.emplace_back(polar_curve({std::numbers::pi, 1.5 * std::numbers::pi}, {-3.0f, -40.0f}));
    const QImage image = decoded(PngFigureRenderer().render_png(figure));
    ASSERT_EQ(image.size(), QSize(1000, 1000));

    const QColor first("#1f77b4");
    const QColor second("#ff7f0e");
    const QColor third("#2ca02c");
    EXPECT_EQ(image.pixelColor(at_polar(0.0, 0.0)), first) << text_of(image.pixelColor(at_polar(0.0, 0.0)));
    EXPECT_EQ(image.pixelColor(at_polar(90.0, -6.0)), second) << text_of(image.pixelColor(at_polar(90.0, -6.0)));
    EXPECT_EQ(image.pixelColor(at_polar(180.0, -10.0)), third);
    const auto is = [](QColor colour) { return [colour](QColor c) { return near(c, colour, 40); }; };
    EXPECT_EQ(count_pixels(image, is(third), QRect(490, 520, 21, 380)), 0) << "drawn past the break";
    EXPECT_EQ(count_pixels(image, is(third), QRect(520, 400, 380, 200)), 0);

    // A grid circle where no spoke or curve crosses it: its darkest pixel is black at 0.4 over
    // the white face, none darker.
    int darkest = 255;
    for (int r = -4; r <= 4; ++r) {
        const QPoint p = at_polar(67.5, -12.0) +
                         QPoint(static_cast<int>(std::lround(r * std::cos(67.5 * std::numbers::pi / 180.0))),
                                -static_cast<int>(std::lround(r * std::sin(67.5 * std::numbers::pi / 180.0))));
        darkest = std::min(darkest, image.pixelColor(p).red());
    }
    EXPECT_NEAR(darkest, blend(QColor(0, 0, 0), 0.4, WHITE).red(), 6);
}

TEST(MeshAndColorBar, FillCellsFromTheTableAndShowItsRangeUpTheBar) {
    test_application();
    plot::Figure figure = framed(1000.0, 600.0, 100.0);
    plot::Panel& panel = figure.panels[0];
    plot::Mesh mesh;
    mesh.x = std::make_shared<const std::vector<double>>(std::vector<double>{1.0, 2.0});
    mesh.y = std::make_shared<const std::vector<double>>(std::vector<double>{1.0, 2.0});
    mesh.values = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, -30.0f, NAN, -15.0f});
    mesh.rows = 2;
    mesh.columns = 2;
    mesh.table = plot::viridis();
    mesh.levels = {-30.0, 0.0};
    panel.items.emplace_back(mesh);
    panel.x.set_range(0.5, 2.5);
    panel.y.set_range(0.5, 2.5);
    panel.colorbar = plot::ColorBar{};
    const QImage image = decoded(PngFigureRenderer().render_png(figure));

    // The bar takes its room: the data view is 640 px wide from x = 100, 400 px tall.
    const QColor last = qt(plot::viridis().back());
    const QColor first = qt(plot::viridis().front());
    EXPECT_EQ(image.pixelColor(260, 400), last);   // 0 dB, the last colour
    EXPECT_EQ(image.pixelColor(580, 400), first);  // -30 dB, the first
    EXPECT_EQ(image.pixelColor(580, 200), qt(plot::viridis()[*plot::table_index(-15.0, mesh.levels)]));
    EXPECT_EQ(image.pixelColor(260, 200), WHITE);  // the NaN cell shows the face
    // The bar: 400 / 20 px wide at x = 780, yellow at its top, purple at its bottom.
    EXPECT_EQ(image.pixelColor(790, 100), last);
    EXPECT_EQ(image.pixelColor(790, 499), first);
    EXPECT_EQ(image.pixelColor(760, 300), WHITE);  // the pad between panel and bar
}

TEST(Legend, BestPlaceAvoidsTheCurve) {
    test_application();
    plot::Figure figure = framed(800.0, 600.0, 100.0);
    plot::Panel& panel = figure.panels[0];
    plot::Curve curve;
    std::vector<double> xs;
    std::vector<float> ys;
    for (int k = 0; k <= 100; ++k) {
        xs.push_back(0.5 + 0.5 * k / 100.0);
        ys.push_back(0.97f);
    }
    curve.x = std::make_shared<const std::vector<double>>(xs);
    curve.y = std::make_shared<const std::vector<float>>(ys);
    curve.label = "through the upper right";
    curve.cycle_color = true;
    panel.items.emplace_back(curve);
    panel.x.set_range(0.0, 1.0);
    panel.y.set_range(0.0, 1.0);
    panel.legend = {.shown = true, .location = plot::LegendLocation::best};
    const QImage image = decoded(PngFigureRenderer().render_png(figure));
    const QColor frame = blend(QColor(0, 0, 0), 0.8, WHITE);
    const auto is_frame = [&](QColor c) { return near(c, frame, 3); };
    EXPECT_GT(count_pixels(image, is_frame, QRect(101, 101, 299, 150)), 50);  // upper left
    EXPECT_EQ(count_pixels(image, is_frame, QRect(400, 101, 299, 150)), 0);   // upper right
}

// The border of face around what is drawn, in pixels, on each side: left, top, right, bottom.
std::array<int, 4> face_border(const QImage& image) {
    const QRgb face = image.pixel(0, 0);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != face) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {left, top, image.width() - 1 - right, image.height() - 1 - bottom};
}

TEST(PngFigureRenderer, CropsToWhatIsDrawnPlusItsMargin) {
    test_application();
    for (const auto& [name, figure] : {std::pair{"polar panels", testing::polar_panels_figure(100.0)},
                                       std::pair{"mesh", testing::mesh_colorbar_figure(100.0)}}) {
        SCOPED_TRACE(name);
        const QImage cropped = decoded(PngFigureRenderer().render_png(figure));
        plot::Figure whole = figure;
        whole.crop_margin_in.reset();
        const QImage uncropped = decoded(PngFigureRenderer().render_png(whole));
        EXPECT_EQ(uncropped.size(), QSize(figure.size.width_px(), figure.size.height_px()));
        // 0.1 in at 100 dpi: ten pixels of face on every side, no more and no less.
        for (int side : face_border(cropped)) EXPECT_EQ(side, 10);
        const auto drawn = [](QColor c) { return c != WHITE; };
        EXPECT_EQ(count_pixels(cropped, drawn), count_pixels(uncropped, drawn)) << "a drawn pixel was lost";
        EXPECT_LT(cropped.width(), uncropped.width());
    }
}

TEST(PngFigureRenderer, TightFiguresScaleWithTheirResolution) {
    test_application();
    for (const auto& make : {testing::polar_panels_figure, testing::mesh_colorbar_figure}) {
        const QImage low = decoded(PngFigureRenderer().render_png(make(150.0)));
        const QImage high = decoded(PngFigureRenderer().render_png(make(300.0)));
        EXPECT_NEAR(static_cast<double>(high.width()) / low.width(), 2.0, 0.1);
        EXPECT_NEAR(static_cast<double>(high.height()) / low.height(), 2.0, 0.1);
    }
}

}  // namespace
}  // namespace tarkel::views
