/*
 * Builds deterministic sample data for plot tests: three figures filled from constants and
 * formulas, one scored direction-of-arrival scene and one polar computation. Each figure builder
 * fills a fresh Figure, sets up its panels, appends drawable items and returns it by value; sample
 * vectors are held through shared pointers to const data. The scene builder generates labels and
 * predictions and passes both to doa::score. Only the polar result outlives a call, in a
 * function-local static, so the builders can be called in whatever order a test needs.
 */
#include "views/tests/plot_samples.h"

#include "plot/colormap.h"
#include "polar/compute.h"
#include "polar/tests/plane_waves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::views::testing {

plot::Figure score_shaped_figure(double error_deg) {
    using namespace plot;
    Figure figure;
    figure.size = FigureSize::inches(14.0, 5.5, 200.0);
    figure.height_ratios = {1.2, 1.0};
    figure.gap = 0.08;
    figure.shared_x = true;
    figure.margins = FigureMargins{0.08, 0.97, 0.12, 0.9};

    // Both panels must exist before the references below are taken, because growing the vector
    // later could reallocate it and leave them dangling.
    figure.panels.resize(2);
    Panel& activity = figure.panels[0];
    Panel& error = figure.panels[1];

    activity.items.emplace_back(VSpan{4.0, 6.0, Color::hex("#94a3b8", 0.25)});
    activity.items.emplace_back(HBars{2.0, 0.35, {{1.0, 3.0}}, Color::hex("#3b82f6", 0.7)});
    activity.items.emplace_back(HBars{1.0, 0.35, {{5.0, 7.0}}, Color::hex("#22c55e", 0.8)});
    activity.items.emplace_back(HBars{0.0, 0.35, {{8.0, 8.5}}, Color::hex("#ef4444", 0.5)});
    activity.y.set_ticks({{{0.0, "False Positive"}, {1.0, "True Positive"}, {2.0, "Ground Truth"}}});
    activity.y.tick_style.points = 9.0;
    activity.y.set_range(-0.4, 2.5);
    activity.x.tick_values = false;
    activity.x.grid = {true, false, 0.2};
    activity.title = "Azimuth+Elevation — Angular error: 12.3 deg  |  Detection: 86%  |  False alarm: 4%";
    activity.title_style = {{}, 12.0, true, {}};

    std::vector<double> times;
    std::vector<float> main_error;
    // The inclusive bound gives 1001 samples from 0 to 10 s. The comparisons below are strict, so
    // the samples at exactly 4.00 and 6.00 s keep the error value and the 199 between them (k =
    // 401 .. 599) are NaN.
    for (int k = 0; k <= 1000; ++k) {
        const double t = k * 0.01;
        times.push_back(t);
        main_error.push_back(t > 4.0 && t < 6.0 ? std::numeric_limits<float>::quiet_NaN()
                                                : static_cast<float>(error_deg));
    }
    // One time vector serves both curves, so each y vector must have exactly this many values.
    auto shared_times = std::make_shared<const std::vector<double>>(times);
    Curve main;
    main.x = shared_times;
    main.y = std::make_shared<const std::vector<float>>(main_error);
    main.pen = {Color::hex("#3b82f6"), 1.0, WidthUnit::points};
    main.label = "Azimuth+Elevation";
    Curve ring;
    ring.x = shared_times;
    // The count-and-value constructor: 1001 copies of 3, matching the shared times.
    ring.y = std::make_shared<const std::vector<float>>(times.size(), 3.0f);
    ring.pen = {Color::hex("#ef4444", 0.85), 1.0, WidthUnit::points};
    ring.label = "Azimuth";
    error.items.emplace_back(main);
    error.items.emplace_back(ring);
    error.legend = {.shown = true, .location = LegendLocation::upper_right, .font_points = 8.0, .frame_opacity = 0.85};
    error.y.title = "Error (deg)";
    error.x.title = "Time (s)";
    error.y.title_style.points = error.x.title_style.points = 10.0;
    error.y.set_range(-0.5, 20.0);
    error.x.set_range(0.0, 10.0);
    error.x.grid = error.y.grid = {true, false, 0.15};
    return figure;
}

