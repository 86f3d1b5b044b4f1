/*
 * Scores predicted directions against labelled ones in two ways. The score function samples both
 * on a uniform time grid, derives a set of flags and a best error for each instant, then reduces
 * these to percentages, durations and error averages. It also asks segment_metrics for a view that
 * ignores the grid: for each label it picks the slot whose mean azimuth lies nearest and measures
 * that slot's hops. When only single talkers count, segment_metrics takes the stretches to leave
 * out from overlap_spans, while score finds double talk bin by bin.
 */
#include "doa/tests/doa_score_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace tarkel::doa::reference {

namespace {

// Stands for "no error could be measured". Being non-finite, it keeps a bin from counting as
// detected, and it starts the minimum search in score.
constexpr double INF = std::numeric_limits<double>::infinity();

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The arc cosine of the unit vectors' dot product, clipped into its domain: the lengths never
// matter, and a zero vector has no direction to compare.
double angle_deg(const Vec3& a, const Vec3& b) {
    const double na = length(a);
    const double nb = length(b);
    if (na <= 0.0 || nb <= 0.0) return INF;
    double dot = 0.0;
    for (std::size_t k = 0; k < 3; ++k) dot += (a[k] / na) * (b[k] / nb);
    return degrees(std::acos(std::clamp(dot, -1.0, 1.0)));
}

// Zero lies along +z and angles grow toward +x, so (1, 0, 0) gives 90. The y component plays no
// part.
double azimuth_deg(const Vec3& v) { return degrees(std::atan2(v[0], v[2])); }

// The shorter way round the circle between two angles.
double circular_distance_deg(double a, double b) {
    // For 170 and -170 the difference is 340, and the smaller of 340 and 20 is 20. The result
    // stays within 0 to 180.
    const double turn = std::fmod(std::abs(a - b), 360.0);
    return std::min(turn, 360.0 - turn);
}

double azimuth_error_deg(const Vec3& labelled, const Vec3& predicted) {
    // Only a zero-length vector is refused. A vertical one such as (0, 1, 0) passes and counts as
    // azimuth 0.
    if (length(labelled) <= 0.0 || length(predicted) <= 0.0) return INF;
    return circular_distance_deg(azimuth_deg(predicted), azimuth_deg(labelled));
}

// The direction of the sum of the angles' unit vectors.
double circular_mean_deg(const std::vector<double>& angles) {
    // Averaging the numbers themselves would fail at the wrap: 170 and -170 would give 0, while
    // the summed vectors point to the 180 seam.
    double s = 0.0;
    double c = 0.0;
    for (const double angle : angles) {
        s += std::sin(radians(angle));
        c += std::cos(radians(angle));
    }
    return degrees(std::atan2(s, c));
}

// Needs at least one value, since an empty list would divide zero by zero; callers check first.
double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

// Half-open, so an instant where one span ends and the next begins belongs to the later one alone.
bool covers(double start, double end, double t) { return start <= t && t < end; }

}  // namespace

std::vector<TimeSpan> overlap_spans(std::span<const Label> labels) {
    std::vector<TimeSpan> intervals;
    for (const Label& label : labels)
        if (!label.ignore && label.xyz && label.end > label.start) intervals.emplace_back(label.start, label.end);
    if (intervals.size() < 2) return {};
    std::vector<double> edges;
    for (const auto& [start, end] : intervals) edges.insert(edges.end(), {start, end});
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<TimeSpan> spans;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        // No interval starts or ends between neighbouring edges, so the midpoint's depth holds for
        // the whole piece. Spans 0-2 and 1-3 give edges 0, 1, 2, 3 with depths 1, 2, 1, hence the
        // single overlap 1-2.
        const double mid = 0.5 * (edges[k] + edges[k + 1]);
        int depth = 0;
        for (const auto& [start, end] : intervals) depth += start <= mid && mid < end;
        if (depth < 2) continue;
        // Joins adjoining pieces when the depth changes but stays at two or more: 0-4, 1-3 and 2-4
        // yield one span, 1-4, not three.
        if (!spans.empty() && std::abs(spans.back().second - edges[k]) < 1e-09)
            spans.back().second = edges[k + 1];
        else
            spans.emplace_back(edges[k], edges[k + 1]);
    }
    return spans;
}

