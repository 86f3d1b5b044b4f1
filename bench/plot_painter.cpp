// The plot painter's cost on what a track pane repaints: two 1500 x 130 lanes of min/max strokes
// (the envelope's 8000 strokes a lane, 16,000 points) with a playhead and a lock line; a lane
// showing a 2045 x 4096 spectrogram image from its cached picture and with the conversion redone
// on every paint; and a curve of a million points, seen whole and zoomed to a hundredth of it
// (clipped to the visible span). After the table it prints the ratios and whether each target is
// met. Offscreen, with antialiasing off as on screen.
#include "views/plot_painter.h"

#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "plot/colormap.h"
#include "plot/envelope.h"

#include <benchmark/benchmark.h>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tarkel;

constexpr int WIDTH = 1500;
constexpr int LANE_HEIGHT = 130;

// Passed both to the geometry and to the painting in paint_lanes, so the data rectangle is worked
// out with the same style that draws it.
views::PlotStyle screen_style() {
    views::PlotStyle style;
    style.background = plot::Color::hex("#1e1e1e");
    style.foreground = plot::Color::hex("#cccccc");
    style.antialias = false;
    return style;
}

// The base every bench builds on: the callers only append items, so extents, tick size and grid
// are the same throughout and the ratios compare the items' cost.
plot::Panel track_panel() {
    plot::Panel panel;
    panel.y.extent_px = 40.0;
    panel.x.extent_px = 20.0;
    panel.x.tick_style.points = panel.y.tick_style.points = 8.0;
    panel.x.grid = {true, false, 0.15};
    return panel;
}

// 300 s of noise at 48 kHz as the envelope draws it: 4000 strokes of 3600 samples.
plot::Curve envelope_curve() {
    // The fixed seed gives the same samples on every run, so timings of separate runs compare like
    // with like.
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> samples(48000 * 300);
    for (float& s : samples) s = noise(gen);
    const plot::Envelope env =
        plot::minmax_envelope({samples.data(), samples.size()}, 48000, std::nullopt, 2.0 / 110.0);
    plot::Curve curve;
    curve.mode = env.mode;
    // env is const, so its vectors are copied here. Copies of the curve then share these arrays
    // through the pointers, and the 14.4 million samples are freed on return.
    curve.x = std::make_shared<const std::vector<double>>(env.x);
    curve.y = std::make_shared<const std::vector<float>>(env.y);
    curve.pen.color = plot::Color::hex("#4ea1ff");
    return curve;
}

// One iteration is one full repaint of all lanes, stacked top to bottom on one canvas. All lanes
// share the same ranges. A null cache leaves no converted picture to carry from one repaint to the
// next.
void paint_lanes(benchmark::State& state, const std::vector<plot::Panel>& lanes, views::PanelRanges ranges,
                 views::ImageCache* cache) {
    // Allocated outside the loop, so the timing leaves it out; two lanes make it 1500 x 260.
    QImage canvas(WIDTH, LANE_HEIGHT * static_cast<int>(lanes.size()), QImage::Format_RGB32);
    const views::PlotStyle style = screen_style();
    for (auto _ : state) {
        QPainter painter(&canvas);
        // A new QImage has undefined pixels, and later iterations find the previous repaint there;
        // the fill gives each one the same start.
        painter.fillRect(canvas.rect(), QColor("#1e1e1e"));
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            // Lane 1, for example, covers y from 130 to 260.
            const QRectF cell(0, static_cast<double>(i) * LANE_HEIGHT, WIDTH, LANE_HEIGHT);
            // Paired with the restore below, so that the clip and any painter state changed for
            // one lane don't reach the next.
            painter.save();
            painter.setClipRect(cell);
            views::paint_panel(painter, lanes[i], views::data_rect_in_cell(lanes[i], cell, style, ranges), ranges,
                               style, cache);
            painter.restore();
        }
        // Painting is finished before the pixels are handed to DoNotOptimize, which keeps the work
        // from being optimised away.
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void run_envelope_lanes(benchmark::State& state) {
    std::vector<plot::Panel> lanes(2, track_panel());
    const plot::Curve curve = envelope_curve();
    for (plot::Panel& lane : lanes) {
        lane.items.emplace_back(curve);
        lane.items.emplace_back(plot::VLine{120.0, {plot::Color::hex("#ffaa00"), 2.0}});
        lane.items.emplace_back(plot::VLine{60.0, {plot::Color::hex("#888888"), 1.0, plot::WidthUnit::pixels, true}});
    }
    // The noise has a deviation of 0.2, so the range of -1 to 1 reaches five deviations and all
    // but a handful of samples fall inside it.
    paint_lanes(state, lanes, {{0.0, 300.0}, {-1.0, 1.0}}, nullptr);
}

plot::Panel spectrogram_panel() {
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> level(-120.0f, -20.0f);
    // Nearly 8.4 million values, which must equal rows times columns below.
    std::vector<float> values(2045u * 4096u);
    for (float& v : values) v = level(gen);
    plot::Image image;
    image.data = std::make_shared<const std::vector<float>>(std::move(values));
    image.rows = 2045;
    image.columns = 4096;
    image.table = plot::magma();
    // Values start at -120, so about a fifth of them lie below the lower level.
    image.levels = {-100.0, -20.0};
    // Position, then size, with y in log10 of Hz: from about 1.602 to 4.380, a height of about
    // 2.778.
    image.rect = {0.0, std::log10(40.0), 99.986, std::log10(24000.0) - std::log10(40.0)};
    plot::Panel panel = track_panel();
    panel.items.emplace_back(image);
    return panel;
}

// The same span as the image's rect, so the whole image is in view; change the two together.
const views::PanelRanges SPECTROGRAM_RANGES{{0.0, 99.986}, {std::log10(40.0), std::log10(24000.0)}};

// The cache outlives the loop and is filled from the very panel that gets painted. The std::get
// relies on the image being the panel's first item and throws otherwise.
void run_spectrogram_cached(benchmark::State& state) {
    const std::vector<plot::Panel> lanes{spectrogram_panel()};
    views::ImageCache cache;
    (void)cache.picture(std::get<plot::Image>(lanes[0].items[0]));  // converted before timing starts
    paint_lanes(state, lanes, SPECTROGRAM_RANGES, &cache);
}

void run_spectrogram_converting(benchmark::State& state) {
    paint_lanes(state, {spectrogram_panel()}, SPECTROGRAM_RANGES, nullptr);
}

plot::Panel long_curve_panel() {
    std::mt19937 gen(5);
    std::normal_distribution<double> step(0.0, 0.01);
    std::vector<double> x(1'000'000);
    std::vector<double> y(x.size());
    double value = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Multiplied out rather than summed, so rounding errors don't build up; x runs from 0 to
        // 99.9999.
        x[i] = static_cast<double>(i) * 1e-4;
        // The walk itself is clamped, not just the stored y, so it can turn back from a bound at
        // once and stays inside the painted range of -1 to 1.
        value = std::clamp(value + step(gen), -0.9, 0.9);
        y[i] = value;
    }
    plot::Curve curve;
    curve.x = std::make_shared<const std::vector<double>>(std::move(x));
    curve.y = std::make_shared<const std::vector<double>>(std::move(y));
    curve.pen.color = plot::Color::hex("#7ed957");
    plot::Panel panel = track_panel();
    panel.items.emplace_back(curve);
    return panel;
}

