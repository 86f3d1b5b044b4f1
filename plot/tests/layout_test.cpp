#include "plot/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

}  // namespace
}  // namespace tarkel::plot
