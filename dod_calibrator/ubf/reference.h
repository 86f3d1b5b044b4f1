#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/spectrum.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Estimators on the multichannel spectrum (bins, frames, channels) that tell the enhancer which
// capsule to keep as its reference, how strongly the low band dominates (wind evidence), and, for
// arrays mixing pressure (omni) and pressure-gradient capsules, which frames come from a lobe and
// what look direction a coincident omni + gradient set has. The capsule kinds come from
// omni_score (stages.h): 0 dB for the most omni-like capsule, a gradient several dB below.
//
// Two band rules turn Hz into bins, each estimator using the one named for it: the truncated bin
// range trunc(F·lo/(sr/2)) <= k < trunc(F·hi/(sr/2)) (F the bin count; 300 .. 4000 Hz is bins
// 6 .. 84 at 48 kHz with F = 513), and the open band lo < k·sr/nfft < hi.
//
// Pure and stateless; run on the caller's thread. Shapes are checked once at entry (UbfError).
namespace tarkel::ubf {

/// A boolean per frame.
using FrameMask = std::vector<bool>;

/// Per capsule, how well it agrees with the rest of the array: per bin of the truncated
/// 300 .. 4000 Hz range the speech-weighted (p) cross-spectra S_k; the coherence magnitude
/// A_ij / (d_i d_j + 1e-20) with A_ij the sum over the band of |S_k,ij| and
/// d_i = sqrt(max(A_ii, 1e-20)); per row the median of the other capsules' values. A delay between
/// capsules does not lower it. M values in 0 .. 1; [1.0] for one capsule. A silent capsule gets 0.
[[nodiscard]] NdArray<double> channel_consensus(SpectrumView X, const NdArray<double>& p, double sr);

/// The capsule whose response the output keeps: the speech- (p) against noise-weighted (1 - p)
/// band power ratio over 300 .. 4000 Hz, times max(consensus, 0.001) when a consensus is given.
/// With prefer_omni and more than one capsule, when the omni scores spread by more than 6.0 dB only
/// the capsules within 3.0 dB of the most omni-like compete (narrowed to those with a consensus of
/// at least 0.45 x its median, unless that leaves none). Ties go to the lowest index. Throws
/// UbfError "consensus needs 4 values, got 3". `omni`, when given, is X's omni_score at
/// 2·(F − 1), which a caller that has it spares the pass over X.
[[nodiscard]] std::size_t pick_reference_channel(SpectrumView X, const NdArray<double>& p, double sr = 48000,
                                                 std::optional<std::span<const double>> consensus = std::nullopt,
                                                 bool prefer_omni = true, const NdArray<double>* omni = nullptr);

/// How far the low band towers over the speech band, in dB: per frame and capsule
/// 10 log10(mean power over 20 .. 150 Hz + 1e-20) - 10 log10(mean power over 500 .. 2000 Hz + 1e-20)
/// (open bands), the 90th percentile over frames, the median over capsules. X is (bins, frames,
/// channels) or one channel's (bins, frames). Digital silence gives 0.0.
[[nodiscard]] double _lf_mid_ratio_db(SpectrumView X, double sr, std::int64_t nfft);

/// The frames whose dominant source sits on the wanted lobe ("plus" or "minus") of the least
/// omni-like capsule g, against the most omni-like o: the in-phase correlation
/// I_t = mean Re(W conj G) / (mean |W||G| + 1e-20) over the open band 300 .. 3000 Hz, true where
/// I_t > margin ("plus") or I_t < -margin ("minus"). None for one capsule, any other `want`, equal
/// scores, or g less than 6.0 dB below o.
[[nodiscard]] std::optional<FrameMask> lobe_frames(SpectrumView X, double sr, std::int64_t nfft, std::string_view want,
                                                   double margin = 0.15);

/// The look direction (F, M) of a coincident omni + gradient set: 1 at the one omni-like capsule
/// (score above -3.0 dB), ±1 at the first gradient (-3.0 dB or below), 0 elsewhere. The sign is
/// +1 toward the lobe the loud quarter of frames (band power over the truncated 300 .. 4000 Hz at
/// or above its 75th percentile) comes from (|o + g|² >= |o - g|²), and mode "front" keeps it, any
/// other mode flips it. None for one capsule, not exactly one omni-like capsule, or no gradient.
[[nodiscard]] std::optional<NdArray<cd>> fixed_steering(SpectrumView X, double sr, std::int64_t nfft,
                                                        std::string_view mode);

}  // namespace tarkel::ubf
