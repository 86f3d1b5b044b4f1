/*
 * Checks a waveform plot widget by feeding it audio buffers, calls and pointer events, then
 * reading back its curves, images, ranges, signals and rendered pixels. Most tests start from a
 * ShownPlot, which puts the plot inside a host widget and waits until it is on screen, because
 * rectangles and pixel sizes depend on a finished layout. Case tables usually run every row on the
 * same plot, so state carries over from row to row and the rows first reset whatever they depend
 * on, such as view mode, lane count or time range. Sharing and caching are tested by comparing
 * handles to the underlying arrays, drawing by comparing curve values or counting pixels in a
 * grabbed image.
 */
#include "views/waveform_plot.h"

#include "plot/colormap.h"
#include "plot/spectrogram.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using plot::Curve;
using plot::Range;
using signal::AudioBuffer;
using testing::count_pixels;
using testing::grab_png;
using testing::MarkingTranslator;
using testing::test_application;

// Holds five hints joined by four bullet separators, a count the status tip test checks. The text
// has to match the widget's source string exactly, double spaces around the bullets included,
// because it is compared both with the tip and with the source the translator is asked for.
// fromUtf8 is needed for the bullets, which are not ASCII.
const QString STATUS_TIP = QString::fromUtf8(
    "Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  Right click / Space: "
    "pause  •  Scroll: zoom  •  Drag: pan");

// Wheel events and double clicks that reach the plot's parent, as a track list would see them.
class ParentLog : public QObject {
public:
    // A wheel event carries no button of its own, so it is stored with Qt::NoButton; a double
    // click keeps the button that made it, which lets a test tell a right one from a left one.
    struct Seen {
        QEvent::Type type;
        Qt::MouseButton button;
    };
    std::vector<Seen> seen;
    // Returning false lets the host go on handling the event, so the log observes without changing
    // delivery. The cast to QMouseEvent is valid because it follows the check for
    // MouseButtonDblClick. Other event types are ignored, which keeps the size of `seen` equal to
    // the number of wheel events and double clicks.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Wheel) seen.push_back({event->type(), Qt::NoButton});
        if (event->type() == QEvent::MouseButtonDblClick)
            seen.push_back({event->type(), static_cast<QMouseEvent*>(event)->button()});
        return false;
    }
};

// A plot shown at `size` inside a parent widget, in the program's on-screen style.
struct ShownPlot {
    // Members are initialised in declaration order, so this one has to stay above `host`: Qt
    // requires the application object to exist before a QWidget is constructed.
    QApplication& application = test_application();  // before any widget
    QWidget host;
    // Created in the constructor body without a parent; adding it to the host's layout makes the
    // host its parent, so the host deletes it and no delete appears here.
    WaveformPlot* plot = nullptr;  // owned by `host`
    // Installed on the host as an event filter and destroyed before it, as members go in reverse
    // order. Qt drops a filter object that has been destroyed, so the host keeps no dangling
    // pointer.
    ParentLog parent_log;

    // The defaults are set before the plot is constructed. The zero layout margins let the plot
    // fill the host, so canvas coordinates in the tests run from 0 to the given size. Waiting for
    // exposure at the end means the layout is settled when a test reads a data rectangle or clicks
    // at a computed point.
    explicit ShownPlot(QSize size = {600, 200}, std::string_view color = PANE_COLORS[0]) {
        set_plot_defaults();
        plot = new WaveformPlot(color);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(plot);
        host.installEventFilter(&parent_log);
        host.resize(size);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // A recording of `t_max` seconds, bounded and shown whole (or from `lo` to `hi`).
    void show_seconds(double t_max, double lo = 0.0, std::optional<double> hi = std::nullopt) const {
        // Limits come first because they clamp the range: with old limits of 0 to 4 s, a range of
        // 0 to 10 s set before the new limits would be cut to 4 s.
        plot->set_x_limits(0.0, t_max);
        plot->set_x_range(lo, hi.value_or(t_max));
    }
    // Mouse and wheel events, grabs and canvas coordinates all refer to the viewport, not to the
    // plot widget around it. The plot's event filter also distinguishes the two.
    [[nodiscard]] QWidget* canvas() const { return plot->viewport(); }
    [[nodiscard]] ViewBox& main_view() const { return plot->main_lane().view_box(); }
    // The R lane exists while the plot is mono, merely hidden, so its range can be read in either
    // state. Its rectangle is meaningful for clicks once stereo is on.
    [[nodiscard]] ViewBox& right_view() const { return plot->plot_r().view_box(); }
    // The canvas point at time `t` (seconds) in the vertical middle of `view`'s data rectangle.
    [[nodiscard]] QPoint at_time(const ViewBox& view, double t) const {
        // Maps time to x linearly: with a range of 2 to 6 s, t = 3 lies a quarter of the width
        // from the left edge. The result is rounded to a whole pixel, so tests that map it back to
        // a time either allow a pixel of error or recompute the time from the point. The range
        // must not be empty, as its span is the divisor.
        const QRectF r = view.rect_in_canvas();
        const Range x = view.x_range();
        return QPointF(r.left() + (t - x.lo) / x.span() * r.width(), r.center().y()).toPoint();
    }
    [[nodiscard]] QImage grab(const std::string& name) const { return grab_png(*canvas(), name); }
    // Sends a wheel event to the canvas; returns what the plot's filter answered.
    bool wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) const {
        // The filter is called directly rather than through the event system, so its answer can be
        // returned to the test. The pixel delta stays empty and the movement is given as an angle
        // delta, where 120 is one notch of an ordinary wheel.
        QWheelEvent event(QPointF(at), QPointF(canvas()->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        const bool consumed = plot->eventFilter(canvas(), &event);
        return consumed;
    }
};

// The tolerance applies to each end separately. Passing 0.0 demands exact equality, which the view
// switch test uses to show that the time range was left untouched and not recomputed.
void expect_range(Range range, double lo, double hi, double tolerance = 1e-9) {
    EXPECT_NEAR(range.lo, lo, tolerance);
    EXPECT_NEAR(range.hi, hi, tolerance);
}

// Rounds the frame count rather than truncating it, so a duration computed as frames / rate comes
// back as the same number of frames: 1023 / 48000 s at 48000 Hz gives 1023, even when the product
// lands slightly below it. The amplitude may exceed 1 for tests of clipping.
AudioBuffer sine(double hz, double seconds, int rate, double amplitude = 0.5) {
    std::vector<float> out(static_cast<std::size_t>(std::lround(seconds * rate)));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return AudioBuffer::vector(std::move(out));
}

// Frames × channels where column c holds `values(frame, c)`.
AudioBuffer columns(std::size_t frames, std::size_t channels,
                    const std::function<float(std::size_t, std::size_t)>& values) {
    // The value function gets the frame first and the channel second, matching the index order of
    // the buffer.
    AudioBuffer out = AudioBuffer::matrix(frames, channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) out(f, c) = values(f, c);
    return out;
}

// Copies only the points that are drawn, since the array behind a curve may be longer than that. A
// curve without data gives an empty vector. std::get throws if the curve's y values are held in
// another array type, which fails the test instead of comparing the wrong data.
std::vector<float> y_of(const Curve& curve) {
    const auto& y = std::get<plot::FloatArray>(curve.y);
    if (!y) return {};
    return std::vector<float>(y->begin(), y->begin() + static_cast<std::ptrdiff_t>(curve.drawn_points()));
}

// rgb() ignores transparency, and the match is exact, so a pixel blended by smoothing does not
// count as the colour.
bool is_color(QColor pixel, const char* hex) { return pixel.rgb() == QColor(hex).rgb(); }

// The grey of a lane caption, smoothed on the dark face: brighter than the grid, neutral.
bool caption_ink(QColor c) {
    // The threshold 0x60 is 96 and the three channels must agree to within 8. The caption's
    // #aaaaaa passes, the curve's #4ea1ff fails on its red of 78, and the playhead's #ffaa00 fails
    // as red and blue differ by 255. The lock line's #888888 would pass too, so the areas searched
    // must stay clear of that line.
    return c.red() > 0x60 && std::abs(c.red() - c.blue()) < 8 && std::abs(c.red() - c.green()) < 8;
}

// ---- construction and lanes ----

TEST(WaveformPlot, ANewPlotIsOneEmptyWaveformLaneWithItsTwinReadyBelow) {
    // Uses the second pane colour rather than ShownPlot's default, so the pen checks below show
    // that the constructor's argument reaches both curves.
    ShownPlot shown({600, 200}, PANE_COLORS[1]);
    WaveformPlot& plot = *shown.plot;
    EXPECT_EQ(plot.mode(), "waveform");
    EXPECT_FALSE(plot.stereo());
    EXPECT_FALSE(plot.raw());
    EXPECT_EQ(plot.sample_rate(), 48000);
    EXPECT_EQ(plot.valid_end(), std::nullopt);
    EXPECT_EQ(plot.scale(), 1.0);
    EXPECT_FALSE(plot.live_follow() || plot.live_user_panned());
    EXPECT_FALSE(plot.time_axis());
    EXPECT_FALSE(plot.spec_cache());
    EXPECT_EQ(plot.minimumHeight(), 60);
    // Without an argument the list holds the visible lanes; with true it also holds the hidden R
    // lane. Tests that check limits or axes pass true so that the twin is covered while the plot
    // is mono.
    EXPECT_EQ(plot._lane_plots(), (std::vector<PlotLane*>{&plot.main_lane()}));
    EXPECT_EQ(plot._lane_plots(true), (std::vector<PlotLane*>{&plot.main_lane(), &plot.plot_r()}));
    EXPECT_FALSE(plot.plot_r().is_visible());

    const plot::Color pane_color = plot::Color::hex(PANE_COLORS[1]);
    // The R lane is checked while hidden, because switching to stereo merely reveals it: its pens,
    // markers, axes and bounds have to be right beforehand.
    for (std::size_t lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE(lane == 0 ? "main lane" : "R lane");
        const plot::Curve& curve = lane == 0 ? plot.curve() : plot.curve_r();
        EXPECT_EQ(curve.pen.color, pane_color);
        EXPECT_EQ(curve.pen.width, 1.0);
        EXPECT_EQ(curve.drawn_points(), 0u);
        const plot::Image& image = lane == 0 ? plot.spec_img() : plot.spec_img_r();
        EXPECT_FALSE(image.visible);
        EXPECT_EQ(image.table, plot::magma());
        const plot::VLine& playhead = lane == 0 ? plot.playhead() : plot.playhead_r();
        EXPECT_FALSE(playhead.visible);
        EXPECT_EQ(playhead.pen.color.hex_text(), "#ffaa00");
        EXPECT_EQ(playhead.pen.width, 2.0);
        const plot::VLine& lock = lane == 0 ? plot.lock_line() : plot.lock_line_r();
        EXPECT_FALSE(lock.visible);
        EXPECT_EQ(lock.pen.color.hex_text(), "#888888");
        EXPECT_TRUE(lock.pen.dashed);
        const plot::Text& label = plot.lane_label(lane);
        EXPECT_EQ(label.text, lane == 0 ? "Ch1" : "Ch2");
        EXPECT_FALSE(label.visible);
        EXPECT_EQ(label.coords, plot::TextCoords::pixels);
        EXPECT_EQ(label.z, 10.0);
        EXPECT_EQ(label.style.color, plot::Color::hex("#aaaaaa"));

        PlotLane& each = lane == 0 ? plot.main_lane() : plot.plot_r();
        const plot::Panel& panel = each.panel();
        EXPECT_EQ(panel.y.extent_px, 40.0);
        EXPECT_EQ(panel.x.extent_px, 20.0);
        EXPECT_TRUE(panel.x.tick_values);
        EXPECT_TRUE(panel.x.grid.major);
        EXPECT_FALSE(panel.y.grid.major || panel.y.grid.minor);
        EXPECT_DOUBLE_EQ(panel.x.grid.opacity, 0.15);
        EXPECT_EQ(panel.x.tick_style.families,
                  (std::vector<std::string>{"Arial", "Helvetica", "DejaVu Sans", "Liberation Sans"}));
        EXPECT_EQ(panel.y.tick_style.points, 8.0);
        // The 7 px above the data belong to the main lane alone. The R lane starts directly under
        // the main lane's cell, and its distance from the data above comes from the main lane's
        // short time axis.
        EXPECT_EQ(panel.inner_margins.top, lane == 0 ? 7.0 : 0.0);
        EXPECT_TRUE(panel.y.title.empty());
        EXPECT_TRUE(each.view_box().mouse_x_enabled());
        EXPECT_FALSE(each.view_box().mouse_y_enabled());
        expect_range(each.view_box().y_range(), -1.0, 1.0);
        // The third number is the full span of the bounds, here 1 - (-1) = 2, so the amplitude
        // axis can show no more than -1 to 1. The time axis of a new plot is bounded from below at
        // 0.
        EXPECT_EQ(panel.y.limits(), (plot::AxisLimits{-1.0, 1.0, 2.0}));
        EXPECT_EQ(panel.x.limits().lowest, 0.0);
    }
    // The view cannot be panned below 0 s.
    shown.main_view().set_x_range(0.0, 1.0);
    // Dragging 200 px to the right would bring earlier times into view. The range already starts
    // at 0, so the lower bound has to stop the pan and leave both ends where they were.
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {300, 100});
    QTest::mouseMove(shown.canvas(), {500, 100});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {500, 100});
    expect_range(shown.main_view().x_range(), 0.0, 1.0);

