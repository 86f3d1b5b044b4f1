#pragma once
#include "polar/polar_pattern.h"      // the defaults below; PolarError thrown by log_bin
#include "signal/invalid_argument.h"  // thrown by the declarations below
#include "signal/nd_array.h"          // NdArray taken and returned

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The spectral reductions of a polar run: noise synthesised from a measured power spectral
// density, Welch estimates, the A-weighting, short-time power spectra and the speech-weighted
// band levels, levels relative to the loudest angle, logarithmic frequency binning, and the
// input-referred noise with its A-weighted SNR. Everything is float64. One-sided densities
// follow one convention: bin k of an N-point transform at rate fs is c_k |X_k|^2 / (fs S), with
// S the window's sum of squares and c_k 2 but for DC and an even N's Nyquist bin. Pure functions;
// any thread, several at once.
namespace tarkel::polar {

// ---- noise and its spectrum ----

/// `n` samples at `fs` whose rectangular-window periodogram is, in every bin, the table `psd`
/// (value j at j x spacing Hz) interpolated linearly (the last value held, negatives 0, NaN kept),
/// with random phases drawn from Pcg64(seed) (K = n/2 + 1 draws, in bin order); DC and an even
/// n's Nyquist bin are real. Equal arguments give identical samples. Throws InvalidArgument for an
/// empty table, n or fs of 0, a negative seed or "noise spacing must be positive".
[[nodiscard]] std::vector<double> noise_from_psd(std::span<const double> psd, double spacing, std::size_t n, double fs,
                                                 std::int64_t seed);

/// Frequencies and one-sided density of `x` by Welch's method: non-overlapping segments of
/// `nfft` under a symmetric Hann window, a short signal padded with zeros to one segment, the
/// remainder dropped, no trend removed. Throws InvalidArgument for nfft below 1.
struct Spectrum {
    std::vector<double> freqs;
    std::vector<double> power;
};
[[nodiscard]] Spectrum welch_psd(std::span<const double> x, double fs, std::size_t nfft = 4096);

/// The IEC 61672 A-weighting of each frequency (Hz) as an amplitude factor, +2.00 dB normalised so
/// 1 kHz reads 1.0000162941107713; a negative frequency weighs as its magnitude; NaN for NaN and
/// an infinity.
[[nodiscard]] std::vector<double> a_weighting(std::span<const double> freq_hz);

// ---- speech-weighted levels ----

/// |X|^2 of the unnormalised transform of every frame (periodic Hann, frames every `hop` samples
/// over the signal alone; a signal shorter than `nfft` is one zero-padded frame): [frames,
/// nfft/2 + 1]. Throws InvalidArgument for hop 0 or nfft below 1.
[[nodiscard]] signal::NdArray<double> power_stft(std::span<const double> x, std::size_t nfft = SPEECH_NFFT,
                                                 std::size_t hop = SPEECH_HOP);
/// 10 log10 max(p, 1e-300) for p > 0, SILENT_DB for zero, negative and NaN power; no
/// floating-point exception.
[[nodiscard]] double _db(double power);
[[nodiscard]] std::vector<double> _db(std::span<const double> power);
/// `db` less its maximum over axis 0 (the angles) at every other position; a NaN along axis 0
/// makes that maximum NaN.
[[nodiscard]] signal::NdArray<double> relative_to_loudest(const signal::NdArray<double>& db);
/// The frames of the clean clip whose energy level lies strictly above the loudest frame's less
/// `range_db`.
[[nodiscard]] std::vector<bool> speech_frames(std::span<const double> clean, double range_db = SPEECH_MASK_RANGE_DB,
                                              std::size_t nfft = SPEECH_NFFT, std::size_t hop = SPEECH_HOP);
/// The mean power spectrum of `x` over the frames `mask` selects (frames and mask entries past
/// the shorter of the two ignored): [nfft/2 + 1], zeros when none is selected.
[[nodiscard]] std::vector<double> masked_spectrum(std::span<const double> x, const std::vector<bool>& mask,
                                                  std::size_t nfft = SPEECH_NFFT, std::size_t hop = SPEECH_HOP);
/// The level of every third-octave band fc in `bands` ([fc 2^-1/6, fc 2^1/6), a sum of the bins;
/// SILENT_DB without a bin) of `spectrum` [..., bins]: [..., len(bands)]. Throws InvalidArgument
/// "band_levels: 512 values for 513 frequencies" and "band_levels: no band centres".
[[nodiscard]] signal::NdArray<double> band_levels(std::span<const double> freqs,
                                                  const signal::NdArray<double>& spectrum,
                                                  std::span<const double> bands);

// ---- logarithmic binning ----

/// Spectra reduced to the means of the geometric bins between `bins` edges over `frange`, lines
/// strictly inside the range only, interior empty bins interpolated in Hz per row, empty end bins
/// dropped: the retained centres and the values [..., M]. Throws PolarError "no spectrum inside
/// the frequency range" when no bin receives a line; InvalidArgument ("log_bin: range 100 .. 100
/// is empty", "log_bin: 512 values for 513 frequencies", ...) for a call outside the contract.
struct BinnedSpectra {
    std::vector<double> centres;
    signal::NdArray<double> values;
};
[[nodiscard]] BinnedSpectra log_bin(std::span<const double> freqs, const signal::NdArray<double>& power,
                                    std::pair<double, double> frange = {100.0, 20000.0}, std::int64_t bins = LOG_BINS);

// ---- noise against sensitivity ----

/// Each output's noise referred to the input (dB re 1 Pa^2/Hz on the noise grid) and its
/// A-weighted SNR at SNR_SPL_DB: the sensitivity interpolated over ln f (ends held) from its
/// usable points (finite, above SILENT_DB + 1), the A-weighted input noise integrated by the
/// trapezoid over Hz. A silent output (fewer than two usable sensitivity points, or no noise
/// above SILENT_DB + 1) reads NaN. Throws InvalidArgument for shapes that do not fit the grids.
struct NoiseAgainstSensitivity {
    signal::NdArray<double> input_noise_db;
    signal::NdArray<double> a_db;
};
[[nodiscard]] NoiseAgainstSensitivity snr_against_noise(std::span<const double> sens_freqs,
                                                        const signal::NdArray<double>& sens_db,
                                                        std::span<const double> noise_freqs,
                                                        const signal::NdArray<double>& noise_db);

}  // namespace tarkel::polar