ScoredScene scored_scene() {
    using doa::DoaPrediction;
    using doa::Label;
    using doa::Vec3;
    // Turns angles in degrees into a unit vector with x to the right, y up and z ahead: (0, 0)
    // gives (0, 0, 1), and (-30, 0) gives about (-0.5, 0, 0.87).
    auto toward = [](double az_deg, double el_deg) {
        const double az = az_deg * std::numbers::pi / 180.0;
        const double el = el_deg * std::numbers::pi / 180.0;
        return Vec3{std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
    };
    const std::vector<Label> labels = {
        {0.5, 4.0, "left", toward(-30, 0), false},
        {3.0, 6.5, "right", toward(40, 0), false},
        {7.0, 8.0, "ignore", std::nullopt, true},
        {8.2, 9.5, "ahead", toward(0, 0), false},
    };
    // Filled track by track, so it is not in time order where tracks overlap: slot 1 starts at 3.2
    // s, after slot 0 has already been written up to 3.9 s.
    std::vector<DoaPrediction> predictions;
    auto track = [&](int slot, double from, double to, auto azimuth, double el_deg) {
        // Hops are counted in whole hundredths, which keeps rounding errors from piling up. lround
        // matters because a product such as to * 100 can land just below an integer, and plain
        // truncation would then lose a hop. The end is exclusive: 0.6 .. 3.9 gives k = 60 .. 389,
        // and the last hop ends at 3.9 s.
        for (int k = static_cast<int>(std::lround(from * 100)); k < static_cast<int>(std::lround(to * 100)); ++k) {
            const double t = k * 0.01;
            predictions.push_back({t, t + 0.01, toward(azimuth(t), el_deg), slot});
        }
    };
    track(
        0, 0.6, 3.9, [](double t) { return -30.0 + 3.0 * std::sin(7.0 * t); }, 0.0);
    track(
        1, 3.2, 5.0, [](double t) { return 40.0 + 4.0 * std::sin(5.0 * t); }, 0.0);
    track(
        1, 5.3, 6.5, [](double t) { return 40.0 + 4.0 * std::sin(5.0 * t); }, 0.0);
    // Slot 0 is reused for this and the later tracks, so a slot number does not identify a talker.
    track(
        0, 6.7, 6.9, [](double) { return 90.0; }, 0.0);
    track(
        0, 7.2, 7.8, [](double) { return -60.0; }, 0.0);
    track(
        0, 8.3, 9.4, [](double) { return 0.0; }, 8.0);
    // Both passes score the same labels and predictions; the order here must match the fields of
    // ScoredScene, main first and ring second.
    return {doa::score(labels, predictions), doa::score(labels, predictions, {.azimuth_only = true})};
}

plot::Figure polar_panels_figure(double dpi) {
    using namespace plot;
    Figure figure;
    figure.size = FigureSize::inches(12.0, 6.0, dpi);
    figure.arrangement = Arrangement::row;
    figure.tight_layout = true;
    figure.crop_margin_in = 0.1;
    std::vector<double> theta;
    // Dividing by 999, not 1000, makes the last of the 1000 points land on +pi, so the curve
    // closes on its first direction.
    for (int k = 0; k < 1000; ++k) theta.push_back(-std::numbers::pi + 2.0 * std::numbers::pi * k / 999.0);
    const auto angles = std::make_shared<const std::vector<double>>(theta);
    for (const char* output : {"Beam", "Omni reference"}) {
        Panel& panel = figure.panels.emplace_back();
        panel.face = Color::hex("#ffffff");
        Polar polar;
        polar.radial = {-20.0, 2.0};
        for (int db : {0, -6, -12, -18}) polar.radial_ticks.push_back({static_cast<double>(db), std::to_string(db)});
        polar.radial_label_style = figure_font(BASE_FONT_PT * XX_SMALL);
        const char* labels[] = {"0°", "45°", "90°", "135°", "-180°", "-135°", "-90°", "-45°"};
        // Positions run 0 .. 315 while the text is signed, so k = 5 puts "-135°" at 225.
        for (int k = 0; k < 8; ++k) polar.angle_ticks.push_back({45.0 * k, labels[k]});
        polar.angle_label_style = figure_font();
        polar.grid_opacity = 0.4;
        panel.polar = polar;
        // Compared as a string_view because == on two char pointers would compare addresses, not
        // text.
        const bool omni = std::string_view(output) == "Omni reference";
        for (const int hz : {200, 1000, 4000}) {
            // A cardioid's level in dB relative to its front, sharper with frequency (the reference
            // barely so), floored at -40.
            const double order = std::log2(hz / 100.0) / (omni ? 20.0 : 2.0);
            std::vector<float> level;
            // The inner floor keeps log10 finite at the rear, where the cardioid reaches 0. There
            // the beam at 200 Hz has order 0.5 and gets -60 dB, raised to -40; the reference has
            // order 0.05 and gets -6 dB, so the outer floor never touches it. At 90° and 4000 Hz
            // the beam is at about -16 dB and the reference at -1.6.
            for (double t : theta)
                level.push_back(static_cast<float>(
                    std::max(-40.0, 20.0 * order * std::log10(std::max(1e-6, 0.5 + 0.5 * std::cos(t))))));
            Curve curve;
            curve.x = angles;
            curve.y = std::make_shared<const std::vector<float>>(level);
            curve.pen = {Color{}, 1.2, WidthUnit::points};
            curve.cycle_color = true;
            curve.label = std::to_string(hz) + " Hz";
            panel.items.emplace_back(std::move(curve));
        }
        panel.title = std::string("Polar Plot | Demo | Sweep\n") + output;
        panel.title_style = figure_font(9.0);
        panel.title_pad_pt = 20.0;
    }
    // Taken after the loop, since adding a panel may move the earlier ones. Both panels carry the
    // same three curve labels, so one legend describes both.
    Legend& legend = figure.panels.back().legend;
    legend.shown = true;
    legend.font_points = 8.0;
    legend.anchor = AxesPoint{0.0, 1.1};
    return figure;
}

plot::Figure mesh_colorbar_figure(double dpi) {
    using namespace plot;
    Figure figure;
    figure.size = FigureSize::inches(9.0, 5.0, dpi);
    figure.tight_layout = true;
    figure.crop_margin_in = 0.1;
    Panel& panel = figure.panels.emplace_back();
    panel.face = Color::hex("#ffffff");
    std::vector<double> angles;
    for (int a = -180; a <= 180; a += 5) angles.push_back(a);
    std::vector<double> freqs;
    // Equal ratios between neighbours: k = 0 gives 100 Hz and k = 59 gives 100 * 160 = 16000 Hz.
    for (int k = 0; k < 60; ++k) freqs.push_back(100.0 * std::pow(160.0, k / 59.0));
    std::vector<float> values;
    // Angles outside and frequencies inside make the values row-major, as the mesh's rows and
    // columns state below: angle r and frequency c sit at r * 60 + c. Swapping the loops would
    // scramble the picture without changing the value count.
    for (double a : angles) {
        for (double f : freqs) {
            const double order = std::log2(f / 100.0) / 2.0;
            // At 100 Hz the order is 0, so that whole column is 0 dB. Without the 1e-6 floor, its
            // cells at ±180° would be 0 times minus infinity, a NaN that clamp lets through. The
            // clamp bounds equal the mesh's colour levels.
            values.push_back(static_cast<float>(std::clamp(
                20.0 * order * std::log10(std::max(1e-6, 0.5 + 0.5 * std::cos(a * std::numbers::pi / 180.0))), -30.0,
                0.0)));
        }
    }
    Mesh mesh;
    mesh.x = std::make_shared<const std::vector<double>>(freqs);
    mesh.y = std::make_shared<const std::vector<double>>(angles);
    mesh.values = std::make_shared<const std::vector<float>>(values);
    mesh.rows = angles.size();
    mesh.columns = freqs.size();
    mesh.table = viridis();
    mesh.levels = {-30.0, 0.0};
    panel.items.emplace_back(std::move(mesh));
    panel.x.set_scale(Scale::log10);
    panel.x.set_auto_range(0.0);
    panel.y.set_auto_range(0.0);
    panel.x.title = "Frequency (Hz)";
    panel.y.title = "Angle (deg)";
    for (Axis* axis : {&panel.x, &panel.y}) {
        axis->title_style = figure_font();
        axis->tick_style = figure_font();
    }
    panel.colorbar = ColorBar{.label = "dB rel max angle", .label_style = figure_font(), .tick_style = figure_font()};
    panel.title = "Heatmap | Demo | Sweep";
    panel.title_style = figure_font(9.0);
    panel.title_pad_pt = 10.0;
    return figure;
}

const polar::PolarResult& delay_and_sum_result() {
    // The lambda runs once, under the language's thread-safe static initialisation; if it throws,
    // the next call tries again. The returned reference stays valid until static objects are
    // destroyed at exit.
    static const polar::PolarResult result = [] {
        polar::Measurement meas = polar::testing::quad_plane_waves(16000);
        // One row per capsule and 161 bins, which at the 50 Hz spacing below run from 0 to 8000
        // Hz, half the sample rate. Changing the rate or the spacing means changing the bin count
        // too.
        meas.noise_psd = signal::NdArray<float>::full(signal::Shape{4, 161}, 1e-10f);
        meas.frequency_spacing = 50.0;
        polar::PolarRequest req;
        req.tarkel = "Tarkel Quad";
        req.mode = "Delay and Sum";
        req.cols = {0, 1, 2, 3};
        req.out_sr = 16000;
        req.entry.tarkel = req.tarkel;
        req.entry.measurement_id = 9;
        req.entry.binary_input_order = {"M1", "M2", "M3", "M4"};
        req.title = "Tarkel Quad · Delay and Sum";
        return polar::compute(req, meas, polar::ComputeOptions{polar::testing::ideal_average});
    }();
    return result;
}

}  // namespace tarkel::views::testing
