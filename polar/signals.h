#pragma once
#include "polar/polar_pattern.h"      // PAD_S and IR_WINDOW_S, the defaults below
#include "signal/invalid_argument.h"  // thrown by the declarations below
#include "signal/nd_array.h"          // NdArray taken and returned

#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The signal path of a polar measurement: the stimuli (a logarithmic sweep or the shipped speech
// clip, padded with silence), FFT convolution of the stimulus with measured impulse responses,
// resampling to the kit's rate, the shapes the deconvolution weighs with (the DC blocker's power
// response, the outer taper, the window around an impulse-response peak, the regularisation) and
// the regularised deconvolution of the kit's outputs back into impulse responses. Everything
// computes in float64 but resample(), which works in the resampler's float32. All functions are
// pure and may run on any thread at once, but for the buffers a caller hands in.
//
// A run convolves the same stimulus with the impulse responses of every angle and deconvolves
// every angle's outputs against the same reference, so both have a prepared form that transforms
// the stimulus once, and takes buffers the run keeps from angle to angle; its results equal those
// of the plain calls bit for bit:
//
//     const ConvolutionInput stimulus = prepare_convolution(x, taps);
//     TransformBuffers buffers;
//     for (angle ...) mics = fft_convolve(stimulus, ir_of(angle), buffers);
//     const DeconvolutionReference ref = prepare_deconvolution(reference, n_out_samples, fs);
//     for (angle ...) irs = deconvolve(outputs_of(angle), ref, buffers);
namespace tarkel::polar {

// ---- stimuli ----

/// One second of exponential sine sweep from 30 Hz to half the rate at `fs` truncated to an
/// integer n (n samples, amplitude 1, faded in up to 40 Hz, the last 90 samples faded out).
/// Throws InvalidArgument "a sweep needs a rate of at least 90 Hz (got 80)".
[[nodiscard]] std::vector<double> generate_sweep(double fs);
/// `signal` between m zeros on each side, m = seconds x fs rounded to nearest, ties to even.
/// Throws InvalidArgument for a negative m.
[[nodiscard]] std::vector<double> pad(std::span<const double> signal, double fs, double seconds = PAD_S);

/// The speech clip mixed to mono and its own rate.
struct SpeechClip {
    std::vector<double> samples;
    std::int64_t rate = 0;
};
/// The clip at `path`, or SPEECH_NAME in polar_dir(), read afresh in float64, each frame the mean
/// of its channels. Throws audio::SoundFileError as the sound-file layer words it.
[[nodiscard]] SpeechClip load_speech(const std::optional<std::filesystem::path>& path = std::nullopt);
/// The padded stimulus "sweep" or "speech" (exact names) at the measurement rate `fs`; the speech
/// clip is resampled to `fs` when its rate differs. Throws InvalidArgument "unknown stimulus
/// 'noise'; one of ('sweep', 'speech')", and what load_speech() and resample() throw.
[[nodiscard]] std::vector<double> stimulus_signal(
    std::string_view stimulus, double fs, const std::optional<std::filesystem::path>& speech_path = std::nullopt);

// ---- convolution and resampling ----

/// A signal transformed once for convolutions with impulse responses of one length.
struct ConvolutionInput {
    std::size_t samples = 0;  // N
    std::size_t taps = 0;     // T
    std::size_t nfft = 1;     // the smallest power of two not below N + T - 1
    std::vector<std::complex<double>> spectrum;

    /// N + T - 1, the samples of each convolution; none for an empty signal or empty responses.
    [[nodiscard]] std::size_t convolved_samples() const { return samples && taps ? samples + taps - 1 : 0; }
};
/// `x` prepared for impulse responses of `taps` samples.
[[nodiscard]] ConvolutionInput prepare_convolution(std::span<const double> x, std::size_t taps);

/// The padded input, the bins and the inverse's output of one transform length, which the
/// prepared convolution and deconvolution reuse row after row. A run that keeps one for each of
/// them reuses them call after call too: buffers of these lengths made afresh for every call cost
/// their zeroing and first touch. One serves one call at a time.
struct TransformBuffers {
    /// Sizes the buffers for transforms of `n` points whose rows fill the first `row_samples`
    /// samples of `padded` (at most n), the samples after those zero.
    void fit(std::size_t n, std::size_t bin_count, std::size_t row_samples);

