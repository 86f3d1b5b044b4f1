#include "dod_calibrator/ubf/dereverb.h"

#include "dod_calibrator/ubf/bin_views.h"
#include "dod_calibrator/ubf/linalg.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stats.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using Matrix = Eigen::MatrixXcd;

// One batch's stacks stay within this many bytes.
constexpr double BATCH_BYTES = 64e6;

struct Layout {
    std::size_t F, T, M, taps, delay, D;
};

Layout layout_of(const NdArray<cd>& X, std::int64_t taps, std::int64_t delay) {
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

std::size_t batch_size(const Layout& l) {
    const double stack_bytes = std::max(static_cast<double>(l.T) * static_cast<double>(l.D) * 16.0, 1.0);
    return static_cast<std::size_t>(std::max(1.0, std::trunc(BATCH_BYTES / stack_bytes)));
}

// The frames the statistics see: 0, st, 2·st, …
std::vector<std::size_t> kept_frames(std::size_t T, std::size_t st) {
    std::vector<std::size_t> frames;
    for (std::size_t t = 0; t < T; t += st) frames.push_back(t);
    return frames;
}

// The delayed-frame stack of bin f at the kept frames; each row reaches back at the full rate.
Matrix stack(const NdArray<cd>& X, const Layout& l, std::size_t f, const std::vector<std::size_t>& frames) {
    Matrix Xt = Matrix::Zero(static_cast<Eigen::Index>(frames.size()), static_cast<Eigen::Index>(l.D));
    for (std::size_t j = 0; j < frames.size(); ++j)
        for (std::size_t k = 0; k < l.taps; ++k) {
            const std::size_t back = l.delay + k;
            if (frames[j] < back) break;
            for (std::size_t m = 0; m < l.M; ++m)
                Xt(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(k * l.M + m)) = X(f, frames[j] - back, m);
        }
    return Xt;
}

Matrix own_frames(const NdArray<cd>& X, const Layout& l, std::size_t f, const std::vector<std::size_t>& frames) {
    Matrix x(static_cast<Eigen::Index>(frames.size()), static_cast<Eigen::Index>(l.M));
    for (std::size_t j = 0; j < frames.size(); ++j)
        for (std::size_t m = 0; m < l.M; ++m)
            x(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(m)) = X(f, frames[j], m);
    return x;
}

// x - stack·G at the given frames of bin f, read from X directly. Estimation, application and the
// one-shot form all take their residual from here, with one order of operations, so that the
// one-shot result equals estimation followed by application bit for bit. Taps that would reach
// before the first frame are skipped (their stack entries are zero), which keeps frames before
// `delay` exact copies.
template <class Filter>
Matrix residual(const NdArray<cd>& X, const Layout& l, std::size_t f, const std::vector<std::size_t>& frames,
                const Filter& G) {
    Matrix y(static_cast<Eigen::Index>(frames.size()), static_cast<Eigen::Index>(l.M));
    for (std::size_t j = 0; j < frames.size(); ++j) {
        const std::size_t t = frames[j];
        for (std::size_t out = 0; out < l.M; ++out) {
            cd prediction = 0.0;
            for (std::size_t k = 0; k < l.taps && t >= l.delay + k; ++k)
                for (std::size_t m = 0; m < l.M; ++m)
                    prediction += X(f, t - l.delay - k, m) *
                                  G(static_cast<Eigen::Index>(k * l.M + m), static_cast<Eigen::Index>(out));
            y(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(out)) = X(f, t, out) - prediction;
        }
    }
    return y;
}

// One bin under estimation: its stack and own frames at the kept frames, the desired-signal
// estimate y and the filter G of the last successful iteration.
struct BinFit {
    std::size_t f;
    Matrix Xt, x, y, G;
};

BinFit start_fit(const NdArray<cd>& X, const Layout& l, std::size_t f, const std::vector<std::size_t>& frames) {
    BinFit fit{f, stack(X, l, f, frames), own_frames(X, l, f, frames), {}, {}};
    fit.y = fit.x;
    fit.G = Matrix::Zero(static_cast<Eigen::Index>(l.D), static_cast<Eigen::Index>(l.M));
    return fit;
}

// The loaded weighted normal equations R G = P of one iteration, written into bin b of the batch
// arrays R (bins, D, D) and P (bins, D, M).
void normal_equations(const BinFit& fit, const Layout& l, double eps, NdArray<cd>& R, NdArray<cd>& P, std::size_t b) {
    const Eigen::Index frames = fit.y.rows();
    std::vector<double> lam(static_cast<std::size_t>(frames));
    for (Eigen::Index t = 0; t < frames; ++t) {
        double power = 0.0;
        for (Eigen::Index m = 0; m < fit.y.cols(); ++m) {
            const double magnitude = std::abs(fit.y(t, m));
            power += magnitude * magnitude;
        }
        lam[static_cast<std::size_t>(t)] = power / static_cast<double>(l.M);
    }
    const double floor = eps * (mean(lam) + eps);
    Eigen::VectorXd weight(frames);
    for (Eigen::Index t = 0; t < frames; ++t) weight(t) = 1.0 / std::max(lam[static_cast<std::size_t>(t)], floor);

    const Matrix weighted = fit.Xt.array().colwise() * weight.cast<cd>().array();
    Matrix r = fit.Xt.adjoint() * weighted;
    const double load = 1e-6 * (r.diagonal().real().sum() / static_cast<double>(l.D)) + eps;
    r.diagonal().array() += cd(load);
    bin_matrix(R, b) = r;
    bin_matrix(P, b) = weighted.adjoint() * fit.x;
}

// Runs the iterations on a batch of bins together. A singular system in any bin stops the whole
// batch, each bin keeping the G and y of the previous iteration.
void iterate(std::vector<BinFit>& batch, const Layout& l, std::int64_t iterations, double eps, const NdArray<cd>& X,
             const std::vector<std::size_t>& frames) {
    const std::size_t n = batch.size();
    NdArray<cd> R(Shape{n, l.D, l.D}), P(Shape{n, l.D, l.M});
    for (std::int64_t i = 0; i < iterations; ++i) {
        for (std::size_t b = 0; b < n; ++b) normal_equations(batch[b], l, eps, R, P, b);
        const BatchSolution solution = solve_reporting(R, P);
        if (solution.any_singular()) return;
        for (std::size_t b = 0; b < n; ++b) {
            batch[b].G = bin_matrix(solution.x, b);
            batch[b].y = residual(X, l, batch[b].f, frames, batch[b].G);
        }
    }
}

bool all_zero(const NdArray<cd>& G_all, std::size_t f) {
    const std::size_t per_bin = G_all.dim(1) * G_all.dim(2);
    const cd* g = G_all.data() + f * per_bin;
    return std::all_of(g, g + per_bin, [](cd c) { return c.real() == 0.0 && c.imag() == 0.0; });
}

void write_bin(NdArray<cd>& Y, std::size_t f, const Matrix& y) {
    for (Eigen::Index t = 0; t < y.rows(); ++t)
        for (Eigen::Index m = 0; m < y.cols(); ++m)
            Y(f, static_cast<std::size_t>(t), static_cast<std::size_t>(m)) = y(t, m);
}

}  // namespace

