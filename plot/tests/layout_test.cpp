#include "plot/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tarkel::plot {
namespace {

// The score figure's geometry: 14 × 5.5 inches at 200 dpi, two panels 1.2 : 1 with a gap of
// 0.08 of the mean panel height between margins left 0.08, right 0.97, bottom 0.12, top 0.9.
Figure score_figure() {
    Figure figure;
    figure.size = FigureSize::inches(14.0, 5.5, 200.0);
    figure.panels.resize(2);
    figure.height_ratios = {1.2, 1.0};
    figure.gap = 0.08;
    figure.shared_x = true;
    figure.margins = FigureMargins{0.08, 0.97, 0.12, 0.9};
    return figure;
}

TEST(PanelFrames, SplitTheMarginBoxByRatiosAndGap) {
    const auto frames = panel_frames(score_figure());
    ASSERT_TRUE(frames[0] && frames[1]);
    const double h = 1100.0;
    // Fractions of the figure height from the bottom: lower 0.12 .. 0.4609, upper 0.4909 .. 0.9.
    EXPECT_NEAR(1.0 - frames[1]->bottom() / h, 0.12, 1e-9);
    EXPECT_NEAR(1.0 - frames[1]->top / h, 0.460909, 1e-6);
    EXPECT_NEAR(1.0 - frames[0]->bottom() / h, 0.490909, 1e-6);
    EXPECT_NEAR(1.0 - frames[0]->top / h, 0.9, 1e-9);
    EXPECT_NEAR(frames[0]->left, 0.08 * 2800, 1e-9);
    EXPECT_NEAR(frames[0]->right(), 0.97 * 2800, 1e-9);
}

TEST(PanelFrames, LetAHiddenLaneTakeNoSpace) {
    // Two lanes of a track's plot: no margins, no gap, equal heights.
    Figure figure;
    figure.size = FigureSize::pixels(800.0, 200.0);
    figure.panels.resize(2);
    auto frames = panel_frames(figure);
    EXPECT_DOUBLE_EQ(frames[0]->height, 100.0);
    EXPECT_DOUBLE_EQ(frames[1]->top, 100.0);

    figure.panels[1].visible = false;
    frames = panel_frames(figure);
    EXPECT_FALSE(frames[1]);
    EXPECT_DOUBLE_EQ(frames[0]->height, 200.0);

    // The data view of the main lane: 40 px left axis, 20 px time axis, 7 px free above.
    Panel& lane = figure.panels[0];
    lane.y.extent_px = 40.0;
    lane.x.extent_px = 20.0;
    lane.inner_margins.top = 7.0;
    const PixelRect view = data_view(lane, *frames[0]);
    EXPECT_DOUBLE_EQ(view.left, 40.0);
    EXPECT_DOUBLE_EQ(view.top, 7.0);
    EXPECT_DOUBLE_EQ(view.width, 760.0);
    EXPECT_DOUBLE_EQ(view.height, 173.0);
}

TEST(DataExtent, CoversWhatIsDrawnAndSharedXJoinsThePanels) {
    Figure figure = score_figure();
    Panel& activity = figure.panels[0];
    activity.items.emplace_back(HBars{2.0, 0.35, {{1.0, 4.0}, {6.0, 7.5}}, Color{}});
    activity.items.emplace_back(VSpan{-2.0, -1.0, Color{}});
    Text note;
    note.x = 100.0;  // a text never widens the range
    activity.items.emplace_back(note);
    Panel& error = figure.panels[1];
    Curve trace;
    trace.x = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0, 2.0, 9.0});
    trace.y = std::make_shared<const std::vector<float>>(std::vector<float>{3.0f, std::nanf(""), -1.0f, 20.0f});
    error.items.emplace_back(trace);

    EXPECT_EQ(data_extent(activity, Dimension::x, Scale::linear), (Range{-2.0, 7.5}));
    EXPECT_EQ(data_extent(activity, Dimension::y, Scale::linear), (Range{1.825, 2.175}));
    // The NaN point takes no part along either dimension.
    EXPECT_EQ(data_extent(error, Dimension::x, Scale::linear), (Range{0.0, 9.0}));
    EXPECT_EQ(data_extent(error, Dimension::y, Scale::linear), (Range{-1.0, 20.0}));
    EXPECT_EQ(data_extent(error, Dimension::y, Scale::log10), (Range{3.0, 20.0}));

    // Both panels show one time range over both panels' items, with the usual margin.
    const Range top = x_view_range(figure, 0);
    EXPECT_EQ(top, x_view_range(figure, 1));
    EXPECT_NEAR(top.lo, -2.0 - 0.05 * 11.0, 1e-12);
    EXPECT_NEAR(top.hi, 9.0 + 0.05 * 11.0, 1e-12);
    EXPECT_EQ(&x_axis_in_charge(figure, 0), &figure.panels[1].x);

    error.y.set_range(-0.5, 23.0);
    EXPECT_EQ(y_view_range(figure, 1), (Range{-0.5, 23.0}));
    figure.shared_x = false;
    EXPECT_NEAR(x_view_range(figure, 0).hi, 7.5 + 0.05 * 9.5, 1e-12);
}