    // A colour name is refused by the constructor; the valid colours used here are pane colours
    // that parse as hex text.
    EXPECT_THROW(WaveformPlot("blue"), plot::FigureError);
}

TEST(WaveformPlot, StereoShowsTheRLaneOnTheMainRangeAndMonoHidesItAgain) {
    ShownPlot shown({600, 300});
    WaveformPlot& plot = *shown.plot;
    shown.main_view().set_x_limits({0.0, 10.0, 10.0});
    // An uneven range set while mono makes the comparison after _set_stereo meaningful: the R lane
    // must show 1.25 to 3.5 s, not a default of its own.
    shown.main_view().set_x_range(1.25, 3.5);

    plot._set_stereo(true);
    EXPECT_TRUE(plot.stereo());
    EXPECT_TRUE(plot.plot_r().is_visible());
    EXPECT_EQ(shown.right_view().x_range(), shown.main_view().x_range());
    // In stereo the two lanes share one set of time labels. The main lane's axis loses its numbers
    // and shrinks from 20 px to the gap, and the R lane below carries the labels. Going back to
    // mono has to restore both the 20 px and the numbers.
    EXPECT_EQ(plot.main_lane().panel().x.extent_px, WaveformPlot::STEREO_GAP);
    EXPECT_FALSE(plot.main_lane().panel().x.tick_values);
    EXPECT_TRUE(plot.plot_r().panel().x.tick_values);
    EXPECT_TRUE(plot.lane_label(0).visible && plot.lane_label(1).visible);
    // The offsets are pixels from the top left corner of the lane's data view. The marker test
    // looks for caption ink at the same 4 and 2, so the two tests must change together.
    EXPECT_EQ(plot.lane_label(0).x, 4.0);
    EXPECT_EQ(plot.lane_label(0).y, 2.0);
    EXPECT_EQ(plot._lane_plots(), (std::vector<PlotLane*>{&plot.main_lane(), &plot.plot_r()}));
    // The main lane's short time axis is the gap: its data view ends 13 px above its cell's end.
    const QRectF main_cell = plot.main_lane().rect_in_canvas();
    EXPECT_DOUBLE_EQ(main_cell.bottom() - shown.main_view().rect_in_canvas().bottom(), 13.0);
    EXPECT_DOUBLE_EQ(plot.plot_r().rect_in_canvas().top(), main_cell.bottom());

    // Both lanes keep one time span, whichever moves.
    shown.right_view().set_x_range(2.0, 4.0);
    expect_range(shown.main_view().x_range(), 2.0, 4.0);

    // The spy is created after the first switch, so it counts only what follows. A second
    // _set_stereo(true) must return without touching the ranges, as set_audio with stereo audio
    // leads to the same state repeatedly.
    QSignalSpy right_moved(&shown.right_view(), &ViewBox::range_changed);
    plot._set_stereo(true);
    EXPECT_EQ(right_moved.count(), 0) << "a repeated call changes nothing";

    plot._set_stereo(false);
    EXPECT_FALSE(plot.stereo());
    EXPECT_FALSE(plot.plot_r().is_visible());
    EXPECT_FALSE(plot.lane_label(0).visible || plot.lane_label(1).visible);
    EXPECT_EQ(plot.main_lane().panel().x.extent_px, 20.0);
    EXPECT_TRUE(plot.main_lane().panel().x.tick_values);
    // The hidden lane must give up its height completely. If the layout kept its row, the main
    // lane would stop short of the canvas bottom.
    EXPECT_EQ(plot.main_lane().rect_in_canvas(), QRectF(shown.canvas()->rect())) << "the main lane fills the widget";
    EXPECT_EQ(plot._lane_plots().size(), 1u);
}

TEST(WaveformPlot, OnlyAVisibleLanesDataViewAnswersAPoint) {
    ShownPlot shown({600, 300});
    WaveformPlot& plot = *shown.plot;
    ViewBox* main = &shown.main_view();
    ViewBox* right = &shown.right_view();

    // Mono: every point of the canvas answers from the main lane or from none.
    for (int y = 0; y < 300; y += 5) {
        // The grid tests 60 rows by 24 columns, 1440 points. It would expose a hidden R lane that
        // still has an old rectangle and answers for points inside it.
        for (int x = 0; x < 600; x += 25) {
            ViewBox* found = plot._lane_vb_at(QPointF(x, y));
            ASSERT_TRUE(found == nullptr || found == main) << x << ", " << y;
        }
    }

    plot._set_stereo(true);
    // The rectangles are read after the switch to stereo because the main lane's data view shrinks
    // when the R lane appears.
    const QRectF main_data = main->rect_in_canvas();
    const QRectF right_data = right->rect_in_canvas();
    struct Case {
        const char* name;
        QPointF at;
        ViewBox* expected;
    };
    // The offsets fall inside the fixed sizes checked in the tests above: x = 20 within the 40 px
    // left axis, y = 3 within the 7 px top margin, 6 px down within the 13 px gap, and 8 px down
    // within the 20 px time axis.
    const std::vector<Case> cases = {
        {"main data view", main_data.center(), main},
        {"R data view", right_data.center(), right},
        {"left axis", {20.0, main_data.center().y()}, nullptr},
        {"top margin", {300.0, 3.0}, nullptr},
        {"gap between the lanes", {300.0, main_data.bottom() + 6.0}, nullptr},
        {"R lane's time axis", {300.0, right_data.bottom() + 8.0}, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plot._lane_vb_at(row.at), row.expected);
    }
}

// ---- audio ----

TEST(WaveformPlot, TwoColumnsAreTwoLanesAndOtherWidthsTheirMean) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    constexpr std::size_t FRAMES = 500;
    // Gives each channel its own level, so a mix-up of channels shows. Frame 0 holds 0.1, 0.2, 0.3
    // and 0.4 in four columns, whose mean is 0.25, a value none of them has.
    auto value = [](std::size_t f, std::size_t c) { return static_cast<float>(c + 1) * 0.1f + 0.001f * f; };
    struct Case {
        const char* name;
        AudioBuffer buffer;
        bool stereo;
        std::function<float(std::size_t)> main;  // expected main-lane sample of each frame
    };
    // Covers the ways a buffer can be laid out: exactly two columns make two lanes, while one,
    // four or a plain vector make one. A single column taken from a three column buffer must also
    // be read with that buffer's spacing, giving 0.3 at frame 0 and not the neighbour's value.
    const std::vector<Case> cases = {
        {"two columns", columns(FRAMES, 2, value), true, [&](std::size_t f) { return value(f, 0); }},
        {"one column", columns(FRAMES, 1, value), false, [&](std::size_t f) { return value(f, 0); }},
        {"four columns", columns(FRAMES, 4, value), false,
         [&](std::size_t f) { return (value(f, 0) + value(f, 1) + value(f, 2) + value(f, 3)) / 4.0f; }},
        {"plain vector", columns(FRAMES, 1, value).as_vector(), false, [&](std::size_t f) { return value(f, 0); }},
        {"column of a wider buffer", columns(FRAMES, 3, value).column(2), false,
         [&](std::size_t f) { return value(f, 2); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Starting from the opposite lane state forces set_audio to do the switch itself. Without
        // this, a row following one with the same number of lanes would pass even if the switch
        // were missing.
        plot._set_stereo(!row.stereo);  // every row starts from the other lane state
        plot.set_audio(row.buffer, 48000);
        EXPECT_EQ(plot.stereo(), row.stereo);
        EXPECT_EQ(plot.plot_r().is_visible(), row.stereo);
        const std::vector<float> main = y_of(plot.curve());
        ASSERT_EQ(main.size(), FRAMES);
        // Steps of 97 check frames 0, 97, 194, 291, 388 and 485, enough to catch an offset or a
        // wrong spacing because the values rise with the frame.
        for (std::size_t f = 0; f < FRAMES; f += 97) EXPECT_NEAR(main[f], row.main(f), 1e-6) << "frame " << f;
        EXPECT_TRUE(plot.raw()->same_samples(row.buffer)) << "shared, not copied";
        const std::vector<float> right = y_of(plot.curve_r());
        if (row.stereo) {
            ASSERT_EQ(right.size(), FRAMES);
            EXPECT_FLOAT_EQ(right[123], value(123, 1));
        } else {
            // The row for two columns comes first, so the R curve really had data before the one
            // column row. Left in place, it would reappear at the next switch to stereo.
            EXPECT_TRUE(right.empty()) << "no right channel of an earlier buffer survives";
        }
    }
    const AudioBuffer mono = sine(440.0, 0.01, 48000);
    plot.set_audio(mono, 48000);
    EXPECT_TRUE(plot.raw()->same_samples(mono)) << "a mono buffer is shared, not copied";
}

TEST(WaveformPlot, TheMeanOfABufferStillFillingReadsOnlyItsValidFrames) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    // Frames past the valid end stand for rows another thread is still writing.
    const AudioBuffer filling = columns(1000, 4, [](std::size_t f, std::size_t) { return f < 100 ? 0.5f : 9.0f; });
    // The curve must hold exactly 100 points of 0.5. Reading a single row too far would bring in a
    // 9.0, and averaging four equal values of 0.5 is exact, so the comparison needs no tolerance.
    plot.set_audio(filling, 48000, 100);
    EXPECT_TRUE(plot.raw()->same_samples(filling)) << "no mean buffer is made";
    EXPECT_EQ(y_of(plot.curve()), std::vector<float>(100, 0.5f));
}

