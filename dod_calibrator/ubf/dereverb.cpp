#include "dod_calibrator/ubf/dereverb.h"

#include "dod_calibrator/ubf/bin_views.h"
#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/linalg.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stored_prediction.h"
#include "dod_calibrator/ubf/sweep.h"
#include "dod_calibrator/ubf/weighted_gram.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace tarkel::ubf {
namespace {

// One batch's stacks stay within this many bytes, and the batches that run side by side on
// several threads within the second.
constexpr double BATCH_BYTES = 64e6, SIDE_BY_SIDE_BYTES = 512e6;

struct Layout {
    std::size_t F, T, M, taps, delay, D;
};

Layout layout_of(SpectrumView X, std::int64_t taps, std::int64_t delay) {
    require_spectrum(X);
    if (taps < 1) throw UbfError("taps must be at least 1, got " + std::to_string(taps));
    if (delay < 0) throw UbfError("delay must be at least 0, got " + std::to_string(delay));
    const auto k = static_cast<std::size_t>(taps);
    return {X.dim(0), X.dim(1), X.dim(2), k, static_cast<std::size_t>(delay), k * X.dim(2)};
}

bool too_short(const Layout& l) { return l.T <= l.delay + l.taps + 2; }

std::size_t bins_to_estimate(const Layout& l, const std::optional<std::int64_t>& max_bins) {
    if (!max_bins) return l.F;
    return *max_bins <= 0 ? 0 : std::min(l.F, static_cast<std::size_t>(*max_bins));
}

double stack_bytes(const Layout& l) {
    return std::max(static_cast<double>(l.T) * static_cast<double>(l.D) * 16.0, 1.0);
}

std::size_t batch_size(const Layout& l) {
    return static_cast<std::size_t>(std::max(1.0, std::trunc(BATCH_BYTES / stack_bytes(l))));
}

// What one bin under estimation holds at `frames` kept frames: its weights' powers, its filter and
// its rows of the batch's normal equations.
double fit_bytes(const Layout& l, std::size_t frames) {
    const double cells =
        static_cast<double>(l.D) * static_cast<double>(l.M) * 2.0 + static_cast<double>(l.D) * static_cast<double>(l.D);
    return static_cast<double>(frames) * static_cast<double>(sizeof(double)) + cells * static_cast<double>(sizeof(cd));
}

// The frames the statistics see: 0, st, 2·st, …
std::vector<std::size_t> kept_frames(std::size_t T, std::size_t st) {
    std::vector<std::size_t> frames;
    for (std::size_t t = 0; t < T; t += st) frames.push_back(t);
    return frames;
}

// Rows first .. last - 1 of the delayed-frame stack of bin f at the kept frames, each row reaching
// back at the full rate, followed by the frames' own values: D + M columns, zero where a tap
// reaches before the first frame. Written into `rows`, which holds those rows, all zero.
void fill_stack(SplitRows& rows, SpectrumView X, const Layout& l, std::size_t f, std::span<const std::size_t> frames,
                std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) {
        const std::size_t row = j - first;
        for (std::size_t k = 0; k < l.taps; ++k) {
            const std::size_t back = l.delay + k;
            if (frames[j] < back) break;
            for (std::size_t m = 0; m < l.M; ++m) rows.set(row, k * l.M + m, X(f, frames[j] - back, m));
        }
        for (std::size_t m = 0; m < l.M; ++m) rows.set(row, l.D + m, X(f, frames[j], m));
    }
}

// The mean power over the channels of one frame's M values.
double frame_power(const cd* values, std::size_t M) {
    double power = 0.0;
    for (std::size_t m = 0; m < M; ++m) power += std::norm(values[m]);
    return power / static_cast<double>(M);
}

// Frames of a residual worked out from one widened stretch of its bin.
constexpr std::size_t RESIDUAL_FRAMES = 256;

