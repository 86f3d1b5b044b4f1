#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/scratch.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The enhancer's short-time spectra and the three smoothers every estimator uses on them.
//
// The transform pair is a square-root-Hann weighted overlap-add: the same window w analyses and
// synthesises, and the synthesis divides by the accumulated squared window, so that
// istft(stft(x, nfft, hop), nfft, hop, n) gives back a one-channel x of n samples with unity gain
// for hop = nfft / 2. A spectrum is complex<double>, axes bins x frames (x channels):
// F = nfft / 2 + 1 bins, bin f at f * sr / nfft Hz, T = 1 + (n + nfft - hop) / hop frames; frame t
// holds input samples (t + 1) * hop - nfft .. (t + 1) * hop - 1 (zeros outside the signal), so
// the first frame is nfft - hop zeros followed by the first hop samples.
//
// Pure. The transforms share their frames over the run's workers (bin_workers.h), with the same bits
// on any number of threads; the smoothers run on the caller's thread. The FFT's last bits may
// differ from another FFT library's.
namespace tarkel::ubf {

class Spectrum;

/// The window of both transforms: w[j] = sqrt(0.5 + 0.5 cos(π (2j - nfft) / nfft)), the square
/// root of the periodic Hann window (w[0] = 0, w[nfft / 2] = 1).
[[nodiscard]] std::vector<double> stft_window(std::int64_t nfft);

/// The real-FFT bin frequencies for `nfft` points at `sr` Hz: bin k (0 .. nfft / 2) at
/// k * (1 / (nfft * (1 / sr))), evaluated in that order, as every band rule of the estimators uses.
[[nodiscard]] std::vector<double> rfft_frequencies(std::int64_t nfft, double sr);

/// The bins k of F with lo_hz < k·sr/nfft < hi_hz, ascending: an open band of the estimators.
[[nodiscard]] std::vector<std::size_t> open_band(std::size_t F, double sr, std::int64_t nfft, double lo_hz,
                                                 double hi_hz);

/// The spectrum of x, given as samples (n) or samples x channels (n, M): (F, T) for one channel (a
/// vector or one column), (F, T, M) otherwise; float input is widened first. All frames and
/// channels go through one FFT plan. Throws UbfError "stft needs 0 < hop <= nfft, got hop 0 for
/// nfft 1024", and for an input of more than two axes.
template <class T>
[[nodiscard]] NdArray<cd> stft(const NdArray<T>& x, std::int64_t nfft, std::int64_t hop);
/// Frames first .. last - 1 of the one-channel spectrum of x (samples (n) or one column (n, 1)), the
/// bits stft gives them: (F, last - first). A long signal is worked through a stretch of frames at a
/// time without its whole spectrum held. Throws as stft, and UbfError for more columns or frames
/// the spectrum lacks.
[[nodiscard]] NdArray<cd> stft_frames(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, std::size_t first,
                                      std::size_t last);
/// stft with each value rounded to single precision as it is made, part by part.
[[nodiscard]] NdArray<cf> stft_single(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop);

/// The shape (F, T, channels) of the spectrum stft makes of n samples of `channels` columns. Throws
/// as stft for the hop.
[[nodiscard]] Shape spectrum_shape(std::size_t n, std::int64_t nfft, std::int64_t hop, std::size_t channels);
/// Channel m of a (F, T, M) spectrum (spectrum_shape) made from its own samples x (n), the bits
/// stft (stft_single for complex<float>) gives that channel of all the columns at once: a long
/// take's channels need not be held side by side to be transformed. Throws as stft, and UbfError
/// for a spectrum of another shape or fewer channels.
void stft_into(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, NdArray<cd>& X, std::size_t m);
void stft_into(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, NdArray<cf>& X, std::size_t m);
/// Hands out channel m's samples first .. first + out.size() - 1 into `out`.
using ChannelSamples = std::function<void(std::size_t m, std::size_t first, std::span<double> out)>;
/// The whole run's spectrum X (F, T, M) of the n samples of M channels that `samples` hands out,
/// the bits stft gives those (n, M) samples. Made a stretch of frames at a time, for which every
/// channel's next samples are asked for (the channels side by side on the run's workers, each
/// channel's in order, each sample once), no more than `held_bytes` of them held at once but always
/// a few dozen frames' worth: a long take's channels are never held whole. Each page of X is
/// written once per stretch. Throws as stft, and UbfError for a spectrum of another shape.
void stft_into_streamed(std::size_t n, std::int64_t nfft, std::int64_t hop, Spectrum& X, std::size_t held_bytes,
                        const ChannelSamples& samples);

/// The n_out samples whose one-channel spectrum (F, T) X is: each frame's inverse real FFT (1/nfft,
/// imaginary parts of bins 0 and nfft/2 ignored) times w, overlap-added at `hop`, divided by
/// max(Σ w², 1e-8), the nfft - hop leading samples dropped, then cut or zero-padded to n_out. A
/// complex<float> spectrum is inverted in single precision; the window product is in double.
/// Throws UbfError "istft needs a one-channel spectrum of nfft/2 + 1 = 513 bins, got 257 x 95", and
/// as stft for the hop.
[[nodiscard]] NdArray<double> istft(const NdArray<cd>& X, std::int64_t nfft, std::int64_t hop, std::size_t n_out);
[[nodiscard]] NdArray<double> istft(const NdArray<cf>& X, std::int64_t nfft, std::int64_t hop, std::size_t n_out);
/// istft of X's first `frames` frames, sample for sample, without them copied out. Throws as istft,
/// and UbfError "istft needs 18 frames of a 257-bin spectrum, got 257x17". The output is held as
/// array_in holds one of its size in `place`, else in memory.
[[nodiscard]] NdArray<double> istft(const NdArray<cd>& X, std::size_t frames, std::int64_t nfft, std::int64_t hop,
                                    std::size_t n_out, const ScratchPlace& place);
[[nodiscard]] NdArray<double> istft(const NdArray<cd>& X, std::size_t frames, std::int64_t nfft, std::int64_t hop,
                                    std::size_t n_out);
/// A stretch of output samples, whole, handed over as they are made, which it may rewrite.
using WholeSamples = std::function<void(std::span<double>)>;
/// istft of the spectrum Y·G over its first `frames` frames (Y (F, T), the gain G (F, T'), both of at
/// least `frames` frames), sample for sample, without the product held beside Y or written into it.
/// Throws as istft, and UbfError "istft needs 18 frames of a 257-bin spectrum and gain, got 257x17
/// and 257x19". The output is held as array_in holds one of its size in `place`, else in memory. Y
/// and G are read frame after frame across every bin, page by page while it runs (AcrossBins).
/// Each stretch of whole samples goes to `whole_samples`, when given, as it is made, once and from
/// several threads at once: a long take's output is then rewritten while it is still in memory.
[[nodiscard]] NdArray<double> istft_gained(const NdArray<cd>& Y, const NdArray<double>& G, std::size_t frames,
                                           std::int64_t nfft, std::int64_t hop, std::size_t n_out,
                                           const ScratchPlace& place, const WholeSamples& whole_samples = {});
[[nodiscard]] NdArray<double> istft_gained(const NdArray<cd>& Y, const NdArray<double>& G, std::size_t frames,
                                           std::int64_t nfft, std::int64_t hop, std::size_t n_out);

/// One-pole smoothing along `axis` (the frames of a (bins, frames) array by default) with the
/// coefficient itself (smooth_t of dsp.h): y[0] is computed, y[t] = a y[t - 1] + (1 - a) x[t]. For
/// a <= 0 the very input is returned (moved through, unchanged). `a` is neither checked nor
/// clamped.
[[nodiscard]] NdArray<double> _smooth_t(NdArray<double> X, double a, int axis = 1);
[[nodiscard]] NdArray<cd> _smooth_t(NdArray<cd> X, double a, int axis = 1);

/// The moving average of `bins` elements along the first axis (across frequency for (F, T)), the
/// edges repeated (moving_average_f of dsp.h). For bins <= 1 the very input is returned.
[[nodiscard]] NdArray<double> _smooth_f(NdArray<double> a, std::int64_t bins);

/// A time constant in seconds as the one-pole coefficient per hop: exp(-hop / (tc_s * sr)) for
/// tc_s > 0, else 0.0 (zero, negative or NaN), which _smooth_t takes as no smoothing.
[[nodiscard]] double _tc_to_alpha(double tc_s, std::int64_t hop, double sr) noexcept;

extern template NdArray<cd> stft(const NdArray<double>&, std::int64_t, std::int64_t);
extern template NdArray<cd> stft(const NdArray<float>&, std::int64_t, std::int64_t);

}  // namespace tarkel::ubf