TEST(DrawingOrder, RisesByZAndKeepsInsertionOrderWithin) {
    Panel panel;
    VLine playhead;
    playhead.x = 1.0;
    VLine hidden;
    hidden.visible = false;
    Text label;
    label.z = 10.0;
    panel.items.emplace_back(label);
    panel.items.emplace_back(Curve{});
    panel.items.emplace_back(VSpan{});
    panel.items.emplace_back(playhead);
    panel.items.emplace_back(hidden);
    const auto order = drawing_order(panel);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &panel.items[2]);  // the shaded span lies beneath everything
    EXPECT_EQ(order[1], &panel.items[1]);
    EXPECT_EQ(order[2], &panel.items[3]);
    EXPECT_EQ(order[3], &panel.items[0]);
}

// ---- rows, tight layout, colour bars and legends ----

TEST(PanelFrames, LineARowUpSideBySide) {
    Figure figure;
    figure.size = FigureSize::inches(12.0, 6.0, 100.0);
    figure.panels.resize(2);
    figure.arrangement = Arrangement::row;
    figure.margins = FigureMargins{0.1, 0.9, 0.1, 0.9};
    figure.gap = 0.2;  // of the mean panel width: 960 px hold 2 panels and 0.2 of one between
    const auto frames = panel_frames(figure);
    const double panel = 960.0 / 2.2;
    EXPECT_NEAR(frames[0]->left, 120.0, 1e-9);
    EXPECT_NEAR(frames[0]->width, panel, 1e-9);
    EXPECT_NEAR(frames[1]->left, 120.0 + 1.2 * panel, 1e-9);
    EXPECT_NEAR(frames[1]->right(), 1080.0, 1e-9);
    EXPECT_NEAR(frames[1]->top, 60.0, 1e-9);
    EXPECT_NEAR(frames[1]->height, 480.0, 1e-9);
}