// x - stack·G at the given frames of bin f, read from X directly, for a row-major (D, M) filter G:
// row(j, values) hears frame frames[j]'s M values, the frames from last to first. Estimation,
// application and the one-shot form all take their residual from here, with one order of
// operations, so that the one-shot result equals estimation followed by application bit for bit.
// Taps that would reach before the first frame are skipped (their stack entries are zero), which
// keeps frames before `delay` exact copies. A frame's values read that frame and earlier ones only,
// so a caller may write each one back in place as it hears it.
template <class Row>
void residual(SpectrumView X, const Layout& l, std::size_t f, std::span<const std::size_t> frames, const cd* G,
              const Row& row) {
    thread_local std::vector<const cd*> taps;
    thread_local std::vector<cd> prediction, values;
    taps.resize(l.taps);
    prediction.resize(l.M);
    values.resize(l.M);
    // The taps point at frames of bin f in double: the spectrum's own, or a widened copy of the
    // stretch of the bin a block of frames reaches back over when it is held in single precision.
    thread_local std::vector<cd> widened;
    const cd* wide = X.wide_data() ? X.wide_data() + f * l.T * l.M : nullptr;
    const std::size_t reach_back = l.delay + l.taps - 1;
    for (std::size_t end = frames.size(); end > 0;) {
        const std::size_t begin = end - std::min(RESIDUAL_FRAMES, end);
        const cd* bin = wide;
        std::size_t base = 0;  // the frame at bin[0]
        if (!wide) {
            base = frames[begin] > reach_back ? frames[begin] - reach_back : 0;
            widened.resize((frames[end - 1] + 1 - base) * l.M);
            for (std::size_t t = base; t <= frames[end - 1]; ++t)
                for (std::size_t m = 0; m < l.M; ++m) widened[(t - base) * l.M + m] = X(f, t, m);
            bin = widened.data();
        }
        for (std::size_t j = end; j-- > begin;) {
            const std::size_t t = frames[j];
            std::size_t reach = 0;
            for (; reach < l.taps && t >= l.delay + reach; ++reach)
                taps[reach] = bin + (t - l.delay - reach - base) * l.M;
            stored_prediction(std::span<const cd* const>(taps.data(), reach), 0, G, l.M, prediction.data());
            for (std::size_t out = 0; out < l.M; ++out) values[out] = X(f, t, out) - prediction[out];
            row(j, values.data());
        }
        end = begin;
    }
}

// One bin under estimation: the mean power of the desired-signal estimate at each kept frame,
// which weighs the next iteration's statistics, and the filter G of the last successful iteration.
// The bin's stack is made again pass by pass as each iteration reads it, from the spectrum, which
// holds it: a long take's stacks would not fit side by side for every worker.
struct BinFit {
    std::size_t f;
    std::vector<double> power;
    RowMajorMatrix<cd> G;
    bool fitted = false;  // G is an iteration's, not the zeros the fit starts from
};

// Starts bin f in `fit`, reusing its storage: the estimate is the frames themselves.
void start_fit(BinFit& fit, SpectrumView X, const Layout& l, std::size_t f, std::span<const std::size_t> frames) {
    fit.f = f;
    fit.power.resize(frames.size());
    thread_local std::vector<cd> values;
    values.resize(l.M);
    for (std::size_t j = 0; j < frames.size(); ++j) {
        for (std::size_t m = 0; m < l.M; ++m) values[m] = X(f, frames[j], m);
        fit.power[j] = frame_power(values.data(), l.M);
    }
    fit.G.setZero(static_cast<Eigen::Index>(l.D), static_cast<Eigen::Index>(l.M));
    fit.fitted = false;
}

// The loaded weighted normal equations R G = P of one iteration, written into bin b of the batch
// arrays R (bins, D, D) and P (bins, D, M).
void normal_equations(const BinFit& fit, SpectrumView X, const Layout& l, std::span<const std::size_t> frames,
                      double eps, NdArray<cd>& R, NdArray<cd>& P, std::size_t b) {
    thread_local std::vector<double> weight;
    thread_local std::vector<cd> gram;
    weight.resize(frames.size());
    const double floor = eps * (mean(fit.power) + eps);
    for (std::size_t t = 0; t < frames.size(); ++t) weight[t] = 1.0 / std::max(fit.power[t], floor);

    // Row a of the Gram matrix is row a of R followed by row a of P.
    const std::size_t C = l.D + l.M;
    gram.resize(l.D * C);
    weighted_gram(
        frames.size(), C,
        [&](std::size_t first, std::size_t last, SplitRows& rows) {
            fill_stack(rows, X, l, fit.f, frames, first, last);
        },
        weight, l.D, gram.data());
    double trace = 0.0;
    for (std::size_t a = 0; a < l.D; ++a) trace += gram[a * C + a].real();
    const double load = 1e-6 * (trace / static_cast<double>(l.D)) + eps;
    for (std::size_t a = 0; a < l.D; ++a) {
        for (std::size_t c = 0; c < l.D; ++c) R(b, a, c) = gram[a * C + c];
        R(b, a, a) += cd(load);
        for (std::size_t m = 0; m < l.M; ++m) P(b, a, m) = gram[a * C + l.D + m];
    }
}