std::optional<SegmentMetrics> segment_metrics(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                                              const SegmentOptions& options) {
    std::vector<TimeSpan> skip_spans;
    for (const Label& label : labels)
        if (label.ignore) skip_spans.emplace_back(label.start, label.end);
    if (options.single_talker_only)
        for (const TimeSpan& piece : reference::overlap_spans(labels)) skip_spans.push_back(piece);
    // Whether a hop is skipped depends on the hop alone; tested once per hop against each span.
    std::vector<bool> skipped;
    for (const DoaPrediction& p : predictions) {
        // The midpoint decides for the whole hop: one from 1.0 to 1.2 is dropped by a span
        // starting at 1.05, although its beginning lies outside.
        const double mid = 0.5 * (p.start_s + p.end_s);
        bool inside = false;
        for (const auto& [a, b] : skip_spans) inside = inside || covers(a, b, mid);
        skipped.push_back(inside);
    }

    SegmentMetrics metrics;
    metrics.single_talker_only = options.single_talker_only;
    std::vector<double> seg_err;
    std::vector<double> seg_sme;
    for (const Label& g : labels) {
        if (g.ignore || !g.xyz) continue;
        // Counted before any slot is sought, so n_labels can exceed n_scored when a label finds no
        // slot with enough hops.
        ++metrics.n_labels;
        const double true_az = azimuth_deg(*g.xyz);

        std::vector<int> slots;  // in the order of their first hop inside the label
        std::vector<std::vector<double>> azimuths;
        for (std::size_t p = 0; p < predictions.size(); ++p) {
            const DoaPrediction& hop = predictions[p];
            // Any overlap with the label is enough here, unlike the midpoint test above, so a hop
            // straddling two labels contributes to both. The skipped flags share the index of
            // predictions.
            if (hop.end_s <= g.start || hop.start_s >= g.end || skipped[p]) continue;
            const auto at = std::find(slots.begin(), slots.end(), hop.slot);
            // For a slot not yet seen this equals the old size, which is the index the new entry
            // gets below. It must be taken before push_back, which may invalidate the iterator.
            const std::size_t s = static_cast<std::size_t>(at - slots.begin());
            if (at == slots.end()) {
                slots.push_back(hop.slot);
                azimuths.emplace_back();
            }
            azimuths[s].push_back(azimuth_deg(hop.xyz));
        }

        std::optional<std::size_t> best;
        double best_err = 0.0;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (static_cast<long long>(azimuths[s].size()) < options.min_hops) continue;
            const double err = circular_distance_deg(circular_mean_deg(azimuths[s]), true_az);
            // The strict comparison lets the slot heard first win a tie.
            if (!best || err < best_err) {
                best = s;
                best_err = err;
            }
        }
        if (!best) continue;

        const std::vector<double>& chosen = azimuths[*best];
        std::vector<double> per_hop;
        // Averages the errors, where best_err is the error of the average. Hops at 10 and -10
        // around a label at 0 give 10 here but 0 there, so this figure shows scatter that the
        // other hides.
        for (const double az : chosen) per_hop.push_back(circular_distance_deg(az, true_az));
        seg_err.push_back(best_err);
        seg_sme.push_back(mean(per_hop));
        metrics.per_segment.push_back(SegmentEntry{g.start, g.end, slots[*best], true_az, circular_mean_deg(chosen),
                                                   best_err, seg_sme.back(), static_cast<int>(chosen.size())});
    }
    // Also guards the means and the max_element dereference below, which need at least one entry.
    if (seg_err.empty()) return std::nullopt;

    metrics.acc_deg = mean(seg_err);
    // Spread of the segment errors about their mean, divided by n: errors 2 and 4 have mean 3 and
    // spread 1.
    std::vector<double> squared;
    for (const double err : seg_err) squared.push_back((err - metrics.acc_deg) * (err - metrics.acc_deg));
    metrics.prec_a_deg = std::sqrt(mean(squared));
    metrics.sample_mean_err_deg = mean(seg_sme);
    metrics.worst_segment_deg = *std::max_element(seg_err.begin(), seg_err.end());
    metrics.n_scored = static_cast<int>(seg_err.size());
    return metrics;
}

