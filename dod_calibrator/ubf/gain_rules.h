#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"

#include <cstdint>
#include <optional>
#include <span>

// The enhancer's spectral gain rules: fixed per-bin gains from the configuration (the output band
// edges and the post-filter's gain floor, computed once per run), and the rules that turn SNR
// estimates of (bins, frames) arrays into suppression gains. Time recursions run frame by frame,
// each frame one pass over the bins. Pure; run on the caller's thread.
namespace tarkel::ubf {

/// The cap of the post-filter's SNR quantities.
inline constexpr double XI_MAX = 1e8;

/// A fixed per-bin gain with raised-cosine edges over the bin frequencies of rfft_frequencies: a
/// low-pass around `lp` Hz (1 up to lp - lp_w/2, 0.5 at lp, 0 from lp + lp_w/2) and a high-pass
/// around `hp` (its mirror image); an edge whose centre is none is left out, and a width below
/// 1 Hz ramps over 1 Hz. Overlapping edges multiply. Throws UbfError unless F = nfft/2 + 1.
[[nodiscard]] NdArray<double> _band_gain(std::size_t F, double sr, std::int64_t nfft, std::optional<double> lp,
                                         double lp_w, std::optional<double> hp, double hp_w);

/// The post-filter's per-bin linear gain floor: 10^(post_floor_db/20) throughout, or with
/// post_floor_hf_db set, that floor at and below post_hf_corner/√2, 10^(post_floor_hf_db/20) at and
/// above post_hf_corner·√2 and linear in log-frequency between. Throws UbfError unless
/// F = nfft/2 + 1.
[[nodiscard]] NdArray<double> floor_profile(std::size_t F, double sr, std::int64_t nfft, const UBFConfig& cfg);

/// The decision-directed a-priori SNR of an (F, T) a-posteriori SNR: ml = max(γ - 1, floor), and
/// for alpha > 0 frame by frame ξ[t] = alpha·prev + (1 - alpha)·ml[t] with prev = max(g²·γ[t - 1],
/// floor), g the previous frame's Wiener gain (prev of frame 0: ml[0]). For alpha <= 0 the result
/// is ml.
[[nodiscard]] NdArray<double> _decision_directed(const NdArray<double>& gamma, double alpha, double floor = 0.0);
/// The same made in `out`, an array of gamma's shape held where the caller keeps one that large.
[[nodiscard]] NdArray<double> decision_directed_in(NdArray<double> out, const NdArray<double>& gamma, double alpha,
                                                   double floor);

/// The log-spectral-amplitude gain of one bin: w = ξ/(1 + ξ), v = clip(w·γ, 1e-6, 500), w·exp(E1(v)/2).
[[nodiscard]] double lsa_gain(double xi, double gamma) noexcept;

/// The log-spectral-amplitude gain, elementwise: w = ξ/(1 + ξ), v = clip(w·γ, 1e-6, 500),
/// w·exp(E1(v)/2). Throws UbfError when the shapes differ.
[[nodiscard]] NdArray<double> _lsa_gain(const NdArray<double>& xi, const NdArray<double>& gamma);
/// The same over ξ handed over, whose storage the gain takes.
[[nodiscard]] NdArray<double> _lsa_gain(NdArray<double>&& xi, const NdArray<double>& gamma);

/// The decision-directed Wiener post-filter gain (F, T) of a beam spectrum Y against its noise
/// PSD Nb (floored at 1e-20): its own SNR recursion (post_xi_min_db, post_decision_directed, SNRs
/// capped at XI_MAX, a NaN observation counted as γ = 1), then the moving average across
/// post_smooth_f_bins bins, one-pole smoothing over frames with post_smooth_t, max(min(G, 1),
/// floor) raised to post_exponent. Without a floor, 10^(post_floor_db/20); one floor value applies
/// to every cell, F values to their bins. Throws UbfError for Y and Nb of different shapes, no
/// frames, or "post-filter floor needs 1 or 513 values, got 7".
[[nodiscard]] NdArray<double> post_filter(const NdArray<cd>& Y, const NdArray<double>& Nb, const UBFConfig& cfg);
[[nodiscard]] NdArray<double> post_filter(const NdArray<cd>& Y, const NdArray<double>& Nb, const UBFConfig& cfg,
                                          double floor);
/// Nb is taken by value: the gain is made in its storage, so a noise handed over (moved in) holds
/// no array beside the gain.
[[nodiscard]] NdArray<double> post_filter(const NdArray<cd>& Y, NdArray<double> Nb, const UBFConfig& cfg,
                                          std::span<const double> floor);

/// Temporal cepstrum smoothing of an (F, T) gain mask: the cepstrum of ln(max(G, 1e-4)) (inverse
/// real DFT of Q = 2(F - 1) points), one-pole smoothed frame by frame per quefrency with a_high,
/// except a_low for the first and last env_q quefrencies and, per frame, for the three quefrencies
/// around the strongest peak of the pitch range (sr/400 .. sr/60) and their mirror images; then
/// back (real part of the forward DFT), exponentiated and clipped to [0, 1]. `nfft` is accepted and
/// not used. Throws UbfError "cepstral smoothing needs at least 2 bins".
[[nodiscard]] NdArray<double> _ceps_smooth(const NdArray<double>& G, double sr, std::int64_t nfft, double a_low,
                                           double a_high, std::int64_t env_q);

}  // namespace tarkel::ubf
