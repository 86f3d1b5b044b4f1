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
    const std::size_t F = P.dim(0), T = P.dim(1);
    const MinStatsTracker tracker(sr, hop, win_s, tc_s, T);
    // Bin by bin: a bin's smoothing and minima read only its own frames, and a frame-by-frame sweep
    // over every bin touched a page of each bin's row at every frame, which for a long take's array
    // in a scratch file faulted most of them back in on one thread. Each worker smooths a bin's
    // periodogram in a row of its own; the estimate overwrites the periodogram, which only that
    // bin's minima read: the tracker holds one array of the take, not two.
    sweep_bins(F, {P}, [&](std::size_t f) {
        double* row = P.data() + f * T;
        std::vector<double> smoothed(row, row + T);
        tracker.track(smoothed, row);
    });
    return std::move(P);
}

MinStatsTracker::MinStatsTracker(double sr, std::int64_t hop, double win_s, double tc_s, std::size_t T) {
    if (hop < 1) throw UbfError("the noise tracker needs a hop of at least 1 sample, got " + std::to_string(hop));
    a_ = _tc_to_alpha(tc_s, hop, sr);
    if (a_ > 0.0 && T == 0) smooth_t_in_place(std::span<double>(), a_);  // its refusal before the window's
    const double window = win_s * sr / static_cast<double>(hop);
    if (std::isnan(window)) throw UbfError("the noise tracker's window is not a number");
    const std::int64_t L = trunc_index(window, 2, std::numeric_limits<std::int64_t>::max());
    sub_ = static_cast<std::size_t>(std::max<std::int64_t>(1, L / 4));
}

void MinStatsTracker::track(std::span<double> power, double* row) const {
    if (a_ > 0.0) smooth_t_in_place(power, a_);
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr std::size_t HELD = 4;  // completed sub-windows whose minima a frame's estimate takes
    double cur = INF;
    std::array<double, HELD> mins{};  // the latest completed sub-windows' minima, a ring
    std::size_t held = 0, oldest = 0;
    for (std::size_t t = 0; t < power.size(); ++t) {
        cur = minimum(cur, power[t]);
        if ((t + 1) % sub_ == 0) {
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
}

void speech_presence_into(NdArray<double>& p, const PresenceRows& rows, const UBFConfig& cfg,
                          const SweptArrays& swept) {
    // A prior of 0 would divide by zero below; one outside (0, 1] is no probability.
    if (!(cfg.spp_prior > 0.0 && cfg.spp_prior <= 1.0))
        throw UbfError("spp_prior must lie in (0, 1], got " + foundation::format_g(cfg.spp_prior));
    const double xi = std::pow(10.0, cfg.spp_xi_h1_db / 10.0);
    const double q = 1.0 - cfg.spp_prior;
    const double c = (q / (1.0 - q)) * (1.0 + xi);
    const std::size_t F = p.dim(0), T = p.dim(1);
    const bool across = cfg.spp_smooth_f_bins > 1;
    const double a = cfg.spp_smooth_t;
    if (across && F == 0) throw UbfError("moving average needs a width of at least 1 and a non-empty first axis");
    if (a > 0.0 && T == 0) throw UbfError("cannot smooth along an axis of length 0");
    if (F == 0 || T == 0) return;

    // One sweep over the bins, a few at a time: a long take's periodogram is never held, and its
    // noise and presence in scratch files are each read or written once, where a pass per step
    // read them back for each. Every cell takes the very steps _smooth_f and _smooth_t take (the
    // running sum across the bins, the recursion over the frames), so the values are the same bits.
    const std::size_t width = across ? static_cast<std::size_t>(cfg.spp_smooth_f_bins) : 1, left = width / 2;
    const double divisor = static_cast<double>(width);
    // Each step finishes two bins per worker: a bin's periodogram, noise and raw presence are made
    // by one worker, and with fewer bins than workers a step would leave the rest waiting.
    const std::size_t step = std::max<std::size_t>(8, 2 * bin_threads());
    // The raw presence of the bins the running sums still read: bin j at slot j % slots.
    const std::size_t slots = step + width + 1;
    std::vector<double> raw(slots * T);
    std::vector<double> sums(T, 0.0);
    const auto raw_row = [&](std::size_t j) { return raw.data() + (j % slots) * T; };
    // Bin j of the edge-extended raw presence, as the moving average extends the first axis.
    const auto extended = [&](std::size_t j) { return raw_row(j < left ? 0 : std::min(j - left, F - 1)); };
    std::size_t made = 0;  // bins whose raw presence is in `raw`
    for (std::size_t first = 0; first < F; first += step) {
        const std::size_t last = std::min(first + step, F);
        // Every bin up to the last one this step's sums read: bin last - 1 + width - 1 - left.
        const std::size_t need = std::min(last + width - 1 - left, F);
        sweep_bins(made, need, swept, [&](std::size_t j) {
            std::vector<double> power(T), noise(T);
            rows(j, power, noise);
            double* row = raw_row(j);
            for (std::size_t t = 0; t < T; ++t) {
                const double gamma = power[t] / maximum(noise[t], 1e-20);
                row[t] = 1.0 / (1.0 + c * std::exp(-minimum(gamma * xi / (1.0 + xi), 50.0)));
            }
        });
        made = need;
        if (across) {
            for_each_block(T, frame_block(T, sizeof(double), 64), [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = first; k < last; ++k) {
                    double* out = p.data() + k * T;
                    if (k == 0) {
                        for (std::size_t j = 0; j < width; ++j)
                            for (std::size_t t = begin; t < end; ++t) sums[t] = sums[t] + extended(j)[t];
                    } else {
                        const double* entering = extended(k + width - 1);
                        const double* leaving = raw_row(k - 1 < left ? 0 : k - 1 - left);
                        for (std::size_t t = begin; t < end; ++t) sums[t] = sums[t] + (entering[t] - leaving[t]);
                    }
                    for (std::size_t t = begin; t < end; ++t) out[t] = sums[t] / divisor;
                }
            });
        }
        sweep_bins(first, last, {p}, [&](std::size_t k) {
            const std::span<double> row(p.data() + k * T, T);
            if (!across) std::copy_n(raw_row(k), T, row.data());
            if (a > 0.0) smooth_t_in_place(row, a);
            for (double& v : row) v = minimum(maximum(v, 0.0), 1.0);
        });
    }
}

NdArray<double> speech_presence(NdArray<double>&& P_ref, const NdArray<double>& N, const UBFConfig& cfg,
                                double /*sr*/) {
    if (P_ref.rank() != 2 || N.shape() != P_ref.shape())
        throw UbfError("speech presence needs P_ref and N of one shape, got " + P_ref.shape().text() + " and " +
                       N.shape().text());
    // Each bin's presence is written over the power it is made from, which no later bin reads.
    NdArray<double> p = std::move(P_ref);
    const std::size_t T = p.dim(1);
    speech_presence_into(
        p,
        [&](std::size_t f, std::span<double> power, std::span<double> noise) {
            std::copy_n(p.data() + f * T, T, power.data());
            std::copy_n(N.data() + f * T, T, noise.data());
        },
        cfg);
    return p;
}

NdArray<double> speech_presence(const NdArray<double>& P_ref, const NdArray<double>& N, const UBFConfig& cfg,
                                double sr) {
    return speech_presence(NdArray<double>(P_ref), N, cfg, sr);
}

}  // namespace tarkel::ubf
