/*
 * Blends the beam weights of each bin toward the reference capsule as far as this lowers the
 * modelled noise power. Each guarded frame first updates the covariance if it may learn, then
 * builds the direction, solves for one step and writes conjugated weights. reset sets the
 * smoothing weight, so it must come before the first guarded run.
 */
#include "dod_calibrator/ubf/stream/noise_guard.h"

#include "dod_calibrator/ubf/stft.h"

#include <algorithm>

namespace tarkel::ubf {

NoiseGuard::NoiseGuard(std::size_t F, std::size_t M, std::size_t ref, std::int64_t hop, double sr)
    : F_(F), M_(M), ref_(ref), hop_(hop), sr_(sr), phi_(F * M * M), wc_(F * M), D_(M), step_(F, 0.0) {}

// phi_ keeps its old values here, and the first guarded frame overwrites them by using a = 0.
void NoiseGuard::reset(const UBFConfig& cfg) noexcept {
    ng_a_ = _tc_to_alpha(cfg.noise_guard_tc_s, hop_, sr_);
    have_phi_ = false;
    std::fill(step_.begin(), step_.end(), 0.0);
}

std::span<const cd> NoiseGuard::run(std::span<const cd> X, std::span<const cd> w, std::span<const cd> wc,
                                    std::optional<std::span<const cd>> d, bool last_pause,
                                    const UBFConfig& cfg) noexcept {
    if (!cfg.noise_guard) return wc;
    const std::size_t M = M_, MM = M * M, r = ref_;
    // The covariance learns from frames that follow a pause; the first frame seeds it whatever.
    if (!have_phi_ || last_pause) {
        const double a = have_phi_ ? ng_a_ : 0.0;
        for (std::size_t b = 0; b < F_; ++b) {
            const cd* x = X.data() + b * M;
            cd* phi = phi_.data() + b * MM;
            for (std::size_t i = 0; i < M; ++i)
                for (std::size_t j = 0; j < M; ++j)
                    phi[i * M + j] = a * phi[i * M + j] + (1.0 - a) * x[i] * std::conj(x[j]);
        }
        have_phi_ = true;
    }
    for (std::size_t b = 0; b < F_; ++b) {
        const cd* wb = w.data() + b * M;
        const cd* phi = phi_.data() + b * MM;
        const cd dr = d ? (*d)[b * M + r] : cd(1.0, 0.0);
        // A reference entry near zero would blow up the division below, so 1 stands in for it.
        const cd s = std::abs(dr) > 1e-12 ? dr : cd(1.0, 0.0);
        std::copy_n(wb, M, D_.begin());
        // If the beam passes the look direction with gain 1, so does the reference scaled by 1 /
        // conj(s). Their difference D_ then passes 0, and no step along it changes the look
        // direction's gain.
        D_[r] = wb[r] - 1.0 / std::conj(s);
        // Read as pairs of doubles, each step the complex one written out: copies of std::complex
        // values went through the stack and stalled every load on the store before it.
        const auto* pv = reinterpret_cast<const double*>(phi);
        const auto* dv = reinterpret_cast<const double*>(D_.data());
        const auto* wv = reinterpret_cast<const double*>(wb);
        double num = 0.0, den = 0.0;
        // With p = phi·D, num gathers the real part of conj(w)·p and den that of conj(D)·p. Their
        // ratio is where the power of w - step·D is least.
        for (std::size_t i = 0; i < M; ++i) {
            double pr = 0.0, pi = 0.0;
            for (std::size_t j = 0; j < M; ++j) {
                const double a = pv[2 * (i * M + j)], b = pv[2 * (i * M + j) + 1];
                pr += a * dv[2 * j] - b * dv[2 * j + 1];
                pi += a * dv[2 * j + 1] + b * dv[2 * j];
            }
            num += pr * wv[2 * i] - -pi * wv[2 * i + 1];
            den += dv[2 * i] * pr - -dv[2 * i + 1] * pi;
        }
        // A ratio of 0.6 with a maximum of 0.5 gives 0.5. A step of 1 would leave the scaled
        // reference alone, and if D_ is zero the tiny term makes the step 0.
        const double step = std::min(std::max(num / (den + 1e-30), 0.0), cfg.noise_guard_max);
        step_[b] = step;
        for (std::size_t m = 0; m < M; ++m) wc_[b * M + m] = std::conj(wb[m] - step * D_[m]);
    }
    return wc_;
}

}  // namespace tarkel::ubf
