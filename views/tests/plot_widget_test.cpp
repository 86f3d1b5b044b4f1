#include "views/plot_widget.h"

#include "foundation/tests/test_support.h"
#include "plot/scale.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QWheelEvent>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::count_pixels;
using testing::grab_png;
using testing::test_application;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A shown plot of `size` whose lanes have a 40 px left axis and a 20 px bottom axis and show
// 0 .. 10 by -1 .. 1, in the program's on-screen style.
struct ShownPlot {
    QApplication& application = test_application();  // before any widget
    std::unique_ptr<PlotWidget> plot = std::make_unique<PlotWidget>();

    explicit ShownPlot(QSize size = {400, 200}, int lanes = 1) {
        set_plot_defaults();
        while (plot->lane_count() < static_cast<std::size_t>(lanes)) plot->add_lane();
        for (std::size_t i = 0; i < plot->lane_count(); ++i) {
            PlotLane& lane = plot->lane(i);
            lane.panel().y.extent_px = 40.0;
            lane.panel().x.extent_px = 20.0;
            lane.changed();
            lane.view_box().set_x_range(0.0, 10.0);
            lane.view_box().set_y_range(-1.0, 1.0);
        }
        plot->resize(size);
        plot->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    }
    [[nodiscard]] ViewBox& view(std::size_t lane = 0) const { return plot->lane(lane).view_box(); }
    [[nodiscard]] QWidget* canvas() const { return plot->viewport(); }
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) const {
        QTest::mousePress(canvas(), button, {}, from);
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), button, {}, to);
    }
};

void expect_range(plot::Range range, double lo, double hi, double tolerance = 1e-9) {
    EXPECT_NEAR(range.lo, lo, tolerance);
    EXPECT_NEAR(range.hi, hi, tolerance);
}

// ---- ranges and the user notification ----

TEST(PlotWidget, ADragPansByTheDraggedDistanceAndOnlyItIsTheUsers) {
    ShownPlot shown;  // data view x 40 .. 400: 36 px a second
    ShownPlot follower;
    follower.view().link_x(shown.view());
    QSignalSpy by_user(&shown.view(), &ViewBox::range_changed_by_user);
    QSignalSpy any(&shown.view(), &ViewBox::range_changed);
    QSignalSpy follower_by_user(&follower.view(), &ViewBox::range_changed_by_user);
    shown.view().set_mouse_enabled(true, false);

    shown.drag({200, 90}, {110, 60});
    expect_range(shown.view().x_range(), 2.5, 12.5);
    expect_range(shown.view().y_range(), -1.0, 1.0);  // y is not enabled
    EXPECT_EQ(by_user.count(), 1);
    EXPECT_EQ(any.count(), 1);
    expect_range(follower.view().x_range(), 2.5, 12.5);
    EXPECT_EQ(follower_by_user.count(), 0) << "a link follows by a call";

    // Dragging down shows higher y once y is enabled: the data follows the pointer.
    shown.view().set_mouse_enabled(true, true);
    shown.drag({200, 90}, {200, 135});  // 45 px of the 180 px data view: a quarter of the span
    expect_range(shown.view().y_range(), -0.5, 1.5);

    by_user.clear();
    shown.view().set_x_range(0.0, 10.0);
    shown.view().scale_by(0.5, 1.0, {5.0, 0.0});
    follower.view().set_x_range(1.0, 2.0);  // moves `shown` through the link
    expect_range(shown.view().x_range(), 1.0, 2.0);
    EXPECT_EQ(by_user.count(), 0) << "calls, links and scaling are never the user's";

    // With the mouse off on both axes a drag moves nothing and tells no one.
    shown.view().set_mouse_enabled(false, false);
    any.clear();
    const plot::Range x = shown.view().x_range();
    const plot::Range y = shown.view().y_range();
    shown.drag({200, 90}, {110, 60});
    EXPECT_EQ(shown.view().x_range(), x);
    EXPECT_EQ(shown.view().y_range(), y);
    EXPECT_EQ(any.count(), 0);
    EXPECT_EQ(by_user.count(), 0);
}

