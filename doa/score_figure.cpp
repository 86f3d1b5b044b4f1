/*
 * Turns a scored pass into a two-panel plot::Figure and, through a renderer, into a PNG.
 * score_figure checks the arrays first, because the helpers index them in parallel, then builds
 * the title, whose line count picks the top margin. The activity panel gets shading and bars from
 * the labels and the per-bin flags, with _draw_runs merging neighbouring bins. The error panel
 * gets one trace per result, and the largest error sets its range. No state is kept between calls,
 * and the figure holds its own copies of the curve data.
 */
#include "doa/score_figure.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarkel::doa {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string fixed(double value, int decimals) { return foundation::format_fixed(value, decimals); }

// A result the figure can draw: scored, with every per-bin array as long as its bin instants.
void require_drawable(const DoaScoreResult& result, std::string_view which) {
    if (result.empty()) throw plot::FigureError("the score figure's " + std::string(which) + " holds no score");
    const std::size_t n = result.times.size();
    // Equal lengths let the later loops use an index into times on every per-bin array without a
    // bounds check.
    for (std::size_t size :
         {result.gt_active.size(), result.pred_active.size(), result.false_pos.size(), result.best_err.size()})
        if (size != n)
            throw plot::FigureError("the score figure's " + std::string(which) + " has per-bin arrays of " +
                                    std::to_string(size) + " and " + std::to_string(n) + " bins");
}

// The error of every bin where a labelled talker was tracked to a direction; NaN elsewhere, so
// that the trace leaves a gap.
std::vector<double> scored_errors(const DoaScoreResult& result) {
    // With gt_active {1,1,0}, pred_active {1,0,1} and best_err {4,9,7} the result is {4, NaN,
    // NaN}: a miss and a false alarm both leave a gap.
    std::vector<double> errors(result.times.size(), NaN);
    for (std::size_t i = 0; i < errors.size(); ++i)
        if (result.gt_active[i] && result.pred_active[i] && std::isfinite(result.best_err[i]))
            errors[i] = result.best_err[i];
    return errors;
}

// The largest scored error, or none when no bin was scored.
std::optional<double> largest(const std::vector<double>& errors) {
    std::optional<double> top;
    // NaN has to be skipped explicitly: taken as the first top, it would make every later e > *top
    // false and stick.
    for (double e : errors)
        if (!std::isnan(e) && (!top || e > *top)) top = e;
    return top;
}

// The times are copied and the errors moved into shared vectors, so the curve stays valid after
// the score result is gone.
plot::Curve trace(const std::vector<double>& times, std::vector<double> errors, plot::Color color, std::string label) {
    plot::Curve curve;
    curve.x = std::make_shared<const std::vector<double>>(times);
    curve.y = std::make_shared<const std::vector<double>>(std::move(errors));
    curve.pen = {color, 1.0, plot::WidthUnit::points};
    curve.label = std::move(label);
    return curve;
}

// A null ring and an empty one both mean no ring, so an empty ring is left out quietly while an
// empty main result throws.
bool has_ring(const DoaScoreResult* ring) { return ring != nullptr && !ring->empty(); }

}  // namespace

std::string _line(const DoaScoreResult& res) {
    return std::string(res.azimuth_only ? "Azimuth \u2014 Azimuth error: "
                                        : "Azimuth+Elevation \u2014 Angular error: ") +
           fixed(res.mean_error_deg, 1) + " deg  |  Detection: " + fixed(res.detection_pct, 0) +
           "%  |  False alarm: " + fixed(res.false_alarm_pct, 0) + "%";
}

std::string score_title(const DoaScoreResult& result, const DoaScoreResult* ring, std::string_view title_suffix) {
    std::string title = _line(result);
    if (!title_suffix.empty()) title += "  |  " + std::string(title_suffix);
    if (has_ring(ring)) title += "\n" + _line(*ring);
    const double excluded = result.overlap_time_s;
    // Only the main result's overlap is reported, never the ring's. An overlap of 0.4 s adds no
    // line; 12.3 s reads "12 s".
    if (result.single_talker_only && excluded >= 0.5)
        title += "\n" + fixed(excluded, 0) + " s of double-talk excluded (shaded)";
    return title;
}

void _draw_runs(plot::Panel& panel, const std::vector<double>& times, const std::vector<bool>& mask, double y,
                plot::Color color, double grid_s) {
    plot::HBars bars{y, _BAR_H, {}, color};
    // The shorter length bounds the scan, since this function can be called without
    // require_drawable.
    const std::size_t n = std::min(times.size(), mask.size());
    for (std::size_t i = 0; i < n;) {
        if (!mask[i]) {
            ++i;
            continue;
        }
        // Runs are found by index, not by time. With times 0, 0.1, 0.2, 0.3, mask {0,1,1,0} and
        // grid_s 0.1, last stops at bin 2 and the bar spans 0.1 to 0.3. Adding grid_s gives a run
        // of one bin a visible width.
        std::size_t last = i;
        while (last + 1 < n && mask[last + 1]) ++last;
        bars.spans.emplace_back(times[i], times[last] + grid_s);
        i = last + 1;
    }
    if (!bars.spans.empty()) panel.items.emplace_back(std::move(bars));
}

