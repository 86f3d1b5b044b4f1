/*
 * Checks the five figures built from a polar result: their titles, sizes, curves, axis ranges,
 * legends and messages, and how they are rendered as a set. Each test starts from the finite
 * result of result_with, overwrites the fields it is about, and reads the outcome back from the
 * plot description, so no pixels are compared. For single panels, panel_of builds the whole set
 * anew and small helpers pull curves, labels and texts out of the panel's items. Rendering is
 * replaced by a fake that returns short strings. Figures are addressed by position, so the tests
 * depend on the fixed order polar, heatmap, sensitivity, noise, SNR.
 */
#include "polar/figures.h"

#include "plot/colormap.h"
#include "plot/figure_renderer.h"
#include "polar/polar_pattern.h"
#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::polar {
namespace {

using signal::NdArray;
using signal::Shape;

// NaN never equals itself, so a NaN result has to be checked with std::isnan; EXPECT_EQ would fail
// even on the right value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A hand-built result over angles -180, -90, 0, 90, 180 with `names` outputs: every polar curve
// and spectrum at -3 dB, a front response of 0 dB over three frequencies, nothing optional.
PolarResult result_with(std::vector<std::string> names, std::vector<std::int64_t> polar_freqs = {200, 1000}) {
    PolarResult r;
    r.stimulus = "sweep";
    r.title = "Quad · Beam";
    r.measurement_id = 7;
    r.out_sr = 48000;
    r.angles = NdArray<double>::vector({-180.0, -90.0, 0.0, 90.0, 180.0});
    // Counted before the move on the next line, because a moved-from vector has no dependable
    // size. The shapes below need the count.
    const std::size_t n = names.size();
    r.output_names = std::move(names);
    r.polar_freqs = std::move(polar_freqs);
    // Axes are angle, output, frequency, with frequency running fastest. The frequency count comes
    // from r.polar_freqs, since the parameter has already been moved from. Two names and the
    // default frequencies give 5 × 2 × 2 values.
    r.polar_db = NdArray<double>::full(Shape{5, n, r.polar_freqs.size()}, -3.0);
    r.spectra_freqs = NdArray<double>::vector({100.0, 1000.0, 10000.0});
    r.spectra_db = NdArray<double>::full(Shape{5, n, 3}, -3.0);
    r.front_freqs = NdArray<double>::vector({100.0, 1000.0, 10000.0});
    // One row per output and no angle axis, unlike the two arrays above, so tests can edit one
    // output through row(o).
    r.front_db = NdArray<double>::full(Shape{n, 3}, 0.0);
    return r;
}

// The pointers lead into panel.items, so the panel must outlive them and its items must stay
// unchanged. Positions follow the items, not the outputs: once an output has been left out, curve
// 1 may belong to output 2.
std::vector<const plot::Curve*> curves(const plot::Panel& panel) {
    std::vector<const plot::Curve*> out;
    for (const plot::Item& item : panel.items)
        if (const auto* c = std::get_if<plot::Curve>(&item)) out.push_back(c);
    return out;
}

// Curves with an empty label are kept as empty strings, so the length of the list also tells how
// many curves were drawn.
std::vector<std::string> labels(const plot::Panel& panel) {
    std::vector<std::string> out;
    for (const plot::Curve* c : curves(panel)) out.push_back(c->label);
    return out;
}

// Goes through the curve's own accessors, so the tests on levels do not depend on how y is stored.
std::vector<double> ys(const plot::Curve& c) {
    std::vector<double> out;
    for (std::size_t i = 0; i < c.y_size(); ++i) out.push_back(c.y_at(i));
    return out;
}

// Finds text drawn inside the panel, such as the message that stands in for missing data. The
// panel title and the axis titles are separate fields and do not turn up here.
std::vector<std::string> texts(const plot::Panel& panel) {
    std::vector<std::string> out;
    for (const plot::Item& item : panel.items)
        if (const auto* t = std::get_if<plot::Text>(&item)) out.push_back(t->text);
    return out;
}

// The values serve as indices into the result of build_figures, so their order must match it. The
// size test also loops from SENSITIVITY to SNR, which needs consecutive values.
enum Kind { POLAR, HEATMAP, SENSITIVITY, NOISE, SNR };

// Panel `i` of figure `kind` of the set of `r`.
plot::Panel panel_of(const PolarResult& r, Kind kind, std::size_t i = 0) { return build_figures(r)[kind].panels.at(i); }

// The base title joins title, stimulus and id with " | ". An absent part takes its separator with
// it: an empty title gives "Speech | ID 7", not a leading bar.
TEST(PolarFigures, TitlesOfTheSet) {
    struct Row {
        const char* what;
        std::string title;
        std::string stimulus;
        // Presence decides, not the number: nullopt drops the id part, while a stored 0 is still
        // printed as "ID 0". Testing the value for truth would lose that case.
        std::optional<std::int64_t> id;
        const char* want;
    } rows[] = {
        {"title and id", "Quad · Beam", "sweep", 7, "Quad · Beam | Sweep | ID 7"},
        {"empty title", "", "speech", 7, "Speech | ID 7"},
        {"id 0 is shown", "T", "sweep", 0, "T | Sweep | ID 0"},
        {"no id", "T", "speech", std::nullopt, "T | Speech"},
    };
    for (const Row& row : rows) {
        PolarResult r = result_with({"A"});
        r.title = row.title;
        r.stimulus = row.stimulus;
        r.measurement_id = row.id;
        EXPECT_EQ(base_title(r), row.want) << row.what;
    }
    // The field must hold the key "sweep". "Sweep" is only how that key is written in the title
    // and is refused as an unknown stimulus.
    PolarResult r = result_with({"A"});
    r.stimulus = "Sweep";
    // A plain try block lets the test compare the whole message. The failure line inside it is
    // reached only if nothing was thrown.
    try {
        (void)base_title(r);
        ADD_FAILURE() << "a stimulus label is no stimulus";
    } catch (const signal::InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "unknown stimulus 'Sweep'");
    }