    std::vector<double> padded;
    std::vector<std::complex<double>> bins;
    std::vector<double> result;
    // The leading samples of `padded` the last call's rows filled, all after them zero: a call
    // whose rows fill fewer zeroes only the difference.
    std::size_t filled = 0;
};
/// The full linear convolution of `x` with every row of `h` ([C, T], or [T] as one row):
/// [C, N + T - 1]. Throws InvalidArgument for an `h` of rank above 2, or (prepared form) whose
/// rows are not `taps` long.
[[nodiscard]] signal::NdArray<double> fft_convolve(std::span<const double> x, const signal::NdArray<double>& h);
[[nodiscard]] signal::NdArray<double> fft_convolve(const ConvolutionInput& x, const signal::NdArray<double>& h);
[[nodiscard]] signal::NdArray<double> fft_convolve(const ConvolutionInput& x, const signal::NdArray<double>& h,
                                                   TransformBuffers& buffers);
/// The prepared form's convolution of one impulse response of `taps` samples: the
/// convolved_samples() of its row of fft_convolve(), the same bits, held in `buffers` until their
/// next use. Throws InvalidArgument as fft_convolve() for another length than prepared.
[[nodiscard]] std::span<const double> convolve_row(const ConvolutionInput& x, std::span<const double> taps,
                                                   TransformBuffers& buffers);

/// `x` ([N] or [N, C], time first) from `in_rate` to `out_rate`, both truncated to integers, in
/// float32: a plain copy when they are equal, else resample_oneshot() (floor(N out / in) frames,
/// delay removed). Throws InvalidArgument "bad rates: 0 -> 48000" for unequal rates of which one
/// is not positive, and for an `x` of rank above 2.
[[nodiscard]] signal::NdArray<float> resample(const signal::NdArray<double>& x, double in_rate, double out_rate);
/// The same for an input already in float32 (a kit input), taken over when the rates are equal.
[[nodiscard]] signal::NdArray<float> resample(signal::NdArray<float> x, double in_rate, double out_rate);

// ---- the shapes of the deconvolution ----

/// The power gain at each frequency (Hz) of a Butterworth high-pass of `order` at `fc`, run
/// forwards and backwards: (1 / (1 + (fc / f)^(2 order)))^2; 0 at and below 0 Hz and for NaN.
[[nodiscard]] std::vector<double> highpass_power(std::span<const double> freqs, double fc = 5.0, int order = 4);
/// n samples of 1 with half Hann windows of trunc(fs x seconds) samples (at most n / 2) at both ends.
[[nodiscard]] std::vector<double> taper(std::size_t n, double fs, double seconds = 0.2);
/// The symmetric Hann window of trunc(2 seconds fs) + 1 samples cut around an impulse-response
/// peak, and the index of its maximum (its length halved).
struct IrWindow {
    std::vector<double> window;
    std::size_t peak_index = 0;
};
[[nodiscard]] IrWindow ir_window(double fs, double seconds = IR_WINDOW_S);
/// The regularisation of the deconvolution at each frequency: 1 outside [f_lo, f_hi], 1e-10
/// inside, linear ramps from 0.75 f_lo to f_lo and from f_hi to 1.02 f_hi.
[[nodiscard]] std::vector<double> _regularisation(std::span<const double> freqs, double f_lo = 30.0,
                                                  double f_hi = 22000.0);

// ---- deconvolution ----

/// The stimulus transformed once for deconvolving outputs of one length at one rate.
struct DeconvolutionReference {
    std::size_t signal_samples = 0;  // n_sig
    std::size_t length = 1;          // L
    std::vector<double> signal_taper;
    std::vector<double> highpass;               // per bin
    std::vector<std::complex<double>> inverse;  // per bin: conj(X) / (|X|^2 + R)
    IrWindow window;
};
/// `reference` prepared for outputs of `signal_samples` samples at `fs`. Throws as deconvolve().
[[nodiscard]] DeconvolutionReference prepare_deconvolution(std::span<const double> reference,
                                                           std::size_t signal_samples, double fs,
                                                           double window_s = IR_WINDOW_S);
/// Each output of `signals` ([n_out, N], or [N] as one output) deconvolved against `reference`
/// at `fs` and cut with ir_window(fs, window_s) around the peak of output 0, the same cut for
/// every output: [n_out, W]. Throws InvalidArgument "deconvolution needs a positive rate", "the
/// response of 700 samples is shorter than the 961-sample window", for no output or no sample,
/// and (prepared form) for outputs of another length than prepared.
[[nodiscard]] signal::NdArray<double> deconvolve(const signal::NdArray<double>& signals,
                                                 std::span<const double> reference, double fs,
                                                 double window_s = IR_WINDOW_S);
[[nodiscard]] signal::NdArray<double> deconvolve(const signal::NdArray<double>& signals,
                                                 const DeconvolutionReference& reference);
[[nodiscard]] signal::NdArray<double> deconvolve(const signal::NdArray<double>& signals,
                                                 const DeconvolutionReference& reference, TransformBuffers& buffers);

}  // namespace tarkel::polar
