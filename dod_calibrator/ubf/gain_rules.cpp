/*
 * Turns noise and SNR estimates into suppression gains on (bins, frames) arrays, and builds the
 * fixed per-bin gains and floors. The post_filter overloads all end in post_filter_with, and the
 * plain forms of the decision-directed and log-spectral rules hand an array to the forms that work
 * in place. Recursions over time hold one state value per bin or quefrency, seed it from frame 0
 * and walk the frames upwards, so frame order matters. Several results overwrite their own input,
 * so a cell must be read before it is written.
 */
#include "dod_calibrator/ubf/gain_rules.h"

#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

namespace tarkel::ubf {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// np.clip: NaN stays NaN.
double clip(double v, double lo, double hi) { return minimum(maximum(v, lo), hi); }

std::vector<double> frequency_grid(std::size_t F, double sr, std::int64_t nfft, const char* who) {
    std::vector<double> f = rfft_frequencies(nfft, sr);
    if (f.size() != F)
        throw UbfError(std::string(who) + " needs F = nfft/2 + 1 = " + std::to_string(f.size()) + " bins, got " +
                       std::to_string(F));
    return f;
}

// Multiplies into g, so a second edge combines with the first. e is where the gain starts to fall
// from 1, not the centre. With e = 6500 and width 1000 falling, 7000 Hz gives t = 0.5 and a factor
// of 0.5, and 7500 Hz and above give 0.
void raised_cosine(std::vector<double>& g, const std::vector<double>& f, double e, double width, bool rising) {
    // Keeps a zero width from dividing by zero. The caller has already placed e from the unwidened
    // width, so with width 0 the 1 Hz ramp starts at the centre instead of straddling it.
    const double w = std::max(width, 1.0);
    for (std::size_t k = 0; k < g.size(); ++k) {
        const double t = clip((rising ? e - f[k] : f[k] - e) / w, 0.0, 1.0);
        g[k] = g[k] * (0.5 * (1.0 + std::cos(std::numbers::pi * t)));
    }
}

void require_frames(const NdArray<double>& a, const char* what) {
    if (a.rank() != 2) throw UbfError(std::string(what) + " must be (bins, frames), got " + a.shape().text());
}

// The one place the post-filter's floor takes its per-cell form.
// Each posterior SNR replaces the noise value it is made from, which nothing reads again: handed a
// long take's noise, the gains take no array of their own.
NdArray<double> post_filter_with(const NdArray<cd>& Y, NdArray<double> Nb, const UBFConfig& cfg,
                                 std::span<const double> floor) {
    // The shape test comes before the loop that walks both arrays with one flat index.
    if (Y.rank() != 2 || Nb.shape() != Y.shape())
        throw UbfError("post-filter needs Y and Nb of one (bins, frames) shape, got " + Y.shape().text() + " and " +
                       Nb.shape().text());
    const std::size_t F = Y.dim(0), T = Y.dim(1);
    if (T == 0) throw UbfError("post-filter needs at least one frame");
    if (floor.size() != 1 && floor.size() != F)
        throw UbfError("post-filter floor needs 1 or " + std::to_string(F) + " values, got " +
                       std::to_string(floor.size()));

    NdArray<double> gamma = std::move(Nb);
    for (std::size_t i = 0; i < Y.size(); ++i) {
        const double magnitude = std::hypot(Y.data()[i].real(), Y.data()[i].imag());
        // The 1e-20 floor keeps a cell with zero noise from dividing by zero; the quotient may
        // still be huge and is capped below.
        gamma.data()[i] = (magnitude * magnitude) / maximum(gamma.data()[i], 1e-20);
    }
    const double xi_min = std::pow(10.0, cfg.post_xi_min_db / 10.0);
    const double a = cfg.post_decision_directed;
    std::vector<double> xi_prev(F);
    for (std::size_t f = 0; f < F; ++f) xi_prev[f] = maximum(gamma(f, 0) - 1.0, xi_min);  // before the clean-up
    // A NaN becomes 1 so that γ - 1 is 0 and the cell adds nothing to the recursion's
    // instantaneous term.
    for (double& g : gamma.values()) {
        if (std::isnan(g))
            g = 1.0;
        else if (g == INF)
            g = XI_MAX;
        else if (g == -INF)
            g = 0.0;
        g = minimum(g, XI_MAX);
    }

    // Each gain replaces the posterior SNR it is made from, which nothing reads again: a long take's
    // gains take no second array.
    NdArray<double> G = std::move(gamma);
    // G still holds γ at (f, t) until the gain is stored, hence the copy in gt. With a = 0.9,
    // xi_prev = 2 and gt = 4, ξ is 1.8 + 0.3 = 2.1, the gain about 0.677, and the next xi_prev
    // about 0.459·4 = 1.84, given a smaller xi_min.
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t f = 0; f < F; ++f) {
            const double gt = G(f, t);
            double xi = a * xi_prev[f] + (1.0 - a) * maximum(gt - 1.0, 0.0);
            xi = clip(xi, xi_min, XI_MAX);
            const double g = xi / (1.0 + xi);
            G(f, t) = g;
            xi_prev[f] = clip(g * g * gt, xi_min, XI_MAX);
        }

