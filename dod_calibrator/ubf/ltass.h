#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

// The long-term speech-spectrum equaliser: a blind, static third-octave EQ that moves the
// speech-weighted long-term spectrum of the enhanced output toward a standard long-term average
// speech spectrum, after aligning both on their mean level over the bands from 300 to 3000 Hz.
// Cuts may reach the full limit; boosts are halved (the quality scoring the enhancer is tuned
// against penalises added energy more than removed energy), and a cut-only mode drops them.
// Pure; runs on the caller's thread.
namespace tarkel::ubf {

/// The band centres (Hz) and target levels (dB) of the standard spectrum, 23 bands ascending; the
/// alignment set is bands 5 .. 14 (315 .. 2500 Hz), whose target mean is 59.2 dB.
inline constexpr std::array<double, 23> LTASS_F{100,  125,  160,  200,  250,   315,   400,  500,
                                                630,  800,  1000, 1250, 1600,  2000,  2500, 3150,
                                                4000, 5000, 6300, 8000, 10000, 12500, 16000};
inline constexpr std::array<double, 23> LTASS_DB{55.0, 61.0, 63.5, 65.5, 66.0, 65.5, 64.5, 63.0, 61.5, 60.0, 58.5, 57.0,
                                                 55.5, 54.0, 52.5, 51.5, 50.0, 48.5, 47.0, 45.5, 44.0, 42.5, 41.0};

/// The bins of band `band` among the bin frequencies `f`: lo <= f < hi with lo = centre / 2^(1/6)
/// and hi = centre · 2^(1/6); a band with no bin takes the one nearest its geometric centre (the
/// lower on a tie).
[[nodiscard]] std::vector<std::size_t> ltass_band_bins(std::span<const double> f, std::size_t band);

/// The band gains in dB of the speech-weighted power spectrum S (one value per bin of `f`): before
/// the three-point smoothing across bands (the target minus the band levels, both relative to
/// their alignment-set means; cut-only or boosts halved; limited to ±ltass_max_db), and after it.
struct LtassGains {
    std::array<double, 23> raw;
    std::array<double, 23> smoothed;
};
[[nodiscard]] LtassGains ltass_band_gains(std::span<const double> S, std::span<const double> f, const UBFConfig& cfg);

/// The mono signal y (n samples) equalised toward the standard spectrum, n samples: its STFT (nfft
/// and hop of cfg), the speech weights p_speech (F rows; their first T frames, or the last frame
/// repeated up to T), one fixed gain per bin interpolated from the smoothed band gains (held below
/// 100 Hz and above 16 kHz), resynthesis. Reads nfft, hop, ltass_cut_only and ltass_max_db. Throws
/// UbfError "ltass_shape needs speech weights of 513 rows and at least one frame".
[[nodiscard]] NdArray<double> ltass_shape(const NdArray<double>& y, double sr, const NdArray<double>& p_speech,
                                          const UBFConfig& cfg);

}  // namespace tarkel::ubf
