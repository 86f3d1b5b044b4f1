#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/spectrum.h"

#include <cstdint>
#include <optional>

// Late-reverberation removal from a multichannel spectrum X (bins, frames, channels) by weighted
// prediction error: in every bin the frames `delay` and more frames back, on all channels, predict
// the reverberant part of the current frame, and the prediction is subtracted. No geometry, no
// clean reference.
//
// Estimation (wpe_filters) is the expensive half and runs once, at calibration time; its filter
// array is stored with the taps and delay it was made with, and later runs only apply it
// (wpe_apply, a causal FIR across past frames). wpe does both in one pass for a take that brings
// no stored filters.
//
// Layouts. The delayed-frame stack of bin f is a (frames x D) matrix, D = taps·M, tap-major:
// column k·M + m holds channel m delayed by delay + k frames (zero before the first frame). The
// filter array G_all is complex (F, D, M): row k·M + m_in of bin f follows the stack's columns,
// column m_out is the output channel, and the output is
//     Y[f][t][m_out] = X[f][t][m_out] - Σ_r stack[t][r] · G_all[f][r][m_out]
// with the coefficients used as stored (not conjugated). A bin whose filter is all zero passes
// through bit for bit.
//
// Pure functions on the caller's thread; bins are independent of each other. Errors are UbfError
// for bad arguments; a singular system is no error (see wpe_filters).
namespace tarkel::ubf {

/// The filters (F, taps·M, M) of X, complex double. Zeros for a take of T <= delay + taps + 2
/// frames, for the bins from min(F, max_bins) up (all bins when max_bins is none; no bin for a
/// max_bins <= 0) and for iterations <= 0. The bins go in batches of
/// max(1, trunc(64e6 / (T·D·16))), so one batch's stacks stay within 64,000,000 bytes (as many
/// batches run side by side as keep the run's threads busy). Per
/// iteration and bin, over the frames 0, st, 2·st, … (st = max(1, frame_stride); the stacks still
/// reach back at the full frame rate): λ[t] = the channel mean of |y[t]|², floored at
/// eps·(mean λ + eps); R = Σ conj(stack)ᵀ stack / λ and P = Σ conj(stack)ᵀ x / λ; R loaded by
/// 1e-6·Re tr(R)/D + eps on its diagonal; G solving R G = P, all bins of the batch in one solve;
/// y = x - stack·G. When any bin of a batch meets an exactly singular system, the whole batch keeps
/// the filters of its previous iteration (zeros after a first). Throws UbfError "spectrum must have
/// 3 axes (bins, frames, channels)", "taps must be at least 1, got 0", "delay must be at least 0,
/// got -1".
[[nodiscard]] NdArray<cd> wpe_filters(SpectrumView X, std::int64_t taps = 10, std::int64_t delay = 3,
                                      std::int64_t iterations = 3, double eps = 1e-8,
                                      std::optional<std::int64_t> max_bins = std::nullopt,
                                      std::int64_t frame_stride = 1);

/// wpe_filters of X, each group of bins it estimates at once filtered in place (wpe_apply_held)
/// as soon as its filters are made, while its frames are still in memory: X ends as
/// wpe_apply_held of it with the filters returned would leave it, bit for bit, where a long take's
/// spectrum filtered after the estimation was read from the disk once more.
[[nodiscard]] NdArray<cd> wpe_filters_applied(Spectrum& X, std::int64_t taps = 10, std::int64_t delay = 3,
                                              std::int64_t iterations = 3, double eps = 1e-8,
                                              std::optional<std::int64_t> max_bins = std::nullopt,
                                              std::int64_t frame_stride = 1);

/// X dereverberated with stored filters G_all (F, taps·M, M) over every frame. Only bins with a
/// nonzero coefficient are filtered; the others, and frames 0 .. delay - 1 of every bin, are copied
/// bit for bit. Throws UbfError "dereverberation filters are 513x30x3, this spectrum needs
/// 513x40x4 for 10 taps", and as wpe_filters for X, taps and delay.
[[nodiscard]] NdArray<cd> wpe_apply(SpectrumView X, const NdArray<cd>& G_all, std::int64_t taps = 10,
                                    std::int64_t delay = 3);
/// wpe_apply on the spectrum `X` itself, at the precision it is held in (the filtered values rounded
/// to single precision when it is single): moved in, the run's spectrum is filtered without a copy.
[[nodiscard]] Spectrum wpe_apply_held(Spectrum X, const NdArray<cd>& G_all, std::int64_t taps = 10,
                                      std::int64_t delay = 3);

/// Estimation and application in one pass over every frame, bin by bin: each bin of 0 ..
/// min(F, max_bins) - 1 becomes the residual of its last iteration, its input when the first
/// iteration meets a singular system (that stops this bin only). The very X is returned for a take
/// of T <= delay + taps + 2 frames. Equal to wpe_apply(X, wpe_filters(X, …)) bit for bit when no
/// system is singular. Throws as wpe_filters.
[[nodiscard]] NdArray<cd> wpe(NdArray<cd> X, std::int64_t taps = 10, std::int64_t delay = 3,
                              std::int64_t iterations = 3, double eps = 1e-8,
                              std::optional<std::int64_t> max_bins = std::nullopt);

}  // namespace tarkel::ubf