    // The output's name goes on a second line only if the result has several outputs and that name
    // is not empty. The three-output result has an empty name in the middle to cover the second
    // condition.
    const PolarResult one = result_with({"Beam"});
    const PolarResult three = result_with({"Left", "", "Right"});
    EXPECT_EQ(sub_title("Polar Plot", 0, one, "B"), "Polar Plot | B") << "a single output's name never shows";
    EXPECT_EQ(sub_title("Heatmap", 0, three, "B"), "Heatmap | B\nLeft");
    EXPECT_EQ(sub_title("Heatmap", 1, three, "B"), "Heatmap | B") << "an empty name adds no line";
    EXPECT_EQ(sub_title("Polar Plot", 2, three, "B"), "Polar Plot | B\nRight");
}

// Polar and heatmap figures grow by one panel per output, 6 and 9 inches wide each, so three
// outputs give 18 and 27 inches. The other three figures put all outputs into a single 9 × 5
// panel.
TEST(PolarFigures, SizesPanelsAndOrder) {
    struct Row {
        std::vector<std::string> names;
        double polar_w, heat_w;
        std::size_t panels;
    } rows[] = {
        {{"Beam"}, 6.0, 9.0, 1},
        {{"L", "C", "R"}, 18.0, 27.0, 3},
        // Only a hand-built result has no outputs: one output's width, no panels.
        {{}, 6.0, 9.0, 0},
    };
    for (const Row& row : rows) {
        const std::vector<plot::Figure> figs = build_figures(result_with(row.names), 300);
        // Must stop the test on failure, because the loop below indexes five figures.
        ASSERT_EQ(figs.size(), 5u);
        // One line per figure in Kind order, width then height in inches. The heights do not
        // change with the number of outputs.
        const double want[5][2] = {{row.polar_w, 6.0}, {row.heat_w, 5.0}, {9.0, 5.0}, {9.0, 5.0}, {9.0, 5.0}};
        for (std::size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(FIGURE_KINDS[k]);
            EXPECT_TRUE(figs[k].size.in_inches);
            EXPECT_EQ(figs[k].size.width, want[k][0]);
            EXPECT_EQ(figs[k].size.height, want[k][1]);
            EXPECT_EQ(figs[k].size.dpi, 300.0);
            EXPECT_EQ(figs[k].face, (plot::Color{255, 255, 255}));
            EXPECT_TRUE(figs[k].tight_layout);
            EXPECT_EQ(figs[k].crop_margin_in, 0.1);
            for (const plot::Panel& p : figs[k].panels) EXPECT_EQ(p.face, (plot::Color{255, 255, 255}));
            // This also covers the row without outputs, so a figure with zero panels has to pass
            // validation.
            EXPECT_NO_THROW(plot::validate(figs[k]));
        }
        EXPECT_EQ(figs[POLAR].panels.size(), row.panels);
        EXPECT_EQ(figs[HEATMAP].panels.size(), row.panels);
        // These figures keep their one panel even when there are no outputs to draw in it.
        for (std::size_t k = SENSITIVITY; k <= SNR; ++k) EXPECT_EQ(figs[k].panels.size(), 1u);
        EXPECT_EQ(figs[POLAR].arrangement, plot::Arrangement::row);
    }
    EXPECT_EQ(build_figures(result_with({"A"}))[0].size.dpi, 150.0) << "150 dpi unless asked";
}

