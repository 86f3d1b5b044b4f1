#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/spectrum.h"

#include <string>

// The shape checks the estimators on multichannel spectra share, with their one wording each.
namespace tarkel::ubf {

/// A (bins, frames, channels) spectrum; throws UbfError "spectrum must have 3 axes (bins, frames,
/// channels)".
inline void require_spectrum(SpectrumView X) {
    if (X.rank() != 3) throw UbfError("spectrum must have 3 axes (bins, frames, channels)");
}

/// A one-channel (bins, frames) beam spectrum; throws UbfError "beam spectrum must have 2 axes
/// (bins, frames)".
inline void require_beam(const NdArray<cd>& Y) {
    if (Y.rank() != 2) throw UbfError("beam spectrum must have 2 axes (bins, frames)");
}

/// Speech presence (or any per-cell weight) of the spectrum's (bins, frames); throws UbfError
/// "speech presence must be 513x95 for this spectrum, got 513x94".
inline void require_presence(const NdArray<double>& p, SpectrumView X) {
    const Shape want{X.dim(0), X.dim(1)};
    if (p.shape() != want)
        throw UbfError("speech presence must be " + want.text() + " for this spectrum, got " + p.shape().text());
}

/// A reference channel among `channels`; throws UbfError "reference channel 4 is outside channels
/// 0..3".
inline void require_reference(std::size_t ref, std::size_t channels) {
    if (ref >= channels) throw UbfError(outside_text("reference channel", ref, "channels", channels));
}

}  // namespace tarkel::ubf