TEST(PlotWidget, OnALogAxisPaddingDragsAndTheAutomaticRangeWorkInDecades) {
    ShownPlot shown;  // data view x 40 .. 400
    PlotLane& lane = shown.plot->lane();
    ViewBox& view = shown.view();
    lane.panel().x.set_scale(plot::Scale::log10);
    lane.changed();

    // Three decades padded by 0.02 of their span: 0.06 of a decade a side.
    view.set_x_range(20.0, 20000.0, 0.02);
    expect_range(view.x_range(), 20.0 / std::pow(10.0, 0.06), 20000.0 * std::pow(10.0, 0.06), 1e-6);

    // 360 px over three decades: a 120 px drag to the left shows one decade later.
    view.set_x_range(10.0, 10000.0);
    shown.drag({300, 90}, {180, 90});
    expect_range(view.x_range(), 100.0, 100000.0, 1e-6);

    // Two decades of data with the axis's 0.05 margin: a tenth of a decade a side.
    plot::Curve curve;
    curve.x = std::make_shared<const std::vector<double>>(std::vector<double>{10.0, 1000.0});
    curve.y = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 0.5f});
    lane.add_item(curve);
    view.set_auto_range(true, false);
    expect_range(view.x_range(), std::pow(10.0, 0.9), std::pow(10.0, 3.1), 1e-9);
}

TEST(PlotWidget, LinkedViewsMoveEachOtherWithoutRecursionAndSurviveEitherOnesEnd) {
    test_application();
    auto a = std::make_unique<PlotWidget>();
    auto b = std::make_unique<PlotWidget>();
    auto c = std::make_unique<PlotWidget>();
    ViewBox& va = a->lane().view_box();
    ViewBox& vb = b->lane().view_box();
    ViewBox& vc = c->lane().view_box();
    va.set_x_range(3.0, 4.0);
    vc.set_x_range(0.0, 1.0);
    vc.link_x(vb);
    vb.link_x(va);
    // The new follower takes the range at once, and so does the view already linked to it.
    expect_range(vb.x_range(), 3.0, 4.0);
    expect_range(vc.x_range(), 3.0, 4.0);

    // A loop of links, one of them twice: each view still moves once per change.
    va.link_x(vc);
    vb.link_x(va);
    QSignalSpy a_changed(&va, &ViewBox::range_changed);
    QSignalSpy b_changed(&vb, &ViewBox::range_changed);
    QSignalSpy c_changed(&vc, &ViewBox::range_changed);
    vc.set_x_range(1.0, 2.0);
    for (ViewBox* view : {&va, &vb, &vc}) expect_range(view->x_range(), 1.0, 2.0);
    EXPECT_EQ(a_changed.count(), 1);
    EXPECT_EQ(b_changed.count(), 1);
    EXPECT_EQ(c_changed.count(), 1);
    va.set_x_range(5.0, 6.0);
    expect_range(vc.x_range(), 5.0, 6.0);

    // Destroying one leaves the others linked and working.
    b.reset();
    va.set_x_range(7.0, 8.0);
    expect_range(vc.x_range(), 7.0, 8.0);
    vc.unlink_x();
    va.set_x_range(0.0, 1.0);
    expect_range(vc.x_range(), 7.0, 8.0);
    a.reset();
    vc.set_x_range(2.0, 3.0);  // its last link's view is gone
    expect_range(vc.x_range(), 2.0, 3.0);
}

TEST(PlotWidget, DroppingOneXLinkKeepsEveryOtherLinkOfBothViews) {
    test_application();
    PlotWidget leader;
    PlotWidget follower;
    PlotWidget other;
    PlotLane& follower_second = follower.add_lane();
    follower_second.view_box().link_x(follower.lane().view_box());
    follower.set_x_link(leader);
    other.set_x_link(leader);

    follower.drop_x_link(leader);
    leader.set_x_range(3.0, 4.0);
    expect_range(other.lane().view_box().x_range(), 3.0, 4.0);  // the leader's other link stays
    EXPECT_NE(follower.lane().view_box().x_range().lo, 3.0) << "the dropped link moves nothing";
    follower.set_x_range(6.0, 7.0);
    expect_range(follower_second.view_box().x_range(), 6.0, 7.0);  // the follower's own lanes stay linked
    expect_range(leader.lane().view_box().x_range(), 3.0, 4.0);    // dropped both ways

    leader.drop_x_link(follower);  // no link left: nothing happens
    other.drop_x_link(leader);     // from the other end of the link
    leader.set_x_range(1.0, 2.0);
    expect_range(other.lane().view_box().x_range(), 3.0, 4.0);
}

