#include "dod_calibrator/ubf/noise.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::ubf {

NdArray<double> noise_psd_min_stats(const NdArray<double>& P, double sr, std::int64_t hop, double win_s, double tc_s) {
    return noise_psd_min_stats(NdArray<double>(P), sr, hop, win_s, tc_s);
}

NdArray<double> noise_psd_min_stats(NdArray<double>&& P, double sr, std::int64_t hop, double win_s, double tc_s) {
    if (P.rank() != 2) throw UbfError("the noise tracker needs a (bins, frames) periodogram, got " + P.shape().text());
    // The estimate of a bin overwrites its periodogram, which only that bin's minima read: the
    // tracker holds one array of the take, not two.
    const std::size_t T = P.dim(1);
    noise_psd_min_stats_into(
        P, [&P, T](std::size_t f, std::span<double> row) { std::copy_n(P.data() + f * T, T, row.data()); }, sr, hop,
        win_s, tc_s);
    return std::move(P);
}

void noise_psd_min_stats_into(NdArray<double>& N, const std::function<void(std::size_t, std::span<double>)>& power,
                              double sr, std::int64_t hop, double win_s, double tc_s) {
    if (N.rank() != 2) throw UbfError("the noise tracker needs a (bins, frames) periodogram, got " + N.shape().text());
    if (hop < 1) throw UbfError("the noise tracker needs a hop of at least 1 sample, got " + std::to_string(hop));
    const std::size_t F = N.dim(0), T = N.dim(1);
    const double a = _tc_to_alpha(tc_s, hop, sr);
    if (a > 0.0 && T == 0) smooth_t_in_place(std::span<double>(), a);  // its refusal before the window's
    const double window = win_s * sr / static_cast<double>(hop);
    if (std::isnan(window)) throw UbfError("the noise tracker's window is not a number");
    const std::int64_t L = trunc_index(window, 2, std::numeric_limits<std::int64_t>::max());
    const auto sub = static_cast<std::size_t>(std::max<std::int64_t>(1, L / 4));

    // Bin by bin: a bin's smoothing and minima read only its own frames, and a frame-by-frame sweep
    // over every bin touched a page of each bin's row at every frame, which for a long take's array
    // in a scratch file faulted most of them back in on one thread. Each worker smooths a bin's
    // periodogram in a row of its own and lets go of the estimate's row it is done with, as the
    // workers together sweep rows faster than the file's droppers let go of them.
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr std::size_t HELD = 4;  // completed sub-windows whose minima a frame's estimate takes
    for_each_bin(F, [&](std::size_t f) {
        std::vector<double> smoothed(T);
        power(f, smoothed);
        if (a > 0.0) smooth_t_in_place(smoothed, a);
        const double* in = smoothed.data();
        double* row = N.data() + f * T;
        double cur = INF;
        std::array<double, HELD> mins{};  // the latest completed sub-windows' minima, a ring
        std::size_t held = 0, oldest = 0;
        for (std::size_t t = 0; t < T; ++t) {
            cur = minimum(cur, in[t]);
            if ((t + 1) % sub == 0) {
                if (held < HELD) {
                    mins[(oldest + held++) % HELD] = cur;
                } else {
                    mins[oldest] = cur;
                    oldest = (oldest + 1) % HELD;
                }
                cur = INF;
            }
            double m = cur;
            for (std::size_t k = 0; k < held; ++k) m = minimum(m, mins[(oldest + k) % HELD]);
            row[t] = m * 1.5;
        }
        N.let_go(f * T, (f + 1) * T);
    });
}

NdArray<double> speech_presence(NdArray<double>&& P_ref, const NdArray<double>& N, const UBFConfig& cfg,
                                double /*sr*/) {
    if (P_ref.rank() != 2 || N.shape() != P_ref.shape())
        throw UbfError("speech presence needs P_ref and N of one shape, got " + P_ref.shape().text() + " and " +
                       N.shape().text());
    // A prior of 0 would divide by zero below; one outside (0, 1] is no probability.
    if (!(cfg.spp_prior > 0.0 && cfg.spp_prior <= 1.0))
        throw UbfError("spp_prior must lie in (0, 1], got " + foundation::format_g(cfg.spp_prior));
    const double xi = std::pow(10.0, cfg.spp_xi_h1_db / 10.0);
    const double q = 1.0 - cfg.spp_prior;
    const double c = (q / (1.0 - q)) * (1.0 + xi);
    // Each cell's presence is written over the power it is made from.
    NdArray<double> p = std::move(P_ref);
    for_each_block(p.size(), CELL_BLOCK, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double gamma = p.data()[i] / maximum(N.data()[i], 1e-20);
            p.data()[i] = 1.0 / (1.0 + c * std::exp(-minimum(gamma * xi / (1.0 + xi), 50.0)));
        }
    });
    p = _smooth_f(std::move(p), cfg.spp_smooth_f_bins);
    p = _smooth_t(std::move(p), cfg.spp_smooth_t);
    for (double& v : p.values()) v = minimum(maximum(v, 0.0), 1.0);
    return p;
}

NdArray<double> speech_presence(const NdArray<double>& P_ref, const NdArray<double>& N, const UBFConfig& cfg,
                                double sr) {
    return speech_presence(NdArray<double>(P_ref), N, cfg, sr);
}

}  // namespace tarkel::ubf