// A buffer filling between redraws: summarising it draws nothing, grows each lane's summary
// with the valid frames, and the redraw that follows draws what a plot that never summarised
// draws. A spectrogram draws from no summary, so it summarises nothing.
TEST(WaveformPlot, SummarisingAFillingBufferDrawsNothingAndTheNextRedrawIsTheSame) {
    // `shown` gets the summaries and `fresh` never does, so any difference between their curves
    // comes from having summarised in advance.
    ShownPlot shown;
    ShownPlot fresh;
    const auto wave = [](std::size_t f, std::size_t c) {
        return static_cast<float>(std::sin(0.001 * static_cast<double>(f * (c + 1))));
    };
    // The widths cover the three ways of drawing: one column as it is, two columns as two lanes,
    // and three columns as their mean in one lane.
    for (const std::size_t width : {1u, 2u, 3u}) {
        SCOPED_TRACE(width);
        const AudioBuffer filling = columns(200000, width, wave);
        WaveformPlot& plot = *shown.plot;
        plot.set_audio(filling, 48000, 10000);
        // Taken after the redraw at 10000 valid frames. The same values afterwards show that the
        // curve still stands at that redraw, although 150000 frames have been summarised.
        const std::vector<float> before = y_of(plot.curve());
        plot.summarise(filling, 150000);
        EXPECT_EQ(y_of(plot.curve()), before) << "summarising draws nothing";
        EXPECT_EQ(plot.valid_end(), 10000);
        const std::size_t lanes = width == 2 ? 2 : 1;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            // Describes the samples each lane draws in the interleaved buffer. With two columns,
            // lane 1 starts one sample after lane 0 and steps by 2. With three columns there is
            // one lane, starting at the first sample, with a step of 3 over 3 channels. It has to
            // match the plot's own description, or covers() would report false.
            const plot::ChannelView channel = lanes == 2
                                                  ? plot::ChannelView{filling.first_sample() + lane, 200000, 2}
                                                  : plot::ChannelView{filling.first_sample(), 200000, width, width};
            EXPECT_TRUE(plot.summary(lane).covers(channel, 150000)) << "lane " << lane;
        }
        // The valid end of 160000 lies 10000 frames past the summary, so the redraw has to add the
        // new frames to what was summarised before and still equal a plot that began from nothing.
        plot.set_audio(filling, 48000, 160000);
        fresh.plot->set_audio(filling, 48000, 160000);
        EXPECT_EQ(y_of(plot.curve()), y_of(fresh.plot->curve()));
        EXPECT_EQ(y_of(plot.curve_r()), y_of(fresh.plot->curve_r()));
    }

    WaveformPlot& spectral = *shown.plot;
    spectral.set_view_mode("spectrogram");
    const AudioBuffer other = columns(200000, 1, wave);
    // The buffer is a new one, so a summary left from the loop above cannot satisfy covers(). The
    // mode is changed beforehand, as it decides whether summarise() does any work.
    spectral.summarise(other, 150000);
    EXPECT_FALSE(spectral.summary(0).covers({other.first_sample(), 200000, 1, 1}, 150000));
}

// A summary made where the samples were written is taken whole: the plot then draws from it
// without reading the samples, here rewritten behind its back after the summary was made, so the
// curve is that of the samples summarised. A summary of other samples, or of a buffer drawn in two
// lanes, is not taken.
TEST(WaveformPlot, AnAdoptedSummaryIsDrawnFromWithoutReadingTheSamples) {
    ShownPlot shown;
    ShownPlot fresh;
    WaveformPlot& plot = *shown.plot;
    // Gives 2,048,000 frames, which the plot draws as 4000 strokes of 512 samples, two blocks of
    // 256. As the strokes end on block boundaries, they can be drawn from the summary alone. With
    // another length a stroke could end inside a block and need the samples.
    const std::size_t frames = 256 * 8000;  // strokes of two whole blocks each
    AudioBuffer mono = AudioBuffer::vector(std::vector<float>(frames, 0.5f));
    plot::EnvelopeSummary summary;
    summary.extend({mono.first_sample(), frames, 1, 1}, static_cast<std::int64_t>(frames));
    // Overwrites the samples in place, so the buffer keeps its identity and the summary still
    // counts as belonging to it. The summary says 0.5 and the samples now say -0.25, which shows
    // which of the two was drawn.
    std::fill(mono.samples().begin(), mono.samples().end(), -0.25f);
    // The summary is handed over before set_audio, which then finds its work already done. It is
    // moved, so the local object must not be used again.
    plot.adopt_summary(mono, std::move(summary));
    plot.set_audio(mono, 48000);
    const std::vector<float> drawn = y_of(plot.curve());
    ASSERT_FALSE(drawn.empty());
    fresh.plot->set_audio(AudioBuffer::vector(std::vector<float>(frames, 0.5f)), 48000);
    EXPECT_EQ(drawn, y_of(fresh.plot->curve())) << "the curve of the samples summarised";
    // The same buffer drawn by a plot without the summary shows -0.25. This proves that the
    // equality above comes from the summary and not from a curve that ignores the level.
    fresh.plot->set_audio(mono, 48000);
    EXPECT_NE(drawn, y_of(fresh.plot->curve())) << "not of what the samples hold now";

    const AudioBuffer other = AudioBuffer::vector(std::vector<float>(frames, 0.75f));
    plot::EnvelopeSummary of_other;
    of_other.extend({other.first_sample(), frames, 1, 1}, static_cast<std::int64_t>(frames));
    plot.adopt_summary(mono, std::move(of_other));
    // Asking for a single frame is the weakest question, so false means that nothing of the
    // refused summary was kept.
    EXPECT_FALSE(plot.summary(0).covers({other.first_sample(), frames, 1, 1}, 1)) << "another channel's";
    const AudioBuffer stereo = AudioBuffer::matrix(frames, 2);
    plot::EnvelopeSummary left;
    // Describes the left column alone, with a step of 2 over 1 channel. That is a correct summary
    // of one lane, yet a buffer drawn in two lanes takes none.
    left.extend({stereo.first_sample(), frames, 2, 1}, static_cast<std::int64_t>(frames));
    plot.adopt_summary(stereo, std::move(left));
    EXPECT_FALSE(plot.summary(0).covers({stereo.first_sample(), frames, 2, 1}, 1)) << "two lanes";
}

TEST(WaveformPlot, DrawsUpToTheValidEndOnTheSharedTimesOrAsStrokesOnePixelTall) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    // The height of one screen pixel in amplitude units: the range of 2 divided by the data view's
    // height in pixels. It sets the least height of a stroke.
    const double pixel = shown.main_view().pixel_size().height();
    struct Case {
        const char* name;
        std::size_t frames;
        std::optional<std::int64_t> valid_end;
        plot::CurveMode mode;
        std::size_t points;
    };
    // Up to 8000 valid frames are drawn sample by sample. Beyond that the frames are grouped by
    // the valid count divided by 4000, rounded down, and a whole group gives two points. 9999 /
    // 4000 gives groups of 2, so 4999 strokes or 9998 points, and the odd last frame forms no
    // stroke. The valid end, not the buffer length, decides: 20000 frames with 100 valid would be
    // drawn as samples.
    const std::vector<Case> cases = {
        {"8000 frames, all valid", 8000, std::nullopt, plot::CurveMode::connected, 8000},
        {"8000 frames, 100 valid", 8000, 100, plot::CurveMode::connected, 100},
        {"8000 frames, valid end 0: none loaded yet", 8000, 0, plot::CurveMode::connected, 0},
        {"8000 frames, valid end below 0", 8000, -5, plot::CurveMode::connected, 0},
        {"8000 frames, valid end past the end", 8000, 9000, plot::CurveMode::connected, 8000},
        {"8001 frames: 4000 strokes of 2", 8001, std::nullopt, plot::CurveMode::pairs, 8000},
        {"20000 frames, 9999 valid: 4999 strokes", 20000, 9999, plot::CurveMode::pairs, 9998},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const AudioBuffer constant = AudioBuffer::vector(std::vector<float>(row.frames, 0.25f));
        plot.set_audio(constant, 8000, row.valid_end);
        const Curve& curve = plot.curve();
        EXPECT_EQ(curve.mode, row.mode);
        EXPECT_EQ(curve.drawn_points(), row.points);
        // With no points, row.points - 1 below would wrap round to the largest size_t and read far
        // outside the array, so these rows stop here.
        if (row.points == 0) {
            EXPECT_EQ(plot.valid_end(), row.valid_end);
            continue;
        }
        if (row.mode == plot::CurveMode::connected) {
            EXPECT_EQ(curve.x, plot.time_axis()) << "the sample path draws on the shared times";
            EXPECT_DOUBLE_EQ((*curve.x)[row.points - 1], static_cast<double>(row.points - 1) / 8000.0);
        } else {
            // A constant stretch: strokes one screen pixel tall, centred on the constant.
            const std::vector<float> y = y_of(curve);
            // The lowest and highest sample of a constant stretch are equal, which would make a
            // stroke of no height. It is widened by half a pixel in each direction, so y[0] and
            // y[1] lie around 0.25 and their mean stays exact.
            EXPECT_NEAR(y[1] - y[0], pixel, 1e-6);
            EXPECT_NEAR(0.5 * (y[0] + y[1]), 0.25, 1e-6);
        }
        // The plot reports the valid end as it was given, -5 and 9000 included. Limiting it to the
        // buffer happens when drawing and does not change the stored value.
        EXPECT_EQ(plot.valid_end(), row.valid_end);
    }

    // Before the view has a size the strokes are 0.005 tall.
    test_application();
    // This plot is neither laid out nor shown, so there is no pixel height to use and the fixed
    // 0.005 takes its place. 20000 frames are enough to draw strokes, without which the height
    // would not matter.
    WaveformPlot unsized;
    unsized.set_audio(AudioBuffer::vector(std::vector<float>(20000, 0.25f)), 8000);
    const std::vector<float> y = y_of(unsized.curve());
    EXPECT_NEAR(y[1] - y[0], 0.005, 1e-7);
}

