#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/sweep.h"  // SweptArrays, what the presence's rows read

#include <cstdint>
#include <functional>
#include <span>

// The two estimators on (bins, frames) power spectra that the enhancer's speech presence rests on.
// Pure; the run's workers share their bins (bin_workers.h) with the same bits on any number of
// threads; the inputs are never modified, except a periodogram handed over by rvalue.
namespace tarkel::ubf {

/// The noise PSD (F, T) of a periodogram P by minimum statistics: P smoothed along frames with
/// _tc_to_alpha(tc_s, hop, sr), then the running minimum over L = max(2, trunc(win_s·sr/hop))
/// frames kept as the minima of 4 sub-windows of max(1, L/4) frames plus the current one, times
/// the bias 1.5. A NaN propagates through the minima until its sub-window has left. Throws
/// UbfError for a P that is not (bins, frames), a hop below 1 or a NaN window.
[[nodiscard]] NdArray<double> noise_psd_min_stats(const NdArray<double>& P, double sr, std::int64_t hop, double win_s,
                                                  double tc_s);
/// The same over a periodogram handed over, whose storage the estimate takes.
[[nodiscard]] NdArray<double> noise_psd_min_stats(NdArray<double>&& P, double sr, std::int64_t hop, double win_s,
                                                  double tc_s);
/// noise_psd_min_stats one bin at a time, for a caller that makes each bin's periodogram as it
/// goes. Throws as noise_psd_min_stats for a hop below 1 or a NaN window.
class MinStatsTracker {
public:
    MinStatsTracker(double sr, std::int64_t hop, double win_s, double tc_s, std::size_t T);
    /// The estimate of one bin's periodogram `power` (T values, smoothed in place) to `row`.
    void track(std::span<double> power, double* row) const;

private:
    double a_ = 0.0;       // the smoothing coefficient
    std::size_t sub_ = 1;  // frames of a sub-window
};

/// The posterior speech-presence probability (F, T) of a periodogram P_ref against its noise PSD N
/// (floored at 1e-20): p = 1 / (1 + c·exp(-min(γ·ξ/(1 + ξ), 50))) with ξ = 10^(spp_xi_h1_db/10) and
/// c = (q/(1 - q))(1 + ξ), q = 1 - spp_prior; then the moving average across spp_smooth_f_bins
/// bins, one-pole smoothing over frames with spp_smooth_t, clipped to [0, 1]. `sr` is accepted and
/// not used. Throws UbfError "speech presence needs P_ref and N of one shape, got 513x95 and
/// 513x94" and "spp_prior must lie in (0, 1], got 0".
[[nodiscard]] NdArray<double> speech_presence(const NdArray<double>& P_ref, const NdArray<double>& N,
                                              const UBFConfig& cfg, double sr);
/// speech_presence over a periodogram handed over, whose storage becomes the presence: on a long
/// take, one frame-long array fewer.
[[nodiscard]] NdArray<double> speech_presence(NdArray<double>&& P_ref, const NdArray<double>& N, const UBFConfig& cfg,
                                              double sr);

/// Bin f's periodogram and noise PSD, written to two rows of T values.
using PresenceRows = std::function<void(std::size_t f, std::span<double> power, std::span<double> noise)>;
/// speech_presence into p (F, T) of the periodogram and noise whose bins `rows` writes, each asked
/// for once, in ascending groups of bins side by side on the run's workers: a long take's
/// periodogram need not be held at all. Row f of each of `swept`, the arrays `rows` reads and
/// writes, is let go once bin f's rows are made, and p's once its presence is. Throws as
/// speech_presence for a prior outside (0, 1].
void speech_presence_into(NdArray<double>& p, const PresenceRows& rows, const UBFConfig& cfg,
                          const SweptArrays& swept = {});

}  // namespace tarkel::ubf
