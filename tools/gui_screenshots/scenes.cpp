#include "tools/gui_screenshots/scenes.h"

#include "gui/drop_targets.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/main_window_probe.h"
#include "plot/colormap.h"
#include "plot/envelope.h"
#include "plot/spectrogram.h"
#include "views/plot_widget.h"
#include "views/png_figure_renderer.h"
#include "views/tests/plot_samples.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tarkel::tools {

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        // The window as it opens: no recording loaded.
        {"empty", [](gui::testing::MainWindowProbe&) {}},
    };
    return all;
}

namespace {

QImage decoded_png(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
}

// The widget shown at `size` once its layout and paint have settled, as it looks on screen.
QImage shown(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return widget.grab().toImage();
}

using Samples = std::shared_ptr<const std::vector<float>>;

// A tone gliding from 200 Hz to 2 kHz under a slow swell, `seconds` long at `rate` Hz.
Samples glide(double seconds, int rate, double phase_turns) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    double phase = phase_turns * 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * std::numbers::pi * (200.0 + 1800.0 * t / seconds) / rate;
        out[i] = static_cast<float>(0.8 * std::sin(std::numbers::pi * t / seconds) * std::sin(phase));
    }
    return std::make_shared<const std::vector<float>>(std::move(out));
}

plot::Text lane_label(const char* text) {
    plot::Text label;
    label.text = text;
    label.coords = plot::TextCoords::pixels;
    label.x = 4.0;
    label.y = 2.0;
    label.style = {{"DejaVu Sans"}, 8.0, false, plot::Color::hex("#aaaaaa")};
    label.z = 10.0;
    return label;
}

// A lane as a track pane's plot sets one up: 40 px left axis, 20 px time axis, vertical grid.
void track_lane(views::PlotLane& lane) {
    plot::Panel& panel = lane.panel();
    panel.y.extent_px = 40.0;
    panel.x.extent_px = 20.0;
    panel.x.tick_style.points = panel.y.tick_style.points = 8.0;
    panel.x.grid = {true, false, 0.15};
}

// Two lanes on one time axis: min/max strokes of each channel, the playhead, the dashed
// play-from-here line and the lane captions.
std::unique_ptr<QWidget> waveform_lanes() {
    auto plot = std::make_unique<views::PlotWidget>();
    views::PlotLane& top = plot->lane(0);
    views::PlotLane& bottom = plot->add_lane();
    constexpr int RATE = 48000;
    for (views::PlotLane* lane : {&top, &bottom}) {
        track_lane(*lane);
        const Samples samples = glide(6.0, RATE, lane == &top ? 0.0 : 0.25);
        const plot::Envelope envelope =
            plot::minmax_envelope({samples->data(), samples->size()}, RATE, std::nullopt, 2.0 / 100.0);
        plot::Curve curve;
        curve.mode = envelope.mode;
        curve.x = std::make_shared<const std::vector<double>>(envelope.x);
        curve.y = std::make_shared<const std::vector<float>>(envelope.y);
        curve.pen.color = plot::Color::hex("#4ea1ff");
        lane->add_item(curve);
        lane->add_item(plot::VLine{2.5, {plot::Color::hex("#ffaa00"), 2.0}});
        lane->add_item(plot::VLine{1.5, {plot::Color::hex("#888888"), 1.0, plot::WidthUnit::pixels, true}});
        lane->add_item(lane_label(lane == &top ? "Ch1" : "Ch2"));
        lane->changed();
        lane->view_box().set_x_limits({0.0, 6.0, 6.0});
        lane->view_box().set_y_range(-1.0, 1.0);
        lane->view_box().set_mouse_enabled(true, false);
    }
    top.panel().inner_margins.top = 7.0;
    top.panel().x.extent_px = 13.0;
    top.panel().x.tick_values = false;
    top.changed();
    bottom.view_box().link_x(top.view_box());
    top.view_box().set_x_range(0.0, 6.0);
    return plot;
}

// One lane of a spectrogram: the magma image of a glide on a log10(Hz) axis with its labelled
// and unlabelled frequency ticks.
std::unique_ptr<QWidget> spectrogram_lane() {
    auto plot = std::make_unique<views::PlotWidget>();
    views::PlotLane& lane = plot->lane(0);
    track_lane(lane);
    constexpr int RATE = 48000;
    const Samples samples = glide(6.0, RATE, 0.0);
    const plot::Spectrogram spec = plot::_compute_spectrogram(*samples, RATE);
    plot::Image image;
    image.data = spec.Sxx_log;
    image.rows = spec.n_log;
    image.columns = spec.n_frames;
    image.table = plot::magma();
    const double hi = plot::percentile_finite(*spec.Sxx_log, 99.5).value_or(0.0);
    image.levels = {hi - 80.0, hi};
    image.rect = {0.0, spec.log10_f_min, spec.t_max, spec.log10_f_max - spec.log10_f_min};
    lane.add_item(image);
    lane.panel().y.set_ticks(plot::_spectrogram_freq_ticks(spec.log10_f_min, spec.log10_f_max));
    lane.panel().y.title = "Hz";
    lane.panel().y.title_style.points = 8.0;
    lane.panel().inner_margins.top = 7.0;
    lane.changed();
    lane.view_box().set_x_range(0.0, spec.t_max);
    lane.view_box().set_y_range(spec.log10_f_min, spec.log10_f_max);
    return plot;
}