    // Smoothing waits until the recursion is done, since the recursion feeds back the unsmoothed
    // gain.
    G = _smooth_f(std::move(G), cfg.post_smooth_f_bins);
    const double at = cfg.post_smooth_t;
    std::vector<double> acc(F);
    // Starting from frame 0's own gain leaves that frame unchanged apart from rounding, with no
    // fade-in. The T == 0 check above makes this read valid.
    for (std::size_t f = 0; f < F; ++f) acc[f] = G(f, 0);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t f = 0; f < F; ++f) {
            acc[f] = at * acc[f] + (1.0 - at) * G(f, t);
            G(f, t) = acc[f];
        }

    // The floor follows the smoothing and precedes the exponent, so the lowest gain is
    // floor^post_exponent: a floor of 0.1 with exponent 2 lets the output reach 0.01.
    for (std::size_t f = 0; f < F; ++f) {
        const double lift = floor.size() == 1 ? floor[0] : floor[f];
        for (std::size_t t = 0; t < T; ++t) G(f, t) = power(maximum(minimum(G(f, t), 1.0), lift), cfg.post_exponent);
    }
    return G;
}

}  // namespace

NdArray<double> _band_gain(std::size_t F, double sr, std::int64_t nfft, std::optional<double> lp, double lp_w,
                           std::optional<double> hp, double hp_w) {
    const std::vector<double> f = frequency_grid(F, sr, nfft, "band gain");
    std::vector<double> g(F, 1.0);
    if (lp) raised_cosine(g, f, *lp - lp_w / 2.0, lp_w, false);
    if (hp) raised_cosine(g, f, *hp + hp_w / 2.0, hp_w, true);
    return NdArray<double>::vector(std::move(g));
}

NdArray<double> floor_profile(std::size_t F, double sr, std::int64_t nfft, const UBFConfig& cfg) {
    const std::vector<double> f = frequency_grid(F, sr, nfft, "floor profile");
    const double lo = std::pow(10.0, cfg.post_floor_db / 20.0);
    if (!cfg.post_floor_hf_db) return NdArray<double>::full(Shape{F}, lo);
    const double hi = std::pow(10.0, *cfg.post_floor_hf_db / 20.0);
    // Interpolating by a power of the ratio is linear in dB. With floors of -20 and -40 dB, the
    // corner has t = 0.5 and gets 0.1·0.1^0.5, about 0.032 or -30 dB.
    const double ratio = hi / lo;
    std::vector<double> out(F);
    for (std::size_t k = 0; k < F; ++k) {
        // The ramp spans one octave centred on the corner. Bin 0 lies at 0 Hz, where the logarithm
        // would be infinite; the 1e-06 keeps it finite and the clip then gives t = 0.
        const double t = clip(std::log2(maximum(f[k], 1e-06) / cfg.post_hf_corner) + 0.5, 0.0, 1.0);
        out[k] = lo * std::pow(ratio, t);
    }
    return NdArray<double>::vector(std::move(out));
}

