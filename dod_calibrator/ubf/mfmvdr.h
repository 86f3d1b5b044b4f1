#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstdint>
#include <span>

// A linear filter across L consecutive frames of one bin of the beam output Y (bins, frames): in a
// bin, voiced speech stays correlated from frame to frame (a harmonic sits still for tens of
// milliseconds) while babble decorrelates fast. Per bin, w = Rn⁻¹γ / (γᴴRn⁻¹γ + 1e-20), γ the
// speech inter-frame correlation measured on the take's clean speech frames and Rn the noise
// inter-frame covariance of its noise-only frames; the output is Σ_i conj(w_i)·S[t][i].
//
// The frame stack S (bins, frames, L): slot k of frame t holds frame t + lookahead - k (zero
// outside the take), so slot 0 is the newest frame, slot `lookahead` (cur) frame t itself and slot
// L - 1 the oldest; lookahead 0 makes the filter causal.
//
// Pure functions on the caller's thread. UbfError for bad arguments; LinAlgError "Singular
// matrix" only when the loading vanishes (diag_load 0 on rank-deficient noise).
namespace tarkel::ubf {

/// The frame stack (F, T, L) of Y (F, T). Throws UbfError "multi-frame filter needs 0 <= lookahead
/// < L, got L 5 and lookahead 5", and "beam spectrum must have 2 axes (bins, frames)".
[[nodiscard]] NdArray<cd> _stack(const NdArray<cd>& Y, std::int64_t L, std::int64_t lookahead);

/// Y filtered across frames, shape kept. speech_frames and noise_frames are the frames of the
/// take's clean-speech and noise-only spans (the span framing's frame numbers, ascending). The very
/// Y is returned when either list holds fewer than 16 frames, or when no speech frame lies strictly
/// above the median of their powers (mean over bins of |Y|², so a digitally silent span makes no
/// statistics). Rs from the louder speech frames, γ = Rs[·][cur] / (Rs[cur][cur] + 1e-20), Rn from
/// the noise frames loaded by diag_load·Re tr(Rn)/L + 1e-20; one batched solve. A bin whose filter
/// would raise frame-uncorrelated noise by more than -min_gain_db dB (‖w‖² > 10^(-min_gain_db/10))
/// passes through bit for bit. Throws as _stack, UbfError "speech frame 120 is outside frames
/// 0..99", LinAlgError "Singular matrix".
[[nodiscard]] NdArray<cd> mf_mvdr(NdArray<cd> Y, std::span<const std::int64_t> speech_frames,
                                  std::span<const std::int64_t> noise_frames, std::int64_t L = 5,
                                  std::int64_t lookahead = 2, double diag_load = 0.01, double min_gain_db = -12.0);

}  // namespace tarkel::ubf