TEST(PlotWidget, LimitsBoundPansZoomOutAndPaddedRanges) {
    ShownPlot shown;
    ViewBox& view = shown.view();
    view.set_x_limits({0.0, 20.0, 10.0});
    view.set_x_range(2.0, 6.0);
    shown.drag({100, 90}, {380, 90});  // 280 px right would show before 0
    expect_range(view.x_range(), 0.0, 4.0);
    for (int i = 0; i < 6; ++i) shown.drag({380, 90}, {50, 90});  // 3.7 s a drag, far past 20 s
    expect_range(view.x_range(), 16.0, 20.0);
    view.scale_by(10.0, 1.0, {18.0, 0.0});  // a 40 s span wanted
    expect_range(view.x_range(), 10.0, 20.0);

    ShownPlot padded;
    padded.view().set_x_range(0.0, 10.0, 0.02);
    expect_range(padded.view().x_range(), -0.2, 10.2);
    padded.view().set_x_limits({0.0, std::nullopt, std::nullopt});
    expect_range(padded.view().x_range(), 0.0, 10.4);  // kept its span, moved inside
    padded.view().set_x_limits({0.0, 10.1, std::nullopt});
    padded.view().set_x_range(0.0, 10.0, 0.02);
    expect_range(padded.view().x_range(), 0.0, 10.1);  // wider than the room: the whole room

    EXPECT_THROW(view.set_x_limits({5.0, 1.0, std::nullopt}), plot::FigureError);
    expect_range(view.x_range(), 10.0, 20.0);
}

TEST(PlotWidget, ScalingKeepsTheAnchorAndRefusesWhatWouldBreakTheView) {
    ShownPlot shown;
    ViewBox& view = shown.view();
    const double notch = std::pow(1.001, 120.0);  // 1.12743
    view.scale_by(1.0 / notch, 1.0, {4.0, 0.0});
    const plot::Range x = view.x_range();
    EXPECT_NEAR(x.span(), 10.0 * 0.88697, 1e-4);
    EXPECT_NEAR((4.0 - x.lo) / x.span(), 0.4, 1e-12) << "the anchor's time stays where it was";
    expect_range(view.y_range(), -1.0, 1.0);

    QSignalSpy any(&view, &ViewBox::range_changed);
    struct Case {
        const char* name;
        std::function<void(ViewBox&)> call;
    };
    const std::vector<Case> ignored = {
        {"zero factor",
         [](ViewBox& v) {
             v.scale_by(0.0, 1.0, {4.0, 0.0});
         }},
        {"negative factor",
         [](ViewBox& v) {
             v.scale_by(-2.0, 1.0, {4.0, 0.0});
         }},
        {"infinite factor",
         [](ViewBox& v) {
             v.scale_by(INF, 1.0, {4.0, 0.0});
         }},
        {"NaN y factor",
         [](ViewBox& v) {
             v.scale_by(2.0, NaN, {4.0, 0.0});
         }},
        {"NaN anchor",
         [](ViewBox& v) {
             v.scale_by(2.0, 1.0, {NaN, 0.0});
         }},
        {"collapse",
         [](ViewBox& v) {
             v.scale_by(1e-13, 1.0, {4.0, 0.0});
         }},
        {"NaN end", [](ViewBox& v) { v.set_x_range(NaN, 1.0); }},
        {"infinite end", [](ViewBox& v) { v.set_x_range(0.0, INF); }},
        {"NaN padding", [](ViewBox& v) { v.set_x_range(0.0, 1.0, NaN); }},
        {"no width", [](ViewBox& v) { v.set_x_range(3.0, 3.0); }},
        {"below 1e-12 of the span", [](ViewBox& v) { v.set_x_range(5.0, 5.0 + 1e-12); }},
    };
    for (const Case& row : ignored) {
        SCOPED_TRACE(row.name);
        row.call(view);
        expect_range(view.x_range(), x.lo, x.hi, 0.0);
    }
    EXPECT_EQ(any.count(), 0);

    view.set_x_range(8.0, 2.0);  // swapped ends are taken in order
    expect_range(view.x_range(), 2.0, 8.0);
}