TEST(WaveformPlot, TheTimeAxisIsReusedForTheSameRateAndLengthOnly) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    const AudioBuffer buffer = sine(100.0, 0.1, 48000);  // 4800 frames
    // Only 1000 frames are valid, yet the times must cover all 4800. A buffer that fills further
    // can then keep its time axis, as the next call checks.
    plot.set_audio(buffer, 48000, 1000);
    const plot::DoubleArray first = plot.time_axis();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 4800u);
    EXPECT_DOUBLE_EQ((*first)[4799], 4799.0 / 48000.0);

    plot.set_audio(buffer, 48000, 2000);  // the same buffer filling further
    // Compares the array handles, not the values: a rebuilt axis with the same numbers would fail.
    // `first` keeps the old array alive, so a new one cannot get the same address by chance and
    // look reused.
    EXPECT_EQ(plot.time_axis(), first);
    plot.set_audio(sine(200.0, 0.1, 48000), 48000);  // another buffer of the same length
    EXPECT_EQ(plot.time_axis(), first);

    plot.set_audio(buffer, 16000);
    EXPECT_NE(plot.time_axis(), first) << "another rate";
    EXPECT_DOUBLE_EQ((*plot.time_axis())[4799], 4799.0 / 16000.0);
    const plot::DoubleArray at_16k = plot.time_axis();
    // 0.2 s at 16000 Hz is 3200 frames against the 4800 before, at an unchanged rate, so the
    // length alone must force new times.
    plot.set_audio(sine(100.0, 0.2, 16000), 16000);
    EXPECT_NE(plot.time_axis(), at_16k) << "another length";
    const plot::DoubleArray longer = plot.time_axis();
    plot.clear_audio();
    EXPECT_FALSE(plot.time_axis());
    plot.set_audio(sine(100.0, 0.2, 16000), 16000);
    // The rate and length are those of the axis before the clear, so reuse would be possible if
    // clear_audio had kept it. `longer` still holds the old array, which makes the different
    // handle conclusive.
    EXPECT_NE(plot.time_axis(), longer) << "after clear_audio";

    // The typed zero selects a buffer of no frames. Such a buffer has to drop the earlier times
    // and draw nothing in both lanes.
    plot.set_audio(AudioBuffer::vector(std::size_t{0}), 16000);
    EXPECT_FALSE(plot.time_axis()) << "an empty buffer has no times";
    EXPECT_EQ(plot.curve().drawn_points(), 0u);
    EXPECT_EQ(plot.curve_r().drawn_points(), 0u);
}

TEST(WaveformPlot, ClearAudioDropsTheBufferAndKeepsEverythingElse) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    // The 1500 valid frames exceed the 1024 a spectrogram needs, so switching the mode computes an
    // image for the clear to remove. The assertion before the clear makes sure there was one.
    plot.set_audio(columns(2000, 2, [](std::size_t, std::size_t) { return 0.1f; }), 16000, 1500);
    plot.set_lock_line(0.05);
    plot.set_view_mode("spectrogram");
    ASSERT_TRUE(plot.spec_img().data);
    plot.clear_audio();
    EXPECT_FALSE(plot.raw());
    EXPECT_FALSE(plot.time_axis());
    EXPECT_FALSE(plot.spec_cache());
    EXPECT_FALSE(plot.spec_img().data);
    EXPECT_FALSE(plot.spec_img_r().data);
    EXPECT_EQ(plot.curve().drawn_points(), 0u);
    EXPECT_EQ(plot.curve_r().drawn_points(), 0u);
    // Lane count, rate, valid end and lock line stay as the last set_audio and set_lock_line left
    // them, so nothing in the layout jumps while the next buffer is on its way.
    EXPECT_TRUE(plot.stereo()) << "a cleared stereo plot keeps two empty lanes";
    EXPECT_EQ(plot.sample_rate(), 16000);
    EXPECT_EQ(plot.valid_end(), 1500);
    EXPECT_TRUE(plot.lock_line().visible);
}

TEST(WaveformPlot, LimitsBoundEveryLaneAndBadOnesChangeNothing) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    plot.set_x_limits(0.0, 4.0);
    for (PlotLane* lane : plot._lane_plots(true)) {
        EXPECT_EQ(lane->panel().x.limits(), (plot::AxisLimits{0.0, 4.0, 4.0}));
    }
    // Both ends are out of bounds and the span of 33 s is wider than allowed, so the range becomes
    // the whole 0 to 4 s. The R lane follows although hidden.
    shown.main_view().set_x_range(-3.0, 30.0);
    expect_range(shown.main_view().x_range(), 0.0, 4.0);
    expect_range(shown.right_view().x_range(), 0.0, 4.0);
    // Refuses an empty span and an infinite end. The check after it reads the hidden lane, because
    // a call that failed halfway could leave the lanes with different limits.
    EXPECT_THROW(plot.set_x_limits(3.0, 3.0), plot::FigureError);
    EXPECT_THROW(plot.set_x_limits(0.0, std::numeric_limits<double>::infinity()), plot::FigureError);
    EXPECT_EQ(plot.plot_r().panel().x.limits(), (plot::AxisLimits{0.0, 4.0, 4.0}));
}

TEST(WaveformPlot, MarkersMoveAndShowOnBothLanes) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    // The playhead has separate calls for place and visibility, so it can be moved while hidden
    // and shown where it stands. The lock line has one call for both: a time places and shows it,
    // nullopt hides it.
    plot.set_playhead(2.5);
    EXPECT_EQ(plot.playhead().x, 2.5);
    EXPECT_EQ(plot.playhead_r().x, 2.5);
    EXPECT_FALSE(plot.playhead().visible) << "moving keeps the visibility";
    plot.set_playhead_visible(true);
    EXPECT_TRUE(plot.playhead().visible && plot.playhead_r().visible);
    EXPECT_EQ(plot.playhead().x, 2.5) << "showing keeps the place";
    plot.set_lock_line(1.5);
    EXPECT_TRUE(plot.lock_line().visible && plot.lock_line_r().visible);
    EXPECT_EQ(plot.lock_line().x, 1.5);
    EXPECT_EQ(plot.lock_line_r().x, 1.5);
    plot.set_lock_line(std::nullopt);
    EXPECT_FALSE(plot.lock_line().visible || plot.lock_line_r().visible);
    plot.set_playhead_visible(false);
    EXPECT_FALSE(plot.playhead().visible || plot.playhead_r().visible);
}