DoaScoreResult score(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                     const ScoreOptions& options) {
    if (labels.empty() || predictions.empty()) return {};
    const double grid_s = options.grid_s;
    double latest = -INF;
    for (const DoaPrediction& p : predictions) latest = std::max(latest, p.end_s);
    for (const Label& label : labels) latest = std::max(latest, label.end);
    // The grid runs half a second past the last end. With a latest end of 2.0 and a step of 0.5
    // there are 5 bins, at 0 to 2.0.
    const double bins = std::ceil((latest + 0.5) / grid_s);
    // Written as a negation so that a NaN count is refused along with zero and negative ones.
    if (!(bins > 0.0)) return {};

    DoaScoreResult r;
    // Multiplying rather than adding up the step keeps rounding from accumulating along the grid.
    for (std::size_t k = 0; k < static_cast<std::size_t>(bins); ++k) r.times.push_back(static_cast<double>(k) * grid_s);

    // Each bin on its own: what covers its instant, and what that makes of it.
    std::size_t overlap_bins = 0;
    std::size_t overlap_excluded_bins = 0;
    std::vector<double> errors;
    for (const double t : r.times) {
        bool dont_care = false;
        std::vector<Vec3> talkers;
        // A label that is not ignored must carry a direction if it covers a bin, because value()
        // throws otherwise.
        for (const Label& label : labels) {
            if (!covers(label.start, label.end, t)) continue;
            if (label.ignore)
                dont_care = true;
            else
                talkers.push_back(label.xyz.value());
        }
        const int depth = static_cast<int>(talkers.size());
        const bool double_talk = depth >= 2;
        // An ignored bin is neither truth nor prediction, so it can be no hit, miss or false
        // alarm.
        const bool ignored = dont_care || (options.single_talker_only && double_talk);
        const bool gt = depth > 0 && !ignored;

        bool locked = false;
        // The smallest error over every pairing of an active prediction with a talker. With
        // talkers at 0 and 90 and one prediction at 88, the bin's error is 2, and the unmatched
        // talker costs nothing.
        double best = INF;
        for (const DoaPrediction& p : predictions) {
            if (!covers(p.start_s, p.end_s, t)) continue;
            locked = true;
            if (ignored) continue;
            for (const Vec3& labelled : talkers) {
                const double err =
                    options.azimuth_only ? azimuth_error_deg(labelled, p.xyz) : angle_deg(labelled, p.xyz);
                if (!std::isnan(err) && err < best) best = err;
            }
        }
        const bool pred = locked && !ignored;
        // There is no angular limit: a prediction 170 degrees off still counts as detected, and
        // its error shows up in the mean and median.
        const bool detected = gt && pred && std::isfinite(best);

        r.ignored.push_back(ignored);
        r.gt_active.push_back(gt);
        r.pred_active.push_back(pred);
        r.best_err.push_back(best);
        r.detected.push_back(detected);
        r.false_pos.push_back(pred && !gt);
        r.max_overlap = std::max(r.max_overlap, depth);
        overlap_bins += double_talk;
        overlap_excluded_bins += double_talk && !gt;
        if (detected) errors.push_back(best);
    }

    for (const Label& label : labels) {
        if (label.ignore) continue;
        bool any = false;
        // A label shorter than the step can fall between instants: 0.12 to 0.18 on a 0.1 grid
        // covers none and is not counted.
        for (const double t : r.times) any = any || covers(label.start, label.end, t);
        r.n_labels += any;
    }
    if (r.n_labels == 0) return {};

    const auto bins_where = [&](auto&& holds) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < r.times.size(); ++i) n += holds(i);
        return n;
    };
    const std::size_t gt_bins = bins_where([&](std::size_t i) { return r.gt_active[i]; });
    // Bins where a false alarm is possible. Each false positive is one of these, so the percentage
    // cannot pass 100.
    const std::size_t open_bins = bins_where([&](std::size_t i) { return !r.gt_active[i] && !r.ignored[i]; });
    const std::size_t false_pos_bins = bins_where([&](std::size_t i) { return r.false_pos[i]; });
    const std::size_t ignored_bins = bins_where([&](std::size_t i) { return r.ignored[i]; });

    r.scored = true;
    r.grid_s = grid_s;
    // Segment errors are in azimuth whatever azimuth_only says; only the single-talker choice is
    // handed on.
    r.segment = reference::segment_metrics(labels, predictions, {.single_talker_only = options.single_talker_only});
    r.labels.assign(labels.begin(), labels.end());
    r.single_talker_only = options.single_talker_only;
    r.azimuth_only = options.azimuth_only;
    r.overlap_time_s = static_cast<double>(overlap_bins) * grid_s;
    // Bins of double talk under an ignore label are tallied too, but the total is reported only
    // when overlap itself is being excluded.
    r.overlap_excluded_s = options.single_talker_only ? static_cast<double>(overlap_excluded_bins) * grid_s : 0.0;
    r.mean_error_deg = errors.empty() ? INF : mean(errors);
    // The median below relies on this order: 1, 3, 8, 10 has half = 2 and gives (3 + 8) / 2 = 5.5.
    std::sort(errors.begin(), errors.end());
    const std::size_t half = errors.size() / 2;
    r.median_error_deg = errors.empty()           ? INF
                         : errors.size() % 2 == 1 ? errors[half]
                                                  : (errors[half - 1] + errors[half]) / 2.0;
    r.detection_pct = gt_bins ? 100.0 * static_cast<double>(errors.size()) / static_cast<double>(gt_bins) : 0.0;
    r.false_alarm_pct = open_bins ? 100.0 * static_cast<double>(false_pos_bins) / static_cast<double>(open_bins) : 0.0;
    r.gt_time_s = static_cast<double>(gt_bins) * grid_s;
    r.ignored_time_s = static_cast<double>(ignored_bins) * grid_s;
    r.scored_time_s = static_cast<double>(errors.size()) * grid_s;
    return r;
}

}  // namespace tarkel::doa::reference