NdArray<double> _decision_directed(const NdArray<double>& gamma, double alpha, double floor) {
    return decision_directed_in(NdArray<double>(gamma.shape()), gamma, alpha, floor);
}

// The contents of out are ignored and only its storage is used. gamma is read again after cells of
// out are overwritten, so it has to stay intact throughout.
NdArray<double> decision_directed_in(NdArray<double> out, const NdArray<double>& gamma, double alpha, double floor) {
    require_frames(gamma, "the a-posteriori SNR");
    if (out.shape() != gamma.shape())
        throw UbfError("the a-priori SNR of a " + gamma.shape().text() + " SNR cannot be made in a " +
                       out.shape().text() + " array");
    const std::size_t F = gamma.dim(0), T = gamma.dim(1);
    NdArray<double> ml = std::move(out);
    for (std::size_t i = 0; i < gamma.size(); ++i) ml.data()[i] = maximum(gamma.data()[i] - 1.0, floor);
    // The T == 0 half of this test also protects the read of frame 0 below.
    if (alpha <= 0.0 || T == 0) return ml;
    // Each ξ replaces the estimate it is made from, which nothing reads again.
    NdArray<double> xi = std::move(ml);
    std::vector<double> prev(F);
    for (std::size_t f = 0; f < F; ++f) prev[f] = xi(f, 0);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t f = 0; f < F; ++f) {
            // With alpha = 0.5, prev = 2 and γ = 5 (so ml = 4), x is 3, g is 0.75 and the next
            // prev is 0.5625·5 = 2.8125.
            const double x = alpha * prev[f] + (1.0 - alpha) * xi(f, t);
            xi(f, t) = x;
            const double g = x / (1.0 + x);
            prev[f] = maximum(g * g * gamma(f, t), floor);
        }
    return xi;
}

// E1 grows without bound towards 0, so v is held at 1e-06 or more. For ξ = 1 and γ = 2, w is 0.5,
// v is 1 and the gain about 0.56. The result is not limited to 1: a small v can lift it well
// above.
double lsa_gain(double xi, double gamma) noexcept {
    const double w = xi / (1.0 + xi);
    const double v = clip(w * gamma, 1e-06, 500.0);
    return w * std::exp(0.5 * exp1(v));
}

NdArray<double> _lsa_gain(const NdArray<double>& xi, const NdArray<double>& gamma) {
    return _lsa_gain(NdArray<double>(xi), gamma);
}

NdArray<double> _lsa_gain(NdArray<double>&& xi, const NdArray<double>& gamma) {
    if (xi.shape() != gamma.shape())
        throw UbfError("the log-spectral-amplitude gain needs xi and gamma of one shape, got " + xi.shape().text() +
                       " and " + gamma.shape().text());
    NdArray<double> out = std::move(xi);
    for (std::size_t i = 0; i < out.size(); ++i) out.data()[i] = lsa_gain(out.data()[i], gamma.data()[i]);
    return out;
}

NdArray<double> post_filter(const NdArray<cd>& Y, const NdArray<double>& Nb, const UBFConfig& cfg) {
    return post_filter(Y, Nb, cfg, std::pow(10.0, cfg.post_floor_db / 20.0));
}

NdArray<double> post_filter(const NdArray<cd>& Y, const NdArray<double>& Nb, const UBFConfig& cfg, double floor) {
    // The span points at this function's own parameter, which outlives the call.
    return post_filter_with(Y, Nb, cfg, std::span<const double>(&floor, 1));
}

NdArray<double> post_filter(const NdArray<cd>& Y, NdArray<double> Nb, const UBFConfig& cfg,
                            std::span<const double> floor) {
    return post_filter_with(Y, std::move(Nb), cfg, floor);
}