// Runs the iterations on consecutive batches of `per` bins each (the last may be shorter), side by
// side so that enough bins are in flight for every worker. A singular system in any bin stops its
// whole batch, each bin of it keeping the G and estimate of the previous iteration; the other
// batches go on.
void iterate(std::span<BinFit> bins, std::size_t per, const Layout& l, std::int64_t iterations, double eps,
             SpectrumView X, std::span<const std::size_t> frames) {
    const std::size_t n = bins.size(), batches = (n + per - 1) / per;
    NdArray<cd> R(Shape{n, l.D, l.D}), P(Shape{n, l.D, l.M});
    std::vector<char> stopped(batches, 0);
    for (std::int64_t i = 0; i < iterations; ++i) {
        for_each_bin(n, [&](std::size_t b) {
            if (!stopped[b / per]) normal_equations(bins[b], X, l, frames, eps, R, P, b);
        });
        const BatchSolution solution = solve_reporting(R, P);
        for (std::size_t b = 0; b < n; ++b)
            if (solution.singular[b]) stopped[b / per] = 1;
        if (std::all_of(stopped.begin(), stopped.end(), [](char c) { return c != 0; })) return;
        for_each_bin(n, [&](std::size_t b) {
            if (stopped[b / per]) return;
            BinFit& fit = bins[b];
            fit.G = bin_matrix(solution.x, b);
            fit.fitted = true;
            residual(X, l, fit.f, frames, fit.G.data(),
                     [&](std::size_t j, const cd* values) { fit.power[j] = frame_power(values, l.M); });
        });
    }
}

bool all_zero(const NdArray<cd>& G_all, std::size_t f) {
    const std::size_t per_bin = G_all.dim(1) * G_all.dim(2);
    const cd* g = G_all.data() + f * per_bin;
    return std::all_of(g, g + per_bin, [](cd c) { return c.real() == 0.0 && c.imag() == 0.0; });
}

// Frame t of bin f of the (F, T, M) values at Y, row-major, from its M values.
template <class C>
void write_frame(const Shape& shape, C* Y, std::size_t f, std::size_t t, const cd* values) {
    const std::size_t T = shape[1], M = shape[2];
    for (std::size_t m = 0; m < M; ++m) {
        C& cell = Y[(f * T + t) * M + m];
        if constexpr (std::is_same_v<C, cf>)
            cell = to_single(values[m]);
        else
            cell = values[m];
    }
}

// wpe_apply over bins [first, last) of Y itself, at the precision it is held in. In place is
// exact: a bin's residual reads that bin alone, each frame from that frame and earlier ones, and
// its frames are written back from last to first, so no second spectrum is needed beside the one a
// run holds.
template <class C>
void filter_in_place(const Shape& shape, C* Y, const NdArray<cd>& G_all, std::int64_t taps, std::int64_t delay,
                     std::size_t first, std::size_t last) {
    const SpectrumView X(shape, Y);
    const Layout l = layout_of(X, taps, delay);
    const Shape want{l.F, l.D, l.M};
    if (G_all.shape() != want)
        throw UbfError("dereverberation filters are " + G_all.shape().text() + ", this spectrum needs " + want.text() +
                       " for " + std::to_string(taps) + " taps");
    const std::vector<std::size_t> frames = kept_frames(l.T, 1);
    for_each_bin(last - first, [&](std::size_t b) {
        const std::size_t f = first + b;
        if (all_zero(G_all, f)) return;
        residual(X, l, f, frames, G_all.data() + f * l.D * l.M,
                 [&](std::size_t j, const cd* values) { write_frame(shape, Y, f, frames[j], values); });
    });
}

// filter_in_place on bins [first, last) of the spectrum X holds.
void filter_held(Spectrum& X, const NdArray<cd>& G_all, std::int64_t taps, std::int64_t delay, std::size_t first,
                 std::size_t last) {
    if (X.single())
        filter_in_place(X.shape(), X.narrow_data(), G_all, taps, delay, first, last);
    else
        filter_in_place(X.shape(), X.wide_data(), G_all, taps, delay, first, last);
}