TEST(TightFrames, FitEveryDecorationInsideThePaddedFigure) {
    Figure figure;
    figure.size = FigureSize::pixels(1000.0, 500.0);
    figure.panels.resize(2);
    figure.arrangement = Arrangement::row;
    const std::vector<Reach> reach = {{60.0, 30.0, 20.0, 40.0}, {50.0, 45.0, 80.0, 35.0}};
    const auto frames = tight_frames(figure, reach, 10.0);
    // Left 60 + 10, between them 20 + 50 + 10, right 80 + 10; above the highest title 45 + 10,
    // below the lowest axis 40 + 10; the two widths equal.
    EXPECT_NEAR(frames[0]->left, 70.0, 1e-9);
    EXPECT_NEAR(frames[0]->width, 380.0, 1e-9);
    EXPECT_NEAR(frames[1]->left, 530.0, 1e-9);
    EXPECT_NEAR(frames[1]->width, 380.0, 1e-9);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames[i]->top, 55.0, 1e-9);
        EXPECT_NEAR(frames[i]->bottom(), 450.0, 1e-9);
        // Every decoration inside the figure, a pad from its edge.
        EXPECT_GE(frames[i]->left - reach[i].left, 10.0 - 1e-9);
        EXPECT_GE(frames[i]->top - reach[i].top, 10.0 - 1e-9);
        EXPECT_LE(frames[i]->right() + reach[i].right, 990.0 + 1e-9);
        EXPECT_LE(frames[i]->bottom() + reach[i].bottom, 490.0 + 1e-9);
    }
    EXPECT_NEAR((frames[1]->left - reach[1].left) - (frames[0]->right() + reach[0].right), 10.0, 1e-9);

    // In a column the ratios share the height; a hidden panel takes nothing.
    figure.arrangement = Arrangement::column;
    figure.panels.resize(3);
    figure.panels[1].visible = false;
    figure.height_ratios = {2.0, 1.0, 1.0};
    const auto column = tight_frames(figure, {{10.0, 20.0, 5.0, 30.0}, {}, {40.0, 20.0, 5.0, 30.0}}, 10.0);
    EXPECT_FALSE(column[1]);
    EXPECT_NEAR(column[0]->left, 50.0, 1e-9);
    EXPECT_NEAR(column[0]->top, 30.0, 1e-9);
    EXPECT_NEAR(column[2]->bottom(), 460.0, 1e-9);
    EXPECT_NEAR(column[0]->height, 2.0 * column[2]->height, 1e-9);
    EXPECT_NEAR(column[2]->top - column[0]->bottom(), 60.0, 1e-9);
}

TEST(PanelBoxes, ColorBarTakesItsRoomFromThePanelAndPolarPanelsAreSquare) {
    Panel panel;
    panel.colorbar.emplace();
    const PanelBoxes boxes = panel_boxes(panel, {100.0, 50.0, 800.0, 400.0});
    // The panel keeps 0.8 of the width; the bar stands at 0.85, 400 / 20 wide, full height.
    EXPECT_NEAR(boxes.data.width, 640.0, 1e-9);
    EXPECT_NEAR(boxes.data.height, 400.0, 1e-9);
    ASSERT_TRUE(boxes.colorbar);
    EXPECT_NEAR(boxes.colorbar->left, 780.0, 1e-9);
    EXPECT_NEAR(boxes.colorbar->width, 20.0, 1e-9);
    EXPECT_NEAR(boxes.colorbar->height, 400.0, 1e-9);
    // A slot narrower than the bar's aspect allows: the bar fills its width and shrinks in height.
    const PanelBoxes narrow = panel_boxes(panel, {0.0, 0.0, 100.0, 400.0});
    EXPECT_NEAR(narrow.colorbar->width, 15.0, 1e-9);
    EXPECT_NEAR(narrow.colorbar->height, 300.0, 1e-9);
    EXPECT_NEAR(narrow.colorbar->top, 50.0, 1e-9);

    Panel polar;
    polar.polar = Polar{.radial = {-20.0, 2.0}};
    const PanelBoxes square = panel_boxes(polar, {0.0, 0.0, 600.0, 400.0});
    EXPECT_NEAR(square.data.left, 100.0, 1e-9);
    EXPECT_NEAR(square.data.width, 400.0, 1e-9);
    EXPECT_FALSE(square.colorbar);
}