NdArray<double> _ceps_smooth(const NdArray<double>& G, double sr, std::int64_t /*nfft*/, double a_low, double a_high,
                             std::int64_t env_q) {
    require_frames(G, "the gain mask");
    const std::size_t F = G.dim(0), T = G.dim(1);
    if (F < 2) throw UbfError("cepstral smoothing needs at least 2 bins");
    // A real transform of Q points has Q/2 + 1 = F bins, so the mask's column fills exactly one
    // half spectrum.
    const std::size_t Q = 2 * (F - 1);
    if (T == 0) return G;

    // The cepstrum C (Q, T) of the log gain, column by column.
    signal::RealFft<double> fft(Q);
    std::vector<cd> half(F);
    std::vector<double> column(Q);
    std::vector<double> C(Q * T);
    for (std::size_t t = 0; t < T; ++t) {
        // The 0.0001 floor keeps the logarithm of a zero gain finite. The zero imaginary part
        // makes the cepstrum symmetric, with q mirrored at Q - q.
        for (std::size_t f = 0; f < F; ++f) half[f] = cd(std::log(maximum(G(f, t), 0.0001)), 0.0);
        fft.inverse(half, column);
        for (std::size_t q = 0; q < Q; ++q) C[q * T + t] = column[q];
    }

    // Quefrency q is a period of q samples, so a 400 Hz pitch at 16 kHz sits at 40 and a 60 Hz one
    // near 267.
    const auto q_lo = static_cast<std::size_t>(trunc_index(sr / 400.0, 0, static_cast<std::int64_t>(Q)));
    const auto q_hi = static_cast<std::size_t>(trunc_index(sr / 60.0, 0, static_cast<std::int64_t>(Q)));
    const auto envelope = static_cast<std::size_t>(std::clamp<std::int64_t>(env_q, 0, static_cast<std::int64_t>(Q)));
    std::vector<double> alpha(Q, a_high);
    // With Q = 8 and env_q = 2 this marks 0, 1, 7 and 6. The coefficient weights the old state, so
    // a smaller one follows the mask faster.
    for (std::size_t q = 0; q < envelope; ++q) {
        alpha[q] = a_low;
        alpha[Q - 1 - q] = a_low;
    }

    std::vector<double> acc(Q), a(Q), seg;
    for (std::size_t q = 0; q < Q; ++q) acc[q] = C[q * T];
    NdArray<double> out(G.shape());
    for (std::size_t t = 0; t < T; ++t) {
        // Starts again from the fixed coefficients, so the previous frame's pitch peak leaves no
        // mark.
        a = alpha;
        seg.clear();
        for (std::size_t q = q_lo; q < std::min(q_hi, Q); ++q) seg.push_back(C[q * T + t]);
        if (!seg.empty()) {
            const std::size_t k = q_lo + argmax(seg);
            const auto set_low = [&](std::size_t from, std::size_t to) {
                for (std::size_t q = from; q < std::min(to, Q); ++q) a[q] = a_low;
            };
            // The test on k avoids unsigned wrap-around. For k = 100 and Q = 1024 the calls mark
            // 99 to 101 and their mirrors 923 to 925.
            set_low(k >= 1 ? k - 1 : 0, k + 2);
            set_low(Q - k - 1, Q - k + 2);
        }
        for (std::size_t q = 0; q < Q; ++q) {
            acc[q] = a[q] * acc[q] + (1.0 - a[q]) * C[q * T + t];
            column[q] = acc[q];
        }
        fft.forward(column, half);
        // Mirror quefrencies smoothed with different coefficients leave an imaginary part, which
        // is dropped; the real part is the smoothed log gain.
        for (std::size_t f = 0; f < F; ++f) out(f, t) = clip(std::exp(half[f].real()), 0.0, 1.0);
    }
    return out;
}

}  // namespace tarkel::ubf