// Records what it is asked to draw; fails on figure `fail_at` (from 1) when set.
class FakeRenderer : public plot::FigureRenderer {
public:
    // With the default 0 no call fails, because the counter is already 1 when the first comparison
    // is made.
    explicit FakeRenderer(int fail_at = 0) : fail_at_(fail_at) {}
    std::string render_png(const plot::Figure& figure) override {
        // Counted before the possible throw, so a failing call is included in the total that the
        // test reads afterwards.
        ++calls;
        if (calls == fail_at_) throw plot::FigureError("figure of 27000 × 900 pixels is too large to draw");
        // The returned text carries the call number and the panel count. "png 1 2" therefore
        // proves that the polar figure was drawn first and with two panels.
        return "png " + std::to_string(calls) + " " + std::to_string(figure.panels.size());
    }
    int calls = 0;

private:
    int fail_at_;
};

// The map is complete or does not exist: each kind gets an image under its name, and a failed
// figure ends the call with the renderer's exception.
TEST(PolarFigures, RenderedInKindOrderOrNotAtAll) {
    FakeRenderer renderer;
    const FigureMap map = render_figures(result_with({"L", "R"}), renderer);
    EXPECT_EQ(map.kinds(), (std::vector<std::string>{"polar", "heatmap", "sensitivity", "noise", "snr"}))
        << "every kind, also without noise and SNR data";
    // Stops the test before the result is dereferenced below; find gives a null pointer for a kind
    // that is not in the map, as "ir" shows.
    ASSERT_NE(map.find("snr"), nullptr);
    EXPECT_EQ(*map.find("polar"), "png 1 2");
    EXPECT_EQ(*map.find("snr"), "png 5 1");
    EXPECT_EQ(map.find("ir"), nullptr);

    // Failing on the fifth and last figure is the hardest case for the all-or-nothing rule: four
    // images are already finished and must still not be returned.
    FakeRenderer failing(5);
    try {
        (void)render_figures(result_with({"L"}), failing);
        ADD_FAILURE() << "no map after a failed figure";
    } catch (const plot::FigureError& e) {
        EXPECT_STREQ(e.what(), "figure of 27000 × 900 pixels is too large to draw") << "the renderer's text unchanged";
    }
    // Five calls show that the earlier figures were drawn and that the failed one was not tried
    // again.
    EXPECT_EQ(failing.calls, 5);
}

