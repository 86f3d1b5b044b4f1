#pragma once
#include "plot/figure.h"  // TickLevel, FloatArray

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The spectrogram of one channel: a matrix of decibel levels over a logarithmic frequency axis
// from SPEC_F_MIN up to the Nyquist frequency and over time, and the ticks of that axis.
//
// A direct short-time Fourier transform: segments of a length that scales with the sample rate
// (4096 at 48 kHz, a power of two, at least 256), a hop of at least a quarter segment that caps
// the frames at 4096 however long the recording, a symmetric Hann window, the unscaled power of
// a real FFT in single precision, 10 log10 of it floored at -120 dB, and the linear bins from
// 40 Hz up resampled onto as many log-spaced rows by linear interpolation of their dB values.
//
// The call is synchronous but splits its frames over a few workers; each frame is windowed,
// transformed, turned into dB and interpolated straight into its own output column, so memory is
// the output plus one scratch per worker, and the matrix is the same bit for bit for any split.
//
//     const Spectrogram spec = _compute_spectrogram(channel, 48000);
//     if (spec.Sxx_log) image.data = spec.Sxx_log;  // n_log rows × n_frames columns, row 0 at 40 Hz
//     axis.set_ticks(_spectrogram_freq_ticks(spec.log10_f_min, spec.log10_f_max));
namespace tarkel::plot {

/// Lowest frequency of the spectrogram, Hz: bins below it are dropped and the log axis starts there.
inline constexpr double SPEC_F_MIN = 40.0;
/// The frequencies, Hz, that get a labelled tick when they lie inside the band.
inline constexpr std::array<std::int64_t, 6> SPEC_LABELLED_HZ = {100, 1000, 10000, 20000, 40000, 80000};

/// One channel's spectrogram. The empty result has no matrix and zeros for every number.
struct Spectrogram {
    /// n_log × n_frames dB values, row-major; row i at the i-th log-spaced frequency (row 0 at
    /// 40 Hz, the last at the Nyquist frequency), column j for the frame starting at j × hop.
    FloatArray Sxx_log;
    std::size_t n_log = 0;
    std::size_t n_frames = 0;
    /// End of the last analysed frame, seconds; the matrix covers 0 .. t_max.
    double t_max = 0.0;
    double log10_f_min = 0.0;
    double log10_f_max = 0.0;
    /// Segment length and hop, samples (0 in the empty result).
    std::int64_t nperseg = 0;
    std::int64_t hop = 0;
};

/// The segment length for a sample rate: 2^e with e the nearest integer (halves to even) to
/// log2(max(rate, 1) × 4096 / 48000), at least 2^8.
[[nodiscard]] std::int64_t spectrogram_segment_length(int sample_rate);

/// The spectrogram of `channel` at `sample_rate` Hz. The empty result for fewer samples than one
/// segment, a rate of 0 or below, or a Nyquist frequency below 40 Hz. Non-finite samples stay in
/// the matrix as computed. `workers` caps the threads the frames are split over (at least 1);
/// none takes min(hardware threads, 8); fewer than 64 frames are computed on the calling thread
/// alone. Workers start through foundation's launcher and have written their frames before the
/// call returns; the calling thread never joins one (foundation's keeper does, see
/// parked_workers.h). An error in any of them (out of memory) is raised here, as is the first
/// worker or keeper that cannot start (std::system_error), once every worker started is done.
[[nodiscard]] Spectrogram _compute_spectrogram(std::span<const float> channel, int sample_rate,
                                               std::optional<unsigned> workers = std::nullopt);

/// The label of a frequency tick: below 1000 Hz its digits ("100"), from 1000 Hz on its whole
/// thousands and "k" ("1k", "20k").
[[nodiscard]] std::string fmt_frequency(std::int64_t hz);

/// The ticks of the log-frequency axis of a band from 10^log10_f_min to 10^log10_f_max Hz, as
/// [major, minor] at log10(Hz) positions: the labelled frequencies inside the band (widened by
/// 1e-9 on both sides), then every other n × 10^k Hz inside it, unlabelled, both rising.
[[nodiscard]] std::vector<TickLevel> _spectrogram_freq_ticks(double log10_f_min, double log10_f_max);

/// The q-th percentile (0 .. 100) of the finite values, with linear interpolation between the
/// two values around position q / 100 × (count − 1) of the sorted values; none when no value is
/// finite. Throws InternalError for a q outside 0 .. 100.
[[nodiscard]] std::optional<double> percentile_finite(std::span<const float> values, double q);

}  // namespace tarkel::plot