// wpe_filters of X, each group of bins it estimates at once handed to `estimated` (first, last)
// once its filters are in G_all.
NdArray<cd> filters_by_group(SpectrumView X, std::int64_t taps, std::int64_t delay, std::int64_t iterations, double eps,
                             std::optional<std::int64_t> max_bins, std::int64_t frame_stride,
                             const std::function<void(const NdArray<cd>&, std::size_t, std::size_t)>& estimated) {
    const Layout l = layout_of(X, taps, delay);
    NdArray<cd> G_all(Shape{l.F, l.D, l.M});
    if (too_short(l)) return G_all;
    const std::size_t hi = bins_to_estimate(l, max_bins), per = batch_size(l);
    const std::vector<std::size_t> frames =
        kept_frames(l.T, static_cast<std::size_t>(std::max<std::int64_t>(1, frame_stride)));
    // Whole batches side by side, enough for about three bins per thread so that the last round of
    // a loop leaves few threads idle, yet within SIDE_BY_SIDE_BYTES of what their bins hold: the
    // memory grows, the result does not change.
    const std::size_t wanted = (3 * bin_threads() + per - 1) / per;
    const auto affordable = static_cast<std::size_t>(
        std::max(1.0, SIDE_BY_SIDE_BYTES / (static_cast<double>(per) * fit_bytes(l, frames.size()))));
    const std::size_t group = std::max<std::size_t>(1, std::min(wanted, affordable)) * per;
    std::vector<BinFit> fits(std::min(group, hi));  // their storage serves every group
    for (std::size_t lo = 0; lo < hi; lo += group) {
        const std::span<BinFit> bins(fits.data(), std::min(lo + group, hi) - lo);
        for_each_bin(bins.size(), [&](std::size_t b) { start_fit(bins[b], X, l, lo + b, frames); });
        iterate(bins, per, l, iterations, eps, X, frames);
        for (const BinFit& fit : bins) bin_matrix(G_all, fit.f) = fit.G;
        if (estimated) estimated(G_all, lo, lo + bins.size());
    }
    return G_all;
}

}  // namespace

NdArray<cd> wpe_filters(SpectrumView X, std::int64_t taps, std::int64_t delay, std::int64_t iterations, double eps,
                        std::optional<std::int64_t> max_bins, std::int64_t frame_stride) {
    return filters_by_group(X, taps, delay, iterations, eps, max_bins, frame_stride, {});
}

NdArray<cd> wpe_filters_applied(Spectrum& X, std::int64_t taps, std::int64_t delay, std::int64_t iterations, double eps,
                                std::optional<std::int64_t> max_bins, std::int64_t frame_stride) {
    const Swept rows(X.view());
    return filters_by_group(X, taps, delay, iterations, eps, max_bins, frame_stride,
                            [&](const NdArray<cd>& G_all, std::size_t first, std::size_t last) {
                                filter_held(X, G_all, taps, delay, first, last);
                                rows.let_go_rows(first, last);
                            });
}

NdArray<cd> wpe_apply(SpectrumView X, const NdArray<cd>& G_all, std::int64_t taps, std::int64_t delay) {
    NdArray<cd> Y = X.widened();
    filter_in_place(Y.shape(), Y.data(), G_all, taps, delay, 0, Y.dim(0));
    return Y;
}

Spectrum wpe_apply_held(Spectrum X, const NdArray<cd>& G_all, std::int64_t taps, std::int64_t delay) {
    filter_held(X, G_all, taps, delay, 0, X.dim(0));
    return X;
}

NdArray<cd> wpe(NdArray<cd> X, std::int64_t taps, std::int64_t delay, std::int64_t iterations, double eps,
                std::optional<std::int64_t> max_bins) {
    const Layout l = layout_of(X, taps, delay);
    if (too_short(l)) return X;
    NdArray<cd> Y = X;
    const std::vector<std::size_t> frames = kept_frames(l.T, 1);
    const std::size_t hi = bins_to_estimate(l, max_bins);
    for_each_bin(hi, [&](std::size_t f) {
        BinFit one;
        start_fit(one, X, l, f, frames);
        iterate(std::span<BinFit>(&one, 1), 1, l, iterations, eps, X, frames);
        // The estimate of the last successful iteration, worked out again from its filter; none
        // leaves the frames as they are.
        if (one.fitted)
            residual(X, l, f, frames, one.G.data(),
                     [&](std::size_t j, const cd* values) { write_frame(Y.shape(), Y.data(), f, frames[j], values); });
    });
    return Y;
}

}  // namespace tarkel::ubf