// A scale draws every lane as the scaled copy of the buffer would be drawn, bit for bit, while the
// plot keeps the buffer itself; in the spectrogram a new scale keeps the computed levels, whose
// colours are those of the scaled copy's (every level and the top move by the same decibels).
TEST(WaveformPlot, AScaleDrawsTheScaledSamplesWithoutCopyingThem) {
    ShownPlot shown;
    ShownPlot reference;
    WaveformPlot& plot = *shown.plot;
    const auto value = [](std::size_t f, std::size_t c) {
        return 0.4f * std::sin(0.003f * static_cast<float>(f * (c + 1))) + 0.01f * static_cast<float>(c);
    };
    struct Case {
        const char* name;
        AudioBuffer buffer;
        double scale;
    };
    // 6000 frames lie below the 8000 limit for drawing samples; 90000 frames become strokes of 22.
    // The scales 0.1 and 1 / 0.41 have no exact binary form, so a different order of rounding
    // would show in the exact comparison below.
    const std::vector<Case> cases = {
        {"mono drawn sample by sample", columns(6000, 1, value).as_vector(), 0.1},
        {"mono in strokes", columns(90'000, 1, value).as_vector(), 1.0 / 0.41},
        {"stereo in strokes", columns(90'000, 2, value), 3.0},
        {"the mean of four columns", columns(90'000, 4, value), 0.5},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // What is drawn, scaled sample by sample: the mean of a wider buffer, else its columns.
        AudioBuffer scaled = row.buffer.copy();
        if (row.buffer.channels() > 2) {
            // Repeats the plot's arithmetic step by step: the channels are summed as doubles, the
            // mean is rounded to float, and the scale is applied to that rounded mean with a
            // second rounding. Scaling before averaging could differ in the last bit and fail the
            // comparison.
            scaled = AudioBuffer::vector(row.buffer.frames());
            for (std::size_t f = 0; f < row.buffer.frames(); ++f) {
                double sum = 0.0;
                for (std::size_t c = 0; c < row.buffer.channels(); ++c) sum += row.buffer(f, c);
                scaled(f, 0) = static_cast<float>(sum / static_cast<double>(row.buffer.channels()));
            }
        }
        for (float& sample : scaled.samples()) sample = static_cast<float>(sample * row.scale);
        reference.plot->set_audio(scaled, 48000);
        // The buffer is first drawn at scale 1 and then again at the new scale, so the second call
        // has to redraw although the samples, rate and valid end are unchanged.
        plot.set_audio(row.buffer, 48000);
        plot.set_audio(row.buffer, 48000, std::nullopt, row.scale);
        EXPECT_TRUE(plot.raw()->same_samples(row.buffer)) << "the buffer itself, not a scaled copy";
        EXPECT_EQ(plot.scale(), row.scale);
        EXPECT_EQ(y_of(plot.curve()), y_of(reference.plot->curve()));
        EXPECT_EQ(y_of(plot.curve_r()), y_of(reference.plot->curve_r()));
    }

    // An amplitude of 0.05 times 8 is 0.4, which stays inside full scale.
    const AudioBuffer tone = sine(700.0, 1.0, 16000, 0.05);
    const double scale = 8.0;
    AudioBuffer louder = tone.copy();
    for (float& sample : louder.samples()) sample = static_cast<float>(sample * scale);
    plot.set_view_mode("spectrogram");
    reference.plot->set_view_mode("spectrogram");
    plot.set_audio(tone, 16000);
    ASSERT_TRUE(plot.spec_img().visible);
    // Keeps the handle of the computed levels. The comparison after the change of scale is by
    // handle, so an equal result computed anew would fail.
    const plot::FloatArray computed = plot.spec_img().data;
    plot.set_audio(tone, 16000, std::nullopt, scale);
    EXPECT_EQ(plot.spec_img().data, computed) << "not computed again";
    reference.plot->set_audio(louder, 16000);
    const plot::Image& mine = plot.spec_img();
    const plot::Image& theirs = reference.plot->spec_img();
    ASSERT_TRUE(theirs.visible && mine.data && theirs.data);
    // A factor of 8 in amplitude is 20 · log10(8), about 18.06 dB. The louder copy's window must
    // lie higher by that much at both ends, as the scaled plot keeps its original levels.
    const double shift = 20.0 * std::log10(scale);
    EXPECT_NEAR(theirs.levels.lo - mine.levels.lo, shift, 1e-3);
    EXPECT_NEAR(theirs.levels.hi - mine.levels.hi, shift, 1e-3);
    // Gives a level's place between the bottom and top of the colour window, which decides its
    // colour. In a window from -100 to -20, a level of -60 has place 0.5; raise all three by 18.06
    // and it is still 0.5. The clamp matters for levels below the window, which share the lowest
    // colour.
    const auto place = [](const plot::Image& image, std::size_t i) {
        const double level = std::clamp(static_cast<double>((*image.data)[i]), image.levels.lo, image.levels.hi);
        return (level - image.levels.lo) / (image.levels.hi - image.levels.lo);
    };
    for (std::size_t i = 0; i < mine.data->size(); i += 37) ASSERT_NEAR(place(mine, i), place(theirs, i), 1e-4) << i;
}

TEST(WaveformPlot, PlotsLinkedByTheirPanesShowOneTimeRangeOnEveryLane) {
    ShownPlot first;
    ShownPlot second;
    first.plot->set_x_limits(0.0, 10.0);
    second.plot->set_x_limits(0.0, 10.0);
    first.plot->_set_stereo(true);
    second.plot->set_x_range(1.0, 3.0);
    // The plot that calls set_x_link takes the range of the one it is given, so first moves to 1
    // to 3 s, R lane included.
    first.plot->set_x_link(*second.plot);
    expect_range(first.main_view().x_range(), 1.0, 3.0);
    expect_range(first.right_view().x_range(), 1.0, 3.0);

    // The padding is a fraction of the span: 0.25 of 2 s adds 0.5 s at each end, which turns 2 to
    // 4 into 1.5 to 4.5.
    second.plot->set_x_range(2.0, 4.0, 0.25);  // half a second of padding at each end
    for (const ViewBox* view : {&first.main_view(), &first.right_view(), &second.main_view()}) {
        expect_range(view->x_range(), 1.5, 4.5);
    }
    // Starts from the R lane of the plot that was linked, the longest way round: the change must
    // reach its own main lane and then the other plot, so the link works in both directions.
    first.right_view().set_x_range(5.0, 6.0);
    expect_range(second.main_view().x_range(), 5.0, 6.0);
}

// ---- live follow ----

TEST(WaveformPlot, LiveFollowWidensTheViewToTheValidEndUntilTheUserMovesIt) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    plot.set_x_limits(0.0, 300.0);
    const AudioBuffer take = AudioBuffer::vector(48000 * 8);
    struct Case {
        const char* name;
        bool follow;
        Range before;
        std::optional<std::int64_t> valid_end;
        int rate;
        Range after;
    };
    // A valid end of 96000 frames at 48000 Hz is 2 s. The view grows to that point when it lies to
    // the right of the range and does not shrink when it lies inside. At rate 0 there is no time
    // to compute, so the range stays.
    const std::vector<Case> cases = {
        {"end past the view", true, {0.0, 1.0}, 96000, 48000, {0.0, 2.0}},
        {"end inside the view", true, {0.0, 5.0}, 96000, 48000, {0.0, 5.0}},
        {"no valid end", true, {0.0, 1.0}, std::nullopt, 48000, {0.0, 1.0}},
        {"rate 0", true, {0.0, 1.0}, 96000, 0, {0.0, 1.0}},
        {"follow off", false, {0.0, 1.0}, 96000, 48000, {0.0, 1.0}},
        {"left edge stays", true, {0.5, 1.0}, 96000, 48000, {0.5, 2.0}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        plot.set_live_follow(row.follow);
        // Follow is switched on before the range is set by the program. The range call must not
        // count as a move by the user, or the rows that expect widening would fail.
        shown.main_view().set_x_range(row.before.lo, row.before.hi);
        plot.set_audio(take, row.rate, row.valid_end);
        expect_range(shown.main_view().x_range(), row.after.lo, row.after.hi);
        expect_range(shown.right_view().x_range(), row.after.lo, row.after.hi);
    }

    // A drag while live follow is off changes no state.
    plot.set_live_follow(false);
    // The same gesture is made here and below with follow on, which shows that the state of follow
    // decides whether a drag is remembered.
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {400, 100});
    QTest::mouseMove(shown.canvas(), {300, 100});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {300, 100});
    EXPECT_FALSE(plot.live_user_panned());

    // Following: a drag holds the view until live follow is set again.
    plot.set_live_follow(true);
    shown.main_view().set_x_range(0.0, 1.0);
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, {300, 100});
    QTest::mouseMove(shown.canvas(), {200, 100});
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, {200, 100});
    EXPECT_TRUE(plot.live_user_panned());
    // The valid end then moves to 4 s, beyond the held range, so a view still following would have
    // widened.
    const Range held = shown.main_view().x_range();
    plot.set_audio(take, 48000, 48000 * 4);
    EXPECT_EQ(shown.main_view().x_range(), held);
    // The program's own range changes (a Ctrl+wheel zoom) do not hold it.
    plot.set_live_follow(true);
    // Setting live follow again has cleared the earlier hold. The zoom alters the range through
    // the program, so the next buffer widens the view to its valid end at 288000 / 48000 = 6 s.
    EXPECT_TRUE(shown.wheel({300, 100}, {0, 120}, Qt::ControlModifier));
    EXPECT_FALSE(plot.live_user_panned());
    plot.set_audio(take, 48000, 48000 * 6);
    EXPECT_NEAR(shown.main_view().x_range().hi, 6.0, 1e-9);
}

// ---- spectrogram ----

TEST(WaveformPlot, ASpectrogramNeedsAtLeast1024ValidFramesAndADrawableResult) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    // Tells three outcomes apart: nothing was computed because there was too little audio, a
    // computation ran but gave no image, or it gave one. The middle case leaves a cache entry with
    // no levels.
    enum class Cache { none, empty_result, computed };
    struct Case {
        const char* name;
        std::size_t frames;
        int rate;
        std::optional<std::int64_t> valid_end;
        bool shown;
        Cache cache;
    };
    // The limit of 1024 frames does not depend on the rate, but the segment length does: 1024
    // frames fill one segment at 16 kHz and are too few for one at 48 kHz. The valid end counts
    // here too, limited to between 0 and the buffer's length.
    const std::vector<Case> cases = {
        {"1023 frames at 16 kHz", 1023, 16000, std::nullopt, false, Cache::none},
        {"1024 frames at 16 kHz: one segment", 1024, 16000, std::nullopt, true, Cache::computed},
        {"1023 frames at 48 kHz", 1023, 48000, std::nullopt, false, Cache::none},
        {"1024 frames at 48 kHz: shorter than a segment", 1024, 48000, std::nullopt, false, Cache::empty_result},
        {"1000 frames at 8 kHz", 1000, 8000, std::nullopt, false, Cache::none},
        {"1023 of 5000 frames valid", 5000, 16000, 1023, false, Cache::none},
        {"a negative valid end", 5000, 16000, -1, false, Cache::none},
        {"a valid end past the buffer", 5000, 16000, 99999, true, Cache::computed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Going back to waveform first means set_audio computes nothing and the following mode
        // switch has to do it. Rows that expect no cache come after a row that made one, so they
        // also show that the earlier buffer's result is gone.
        plot.set_view_mode("waveform");
        plot.set_audio(sine(1000.0, static_cast<double>(row.frames) / row.rate, row.rate), row.rate, row.valid_end);
        plot.set_view_mode("spectrogram");
        EXPECT_EQ(plot.spec_img().visible, row.shown);
        EXPECT_FALSE(plot.curve().visible);
        switch (row.cache) {
            case Cache::none:
                EXPECT_FALSE(plot.spec_cache());
                break;
            case Cache::empty_result:
                ASSERT_TRUE(plot.spec_cache());
                ASSERT_EQ(plot.spec_cache()->results.size(), 1u);
                EXPECT_FALSE(plot.spec_cache()->results.front().Sxx_log);
                break;
            case Cache::computed:
                ASSERT_TRUE(plot.spec_cache());
                EXPECT_EQ(plot.spec_img().data, plot.spec_cache()->results.front().Sxx_log);
                break;
        }
    }
    // The whole buffer when the valid end lies past it; one frame for one segment.
    EXPECT_EQ(plot.spec_img().columns, plot::_compute_spectrogram(plot.raw()->samples(), 16000).n_frames);
    plot.set_audio(sine(1000.0, 1024.0 / 16000, 16000), 16000);
    EXPECT_EQ(plot.spec_img().columns, 1u);

    // No buffer, or no rate: the images hide and the axes stay as they were.
    WaveformPlot empty;
    // With no buffer the mode still changes and the curves hide, but the frequency ticks and title
    // stay away, as there is no band to label.
    empty.set_view_mode("spectrogram");
    EXPECT_FALSE(empty.spec_img().visible || empty.spec_img_r().visible);
    EXPECT_FALSE(empty.curve().visible || empty.curve_r().visible);
    EXPECT_FALSE(empty.main_lane().panel().y.explicit_ticks());
    EXPECT_TRUE(empty.main_lane().panel().y.title.empty());
    // One second at 16 kHz has enough frames, so the rate of 0 alone prevents the computation.
    empty.set_audio(sine(1000.0, 1.0, 16000), 0);
    EXPECT_FALSE(empty.spec_img().visible);
    EXPECT_FALSE(empty.spec_cache());
}

TEST(WaveformPlot, TenSecondsAt48kHzFillTheBandWhichBoundsEveryLane) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    shown.show_seconds(10.0);
    plot.set_view_mode("spectrogram");
    plot.set_audio(sine(1000.0, 10.0, 48000), 48000);
    const plot::Image& image = plot.spec_img();
    ASSERT_TRUE(image.visible);
    // The band runs from 40 Hz to half the sample rate, 24000 Hz. On the axis these are log10
    // values, about 1.602 and 4.380.
    const double lo = std::log10(40.0);
    const double hi = std::log10(24000.0);
    EXPECT_DOUBLE_EQ(image.rect.x, 0.0);
    // 9.984 s at 48000 Hz is 479232 frames, so the image ends 768 frames before the recording
    // does. Its width is therefore less than the 10 s of the time limits.
    EXPECT_NEAR(image.rect.width, 9.984, 1e-12);
    EXPECT_DOUBLE_EQ(image.rect.y, lo);
    EXPECT_NEAR(image.rect.y + image.rect.height, hi, 1e-12);
    EXPECT_EQ(image.columns, 465u);
    for (PlotLane* lane : plot._lane_plots(true)) {
        expect_range(lane->view_box().y_range(), lo, hi, 1e-12);
        EXPECT_EQ(lane->panel().y.limits(), (plot::AxisLimits{lo, hi, hi - lo}));
        EXPECT_EQ(lane->panel().y.explicit_ticks(), plot::_spectrogram_freq_ticks(lo, hi));
        EXPECT_EQ(lane->panel().y.title, "Hz");
        // Asks for a range wider than the band at both ends, which the limits must cut back to the
        // band itself.
        lane->view_box().set_y_range(0.0, 6.0);  // neither panned nor zoomed beyond the band
        expect_range(lane->view_box().y_range(), lo, hi, 1e-12);
    }
    // The band is in log10(Hz) units on the labelled ticks.
    const plot::TickLevel& major = plot.main_lane().panel().y.explicit_ticks()->front();
    ASSERT_EQ(major.size(), 4u);
    EXPECT_EQ(major[1].label, "1k");
    EXPECT_DOUBLE_EQ(major[1].position, 3.0);

    // set_live_follow in spectrogram mode leaves the band alone.
    plot.set_live_follow(true);
    expect_range(shown.main_view().y_range(), lo, hi, 1e-12);
}

TEST(WaveformPlot, BothChannelsShareTheLevelsOfTheLouderAndSilenceTakesTheLastColour) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    shown.main_view().set_x_range(0.0, 0.9);  // inside the image's 0 .. 0.992 s
    plot.set_view_mode("spectrogram");
    // The channels hold the same tone at 0.05 and 0.8, a ratio of 16 or about 24 dB. That is far
    // enough apart for the two percentiles to show which channel set the levels.
    const AudioBuffer left = sine(1000.0, 1.0, 16000, 0.05);
    const AudioBuffer right = sine(1000.0, 1.0, 16000, 0.8);
    const AudioBuffer pair =
        columns(16000, 2, [&](std::size_t f, std::size_t c) { return c == 0 ? left(f, 0) : right(f, 0); });
    plot.set_audio(pair, 16000);
    ASSERT_TRUE(plot.spec_img().visible && plot.spec_img_r().visible);
    const double loud = *plot::percentile_finite(*plot.spec_cache()->results.at(1).Sxx_log, 99.5);
    const double quiet = *plot::percentile_finite(*plot.spec_cache()->results.at(0).Sxx_log, 99.5);
    ASSERT_GT(loud, quiet);
    // The top is the louder channel's 99.5th percentile and the bottom lies 80 dB below it, for
    // both images. With separate windows a quiet channel would look as loud as the other.
    for (const plot::Image* image : {&plot.spec_img(), &plot.spec_img_r()}) {
        EXPECT_DOUBLE_EQ(image->levels.hi, loud);
        EXPECT_DOUBLE_EQ(image->levels.lo, loud - 80.0);
    }
    // Keeps the R image's handle. The mono buffer that follows hides that lane, so its old image
    // may remain; it is recomputed when two channels come again.
    const plot::FloatArray right_image = plot.spec_img_r().data;

    // A mono buffer updates the main lane's image only.
    plot.set_audio(AudioBuffer::vector(16000), 16000);
    EXPECT_FALSE(plot.plot_r().is_visible());
    EXPECT_EQ(plot.spec_img_r().data, right_image);
    const plot::Image& silence = plot.spec_img();
    // The floor of 1e-12 is -120 dB to single precision.
    EXPECT_NEAR(silence.levels.hi, -120.0, 1e-4);
    // With one level everywhere, the percentile equals that level, so all of the image lies at the
    // top of its window and takes the last colour of the table.
    EXPECT_DOUBLE_EQ(silence.levels.lo, silence.levels.hi - 80.0);
    const auto [quietest, loudest] = std::minmax_element(silence.data->begin(), silence.data->end());
    EXPECT_NEAR(*quietest, -120.0, 1e-4);
    EXPECT_NEAR(*loudest, -120.0, 1e-4);
    const QImage picture = shown.grab("waveform_plot_silent_spectrogram");
    // Trims 2 px from each side, so rounding at the edges of the data view cannot bring in a pixel
    // of the surroundings.
    const QRect data = shown.main_view().rect_in_canvas().toRect().adjusted(2, 2, -2, -2);
    const plot::Color last = plot::magma().back();
    const QColor last_color(last.r, last.g, last.b);
    EXPECT_EQ(count_pixels(
                  picture, [&](QColor c) { return c.rgb() == last_color.rgb(); }, data),
              data.width() * data.height());

    // Nothing finite to scale by: both images hide and the cache stays.
    plot.set_audio(AudioBuffer::vector(std::vector<float>(16000, std::numeric_limits<float>::quiet_NaN())), 16000);
    // NaN samples give no finite level, so no percentile and no window exist. The computation did
    // run, which is why its cache remains while the image hides.
    EXPECT_FALSE(plot.spec_img().visible);
    EXPECT_TRUE(plot.spec_cache());
}

