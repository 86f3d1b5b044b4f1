#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstdint>

// The auxiliary enhancement stages' operations that the estimators need: for now the capsule omni
// score. Pure; runs on the caller's thread.
namespace tarkel::ubf {

/// How omni-like each capsule of a (bins, frames, channels) spectrum is, in dB: the frame-mean
/// power per bin, averaged over the bins strictly between 120 and 400 Hz (lo) and between 1200 and
/// 4000 Hz (mid), bin k at k·sr/nfft; tilt = 10 log10(lo + 1e-20) - 10 log10(mid + 1e-20); the result
/// is tilt - max(tilt). The most omni-like capsule scores exactly 0.0, a pressure-gradient capsule
/// the dB its low end falls short (it loses 6 dB per octave toward low frequencies). Throws
/// UbfError "spectrum must have 3 axes (bins, frames, channels)".
[[nodiscard]] NdArray<double> omni_score(const NdArray<cd>& X, double sr, std::int64_t nfft);

}  // namespace tarkel::ubf
