/*
 * Turns a finished PolarResult into five figure descriptions and, through a renderer, into PNGs
 * looked up by kind. Building and rendering are separate steps: build_figures only arranges
 * curves, axes and titles from the result, which it leaves unchanged, and render_figures then
 * validates and draws them in the same order. That order is a contract, because a figure gets its
 * kind purely from its position. The result's arrays are flat and indexed by hand, so their shapes
 * are checked first and a mismatch throws InvalidArgument. Missing optional data does not throw:
 * the noise and SNR figures show a message, and the sensitivity figure falls back to the front
 * response.
 */
#include "polar/figures.h"

#include "foundation/text.h"
#include "plot/colormap.h"
#include "polar/polar_pattern.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>

namespace tarkel::polar {

// Kinds keep the order of their first insertion. Inserting a kind again replaces its PNG in place,
// so kinds() lists it once and at its old position.
void FigureMap::insert(std::string kind, std::string png) {
    for (Entry& entry : entries_) {
        if (entry.first == kind) {
            entry.second = std::move(png);
            return;
        }
    }
    entries_.emplace_back(std::move(kind), std::move(png));
}

// Null means the kind is absent. The pointer refers to the stored string itself, so inserting the
// same kind again changes what it points at.
const std::string* FigureMap::find(std::string_view kind) const {
    for (const Entry& entry : entries_)
        if (entry.first == kind) return &entry.second;
    return nullptr;
}

std::vector<std::string> FigureMap::kinds() const {
    std::vector<std::string> out;
    for (const Entry& entry : entries_) out.push_back(entry.first);
    return out;
}

// The match is exact and case-sensitive, so "Sweep" throws. base_title calls this before any
// figure is built, so an unknown stimulus ends build_figures at its start.
std::string stimulus_label(std::string_view stimulus) {
    if (stimulus == "sweep") return "Sweep";
    if (stimulus == "speech") return "Speech";
    throw signal::InvalidArgument("unknown stimulus " + foundation::quoted(stimulus));
}

std::string base_title(const PolarResult& result) {
    const std::string label = stimulus_label(result.stimulus);
    // With the title "Kit", the stimulus "sweep" and measurement 7 the result is "Kit | Sweep | ID
    // 7"; with an empty title it is "Sweep | ID 7", without a leading separator.
    std::string title = result.title.empty() ? label : result.title + " | " + label;
    if (result.measurement_id) title += " | ID " + std::to_string(*result.measurement_id);
    return title;
}

std::string sub_title(std::string_view kind, std::size_t o, const PolarResult& result, std::string_view base) {
    std::string heading = std::string(kind) + " | " + std::string(base);
    // The output's name goes on a second line only where there are several outputs to tell apart.
    // An unnamed output, or an index beyond the names, keeps the one-line heading.
    if (result.output_names.size() > 1 && o < result.output_names.size() && !result.output_names[o].empty())
        heading += "\n" + result.output_names[o];
    return heading;
}

namespace {

using plot::Curve;
using plot::Figure;
using plot::Panel;

// A value of a dB curve that stands for power: above the silence level, and never NaN.
constexpr double LIVE_ABOVE_DB = SILENT_DB + 1.0;

// A NaN fails the comparison and so counts as silent, but +inf passes. That is why the code that
// derives an axis range from live values tests isfinite as well.
bool live(double v) { return v > LIVE_ABOVE_DB; }

// The least span of the sensitivity and front-response axis.
constexpr double MIN_SENSITIVITY_SPAN_DB = 6.0;

const plot::Color WHITE{255, 255, 255};

// The array becomes immutable and reference-counted, so several curves or meshes can point at one
// copy: the polar angles and the heatmap axes are shared this way across panels.
plot::DoubleArray shared(std::vector<double> values) {
    return std::make_shared<const std::vector<double>>(std::move(values));
}

std::vector<double> to_vector(std::span<const double> values) { return {values.begin(), values.end()}; }

// Row `o` of a [outputs, frequency] array; `name` says which in the error of a row it lacks.
std::vector<double> row_of(const signal::NdArray<double>& table, std::size_t o, std::string_view name) {
    // The row comes back as a copy, which lets noise_figure overwrite silent values without
    // touching the result.
    if (table.rank() != 2 || o >= table.dim(0))
        throw signal::InvalidArgument(std::string(name) + " of shape " + table.shape().text() + " has no row " +
                                      std::to_string(o));
    return to_vector(table.row(o));
}

// Checks that a per-angle array is [angles, outputs, columns] before it is read by index.
void check_per_angle(const signal::NdArray<double>& table, std::size_t angles, std::size_t n_out, std::size_t columns,
                     std::string_view name) {
    // Callers compute (a * n_out + o) * columns + k without further bounds checks, so a wrong
    // shape would read another output's value or run past the end. With 2 outputs and 5 columns,
    // angle 3, output 1, column 2 is element (3 * 2 + 1) * 5 + 2 = 37.
    if (table.rank() != 3 || table.dim(0) != angles || table.dim(1) != n_out || table.dim(2) != columns)
        throw signal::InvalidArgument(std::string(name) + " of shape " + table.shape().text() + " for " +
                                      std::to_string(angles) + " angles, " + std::to_string(n_out) + " outputs and " +
                                      std::to_string(columns) + " columns");
}

// A figure of the set: its size, white face, tight layout and the customary crop margin.
Figure frame(double width_in, double height_in, int dpi) {
    Figure figure;
    figure.size = plot::FigureSize::inches(width_in, height_in, static_cast<double>(dpi));
    figure.face = WHITE;
    figure.arrangement = plot::Arrangement::row;
    figure.tight_layout = true;
    figure.crop_margin_in = 0.1;
    return figure;
}

// Returns a reference into figure.panels, so a panel is to be filled in before the next one is
// added, as the loops here do.
Panel& add_panel(Figure& figure) {
    Panel& panel = figure.panels.emplace_back();
    panel.face = WHITE;
    for (plot::Axis* axis : {&panel.x, &panel.y}) {
        axis->title_style = plot::figure_font();
        axis->tick_style = plot::figure_font();
    }
    return panel;
}

void set_title(Panel& panel, std::string title, double pad_pt) {
    panel.title = std::move(title);
    panel.title_style = plot::figure_font(9.0);
    panel.title_pad_pt = pad_pt;
}

// A line in the panel's colour cycle, `width_pt` points wide.
Curve line(std::vector<double> x, std::vector<double> y, double width_pt, std::string label) {
    Curve curve;
    curve.x = shared(std::move(x));
    curve.y = shared(std::move(y));
    curve.pen = {plot::Color{}, width_pt, plot::WidthUnit::points};
    curve.cycle_color = true;
    curve.label = std::move(label);
    return curve;
}

void grid_both(Panel& panel) {
    panel.x.grid = {true, true, 0.3};
    panel.y.grid = {true, true, 0.3};
}

void show_legend(Panel& panel, std::optional<plot::AxesPoint> anchor = std::nullopt,
                 plot::LegendLocation location = plot::LegendLocation::best) {
    panel.legend.shown = true;
    panel.legend.font_points = 8.0;
    panel.legend.location = location;
    panel.legend.anchor = anchor;
}

void centred_message(Panel& panel, std::string text) {
    plot::Text message;
    message.text = std::move(text);
    message.coords = plot::TextCoords::axes_fraction;
    message.x = 0.5;
    message.y = 0.5;
    message.anchor = plot::TextAnchor::center;
    message.style = plot::figure_font();
    panel.items.emplace_back(std::move(message));
}

// Per-output figures keep one output's width without outputs, never a figure of no width.
double per_output_width(double per_output_in, std::size_t n_out) {
    return per_output_in * static_cast<double>(std::max<std::size_t>(n_out, 1));
}

// One disc per output, one curve per frequency. The curves are resampled on a fine angle grid by
// linear interpolation in dB, so they bend around the disc even when the measured angles are
// coarse. The grid runs from the first to the last measured angle and no further: a measurement
// from -180 to 165 degrees leaves the last 15 degrees open.
Figure polar_figure(const PolarResult& r, std::size_t n_out, const std::string& base, int dpi) {
    Figure figure = frame(per_output_width(6.0, n_out), 6.0, dpi);
    const std::span<const double> angles = r.angles.values();
    const std::size_t n_fine = 1000;
    std::vector<double> fine(n_fine);
    std::vector<double> theta(n_fine);
    if (!angles.empty()) {
        const double first = angles.front();
        const double last = angles.back();
        for (std::size_t i = 0; i < n_fine; ++i) {
            // Dividing by n_fine - 1 makes the grid include both end angles: from -180 to 180
            // degrees the step is 360 / 999, about 0.36 degrees. With a single angle all points
            // coincide.
            fine[i] = first + (last - first) * static_cast<double>(i) / static_cast<double>(n_fine - 1);
            theta[i] = fine[i] * std::numbers::pi / 180.0;
        }
    }
    const auto shared_theta = shared(theta);
    const std::size_t n_freqs = r.polar_freqs.size();
    if (n_out > 0) check_per_angle(r.polar_db, angles.size(), n_out, n_freqs, "polar_db");
    for (std::size_t o = 0; o < n_out; ++o) {
        Panel& panel = add_panel(figure);
        plot::Polar polar;
        polar.zero_deg = 0.0;
        polar.clockwise = false;
        polar.radial = {POLAR_RLIM.first, POLAR_RLIM.second};
        // A circle near the centre keeps its label off: every curve's quiet angles meet there, and
        // the label would sit on them.
        const double inner = POLAR_RLIM.first + POLAR_UNLABELLED_CENTRE * (POLAR_RLIM.second - POLAR_RLIM.first);
        for (const std::int64_t db : POLAR_RTICKS) {
            const auto at = static_cast<double>(db);
            polar.radial_ticks.push_back({at, at > inner ? std::to_string(db) : std::string()});
        }
        polar.radial_label_deg = 22.5;
        polar.radial_label_style = plot::figure_font();
        // Entry k labels the spoke at 45 * k degrees, so the order matters. From the half turn on
        // the labels are negative: k = 5 stands at 225 degrees and reads -135.
        static constexpr const char* SPOKES[] = {"0°", "45°", "90°", "135°", "-180°", "-135°", "-90°", "-45°"};
        for (int k = 0; k < 8; ++k) polar.angle_ticks.push_back({45.0 * k, SPOKES[k]});
        polar.angle_label_style = plot::figure_font();
        polar.grid_opacity = 0.4;
        panel.polar = polar;

        bool any_curve = false;
        for (std::size_t k = 0; k < n_freqs; ++k) {
            std::vector<double> raised(angles.size());
            // One non-finite value drops the whole curve instead of leaving a gap in it. A polar
            // frequency outside the spectrum's bins is such a case, as _interp_freqs gives NaN for
            // it at every angle. The test comes before the floor is applied, since std::max would
            // turn -inf into an ordinary quiet value.
            bool finite = true;
            for (std::size_t a = 0; a < angles.size(); ++a) {
                const double v = r.polar_db[(a * n_out + o) * n_freqs + k];
                if (!std::isfinite(v)) {
                    finite = false;
                    break;
                }
                // Very quiet angles are lifted to the floor, so a deep null cannot pull the radius
                // below it.
                raised[a] = std::max(v, POLAR_DB_FLOOR);
            }
            if (!finite || angles.empty()) continue;
            std::vector<double> radius(n_fine);
            // The segment index is kept from one grid point to the next, because the grid ascends;
            // the search therefore counts on ascending measured angles. The bound seg + 2 < size
            // keeps seg + 1 a valid index. With angles 0, 30, 60 and levels 0, -6, -12, the point
            // x = 40 moves seg to 1, gives t = 10 / 30 and a radius of -6 - 2 = -8 dB.
            std::size_t seg = 0;
            for (std::size_t i = 0; i < n_fine; ++i) {
                const double x = fine[i];
                while (seg + 2 < angles.size() && x > angles[seg + 1]) ++seg;
                // A single angle has no segment to interpolate in, and angles[seg + 1] would lie
                // past the end.
                if (angles.size() == 1) {
                    radius[i] = raised[0];
                    continue;
                }
                const double x0 = angles[seg];
                const double x1 = angles[seg + 1];
                // Two equal neighbouring angles would divide by zero, so t falls back to 0 and the
                // segment's first level is used. The clamp absorbs rounding at the segment ends.
                const double t = x1 > x0 ? std::clamp((x - x0) / (x1 - x0), 0.0, 1.0) : 0.0;
                radius[i] = raised[seg] + t * (raised[seg + 1] - raised[seg]);
            }
            Curve curve = line({}, std::move(radius), 1.2, std::to_string(r.polar_freqs[k]) + " Hz");
            curve.x = shared_theta;
            panel.items.emplace_back(std::move(curve));
            any_curve = true;
        }
        set_title(panel, sub_title("Polar Plot", o, r, base), 20.0);
        // Left of the disc with its top at the axes' top: below the title however long that is.
        if (o + 1 == n_out && any_curve)
            show_legend(panel, plot::AxesPoint{0.0, 1.0}, plot::LegendLocation::upper_right);
    }
    return figure;
}

// One panel per output, with angles as rows and frequencies as columns. The spectra interleave the
// outputs within each angle, so each panel gathers its own output's cells into a contiguous array.
Figure heatmap_figure(const PolarResult& r, std::size_t n_out, const std::string& base, int dpi) {
    Figure figure = frame(per_output_width(9.0, n_out), 5.0, dpi);
    const std::size_t n_angles = r.angles.size();
    const std::size_t n_freqs = r.spectra_freqs.size();
    if (n_out > 0) check_per_angle(r.spectra_db, n_angles, n_out, n_freqs, "spectra_db");
    const auto x = shared(to_vector(r.spectra_freqs.values()));
    const auto y = shared(to_vector(r.angles.values()));
    for (std::size_t o = 0; o < n_out; ++o) {
        Panel& panel = add_panel(figure);
        std::vector<float> cells(n_angles * n_freqs);
        for (std::size_t a = 0; a < n_angles; ++a) {
            for (std::size_t f = 0; f < n_freqs; ++f) {
                // std::clamp keeps a NaN as it is, which the mesh leaves unfilled.
                const double v = r.spectra_db[(a * n_out + o) * n_freqs + f];
                // Infinite levels end up on the limits of the colour range: -inf takes the lowest
                // colour.
                cells[a * n_freqs + f] =
                    static_cast<float>(std::isnan(v) ? v : std::clamp(v, HEATMAP_DB.first, HEATMAP_DB.second));
            }
        }
        plot::Mesh mesh;
        mesh.x = x;
        mesh.y = y;
        mesh.values = std::make_shared<const std::vector<float>>(std::move(cells));
        mesh.rows = n_angles;
        mesh.columns = n_freqs;
        mesh.table = plot::viridis();
        mesh.levels = {HEATMAP_DB.first, HEATMAP_DB.second};
        panel.items.emplace_back(std::move(mesh));
        panel.x.set_scale(plot::Scale::log10);
        // A mesh fills its axes edge to edge.
        panel.x.set_auto_range(0.0);
        panel.y.set_auto_range(0.0);
        panel.x.title = "Frequency (Hz)";
        panel.y.title = "Angle (deg)";
        panel.colorbar = plot::ColorBar{
            .label = "dB rel max angle", .label_style = plot::figure_font(), .tick_style = plot::figure_font()};
        set_title(panel, sub_title("Heatmap", o, r, base), 10.0);
    }
    return figure;
}

// Draws the absolute sensitivity when the result has one, otherwise the front response relative to
// the capsule input. The axis title and heading follow the same choice, and both kinds of curve
// are read against front_freqs.
Figure sensitivity_figure(const PolarResult& r, std::size_t n_out, const std::string& base, int dpi) {
    Figure figure = frame(9.0, 5.0, dpi);
    Panel& panel = add_panel(figure);
    const bool absolute = r.sensitivity_db.has_value();
    const signal::NdArray<double>& curves = absolute ? *r.sensitivity_db : r.front_db;
    bool drawn = false;
    std::optional<std::pair<double, double>> span;
    for (std::size_t o = 0; o < n_out; ++o) {
        std::vector<double> row = row_of(curves, o, absolute ? "sensitivity_db" : "front_db");
        // An output without a single live value gets no line and has no say in the axis range.
        if (std::none_of(row.begin(), row.end(), live)) continue;
        for (const double v : row)
            if (live(v) && std::isfinite(v))
                span = span ? std::pair{std::min(span->first, v), std::max(span->second, v)} : std::pair{v, v};
        panel.items.emplace_back(line(to_vector(r.front_freqs.values()), std::move(row), 1.0, r.output_names[o]));
        drawn = true;
    }
    // The logarithmic frequency axis comes with the first line; an empty panel stays linear.
    if (drawn) panel.x.set_scale(plot::Scale::log10);
    // A flat response autoscaled to its own hundredths of a dB would look rippled: the axis spans
    // at least MIN_SENSITIVITY_SPAN_DB, centred on the data.
    if (span && span->second - span->first < MIN_SENSITIVITY_SPAN_DB) {
        // For data between -38 and -36 dB the middle is -37 and the axis runs from -40 to -34.
        const double middle = (span->first + span->second) / 2.0;
        panel.y.set_range(middle - MIN_SENSITIVITY_SPAN_DB / 2.0, middle + MIN_SENSITIVITY_SPAN_DB / 2.0);
    }
    panel.x.title = "Frequency (Hz)";
    if (absolute) {
        panel.y.title = "Sensitivity (dBFS/Pa)";
        set_title(panel, "Sensitivity | " + base + "  (front angle 0 deg)", 6.0);
    } else {
        panel.y.title = "Output over the capsule input (dB)";
        set_title(panel, "Front Response | " + base + "  (0 deg, over the capsule input)", 6.0);
    }
    grid_both(panel);
    if (n_out > 1) show_legend(panel);
    return figure;
}

std::string output_name(const PolarResult& r, std::size_t o) {
    return r.output_names[o].empty() ? std::string("output") : r.output_names[o];
}

// All outputs share one panel. Silent stretches, and outputs that are silent throughout, are drawn
// at a floor derived from the live values, so they stay visible without stretching the axis down
// to the silence level.
Figure noise_figure(const PolarResult& r, std::size_t n_out, const std::string& base, int dpi) {
    Figure figure = frame(9.0, 5.0, dpi);
    Panel& panel = add_panel(figure);
    if (!r.noise_db) {
        centred_message(panel, "no noise spectrum in the measurement");
    } else {
        const signal::NdArray<double>& noise = *r.noise_db;
        // Only finite live values set the floor: a stray +inf must not carry the axis with it.
        std::optional<double> lowest;
        for (const double v : noise.values())
            if (live(v) && std::isfinite(v)) lowest = lowest ? std::min(*lowest, v) : v;
        // If the lowest live value is -142 dB, the floor is -152 and the axis starts at -157. With
        // nothing live the floor is -160.
        const double floor = lowest ? *lowest - 10.0 : -160.0;
        const std::vector<double> freqs = r.noise_freqs ? to_vector(r.noise_freqs->values()) : std::vector<double>{};
        bool any_silent = false;
        for (std::size_t o = 0; o < n_out; ++o) {
            std::vector<double> row = row_of(noise, o, "noise_db");
            // This has to be decided before the loop below overwrites the row, since the floor
            // value may itself count as live.
            const bool silent = std::none_of(row.begin(), row.end(), live);
            any_silent = any_silent || silent;
            for (double& v : row)
                if (!live(v)) v = floor;
            const std::string label = output_name(r, o) + (silent ? " (silent / 0 output)" : "");
            panel.items.emplace_back(line(freqs, std::move(row), 1.0, n_out > 1 || silent ? label : std::string()));
        }
        // The extra 5 dB keeps a line lying on the floor clear of the panel's edge.
        panel.y.set_low(floor - 5.0);
        // A lone silent output gets a legend too, because the note that it is silent stands only
        // in its label.
        if (n_out > 1 || any_silent) show_legend(panel);
    }
    panel.x.set_scale(plot::Scale::log10);
    panel.x.title = "Frequency (Hz)";
    panel.y.title = "dBFS²/Hz";
    grid_both(panel);
    set_title(panel, "Noise PSD | " + base, 6.0);
    return figure;
}

// The curves show the noise referred to the input, while the single SNR figures are collected
// separately and end up under the title.
Figure snr_figure(const PolarResult& r, std::size_t n_out, const std::string& base, int dpi) {
    Figure figure = frame(9.0, 5.0, dpi);
    Panel& panel = add_panel(figure);
    std::vector<std::string> summary;
    if (r.input_noise_db) {
        const std::vector<double> freqs = r.snr_freqs ? to_vector(r.snr_freqs->values()) : std::vector<double>{};
        for (std::size_t o = 0; o < n_out; ++o) {
            std::vector<double> curve = row_of(*r.input_noise_db, o, "input_noise_db");
            // Unlike the noise figure, this asks for finite values rather than live ones; a curve
            // with some finite values is drawn as it is.
            if (std::none_of(curve.begin(), curve.end(), [](double v) { return std::isfinite(v); })) continue;
            const std::string name = output_name(r, o);
            panel.items.emplace_back(line(freqs, std::move(curve), 1.0, n_out > 1 ? name : std::string()));
            const double snr =
                r.snr_a_db && o < r.snr_a_db->size() ? (*r.snr_a_db)[o] : std::numeric_limits<double>::quiet_NaN();
            if (std::isfinite(snr))
                summary.push_back((n_out > 1 ? name + ": " : std::string()) +
                                  "SNR = " + foundation::format_fixed(snr, 1) + " dB");
        }
        if (n_out > 1) show_legend(panel);
    }
    // Without a noise spectrum there is nothing to refer to the input; with one, the message names
    // the missing sensitivity reference instead.
    if (summary.empty())
        centred_message(
            panel, r.noise_db ? "no capsule reference for the sensitivity" : "no noise spectrum in the measurement");
    panel.x.set_scale(plot::Scale::log10);
    panel.x.title = "Frequency (Hz)";
    panel.y.title = "Input-referred noise (dB Pa²/Hz)";
    grid_both(panel);
    std::string title = "SNR | " + base;
    // Two outputs L and R give a second title line such as "L: SNR = 68.2 dB · R: SNR = 67.9 dB";
    // a single output drops the name.
    for (std::size_t i = 0; i < summary.size(); ++i) title += (i == 0 ? "\n" : " · ") + summary[i];
    set_title(panel, std::move(title), 6.0);
    return figure;
}

}  // namespace

// The order has to match FIGURE_KINDS, which render_figures indexes by position, so a figure added
// or moved here needs the same change there. Without outputs there are still five figures: the
// polar and heatmap ones have no panels, the others one panel without curves.
std::vector<plot::Figure> build_figures(const PolarResult& result, int dpi) {
    const std::string base = base_title(result);
    const std::size_t n_out = result.output_names.size();
    std::vector<Figure> figures;
    figures.push_back(polar_figure(result, n_out, base, dpi));
    figures.push_back(heatmap_figure(result, n_out, base, dpi));
    figures.push_back(sensitivity_figure(result, n_out, base, dpi));
    figures.push_back(noise_figure(result, n_out, base, dpi));
    figures.push_back(snr_figure(result, n_out, base, dpi));
    return figures;
}

// All figures are built before the first is rendered, so a badly shaped array throws before any
// drawing starts. The map is local until the end: an exception on a later figure discards the PNGs
// already made.
FigureMap render_figures(const PolarResult& result, plot::FigureRenderer& renderer, int dpi) {
    const std::vector<Figure> figures = build_figures(result, dpi);
    FigureMap map;
    for (std::size_t k = 0; k < figures.size(); ++k) {
        plot::validate(figures[k]);
        map.insert(std::string(FIGURE_KINDS[k]), renderer.render_png(figures[k]));
    }
    return map;
}

}  // namespace tarkel::polar