TEST(PlotWidget, AutomaticRangesFitTheDataWhenItChanges) {
    ShownPlot shown;
    PlotLane& lane = shown.plot->lane();
    ViewBox& view = shown.view();
    view.set_auto_range(true, true);
    QSignalSpy any(&view, &ViewBox::range_changed);
    plot::Curve curve;
    curve.x = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 10.0});
    curve.y = std::make_shared<const std::vector<float>>(std::vector<float>{-2.0f, 2.0f});
    const std::size_t index = lane.add_item(curve);
    lane.changed();
    expect_range(view.x_range(), -0.5, 10.5);  // the axis's margin, 0.05 of the span a side
    expect_range(view.y_range(), -2.2, 2.2, 1e-6);
    EXPECT_EQ(any.count(), 1);

    // Turning it off keeps what shows; later data no longer moves the view.
    view.set_auto_range(false, false);
    lane.item<plot::Curve>(index).x = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 100.0});
    lane.changed();
    expect_range(view.x_range(), -0.5, 10.5);
    EXPECT_EQ(any.count(), 1);
}

// ---- pointer ----

class DoubleClickCounter : public PlotWidget {
public:
    std::vector<QPointF> at;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override { at.push_back(event->position()); }
};

TEST(PlotWidget, APressAndReleaseWithoutADragIsAClick) {
    ShownPlot shown;
    QSignalSpy clicks(shown.plot.get(), &PlotWidget::scene_clicked);
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {100, 50});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {101, 50});
    QTest::mousePress(shown.canvas(), Qt::RightButton, {}, {10, 190});  // on an axis: still a scene click
    QTest::mouseRelease(shown.canvas(), Qt::RightButton, {}, {10, 190});
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks[0][0].toPointF(), QPointF(100, 50));
    EXPECT_EQ(clicks[0][1].value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(clicks[1][0].toPointF(), QPointF(10, 190));
    EXPECT_EQ(clicks[1][1].value<Qt::MouseButton>(), Qt::RightButton);

    clicks.clear();
    shown.drag({100, 50}, {120, 50});
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {100, 50});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {100, 70});  // no move between
    shown.drag({100, 50}, {100, 80}, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 0) << "a drag is not a click";
    expect_range(shown.view().x_range(), -20.0 / 36.0, 10.0 - 20.0 / 36.0);  // only the left drag panned

    // A second button going down during a press spoils the click; a press with nothing else
    // held means the earlier one lost its release, and counts afresh.
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {100, 50});
    QTest::mousePress(shown.canvas(), Qt::RightButton, {}, {100, 50});
    QTest::mouseRelease(shown.canvas(), Qt::RightButton, {}, {100, 50});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {100, 50});
    EXPECT_EQ(clicks.count(), 0);
    QWidget elsewhere;
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {100, 50});
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, {5, 5});  // the release never reaches the canvas
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {150, 60});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {150, 60});
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toPointF(), QPointF(150, 60));
}

TEST(PlotWidget, DoubleClicksReachTheWidgetAndTheWheelItsParent) {
    test_application();
    DoubleClickCounter counter;
    counter.resize(300, 200);
    counter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&counter));
    QTest::mouseDClick(counter.viewport(), Qt::LeftButton, {}, {120, 60});
    ASSERT_FALSE(counter.at.empty());
    EXPECT_EQ(counter.at.back(), QPointF(120, 60));

    // Unfiltered, the plot leaves the wheel alone (Qt then hands it on to the scroll area
    // around the plot) and its range stays.
    const plot::Range before = counter.lane().view_box().x_range();
    for (QWidget* receiver : {counter.viewport(), static_cast<QWidget*>(&counter)}) {
        const QPointF at(100, 100);
        QWheelEvent wheel(at, receiver->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(receiver, &wheel);
        EXPECT_FALSE(wheel.isAccepted());
    }
    EXPECT_EQ(counter.lane().view_box().x_range(), before);
}

// ---- layout and mapping ----