// Follows the polar data from the array to the panel: which frequencies get a curve, how levels
// are floored and interpolated, and which panel carries the legend.
TEST(PolarFigures, PolarCurvesLegendsAndTheFloor) {
    PolarResult r = result_with({"Left", "Right"}, {200, 1000, 12000});
    const std::size_t n_out = 2, n_f = 3;
    // Turns angle, output and frequency into the flat index of polar_db. at(3, 1, 1) is (3 * 2 +
    // 1) * 3 + 1 = 22, the value at 90° of the right output at 1000 Hz. The two counts must agree
    // with the names and frequencies passed above.
    auto at = [&](std::size_t a, std::size_t o, std::size_t k) -> double& {
        return r.polar_db[(a * n_out + o) * n_f + k];
    };
    // A single non-finite value at one angle is enough to drop that frequency's curve, but just
    // for the output that has it. Left loses 12000 Hz and keeps 1000 Hz; Right does the opposite.
    at(3, 1, 1) = NaN;    // one angle of 1000 Hz on the right
    at(2, 0, 2) = INF;    // 12000 Hz on the left
    at(1, 0, 0) = -60.0;  // below the floor
    at(2, 0, 0) = 0.0;
    const plot::Panel left = panel_of(r, POLAR, 0);
    const plot::Panel right = panel_of(r, POLAR, 1);
    EXPECT_EQ(labels(left), (std::vector<std::string>{"200 Hz", "1000 Hz"}));
    EXPECT_EQ(labels(right), (std::vector<std::string>{"200 Hz", "12000 Hz"})) << "left out per output only";
    EXPECT_FALSE(left.legend.shown) << "the legend is the last panel's";
    EXPECT_TRUE(right.legend.shown);
    ASSERT_TRUE(right.legend.anchor);
    EXPECT_EQ(right.legend.anchor->x, 0.0);
    EXPECT_EQ(right.legend.anchor->y, 1.0) << "its top at the axes' top, below the title";
    EXPECT_EQ(right.legend.location, plot::LegendLocation::upper_right);
    EXPECT_EQ(right.legend.font_points, 8.0);
    EXPECT_EQ(right.title, "Polar Plot | Quad · Beam | Sweep | ID 7\nRight");
    EXPECT_EQ(right.title_pad_pt, 20.0);
    EXPECT_EQ(right.title_style.points, 9.0);

    const plot::Curve& c = *curves(left)[0];
    // The five measured angles are resampled to 1000 evenly spaced points, 360/999 or about 0.36°
    // apart, with x in radians. The checks below index into this grid, so its size must hold
    // first.
    ASSERT_EQ(c.x_size(), 1000u);
    EXPECT_DOUBLE_EQ((*c.x)[0], -std::numbers::pi);
    EXPECT_DOUBLE_EQ((*c.x)[999], std::numbers::pi);
    const std::vector<double> y = ys(c);
    EXPECT_EQ(y.front(), y.back()) << "closed";
    // -60 at -90° is raised to -40; the fine grid passes within a tenth of a degree of -90° and 0°.
    EXPECT_GE(*std::min_element(y.begin(), y.end()), -40.0);
    EXPECT_NEAR(*std::min_element(y.begin(), y.end()), -40.0, 0.1) << "raised to the floor";
    EXPECT_NEAR(*std::max_element(y.begin(), y.end()), 0.0, 0.1);
    // Linear between -90 (index ~249.75) and 0 (index 499.5): halfway from -40 to 0 at -45°.
    const std::size_t mid = 374;
    // Point 374 lies at about -45.23°, where the expected level is about -20.10 dB. This also
    // fixes the order of the steps: interpolating from the raw -60 instead of the raised -40 would
    // give about -30.15 dB.
    const double deg = -180.0 + 360.0 * mid / 999.0;
    EXPECT_NEAR(y[mid], -40.0 + (deg + 90.0) / 90.0 * 40.0, 1e-9);
    EXPECT_EQ(c.pen.width, 1.2);
    EXPECT_EQ(c.pen.unit, plot::WidthUnit::points);
    EXPECT_TRUE(c.cycle_color);

    const plot::Polar& polar = *left.polar;
    // The visible range starts at -20 dB although the curve data goes down to -40, so the floor of
    // the data and the edge of the axis are two separate limits.
    EXPECT_EQ(polar.radial, (plot::Range{-20.0, 2.0}));
    ASSERT_EQ(polar.radial_ticks.size(), 4u);
    // -18 dB lies 2/22 of the radius from the centre, where the curves meet: its circle, no label.
    EXPECT_EQ(polar.radial_ticks[2], (plot::Tick{-12.0, "-12"}));
    EXPECT_EQ(polar.radial_ticks[3], (plot::Tick{-18.0, ""}));
    EXPECT_EQ(polar.radial_label_deg, 22.5);
    EXPECT_EQ(polar.radial_label_style.points, plot::BASE_FONT_PT) << "the size of the angle labels";
    ASSERT_EQ(polar.angle_ticks.size(), 8u);
    // Tick positions count from 0 up to 360 degrees, while the labels use the signed angles of the
    // measurement: 315 is labelled 315 - 360 = -45.
    EXPECT_EQ(polar.angle_ticks[4], (plot::Tick{180.0, "-180°"}));
    EXPECT_EQ(polar.angle_ticks[7], (plot::Tick{315.0, "-45°"}));
    EXPECT_EQ(polar.grid_opacity, 0.4);

    // The last panel without curves: no legend at all, though others have curves.
    for (std::size_t a = 0; a < 5; ++a)
        for (std::size_t k = 0; k < n_f; ++k) at(a, 1, k) = NaN;
    const plot::Panel bare = panel_of(r, POLAR, 1);
    EXPECT_TRUE(curves(bare).empty());
    EXPECT_FALSE(bare.legend.shown);
}

