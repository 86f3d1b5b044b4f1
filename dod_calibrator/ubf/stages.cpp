#include "dod_calibrator/ubf/stages.h"

#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stats.h"

#include <cmath>
#include <limits>

namespace tarkel::ubf {

NdArray<double> omni_score(const NdArray<cd>& X, double sr, std::int64_t nfft) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    std::vector<double> lo(M, 0.0), mid(M, 0.0);
    std::size_t n_lo = 0, n_mid = 0;
    for (std::size_t k = 0; k < F; ++k) {
        const double f = static_cast<double>(k) * sr / static_cast<double>(nfft);
        const bool in_lo = 120.0 < f && f < 400.0, in_mid = 1200.0 < f && f < 4000.0;
        if (!in_lo && !in_mid) continue;
        (in_lo ? n_lo : n_mid) += 1;
        for (std::size_t m = 0; m < M; ++m) {
            double power = 0.0;
            for (std::size_t t = 0; t < T; ++t) {
                const double magnitude = std::abs(X(k, t, m));
                power += magnitude * magnitude;
            }
            (in_lo ? lo : mid)[m] += power / static_cast<double>(T);
        }
    }
    std::vector<double> tilt(M);
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t m = 0; m < M; ++m) {
        // An empty band has a NaN mean, as an empty mean has.
        const double a = lo[m] / static_cast<double>(n_lo), b = mid[m] / static_cast<double>(n_mid);
        tilt[m] = 10.0 * std::log10(a + 1e-20) - 10.0 * std::log10(b + 1e-20);
        top = maximum(top, tilt[m]);
    }
    for (double& v : tilt) v = v - top;
    return NdArray<double>::vector(std::move(tilt));
}

}  // namespace tarkel::ubf