TEST(PlotWidget, LanesShareTheHeightAndAxesTakeTheirFixedExtents) {
    ShownPlot shown({400, 300}, 2);
    PlotLane& main = shown.plot->lane(0);
    PlotLane& second = shown.plot->lane(1);
    EXPECT_EQ(main.rect_in_canvas(), QRectF(0, 0, 400, 150));
    EXPECT_EQ(second.rect_in_canvas(), QRectF(0, 150, 400, 150));
    EXPECT_EQ(second.view_box().rect_in_canvas(), QRectF(40, 150, 360, 130));

    second.set_visible(false);
    EXPECT_EQ(main.rect_in_canvas(), QRectF(0, 0, 400, 300)) << "a hidden lane takes no space";
    EXPECT_TRUE(second.rect_in_canvas().isEmpty());
    const QRectF data = main.view_box().rect_in_canvas();
    EXPECT_EQ(data, QRectF(40, 0, 360, 280));
    main.panel().inner_margins.top = 7.0;
    main.changed();
    EXPECT_EQ(main.view_box().rect_in_canvas(), QRectF(40, 7, 360, 273));

    ViewBox& view = main.view_box();
    view.set_x_range(2.0, 11.0);
    view.set_y_range(-1.0, 1.0);
    const QSizeF pixel = view.pixel_size();
    EXPECT_DOUBLE_EQ(pixel.width(), 9.0 / 360.0);
    EXPECT_DOUBLE_EQ(pixel.height(), 2.0 / 273.0);

    const plot::ScaleMap x(plot::Scale::linear, {2.0, 11.0}, 40.0, 400.0);
    const plot::ScaleMap y(plot::Scale::linear, {-1.0, 1.0}, 280.0, 7.0);
    for (QPointF pos : {QPointF(40, 7), QPointF(400, 280), QPointF(123.5, 201.25), QPointF(0, 0)}) {
        const QPointF mapped = view.map_to_view(pos);
        EXPECT_DOUBLE_EQ(mapped.x(), x.to_data(pos.x()));
        EXPECT_DOUBLE_EQ(mapped.y(), y.to_data(pos.y()));
    }
}

TEST(PlotWidget, APlotThatWasNeverGivenASizeCannotTellItsPixelSize) {
    test_application();
    PlotWidget plot;
    EXPECT_EQ(tarkel::testing::message_of<plot::FigureError>([&] { (void)plot.lane().view_box().pixel_size(); }),
              "the view has no size yet");
}

// ---- pixels ----

TEST(PlotWidget, PaintsALogAxisWithItsTicksGridAndTheProcessBackground) {
    ShownPlot shown({600, 200});
    PlotLane& lane = shown.plot->lane();
    plot::Axis& x = lane.panel().x;
    x.set_scale(plot::Scale::log10);
    x.set_ticks({{{20.0, "20"}, {100.0, "100"}, {1000.0, "1k"}, {20000.0, "20k"}}});
    x.tick_style = {{"DejaVu Sans"}, 8.0, false, {}};
    x.grid = {true, false, 0.15};
    lane.changed();
    lane.view_box().set_x_range(10.0, 100000.0);  // four decades over the 560 px data view
    const QImage image = grab_png(*shown.plot, "plot_widget_log_axis");

    const QColor background("#1e1e1e");
    EXPECT_EQ(image.pixelColor(300, 100), background) << "the data view";
    EXPECT_EQ(image.pixelColor(5, 5), background) << "the axis area";

    auto ink = [&](QColor c) { return c.lightness() > background.lightness() + 40; };
    const QRect label_row(0, 181, 600, 19);
    for (double hz : {20.0, 100.0, 1000.0, 20000.0}) {
        SCOPED_TRACE(hz);
        const double column = 40.0 + std::log10(hz / 10.0) / 4.0 * 560.0;
        // The centre of the ink near the tick is the tick's column.
        double sum = 0.0;
        int count = 0;
        for (int px = static_cast<int>(column) - 25; px <= static_cast<int>(column) + 25; ++px) {
            for (int py = label_row.top() + 7; py <= label_row.bottom(); ++py) {  // below the tick marks
                if (ink(image.pixelColor(px, py))) {
                    sum += px + 0.5;
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 5);
        EXPECT_NEAR(sum / count, column, 2.0);
        // Its grid line: visible on the background, fainter than the axis line.
        const QColor grid = image.pixelColor(static_cast<int>(column), 90);
        EXPECT_GT(grid.lightness(), background.lightness());
        EXPECT_LT(grid.lightness(), image.pixelColor(39, 90).lightness());
    }
    EXPECT_EQ(image.pixelColor(39, 90), QColor("#cccccc")) << "the left axis line";
}

}  // namespace
}  // namespace tarkel::views