// Levels are limited to the colour range before they are stored, and NaN passes through so that
// missing data is not shown as the lowest level.
TEST(PolarFigures, HeatmapClipsAndKeepsNaN) {
    PolarResult r = result_with({"Beam"});
    const double in[3] = {INF, -INF, NaN};
    // With one output, the flat indices 0 to 2 are the three frequencies at -180° and 3 to 5 those
    // at -90°.
    for (std::size_t f = 0; f < 3; ++f) r.spectra_db[f] = in[f];
    r.spectra_db[3] = 5.0;
    r.spectra_db[4] = -45.0;
    r.spectra_db[5] = -12.5;
    const plot::Panel panel = panel_of(r, HEATMAP, 0);
    const auto& mesh = std::get<plot::Mesh>(panel.items.at(0));
    EXPECT_EQ(mesh.rows, 5u);
    EXPECT_EQ(mesh.columns, 3u);
    // These are also the clipping limits: 5 and +inf become 0, -45 and -inf become -30, and -12.5
    // lies inside and stays.
    EXPECT_EQ(mesh.levels, (plot::Levels{-30.0, 0.0}));
    EXPECT_EQ(mesh.table, plot::viridis());
    // The mesh stores float. Exact comparison still works because 0, -30 and -12.5 have exact
    // float values.
    const std::vector<float>& v = *mesh.values;
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], -30.0f);
    EXPECT_TRUE(std::isnan(v[2]));
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_EQ(v[4], -30.0f);
    EXPECT_EQ(v[5], -12.5f);
    EXPECT_EQ(panel.x.scale(), plot::Scale::log10);
    EXPECT_EQ(panel.x.title, "Frequency (Hz)");
    EXPECT_EQ(panel.y.title, "Angle (deg)");
    ASSERT_TRUE(panel.colorbar);
    EXPECT_EQ(panel.colorbar->label, "dB rel max angle");
    EXPECT_EQ(panel.title, "Heatmap | Quad · Beam | Sweep | ID 7");
    EXPECT_EQ(panel.title_pad_pt, 10.0);
}