TEST(PolarPoint, PutsTheRadialRangeFromCentreToRim) {
    const Polar polar{.radial = {-20.0, 2.0}};
    const PixelRect view{0.0, 0.0, 220.0, 220.0};
    // 0 dB at 0° lies to the right, 20/22 of the radius out; 90° straight up.
    const auto east = polar_point(polar, view, 0.0, 0.0);
    ASSERT_TRUE(east);
    EXPECT_NEAR(east->x, 110.0 + 100.0, 1e-9);
    EXPECT_NEAR(east->y, 110.0, 1e-9);
    const auto up = polar_point(polar, view, std::numbers::pi / 2, 0.0);
    EXPECT_NEAR(up->x, 110.0, 1e-9);
    EXPECT_NEAR(up->y, 10.0, 1e-9);
    EXPECT_NEAR(polar_point(polar, view, 1.0, -20.0)->x, 110.0, 1e-9);
    EXPECT_FALSE(polar_point(polar, view, 0.0, -20.5));
    EXPECT_FALSE(polar_point(polar, view, 0.0, 2.5));
    EXPECT_FALSE(polar_point(polar, view, std::nan(""), 0.0));
    // Clockwise from north, 90° is east.
    const auto turned = polar_point(Polar{.zero_deg = 90.0, .clockwise = true, .radial = {-20.0, 2.0}}, view,
                                    std::numbers::pi / 2, 0.0);
    EXPECT_NEAR(turned->x, 210.0, 1e-9);
    EXPECT_NEAR(turned->y, 110.0, 1e-9);
}

TEST(PolarRuns, BreakACurveWhereItLeavesTheRadialRange) {
    const Polar polar{.radial = {-20.0, 2.0}};
    const PixelRect view{0.0, 0.0, 220.0, 220.0};
    const double quarter = std::numbers::pi / 2;
    // From -3 dB to a neighbour at -40 dB: the line reaches -20 dB, the centre, 17/37 of the way
    // and stops there; the next point, still below, adds nothing; back above -20 a new run starts.
    const auto runs = polar_runs(polar, view, {0.0, quarter, 2.0 * quarter, 3.0 * quarter}, {-3.0, -40.0, -40.0, -9.0});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[0][0], *polar_point(polar, view, 0.0, -3.0));
    EXPECT_NEAR(runs[0][1].x, 110.0, 1e-9);
    EXPECT_NEAR(runs[0][1].y, 110.0, 1e-9);
    // Between -40 and -9 dB the line is back at -20 dB 20/31 of the way.
    ASSERT_EQ(runs[1].size(), 2u);
    EXPECT_NEAR(runs[1][0].x, 110.0, 1e-9);
    EXPECT_EQ(runs[1][1], *polar_point(polar, view, 3.0 * quarter, -9.0));

    // Past the rim the curve is cut where it crosses 2 dB: from -3 dB at 0 to +40 at 1 rad, 5/43
    // of the way, at the angle of that share.
    const auto rim = polar_runs(polar, view, {0.0, 1.0}, {-3.0, 40.0});
    ASSERT_EQ(rim.size(), 1u);
    const PixelPoint expected = *polar_point(polar, view, 5.0 / 43.0, 2.0);
    EXPECT_NEAR(rim[0][1].x, expected.x, 1e-9);
    EXPECT_NEAR(rim[0][1].y, expected.y, 1e-9);

    // A point that is not finite breaks the curve; a curve wholly outside draws nothing.
    EXPECT_EQ(polar_runs(polar, view, {0.0, 0.1, 0.2, 0.3}, {0.0, std::nan(""), 0.0, 0.0}).size(), 1u);
    EXPECT_TRUE(polar_runs(polar, view, {0.0, 1.0}, {-30.0, -25.0}).empty());
}