// An equaliser's response on a log frequency axis with explicit ticks and a grid on both axes.
std::unique_ptr<QWidget> log_axis() {
    auto plot = std::make_unique<views::PlotWidget>();
    views::PlotLane& lane = plot->lane(0);
    plot::Panel& panel = lane.panel();
    panel.x.set_scale(plot::Scale::log10);
    panel.x.set_ticks({{{20.0, "20"}, {100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}, {20000.0, "20k"}}});
    panel.x.title = "Frequency (Hz)";
    panel.y.title = "Gain (dB)";
    panel.x.grid = panel.y.grid = {true, false, 0.15};
    panel.inner_margins = {4.0, 8.0, 12.0, 4.0};
    std::vector<double> hz;
    std::vector<double> db;
    for (int i = 0; i <= 400; ++i) {
        const double f = 20.0 * std::pow(1000.0, i / 400.0);
        hz.push_back(f);
        // A bass shelf and a presence peak.
        db.push_back(6.0 / (1.0 + std::pow(f / 120.0, 2.0)) +
                     4.0 * std::exp(-std::pow(std::log2(f / 3000.0), 2.0) * 2.0));
    }
    plot::Curve response;
    response.x = std::make_shared<const std::vector<double>>(hz);
    response.y = std::make_shared<const std::vector<double>>(db);
    response.pen = {plot::Color::hex("#4ea1ff"), 2.0};
    lane.add_item(response);
    lane.view_box().set_auto_range(true, false);
    lane.view_box().set_mouse_enabled(false, false);
    lane.changed();
    lane.view_box().set_y_range(-12.0, 12.0);
    return plot;
}

std::unique_ptr<QWidget> empty_hint() {
    return std::make_unique<gui::EmptyHintWidget>([](const QStringList&) {});
}

// The two toolbar buttons under the window's toolbar style sheet: plain, checked and disabled.
std::unique_ptr<QWidget> toolbar_buttons() {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(QString::fromUtf8(gui::TOOLBAR_QSS.data(), static_cast<qsizetype>(gui::TOOLBAR_QSS.size())));
    auto* layout = new QHBoxLayout(host.get());
    for (const char* state : {"plain", "checked", "disabled"}) {
        auto* button = new QPushButton(state == std::string_view("plain") ? "+ Add Recorder" : "Spectrogram");
        button->setObjectName("toolbar_btn");
        button->setCheckable(true);
        button->setChecked(state == std::string_view("checked"));
        button->setEnabled(state != std::string_view("disabled"));
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return host;
}

}  // namespace

const std::vector<PictureScene>& picture_scenes() {
    static const std::vector<PictureScene> all = {
        // The score figure's look: two panels on one time axis, bars, a shaded span, a trace
        // with a gap, a legend, row labels and a title, at 2800 x 1100.
        {"score_figure",
         [] { return decoded_png(views::PngFigureRenderer().render_png(views::testing::score_shaped_figure())); }},
        // A track's plot: two linked lanes of min/max strokes, playhead, lock line, captions.
        {"plot_waveform_lanes", [] { return shown(*waveform_lanes(), {900, 260}); }},
        // A spectrogram lane: magma image, log-frequency ticks, the "Hz" axis title.
        {"plot_spectrogram_lane", [] { return shown(*spectrogram_lane(), {900, 200}); }},
        // A log frequency axis with explicit ticks, grids on both axes and axis titles.
        {"plot_log_axis", [] { return shown(*log_axis(), {700, 320}); }},
        // The empty window's drop hint on its own, at the size of the window's central area.
        {"empty_hint", [] { return shown(*empty_hint(), {1200, 600}); }},
        // The toolbar buttons: plain, checked and disabled.
        {"toolbar_buttons", [] { return shown(*toolbar_buttons(), {420, 48}); }},
    };
    // Then the cascading selector's faces, rows and open popups.
    static const std::vector<PictureScene> with_selectors = [] {
        std::vector<PictureScene> pictures = all;
        for (PictureScene& scene : selector_scenes()) pictures.push_back(std::move(scene));
        return pictures;
    }();
    return with_selectors;
}

}  // namespace tarkel::tools