// One panel has two variants: sensitivity if sensitivity_db is present, otherwise the front
// response relative to the capsule input.
TEST(PolarFigures, SensitivityOrFrontResponse) {
    PolarResult r = result_with({"Left", "", "Right"});
    // An output counts as silent when none of its values lies strictly above the threshold. The
    // value right on -199 checks that the comparison is strict, and NaN must not count as a
    // signal.
    r.front_db.row(0)[1] = -199.0;  // not above the silence level, with the rest...
    r.front_db.row(0)[0] = -200.0;
    r.front_db.row(0)[2] = NaN;  // ...and NaN: Left is silent
    r.stimulus = "speech";       // the variant follows sensitivity_db alone
    r.sensitivity_db = NdArray<double>::full(Shape{3, 3}, -30.0);
    const plot::Panel abs = panel_of(r, SENSITIVITY, 0);
    EXPECT_EQ(abs.title, "Sensitivity | Quad · Beam | Speech | ID 7  (front angle 0 deg)");
    EXPECT_EQ(abs.y.title, "Sensitivity (dBFS/Pa)");
    // Left is still drawn here although its front response is silent, so silence in front_db does
    // not affect the sensitivity variant.
    EXPECT_EQ(labels(abs), (std::vector<std::string>{"Left", "", "Right"})) << "an empty name: no entry";
    EXPECT_TRUE(abs.legend.shown);
    EXPECT_EQ(abs.x.grid.opacity, 0.3);
    EXPECT_TRUE(abs.x.grid.minor && abs.y.grid.major);

    // Removing the optional array is what switches the same result over to the front response.
    // Left's silent row now matters, and its curve goes away.
    r.sensitivity_db.reset();
    r.stimulus = "sweep";
    const plot::Panel front = panel_of(r, SENSITIVITY, 0);
    EXPECT_EQ(front.title, "Front Response | Quad · Beam | Sweep | ID 7  (0 deg, over the capsule input)");
    EXPECT_EQ(front.y.title, "Output over the capsule input (dB)");
    EXPECT_EQ(labels(front), (std::vector<std::string>{"", "Right"})) << "the silent row left out";
    EXPECT_EQ(front.x.scale(), plot::Scale::log10);

    // No output is left to draw. The legend is still requested, since it follows the number of
    // outputs and not the number of curves; a single output gets none.
    r.front_db = NdArray<double>::full(Shape{3, 3}, SILENT_DB);
    const plot::Panel empty = panel_of(r, SENSITIVITY, 0);
    EXPECT_TRUE(curves(empty).empty());
    EXPECT_EQ(empty.x.scale(), plot::Scale::linear) << "no line, no log axis";
    EXPECT_TRUE(empty.legend.shown) << "requested with several outputs";

    EXPECT_FALSE(panel_of(result_with({"Beam"}), SENSITIVITY).legend.shown);
}