TEST(MeshEdges, LieHalfwayBetweenCentresAndHalfAStepBeyond) {
    EXPECT_EQ(mesh_edges({1.0, 2.0, 4.0, 8.0}), (std::vector<double>{0.5, 1.5, 3.0, 6.0, 10.0}));
    // In data units also for log-spaced centres, so the first edge may lie at or below zero.
    EXPECT_EQ(mesh_edges({100.0, 1000.0}), (std::vector<double>{-350.0, 550.0, 1450.0}));
    EXPECT_EQ(mesh_edges({-180.0}), (std::vector<double>{-180.5, -179.5}));
    EXPECT_TRUE(mesh_edges({}).empty());

    Panel panel;
    Mesh mesh;
    mesh.x = std::make_shared<const std::vector<double>>(std::vector<double>{100.0, 200.0, 400.0});
    mesh.y = std::make_shared<const std::vector<double>>(std::vector<double>{-10.0});
    panel.items.emplace_back(mesh);
    EXPECT_EQ(data_extent(panel, Dimension::x, Scale::linear), (Range{50.0, 500.0}));
    EXPECT_EQ(data_extent(panel, Dimension::y, Scale::linear), (Range{-10.5, -9.5}));
}

TEST(LegendBox, SitsAtItsAnchorOrWhereItHidesTheFewestPoints) {
    const PixelRect view{100.0, 100.0, 200.0, 200.0};
    Legend legend;
    // Upper-right corner at (0, 1.1) of the view: left of the panel, its top above the panel's.
    legend.anchor = AxesPoint{0.0, 1.1};
    const PixelRect anchored = legend_box(legend, view, 60.0, 40.0, 5.0, {});
    EXPECT_NEAR(anchored.right(), 100.0, 1e-9);
    EXPECT_NEAR(anchored.top, 80.0, 1e-9);

    legend.anchor.reset();
    legend.location = LegendLocation::lower_left;
    const PixelRect lower_left = legend_box(legend, view, 60.0, 40.0, 5.0, {});
    EXPECT_NEAR(lower_left.left, 105.0, 1e-9);
    EXPECT_NEAR(lower_left.bottom(), 295.0, 1e-9);

    // A curve through the upper right: "best" takes the next place, the upper left; with points
    // everywhere but the lower right, the lower right.
    legend.location = LegendLocation::best;
    std::vector<PixelPoint> upper_right;
    for (double x = 230.0; x < 300.0; x += 5.0) upper_right.push_back({x, 110.0});
    const PixelRect best = legend_box(legend, view, 60.0, 40.0, 5.0, upper_right);
    EXPECT_NEAR(best.left, 105.0, 1e-9);
    EXPECT_NEAR(best.top, 105.0, 1e-9);
    std::vector<PixelPoint> most;
    for (double x = 100.0; x <= 300.0; x += 5.0)
        for (double y = 100.0; y <= 300.0; y += 5.0)
            if (x < 220.0 || y < 240.0) most.push_back({x, y});
    const PixelRect lower_right = legend_box(legend, view, 60.0, 40.0, 5.0, most);
    EXPECT_NEAR(lower_right.right(), 295.0, 1e-9);
    EXPECT_NEAR(lower_right.bottom(), 295.0, 1e-9);
}

TEST(CycleColors, GiveTheCycleToCurvesThatLeaveTheirColourToIt) {
    Panel panel;
    Curve first, own, hidden, next;
    first.cycle_color = true;
    hidden.cycle_color = true;
    hidden.visible = false;
    next.cycle_color = true;
    panel.items = {first, own, VLine{}, hidden, next};
    const auto colours = cycle_colors(panel);
    ASSERT_EQ(colours.size(), 5u);
    EXPECT_EQ(colours[0], Color::hex("#1f77b4"));
    EXPECT_FALSE(colours[1]);
    EXPECT_FALSE(colours[2]);
    EXPECT_FALSE(colours[3]);  // a hidden curve takes no step
    EXPECT_EQ(colours[4], Color::hex("#ff7f0e"));
    EXPECT_EQ(color_cycle().size(), 10u);
    EXPECT_EQ(color_cycle().back(), Color::hex("#17becf"));
}

}  // namespace
}  // namespace tarkel::plot