plot::Figure score_figure(const DoaScoreResult& result, const DoaScoreResult* ring, std::string_view title_suffix) {
    using namespace plot;
    require_drawable(result, "result");
    const bool with_ring = has_ring(ring);
    if (with_ring) require_drawable(*ring, "ring result");

    const std::string title = score_title(result, ring, title_suffix);
    // The function's own parts make at most three lines; line breaks inside the suffix count too.
    // The check below also keeps the index into TOP_BY_TITLE_LINES in range: three lines pick
    // 0.845.
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(title.begin(), title.end(), '\n'));
    if (lines > std::size(TOP_BY_TITLE_LINES))
        throw FigureError("the score figure's title has " + std::to_string(lines) + " lines; at most " +
                          std::to_string(std::size(TOP_BY_TITLE_LINES)) + " fit");

    Figure figure;
    figure.size = FigureSize::inches(FIG_WIDTH_IN, FIG_HEIGHT_IN, FIG_DPI);
    figure.height_ratios = {1.2, 1.0};
    figure.gap = 0.08;
    figure.shared_x = true;
    figure.margins = FigureMargins{0.08, 0.97, 0.12, TOP_BY_TITLE_LINES[lines - 1]};
    figure.panels.resize(2);
    Panel& activity = figure.panels[0];
    Panel& error = figure.panels[1];

    // Shaded spans lie beneath every other mark (VSpan's own z), double-talk first.
    const Color shade = Color::hex(_C_IGN, _A_IGN);
    if (result.single_talker_only)
        for (const auto& [start, end] : overlap_spans(result.labels))
            activity.items.emplace_back(VSpan{start, end, shade});
    HBars truth{_ROW_GT, _BAR_H, {}, Color::hex(_C_GT, _A_GT)};
    // An ignored label becomes shading over its time span instead of a ground-truth bar.
    for (const Label& label : result.labels) {
        if (label.ignore) {
            activity.items.emplace_back(VSpan{label.start, label.end, shade});
        } else {
            truth.spans.emplace_back(label.start, label.end);
        }
    }
    if (!truth.spans.empty()) activity.items.emplace_back(std::move(truth));
    std::vector<bool> tracked(result.times.size());
    // The direction error plays no part here, so a bin far off target still counts as tracked. If
    // its best_err is not finite, it shows a bar here but a gap in the error trace.
    for (std::size_t i = 0; i < tracked.size(); ++i) tracked[i] = result.gt_active[i] && result.pred_active[i];
    _draw_runs(activity, result.times, tracked, _ROW_TP, Color::hex(_C_TP, _A_TP), result.grid_s);
    _draw_runs(activity, result.times, result.false_pos, _ROW_FP, Color::hex(_C_FP, _A_FP), result.grid_s);
    activity.y.set_ticks({{{_ROW_FP, "False Positive"}, {_ROW_TP, "True Positive"}, {_ROW_GT, "Ground Truth"}}});
    activity.y.tick_style.points = 9.0;
    activity.y.set_range(-0.4, 2.5);
    activity.x.tick_values = false;  // the shared time axis is labelled below
    activity.x.grid = {true, false, 0.2};
    activity.title = title;
    activity.title_style = {{}, 12.0, true, {}};

    std::vector<double> main_errors = scored_errors(result);
    // Must be read before main_errors is moved into the trace below. Without a scored bin, 10
    // stands in and the axis ends at 13.
    double max_e = largest(main_errors).value_or(10.0);
    error.items.emplace_back(
        trace(result.times, std::move(main_errors), Color::hex(_C_GT), with_ring ? "Azimuth+Elevation" : ""));
    // The ring adds only a trace and its title line; bars and shading come from the main result.
    // It is drawn over its own times, so its bin count may differ.
    if (with_ring) {
        std::vector<double> ring_errors = scored_errors(*ring);
        if (const std::optional<double> top = largest(ring_errors)) max_e = std::max(max_e, *top);
        error.items.emplace_back(trace(ring->times, std::move(ring_errors), Color::hex(_C_FP, 0.85), "Azimuth"));
        error.legend = {true, LegendLocation::upper_right, 8.0, 0.85};
    }
    error.y.title = "Error (deg)";
    error.x.title = "Time (s)";
    error.y.title_style.points = 10.0;
    error.x.title_style.points = 10.0;
    // The top is the largest error plus 3 degrees, but at least 12: a maximum of 4 gives 12, one
    // of 20 gives 23. Starting at -0.5 keeps a zero error off the frame.
    error.y.set_range(-0.5, std::max(max_e + 3.0, 12.0));
    error.x.grid = {true, false, 0.15};
    error.y.grid = {true, false, 0.15};
    return figure;
}

std::filesystem::path render_score_png(const std::filesystem::path& out_path, const DoaScoreResult& result,
                                       plot::FigureRenderer& renderer, std::string_view title_suffix,
                                       const DoaScoreResult* ring) {
    // The figure is built before write_png runs, so a FigureError from score_figure leaves the
    // output path untouched. Note that the suffix and the ring swap places between the two
    // parameter lists.
    plot::write_png(renderer, score_figure(result, ring, title_suffix), out_path);
    return out_path;
}

}  // namespace tarkel::doa