TEST(WaveformPlot, ViewSwitchesComputeOnceAndNeverMoveTheTimeView) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    shown.show_seconds(2.0, 0.25, 1.75);
    const AudioBuffer buffer = sine(500.0, 2.0, 16000);
    plot.set_audio(buffer, 16000);
    // Keeps the strokes drawn before the switches. At the end the curve must equal them, which
    // shows that returning to the waveform restores the same drawing.
    const plot::FloatArray waveform_y = std::get<plot::FloatArray>(plot.curve().y);

    plot.set_view_mode("spectrogram");
    expect_range(shown.main_view().x_range(), 0.25, 1.75, 0.0);
    // This handle is the reference for the checks below. Holding it also keeps the array alive, so
    // a recomputed result cannot end up at the same address and pass for the old one.
    const plot::FloatArray computed = plot.spec_cache()->results.front().Sxx_log;
    plot.set_view_mode("waveform");
    expect_range(shown.main_view().x_range(), 0.25, 1.75, 0.0);
    plot.set_view_mode("spectrogram");
    expect_range(shown.main_view().x_range(), 0.25, 1.75, 0.0);
    EXPECT_EQ(plot.spec_cache()->results.front().Sxx_log, computed) << "the second entry computes nothing";
    plot.set_audio(buffer, 16000, std::nullopt, 2.0);
    EXPECT_EQ(plot.spec_cache()->results.front().Sxx_log, computed) << "the same finished buffer at a new scale";
    // The copy has equal samples in storage of its own. The cache goes by the buffer's identity,
    // not by its contents, so this must compute again.
    plot.set_audio(buffer.copy(), 16000);
    expect_range(shown.main_view().x_range(), 0.25, 1.75, 0.0);
    EXPECT_NE(plot.spec_cache()->results.front().Sxx_log, computed) << "a new buffer recomputes";

    // Back in waveform view: automatic ticks, no label, the waveform's range and bounds.
    plot.set_view_mode("waveform");
    for (PlotLane* lane : plot._lane_plots(true)) {
        EXPECT_FALSE(lane->panel().y.explicit_ticks());
        EXPECT_TRUE(lane->panel().y.title.empty());
        expect_range(lane->view_box().y_range(), -1.0, 1.0);
        EXPECT_EQ(lane->panel().y.limits(), (plot::AxisLimits{-1.0, 1.0, 2.0}));
    }
    EXPECT_TRUE(plot.curve().visible && plot.curve_r().visible);
    EXPECT_FALSE(plot.spec_img().visible || plot.spec_img_r().visible);
    EXPECT_EQ(y_of(plot.curve()), std::vector<float>(waveform_y->begin(), waveform_y->end()));

    // Any other mode changes nothing, not even the mode.
    for (const char* mode : {"Spectrogram", "", "spectrum"}) {
        SCOPED_TRACE(mode);
        plot.set_view_mode(mode);
        EXPECT_EQ(plot.mode(), "waveform");
        EXPECT_TRUE(plot.curve().visible);
    }
}

// ---- pointer ----