// Each call rebuilds the same curve from its fixed seed, so the whole and zoomed runs differ only
// in x: 0 to 100 shows all the points, 50 to 51 about 10,000.
void run_curve(benchmark::State& state, plot::Range x) {
    paint_lanes(state, {long_curve_panel()}, {x, {-1.0, 1.0}}, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenApplication<QGuiApplication> application("bench_plot_painter");  // text needs it

    // The summary below looks results up by these names, so a renamed benchmark must be renamed
    // there too.
    benchmark::RegisterBenchmark("repaint/two_envelope_lanes", run_envelope_lanes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("repaint/spectrogram_cached", run_spectrogram_cached)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("repaint/spectrogram_converting", run_spectrogram_converting)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("repaint/curve_whole", run_curve, plot::Range{0.0, 100.0})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("repaint/curve_zoomed", run_curve, plot::Range{50.0, 51.0})
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using bench::at_most;
                   using bench::median_of;
                   using foundation::format_g;
                   // Rounds are in seconds whatever unit the table shows: hence the factor 1e3 for
                   // printing and the limit of 1/60.
                   const std::vector<double> lanes = reporter.rounds("repaint/two_envelope_lanes");
                   const std::vector<double> cached =
                       reporter.ratio_rounds("repaint/spectrogram_cached", "repaint/spectrogram_converting");
                   const std::vector<double> zoomed =
                       reporter.ratio_rounds("repaint/curve_zoomed", "repaint/curve_whole");
                   out.write("\ntargets:\n");
                   // A benchmark without rounds gives an empty vector; its line is left out and no
                   // median is taken of nothing.
                   if (!lanes.empty())
                       out.write("  two envelope lanes: " + format_g(median_of(lanes) * 1e3, 3) +
                                 " ms a repaint (within a 60 Hz frame, 16.7 ms: " +
                                 out.verdict({{"two envelope lanes", lanes, at_most(1.0 / 60.0)}}) + ")\n");
                   if (!cached.empty())
                       out.write("  spectrogram cached / converting " + format_g(median_of(cached), 3) +
                                 " (at most 0.2: " +
                                 out.verdict({{"spectrogram cached / converting", cached, at_most(0.2)}}) + ")\n");
                   // Both repaints pay for the same fill and painter set-up, so the ratio need not
                   // fall to the 0.01 that the point counts suggest.
                   if (!zoomed.empty())
                       out.write("  a hundredth of a long curve / all of it " + format_g(median_of(zoomed), 3) +
                                 " (at most 0.2: " + out.verdict({{"curve zoomed / whole", zoomed, at_most(0.2)}}) +
                                 ")\n");
               })
               ? 0
               : 1;
}