TEST(PolarFigures, TheSensitivityAxisSpansAtLeastSixDecibelsAroundItsData) {
    struct Row {
        const char* name;
        std::vector<double> values;
        // When set, the range is the middle of the data plus and minus 3 dB. For -30.03 to -30 the
        // middle is -30.015, which gives -33.015 to -27.015.
        std::optional<std::pair<double, double>> range;  // none: automatic
    };
    const std::vector<Row> rows = {
        {"flat to 0.03 dB", {-30.0, -30.03, -30.01}, std::pair{-33.015, -27.015}},
        {"exactly flat", {-12.0, -12.0, -12.0}, std::pair{-15.0, -9.0}},
        {"wider than 6 dB", {-40.0, -30.0, -20.0}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PolarResult r = result_with({"Beam"});
        r.sensitivity_db = NdArray<double>(Shape{1, 3}, std::vector<double>(row.values));
        const plot::Panel panel = panel_of(r, SENSITIVITY, 0);
        if (!row.range) {
            // Data that already spans more than 6 dB, here 20, leaves both limits unset, so the
            // axis scales itself.
            EXPECT_FALSE(panel.y.explicit_low());
            EXPECT_FALSE(panel.y.explicit_high());
            continue;
        }
        ASSERT_TRUE(panel.y.explicit_low() && panel.y.explicit_high());
        EXPECT_NEAR(*panel.y.explicit_low(), row.range->first + 0.0, 1e-9);
        // Together with the lower limit checked above, the span fixes the upper one: -33.015 + 6 =
        // -27.015.
        EXPECT_NEAR(*panel.y.explicit_high() - *panel.y.explicit_low(), 6.0, 1e-9);
    }
}

// Noise curves are kept for silent outputs too. They are drawn along a common floor and marked in
// the label, whereas the front response leaves such outputs out.
TEST(PolarFigures, NoiseFloorAndSilentOutputs) {
    struct Row {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::vector<double>> noise;
        // The floor lies 10 dB below the lowest finite live value: -123.4 gives -133.4 and -102
        // gives -112. Without such a value it is -160. A lone +inf keeps its output from being
        // called silent but supplies no finite minimum, so it also ends up at -160.
        double floor;
        std::vector<std::string> labels;
        // The legend is shown with several outputs or when an output is silent. A single silent
        // output thus still gets its "(silent / 0 output)" entry, while a single live one has an
        // empty label and no legend.
        bool legend;
    } rows[] = {
        {"lowest live -123.4",
         {"L", ""},
         {{-120.0, SILENT_DB, -123.4}, {NaN, -110.0, INF}},
         -133.4,
         {"L", "output"},
         true},
        {"all silent",
         {"L", "R"},
         {{SILENT_DB, -199.0, NaN}, {SILENT_DB, SILENT_DB, SILENT_DB}},
         -160.0,
         {"L (silent / 0 output)", "R (silent / 0 output)"},
         true},
        {"all NaN, one output", {"Beam"}, {{NaN, NaN, NaN}}, -160.0, {"Beam (silent / 0 output)"}, true},
        {"one live output", {"Beam"}, {{-100.0, -101.0, -102.0}}, -112.0, {""}, false},
        {"only +inf is live", {"Beam"}, {{INF, SILENT_DB, SILENT_DB}}, -160.0, {""}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PolarResult r = result_with(row.names);
        std::vector<double> flat;
        // Lines are joined end to end, one per output, so value i of output o lands at o * 3 + i
        // as the shape below expects.
        for (const auto& line : row.noise) flat.insert(flat.end(), line.begin(), line.end());
        r.noise_db = NdArray<double>(Shape{row.noise.size(), 3}, flat);
        r.noise_freqs = NdArray<double>::vector({100.0, 1000.0, 10000.0});
        const plot::Panel panel = panel_of(r, NOISE, 0);
        // The axis starts 5 dB under the floor, so a curve lying on the floor stays inside the
        // plot: a floor of -133.4 gives a lower limit of -138.4. The upper limit stays automatic.
        EXPECT_NEAR(panel.y.explicit_low().value(), row.floor - 5.0, 1e-9);
        EXPECT_FALSE(panel.y.explicit_high());
        EXPECT_EQ(labels(panel), row.labels);
        EXPECT_EQ(panel.legend.shown, row.legend);
        for (std::size_t o = 0; o < row.noise.size(); ++o) {
            // Curve o can stand for output o because no output is left out of this figure.
            const std::vector<double> y = ys(*curves(panel)[o]);
            for (std::size_t i = 0; i < 3; ++i) {
                const double v = row.noise[o][i];
                // Also sorts NaN into the other branch, since any comparison with NaN is false.
                // +inf passes and must come back unchanged, not replaced by the floor.
                if (v > -199.0)
                    EXPECT_EQ(y[i], v);
                else
                    EXPECT_NEAR(y[i], row.floor, 1e-9) << "not live: drawn at the floor";
            }
        }
        EXPECT_TRUE(texts(panel).empty());
        EXPECT_EQ(panel.title, "Noise PSD | Quad · Beam | Sweep | ID 7");
        EXPECT_EQ(panel.y.title, "dBFS²/Hz");
    }
    // Without a noise array the panel holds one centred message. It has no legend despite two
    // outputs, and unlike an empty front response it keeps its logarithmic axis.
    const plot::Panel none = panel_of(result_with({"L", "R"}), NOISE, 0);
    EXPECT_EQ(texts(none), (std::vector<std::string>{"no noise spectrum in the measurement"}));
    EXPECT_TRUE(curves(none).empty());
    EXPECT_FALSE(none.legend.shown);
    EXPECT_FALSE(none.y.explicit_low());
    EXPECT_EQ(none.x.scale(), plot::Scale::log10);
    const auto& message = std::get<plot::Text>(none.items[0]);
    EXPECT_EQ(message.coords, plot::TextCoords::axes_fraction);
    EXPECT_EQ(message.anchor, plot::TextAnchor::center);
    EXPECT_EQ(message.x, 0.5);
    EXPECT_EQ(message.y, 0.5);
}

// Curves and summary are decided separately: curves come from the input-referred noise, the
// summary line from the SNR values. Either can be missing while the other is there.
TEST(PolarFigures, SnrSummaryMessagesAndLegends) {
    struct Row {
        const char* what;
        std::vector<std::string> names;
        bool noise;
        // When unset, the frequencies and SNR values are left out as well, which stands for a
        // measurement without a capsule reference.
        std::optional<std::vector<std::vector<double>>> input;
        std::vector<double> snr;
        // The second title line lists finite SNR values with one decimal, so 63.24 reads 63.2 and
        // 58.96 reads 59.0. Names appear only with several outputs, and an empty name is written
        // as "output".
        std::string title;
        // An output gets a curve if at least one of its values is finite: {-3, inf} is drawn,
        // {inf, -inf} is not. This is looser than the polar plot, where one bad value drops the
        // curve.
        std::vector<std::string> labels;
        // A missing noise spectrum is reported first. The capsule message depends on the SNR
        // values alone, so it can appear over a curve that was drawn, as in the last row.
        std::vector<std::string> message;
        // Once input-referred noise is present, the legend follows the number of outputs, even if
        // all of them are silent and no curve exists.
        bool legend;
    } rows[] = {
        {"no noise spectrum",
         {"L", "R"},
         false,
         std::nullopt,
         {},
         "SNR | B | Sweep",
         {},
         {"no noise spectrum in the measurement"},
         false},
        {"no sensitivity",
         {"L", "R"},
         true,
         std::nullopt,
         {},
         "SNR | B | Sweep",
         {},
         {"no capsule reference for the sensitivity"},
         false},
        {"one output",
         {"Beam"},
         true,
         {{{-120.0, -121.0}}},
         {63.24},
         "SNR | B | Sweep\nSNR = 63.2 dB",
         {""},
         {},
         false},
        {"empty names",
         {"", ""},
         true,
         {{{-1.0, -2.0}, {-3.0, -4.0}}},
         {63.24, 58.96},
         "SNR | B | Sweep\noutput: SNR = 63.2 dB · output: SNR = 59.0 dB",
         {"output", "output"},
         {},
         true},
        {"a silent output among others",
         {"L", "M", "R"},
         true,
         {{{-1.0, -2.0}, {NaN, NaN}, {-3.0, INF}}},
         {50.0, NaN, 40.04},
         "SNR | B | Sweep\nL: SNR = 50.0 dB · R: SNR = 40.0 dB",
         {"L", "R"},
         {},
         true},
        {"a curve without SNR",
         {"L", "R"},
         true,
         {{{-1.0, -2.0}, {-3.0, -4.0}}},
         {50.0, NaN},
         "SNR | B | Sweep\nL: SNR = 50.0 dB",
         {"L", "R"},
         {},
         true},
        {"all silent",
         {"L", "R"},
         true,
         {{{NaN, NaN}, {INF, -INF}}},
         {NaN, NaN},
         "SNR | B | Sweep",
         {},
         {"no capsule reference for the sensitivity"},
         true},
        {"lines, no finite SNR",
         {"Beam"},
         true,
         {{{-1.0, -2.0}}},
         {NaN},
         "SNR | B | Sweep",
         {""},
         {"no capsule reference for the sensitivity"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PolarResult r = result_with(row.names);
        // A short title and no id reduce the base title to "B | Sweep", which keeps the expected
        // titles in the rows readable.
        r.title = "B";
        r.measurement_id.reset();
        r.stimulus = "sweep";
        if (row.noise) {
            r.noise_db = NdArray<double>::full(Shape{row.names.size(), 2}, -100.0);
            r.noise_freqs = NdArray<double>::vector({100.0, 1000.0});
        }
        // These three arrays belong together, one line of noise and one SNR value per output, so
        // they are set or left unset as a group.
        if (row.input) {
            std::vector<double> flat;
            for (const auto& line : *row.input) flat.insert(flat.end(), line.begin(), line.end());
            r.input_noise_db = NdArray<double>(Shape{row.input->size(), 2}, flat);
            r.snr_freqs = NdArray<double>::vector({100.0, 1000.0});
            r.snr_a_db = NdArray<double>::vector(row.snr);
        }
        const plot::Panel panel = panel_of(r, SNR, 0);
        EXPECT_EQ(panel.title, row.title);
        EXPECT_EQ(labels(panel), row.labels);
        EXPECT_EQ(texts(panel), row.message);
        EXPECT_EQ(panel.legend.shown, row.legend);
        EXPECT_EQ(panel.x.scale(), plot::Scale::log10);
        EXPECT_EQ(panel.y.title, "Input-referred noise (dB Pa²/Hz)");
        EXPECT_EQ(panel.title_style.points, 9.0);
    }
}

}  // namespace
}  // namespace tarkel::polar