TEST(WaveformPlot, CtrlAndTheWheelZoomTheTimeAboutTheCursorAndAPlainWheelGoesToTheParent) {
    ShownPlot shown({600, 300});
    WaveformPlot& plot = *shown.plot;
    plot.set_x_limits(0.0, 100.0);
    plot._set_stereo(true);
    // The zoom factor is 1.001 to the power of the angle delta, so a notch of 120 changes the 20 s
    // span to about 17.74 s inwards or 22.55 s outwards.
    const double notch = std::pow(1.001, 120.0);  // 1.12743
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QPoint angle;
        bool over_r_lane;
        double span_factor;
    };
    // 1.001 to the power of 100000 would be astronomically large; the factor is capped at 16 for
    // one event, which leaves 20 / 16 = 1.25 s. A delta of 0 gives a factor of 1, and sideways
    // movement is not used for zooming.
    const std::vector<Case> cases = {
        {"a notch away: zoom in", Qt::ControlModifier, {0, 120}, false, 1.0 / notch},
        {"a notch towards: zoom out", Qt::ControlModifier, {0, -120}, false, notch},
        {"with Shift too", Qt::ControlModifier | Qt::ShiftModifier, {0, 120}, false, 1.0 / notch},
        {"over the R lane", Qt::ControlModifier, {0, 120}, true, 1.0 / notch},
        {"null delta", Qt::ControlModifier, {0, 0}, false, 1.0},
        {"horizontal only", Qt::ControlModifier, {120, 0}, false, 1.0},
        {"a huge delta stops at 16", Qt::ControlModifier, {0, 100000}, false, 1.0 / 16.0},
        {"plain wheel", Qt::NoModifier, {0, 120}, false, 1.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        shown.main_view().set_x_range(10.0, 30.0);
        shown.parent_log.seen.clear();
        const ViewBox& lane = row.over_r_lane ? shown.right_view() : shown.main_view();
        const QPoint at = shown.at_time(lane, 15.0);
        // The pointer is on a whole pixel, so its time is only near 15 s. Mapping the pixel back
        // gives the time the zoom really turns about. The main lane can be asked even for a point
        // over the R lane, as both have the same horizontal extent and range.
        const double anchor = shown.main_view().map_to_view(at).x();
        EXPECT_TRUE(shown.wheel(at, row.angle, row.modifiers)) << "every wheel event is consumed";
        const Range x = shown.main_view().x_range();
        EXPECT_NEAR(x.span(), 20.0 * row.span_factor, 1e-9);
        // Compares the cursor's relative place before and after: a time a quarter of the way into
        // the old view has to be a quarter of the way into the new one.
        EXPECT_NEAR((anchor - x.lo) / x.span(), (anchor - 10.0) / 20.0, 1e-9) << "the time under the cursor stays";
        EXPECT_EQ(shown.right_view().x_range(), x);
        expect_range(shown.main_view().y_range(), -1.0, 1.0);
        EXPECT_EQ(shown.parent_log.seen.size(), row.modifiers == Qt::NoModifier ? 1u : 0u)
            << "only a plain wheel reaches the parent";
    }

    // Events of other kinds or for other objects pass.
    QWheelEvent elsewhere(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
    // The event would zoom if it came from the canvas. Here the watched object is the plot itself,
    // which the filter must leave alone and report as not consumed.
    EXPECT_FALSE(plot.eventFilter(&plot, &elsewhere));
    QEvent enter(QEvent::Enter);
    EXPECT_FALSE(plot.eventFilter(shown.canvas(), &enter));

    // Delivered the normal way, the filter sees it first: a plain wheel reaches the parent once.
    shown.parent_log.seen.clear();
    // Goes through Qt's delivery, where the base class could pass the event up as well. A count of
    // one shows that the parent gets the filter's copy and no second one.
    QWheelEvent real(QPointF(300, 100), QPointF(shown.canvas()->mapToGlobal(QPoint(300, 100))), QPoint(),
                     QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.canvas(), &real);
    EXPECT_EQ(shown.parent_log.seen.size(), 1u);

    // Without a parent a plain wheel is consumed and changes nothing.
    WaveformPlot orphan;
    orphan.resize(400, 200);
    const Range before = orphan.main_lane().view_box().x_range();
    QWheelEvent plain(QPointF(200, 100), QPointF(200, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Forwarding needs a parent widget, and this plot has none, so the filter has to check for
    // that and still report the event as consumed.
    EXPECT_TRUE(orphan.eventFilter(orphan.viewport(), &plain));
    EXPECT_EQ(orphan.main_lane().view_box().x_range(), before);
}

TEST(WaveformPlot, ClicksReportTheTimeUnderThePointerInsideALaneOnly) {
    ShownPlot shown({600, 300});
    WaveformPlot& plot = *shown.plot;
    shown.show_seconds(10.0, 2.0, 6.0);
    QSignalSpy clicked(&plot, &WaveformPlot::clicked_at);
    QSignalSpy doubled(&plot, &WaveformPlot::double_clicked_at);
    QSignalSpy right(&plot, &WaveformPlot::right_clicked);
    // The visible 4 s divided by the data width gives the seconds in one pixel, the error that
    // rounding a click position may cause.
    const double one_pixel = 4.0 / shown.main_view().rect_in_canvas().width();

    QTest::mouseClick(shown.canvas(), Qt::LeftButton, {}, shown.at_time(shown.main_view(), 3.0));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_NEAR(clicked.at(0).at(0).toDouble(), 3.0, one_pixel);

    // x = 20 lies in the middle of the 40 px left axis, at the height of the data view, so a check
    // of the height alone would accept it.
    const QPoint on_axis(20, static_cast<int>(shown.main_view().rect_in_canvas().center().y()));
    QTest::mouseClick(shown.canvas(), Qt::LeftButton, {}, on_axis);
    QTest::mouseClick(shown.canvas(), Qt::RightButton, {}, on_axis);
    QTest::mouseClick(shown.canvas(), Qt::MiddleButton, {}, shown.at_time(shown.main_view(), 3.0));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(right.count(), 0);
    QTest::mouseClick(shown.canvas(), Qt::RightButton, {}, shown.at_time(shown.main_view(), 5.0));
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(clicked.count(), 1);

    // While mono the R lane's place is the main lane's; in stereo a click there maps on the R lane.
    plot._set_stereo(true);
    // at_time is evaluated after the switch, on the R lane's new rectangle, which gives a point in
    // the lower lane.
    QTest::mouseClick(shown.canvas(), Qt::LeftButton, {}, shown.at_time(shown.right_view(), 4.5));
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_NEAR(clicked.at(1).at(0).toDouble(), 4.5, one_pixel);

    // A double click: its first click as a click, then the double click, which goes no further.
    const QPoint at = shown.at_time(shown.main_view(), 2.5);
    shown.parent_log.seen.clear();
    // Plays the events as Qt sends them for a real double click, where the second press arrives as
    // the double click event. The first press and release produce one clicked_at, and the double
    // click itself adds none, so the count goes from 2 to 3.
    QTest::mousePress(shown.canvas(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(shown.canvas(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, at);
    ASSERT_EQ(clicked.count(), 3);
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_NEAR(doubled.at(0).at(0).toDouble(), 2.5, one_pixel);
    // Both signals come from the same pixel and must carry exactly the same time, so a listener
    // can match the double click with the click before it.
    EXPECT_DOUBLE_EQ(doubled.at(0).at(0).toDouble(), clicked.at(2).at(0).toDouble());
    EXPECT_TRUE(shown.parent_log.seen.empty());

    // A right double click, or one on an axis, goes to the base and on to the parent.
    QTest::mouseDClick(shown.canvas(), Qt::RightButton, {}, at);
    QTest::mouseRelease(shown.canvas(), Qt::RightButton, {}, at);
    QTest::mouseDClick(shown.canvas(), Qt::LeftButton, {}, on_axis);
    QTest::mouseRelease(shown.canvas(), Qt::LeftButton, {}, on_axis);
    EXPECT_EQ(doubled.count(), 1);
    // The log was cleared before the left double click in the lane, which the plot kept to itself.
    // These two entries are therefore the right one and the one on the axis, in that order.
    ASSERT_EQ(shown.parent_log.seen.size(), 2u);
    EXPECT_EQ(shown.parent_log.seen[0].button, Qt::RightButton);
    EXPECT_EQ(shown.parent_log.seen[1].button, Qt::LeftButton);
}

// ---- pixels ----

TEST(WaveformPlot, ASineInksTheDataViewAndNothingAboveFullScale) {
    ShownPlot shown({600, 200});
    WaveformPlot& plot = *shown.plot;
    shown.show_seconds(2.0);
    // The 96000 frames make strokes of 24 samples, half of the tone's 48 sample period. At an
    // amplitude of 1.5 the peaks pass the fixed range of -1 to 1 and have to be cut off at the
    // lane's edge.
    plot.set_audio(sine(1000.0, 2.0, 48000, 1.5), 48000);  // runs off the lane's edge
    const QImage picture = shown.grab("waveform_plot_sine");
    const QRect data = shown.main_view().rect_in_canvas().toRect();
    auto curve_ink = [](QColor c) { return is_color(c, "#4ea1ff"); };
    for (int x = data.left() + 1; x < data.right(); x += 10) {
        SCOPED_TRACE(x);
        EXPECT_GT(count_pixels(picture, curve_ink, QRect(x, data.top(), 1, data.height())), data.height() / 2);
    }
    EXPECT_EQ(count_pixels(picture, curve_ink, QRect(0, 0, picture.width(), data.top())), 0)
        << "nothing above +1: the margin above the data view stays empty";
    // Ink along the top row of the data view shows that the peaks really reach the edge and are
    // clipped there, rather than being scaled to fit.
    EXPECT_GT(count_pixels(picture, curve_ink, QRect(data.left(), data.top(), data.width(), 1)), data.width() / 2);
}

// The pixels of each column of `area` between its topmost and bottommost pixel of `ink` that are
// not `ink`, as "x,y" for the first few and a count.
struct Specks {
    // Counts all specks, while `first` names at most eight of them, so a bad picture does not
    // flood the failure message.
    int count = 0;
    std::string first;
};
// Finds the first and last ink pixel of a column and counts the other pixels between them: ink at
// rows 10, 11 and 13 gives one speck at row 12. A column without ink leaves `top` at -1 and counts
// nothing, so the caller has to check for empty columns separately.
Specks specks_inside_the_band(const QImage& picture, QColor ink, QRect area) {
    Specks found;
    for (int x = area.left(); x <= area.right(); ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (picture.pixelColor(x, y) == ink) {
                if (top < 0) top = y;
                bottom = y;
            }
        for (int y = top + 1; top >= 0 && y < bottom; ++y)
            if (picture.pixelColor(x, y) != ink && found.count++ < 8)
                found.first += std::to_string(x) + "," + std::to_string(y) + " ";
    }
    return found;
}

// A steep signal's neighbouring buckets need not overlap: the jump from one bucket's last sample
// to the next one's first must still be inked, as a line through the samples would ink it, or the
// band shows specks of background. A tone of two buckets a period whose zero crossings fall between
// samples is the worst case: every bucket stops a sample's step short of zero. The band is whole
// seen at once and zoomed in to strokes five pixels wide, and so is the band of a glide.
TEST(WaveformPlot, TheBandOfASteepSignalHasNoSpeckOfBackground) {
    constexpr int rate = 48000;
    constexpr std::size_t frames = 4 * rate;  // buckets of 48 samples
    std::vector<float> tone(frames);
    std::vector<float> glide(frames);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The half sample offset puts the zero crossings between samples. Bucket 0 holds samples 0
        // to 47, all positive, the last about 0.016; sample 48 opens bucket 1 at about -0.016. The
        // two strokes do not touch, which leaves a gap around zero that the drawing must close.
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / 96.0));
        // Adds up the phase step by step because the frequency changes, from 200 Hz at 0 s to 200
        // + 450 · 4 = 2000 Hz at the end. Multiplying the current frequency by the time would
        // sweep too fast. The slow sine in front fades the glide in and out, with its peak of 0.8
        // at 2 s.
        phase += 2.0 * std::numbers::pi * (200.0 + 450.0 * t) / rate;
        glide[i] = static_cast<float>(0.8 * std::sin(std::numbers::pi * t / 4.0) * std::sin(phase));
    }
    struct Case {
        const char* name;
        // A reference to avoid copying 192000 samples per row; the vectors are declared above the
        // table and outlive it.
        const std::vector<float>& samples;
        double shown_to;  // seconds, from 0
    };
    // The zoomed row shows 0.1 s, which is 4800 samples or 100 strokes across the data view. The
    // whole recording is still loaded, so the buckets keep their 48 samples.
    const Case cases[] = {
        {"a tone of two buckets a period", tone, 4.0},
        {"the tone zoomed in", tone, 0.1},
        {"a glide from 200 Hz to 2 kHz", glide, 4.0},
    };
    ShownPlot shown({600, 200});
    const plot::Color pane_color = plot::Color::hex(PANE_COLORS[0]);
    // Compared exactly, so a pixel blended with the background inside the band counts as a speck.
    const QColor ink(pane_color.r, pane_color.g, pane_color.b);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        shown.show_seconds(4.0, 0.0, row.shown_to);
        shown.plot->set_audio(AudioBuffer::vector(row.samples), rate);
        const QImage picture = shown.grab("waveform_plot_steep_band");
        const QRect data = shown.main_view().rect_in_canvas().toRect();
        const Specks specks = specks_inside_the_band(picture, ink, data);
        EXPECT_EQ(specks.count, 0) << "at " << specks.first;
        // Catches columns with no ink at all, which the speck count passes over. The first and
        // last columns are left out, as strokes may cover them partly.
        for (int x = data.left() + 1; x < data.right(); ++x)
            ASSERT_GT(count_pixels(
                          picture, [&](QColor c) { return c == ink; }, QRect(x, data.top(), 1, data.height())),
                      0)
                << "a slit at column " << x;
    }
}

// Buckets denser than the pixels, about three to a column and three to a period of the tone: the
// buckets reaching into a column hold its crest, though the strokes whose middles it holds may all
// miss it.
TEST(WaveformPlot, EveryColumnOfADenseToneReachesItsCrest) {
    constexpr int rate = 48000;
    constexpr std::size_t frames = 4 * rate;  // buckets of 48 samples, about 140 samples a column
    std::vector<float> tone(frames);
    // A period of 144 samples spans three buckets of 48. The crest at sample 36 falls into bucket
    // 0 and the trough at sample 108 into bucket 2, while bucket 1 runs only from about 0.43 to
    // -0.42. A column that drew just such a middle bucket would show a notch.
    for (std::size_t i = 0; i < frames; ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 144.0));
    ShownPlot shown({1500, 200});
    shown.show_seconds(4.0);
    shown.plot->set_audio(AudioBuffer::vector(tone), rate);
    const QImage picture = shown.grab("waveform_plot_dense_tone");
    const plot::Color pane_color = plot::Color::hex(PANE_COLORS[0]);
    const QColor ink(pane_color.r, pane_color.g, pane_color.b);
    const QRect data = shown.main_view().rect_in_canvas().toRect();
    std::vector<int> tops, bottoms;
    // Leaves out two columns at each side, where fewer buckets reach into the column than
    // elsewhere.
    for (int x = data.left() + 2; x < data.right() - 2; ++x) {
        int top = -1, bottom = -1;
        for (int y = data.top(); y <= data.bottom(); ++y) {
            if (picture.pixelColor(x, y) != ink) continue;
            if (top < 0) top = y;
            bottom = y;
        }
        tops.push_back(top);
        bottoms.push_back(bottom);
    }
    // y grows downwards, so the smallest value is the highest point on screen. A column without
    // ink contributes -1, which becomes the minimum and fails the check against data.top().
    const auto [highest, lowest_top] = std::minmax_element(tops.begin(), tops.end());
    const auto [highest_bottom, lowest] = std::minmax_element(bottoms.begin(), bottoms.end());
    EXPECT_GE(*highest, data.top()) << "no column without ink";
    // The tops may differ by one pixel from rounding. In the message, the position in `tops` plus
    // data.left() + 2 turns back into the column's x, because the loop above started there.
    EXPECT_LE(*lowest_top - *highest, 1) << "a notch from above at column "
                                         << data.left() + 2 + (lowest_top - tops.begin());
    EXPECT_LE(*lowest - *highest_bottom, 1)
        << "a notch from below at column " << data.left() + 2 + (highest_bottom - bottoms.begin());
}

TEST(WaveformPlot, PlayheadLockLineAndCaptionsShowWhereTheyBelong) {
    ShownPlot shown({600, 300});
    WaveformPlot& plot = *shown.plot;
    shown.show_seconds(4.0);
    // A silent stereo buffer of 32000 frames is 4 s at 8000 Hz. The curve is then a thin line in
    // the middle of each lane, and the upper halves are left to the markers and captions.
    plot.set_audio(AudioBuffer::matrix(4 * 8000, 2), 8000);
    plot.set_playhead(2.5);
    plot.set_playhead_visible(true);
    plot.set_lock_line(1.5);
    const QImage picture = shown.grab("waveform_plot_markers");

    for (const ViewBox* view : {&shown.main_view(), &shown.right_view()}) {
        SCOPED_TRACE(view == &shown.main_view() ? "main lane" : "R lane");
        const QRect data = view->rect_in_canvas().toRect();
        // Away from the silent stroke through the lane's middle.
        const QRect upper(data.left(), data.top(), data.width(), data.height() / 2 - 2);
        const int playhead_x = shown.at_time(*view, 2.5).x();
        auto orange = [](QColor c) { return is_color(c, "#ffaa00"); };
        int orange_columns = 0;
        // Looks three columns to each side of the expected place. A column has to be orange from
        // top to bottom or not at all, so a broken line or a smoothed edge would fail.
        for (int x = playhead_x - 3; x <= playhead_x + 3; ++x) {
            const int lit = count_pixels(picture, orange, QRect(x, upper.top(), 1, upper.height()));
            if (lit == upper.height()) {
                ++orange_columns;
                EXPECT_LE(std::abs(x - playhead_x), 1) << "within a pixel of the mapped time";
            }
            EXPECT_TRUE(lit == 0 || lit == upper.height()) << "column " << x;
        }
        EXPECT_EQ(orange_columns, 2) << "a line 2 px wide at the playhead's time";

        const int lock_x = shown.at_time(*view, 1.5).x();
        // Takes the best of three columns, since rounding may put the line one pixel beside the
        // computed place. A dashed line inks more than a third of the height but less than nine
        // tenths, which a solid line would exceed.
        int best = 0;
        for (int x = lock_x - 1; x <= lock_x + 1; ++x)
            best = std::max(best, count_pixels(
                                      picture, [](QColor c) { return is_color(c, "#888888"); },
                                      QRect(x, upper.top(), 1, upper.height())));
        EXPECT_GT(best, upper.height() / 3) << "the lock line shows";
        EXPECT_LT(best, upper.height() * 9 / 10) << "dashed, not solid";

        // The caption sits at 4, 2 px from the data view's top left corner.
        EXPECT_GT(count_pixels(picture, caption_ink, QRect(data.left() + 4, data.top() + 2, 22, 12)), 10);
        // These strips above and to the left of the caption must be empty, which fixes its offset:
        // it begins no higher than 2 px and no further left than 4 px.
        EXPECT_EQ(count_pixels(picture, caption_ink, QRect(data.left(), data.top(), 60, 2)), 0);
        EXPECT_EQ(count_pixels(picture, caption_ink, QRect(data.left(), data.top(), 4, data.height() / 2)), 0);
    }

    // Mono: no caption.
    plot.set_audio(AudioBuffer::vector(4 * 8000), 8000);
    const QImage mono = shown.grab("waveform_plot_markers_mono");
    const QRect data = shown.main_view().rect_in_canvas().toRect();
    EXPECT_EQ(count_pixels(mono, caption_ink, QRect(data.left(), data.top(), 40, 16)), 0);
}

TEST(WaveformPlot, TheSpectrogramsBrightestColourLiesOnTheSinesFrequency) {
    ShownPlot shown({600, 420});
    WaveformPlot& plot = *shown.plot;
    shown.show_seconds(2.0);
    plot.set_view_mode("spectrogram");
    plot.set_audio(sine(1000.0, 2.0, 16000), 16000);
    const QImage picture = shown.grab("waveform_plot_spectrogram_1k");
    const QRect data = shown.main_view().rect_in_canvas().toRect();
    const plot::Color last = plot::magma().back();
    const QColor brightest(last.r, last.g, last.b);
    const Range y = shown.main_view().y_range();
    // One column in the middle of the view is enough because the tone is steady, and it keeps away
    // from the start and end of the image.
    const int x = data.center().x();
    std::vector<int> rows;
    for (int row = data.top(); row <= data.bottom(); ++row)
        if (picture.pixelColor(x, row).rgb() == brightest.rgb()) rows.push_back(row);
    ASSERT_FALSE(rows.empty());
    for (int row : rows) {
        // Converts a pixel row to log10(Hz), taking the row's centre and counting down from the
        // top of the range. 1000 Hz has to come out as 3, within the height of two pixels.
        const double at = y.hi - (row + 0.5 - data.top()) / data.height() * y.span();
        EXPECT_NEAR(at, 3.0, 2.0 * y.span() / data.height()) << "row " << row;
    }
}

// ---- texts ----

TEST(WaveformPlot, TheStatusTipIsTranslatedAgainOnALanguageChangeAndTheCaptionsAreNot) {
    ShownPlot shown;
    WaveformPlot& plot = *shown.plot;
    EXPECT_EQ(plot.statusTip(), STATUS_TIP);
    EXPECT_EQ(STATUS_TIP.count(QString::fromUtf8("  •  ")), 4);

    MarkingTranslator translator("WaveformPlot");
    // Qt tells widgets about a new translator through LanguageChange events, which are handled in
    // the event loop. The test therefore pumps events until the tip changes instead of reading it
    // at once.
    QCoreApplication::installTranslator(&translator);
    EXPECT_TRUE(testing::pump_until([&] { return plot.statusTip() == MarkingTranslator::mark(STATUS_TIP); }))
        << plot.statusTip().toStdString();
    EXPECT_EQ(plot.lane_label(0).text, "Ch1");
    EXPECT_EQ(plot.lane_label(1).text, "Ch2");
    const auto lookups = translator.lookups();
    // Confirms that the tip was looked up under the context "WaveformPlot" with the full text as
    // its source, the pair a translation file has to use.
    EXPECT_TRUE(std::any_of(lookups.begin(), lookups.end(), [](const MarkingTranslator::Lookup& l) {
        return l.context == "WaveformPlot" && QString::fromStdString(l.source) == STATUS_TIP;
    }));
    // After removal the tip must return to the original text, so the widget has to translate from
    // its source string again and not from the text currently shown.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(testing::pump_until([&] { return plot.statusTip() == STATUS_TIP; }));
}

}  // namespace
}  // namespace tarkel::views