NdArray<cd> wpe_filters(const NdArray<cd>& X, std::int64_t taps, std::int64_t delay, std::int64_t iterations,
                        double eps, std::optional<std::int64_t> max_bins, std::int64_t frame_stride) {
    const Layout l = layout_of(X, taps, delay);
    NdArray<cd> G_all(Shape{l.F, l.D, l.M});
    if (too_short(l)) return G_all;
    const std::size_t hi = bins_to_estimate(l, max_bins), per = batch_size(l);
    const std::vector<std::size_t> frames =
        kept_frames(l.T, static_cast<std::size_t>(std::max<std::int64_t>(1, frame_stride)));
    for (std::size_t lo = 0; lo < hi; lo += per) {
        std::vector<BinFit> batch;
        for (std::size_t f = lo; f < std::min(lo + per, hi); ++f) batch.push_back(start_fit(X, l, f, frames));
        iterate(batch, l, iterations, eps, X, frames);
        for (const BinFit& fit : batch) bin_matrix(G_all, fit.f) = fit.G;
    }
    return G_all;
}

NdArray<cd> wpe_apply(const NdArray<cd>& X, const NdArray<cd>& G_all, std::int64_t taps, std::int64_t delay) {
    const Layout l = layout_of(X, taps, delay);
    const Shape want{l.F, l.D, l.M};
    if (G_all.shape() != want)
        throw UbfError("dereverberation filters are " + G_all.shape().text() + ", this spectrum needs " + want.text() +
                       " for " + std::to_string(taps) + " taps");
    NdArray<cd> Y = X;
    const std::vector<std::size_t> frames = kept_frames(l.T, 1);
    for (std::size_t f = 0; f < l.F; ++f) {
        if (all_zero(G_all, f)) continue;
        write_bin(Y, f, residual(X, l, f, frames, bin_matrix(G_all, f)));
    }
    return Y;
}

NdArray<cd> wpe(NdArray<cd> X, std::int64_t taps, std::int64_t delay, std::int64_t iterations, double eps,
                std::optional<std::int64_t> max_bins) {
    const Layout l = layout_of(X, taps, delay);
    if (too_short(l)) return X;
    NdArray<cd> Y = X;
    const std::vector<std::size_t> frames = kept_frames(l.T, 1);
    const std::size_t hi = bins_to_estimate(l, max_bins);
    for (std::size_t f = 0; f < hi; ++f) {
        std::vector<BinFit> one{start_fit(X, l, f, frames)};
        iterate(one, l, iterations, eps, X, frames);
        write_bin(Y, f, one.front().y);
    }
    return Y;
}

}  // namespace tarkel::ubf
