#pragma once
#include "ambisonics/ambisonics_types.h"
#include "signal/nd_array.h"  // the banks are dense arrays

#include <complex>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

// The renderer's two filter banks and what designs them, all in double precision and computed
// once per renderer, never per block: the calibration bank (raw capsules W, L, R, Z to calibrated
// B-format W, F, L, U) from a calibration table, and the binaural bank (the head-relative W, F, L
// to the two ears) from a spherical-head ear model heard through eight virtual loudspeakers. Both
// are unscaled real-FFT spectra on the NFFT-point grid of causal responses cut to a fixed length.
//
// Binaural rendering uses the spherical-head model of Brown and Duda (1998), Woodworth's
// interaural delay and a one-pole/one-zero head shadow, with a mild rear high-shelf as the
// front/back cue and a fixed bulk delay: a model, not a measured HRTF set.
//
// Pure functions of their arguments; any thread. Bad arguments throw signal::InvalidArgument.
namespace tarkel::ambisonics {

struct CalibrationRecord;

/// A bank of spectra, [output][input][bin].
using FilterBank = signal::NdArray<std::complex<double>>;

/// The first `taps` samples along the last axis of `h`, the last `fade` of them multiplied by
/// 0.5·(1 + cos(π·j / (fade − 1))), j = 0 … fade − 1 (1 on the first faded sample, 0 on the last
/// kept one; fade 0 or 1 fades nothing). A copy; `h` is unchanged. Throws when the last axis is
/// shorter than `taps` or `fade` exceeds `taps`.
template <class T>
[[nodiscard]] signal::NdArray<T> _taper(const signal::NdArray<T>& h, std::size_t taps, std::size_t fade);

/// Per frequency, 0.5 − 0.5·cos(π·x) with x = (f − lo) / (hi − lo) clamped to 0 … 1: 0 at and
/// below lo, 1 at and above hi.
[[nodiscard]] std::vector<double> _fade(std::span<const double> f, std::pair<double, double> band);

/// The calibration bank, 4 × 4 × (NFFT / 2 + 1), [W, F, L, U][W, L, R, Z][bin] at `sample_rate`:
/// the table's zero-phase responses made causal (centred at sample ⌊nfft / 2⌋), the pre-filter on
/// every input but W, F = 2·d·Y, L = −2·d·X, U = 2·u·Z with the dipole fades d and u, each
/// response cut to CAL_TAPS taps faded over its last 128. A 3 × 3 table leaves the U row and the
/// Z column zero. Throws for a rate of 0 or below, an nfft below 1, a pre-filter not of six values
/// or whose denominator vanishes at a bin, or a table larger than 4 × 4.
[[nodiscard]] FilterBank calibration_filters(const CalibrationRecord& cal, int sample_rate = SAMPLE_RATE);

/// The spherical-head response from a far source at azimuth `az` to the ear at azimuth `ear_az`
/// (rad, horizontal plane) at the frequencies `f` (Hz): head shadow, rear shelf and the Woodworth
/// plus bulk delay as a linear phase. Throws for a rate of 0 or below.
[[nodiscard]] std::vector<std::complex<double>> _ear_response(double az, double ear_az, std::span<const double> f,
                                                              int sample_rate);

/// The 2-D max-rE decode to the virtual loudspeakers, VIRTUAL_SPEAKERS × 3 over (W, F, L):
/// loudspeaker k at φ = 2πk / 8 gets (1, 2·g₁·cos φ, 2·g₁·sin φ) / 8, g₁ = cos(π / 4).
[[nodiscard]] signal::NdArray<double> virtual_speaker_decode();

/// The binaural bank, 2 × 3 × (NFFT / 2 + 1), [left, right][W, F, L][bin] at `sample_rate`: the
/// decode heard through the ear model at ±π/2, diffuse-field equalised at the left ear over 72
/// horizontal directions, each response cut to HRIR_TAPS taps faded over its last 64. Throws for
/// a rate of 0 or below.
[[nodiscard]] FilterBank binaural_filters(int sample_rate = SAMPLE_RATE);

}  // namespace tarkel::ambisonics
