/*
 * Builds the test stimuli, filters them through banks of impulse responses by FFT, and recovers
 * windowed impulse responses from the outputs by regularised spectral division. Both transform
 * paths have two stages: prepare_convolution() and prepare_deconvolution() do the work that
 * depends on the stimulus once, and convolve_row() and deconvolve() apply it row by row. The
 * prepared sizes bind the later calls, which throw if the row length differs. TransformBuffers
 * holds the scratch arrays between rows and calls, so one set must not serve two calls at the same
 * time.
 */
#include "polar/signals.h"

#include "audio/sound_file.h"
#include "foundation/text.h"
#include "polar/array_math.h"
#include "polar/measurement_file.h"
#include "signal/real_fft.h"
#include "signal/resampler.h"
#include "signal/series_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace tarkel::polar {
namespace {

constexpr double PI = std::numbers::pi;

std::string stimulus_names() {
    std::string out = "(";
    for (std::size_t i = 0; i < STIMULI.size(); ++i) {
        if (i > 0) out += ", ";
        out += foundation::quoted(STIMULI[i]);
    }
    return out + ")";
}

// Row r of h as a [rows, taps] bank (a one-axis h is one row).
std::size_t bank_rows(const signal::NdArray<double>& h, const char* what) {
    if (h.rank() > 2)
        throw signal::InvalidArgument(std::string(what) + " must have one or two axes, not " +
                                      std::to_string(h.rank()));
    return h.rows();
}

// The first index of the largest |h[i]|, as a scan that moves only to a strictly larger one finds
// it (a NaN is never larger, and a NaN first sample is never passed). The largest is taken first in
// independent lanes, free of the scan's chain of compares, and the scan then stops where it is.
std::size_t peak_index(std::span<const double> h) {
    // Besides giving the documented result, this keeps the closing scan inside the data: a NaN
    // start would make the peak NaN, which equals nothing.
    if (h.empty() || std::isnan(h[0])) return 0;
    constexpr std::size_t LANES = 4;
    std::array<double, LANES> largest;
    // Starting from the first sample's magnitude means the maximum is a value that really occurs
    // in h, so the scan below must meet it.
    largest.fill(std::abs(h[0]));
    std::size_t i = 0;
    for (; i + LANES <= h.size(); i += LANES)
        for (std::size_t l = 0; l < LANES; ++l) {
            const double a = std::abs(h[i + l]);
            // Written so that a NaN fails the comparison and leaves the lane's value as it was.
            largest[l] = a > largest[l] ? a : largest[l];
        }
    // The up to three samples left over after the last full group go into the first lane.
    for (; i < h.size(); ++i) largest[0] = std::abs(h[i]) > largest[0] ? std::abs(h[i]) : largest[0];
    const double peak = *std::max_element(largest.begin(), largest.end());
    // Scanning from the front finds the earliest of equal peaks: for {1, -3, 2, 3} the result is
    // 1.
    std::size_t at = 0;
    while (!(std::abs(h[at]) == peak)) ++at;
    return at;
}

// The product of two bins as std::complex rounds it (there is no fused multiply-add): the same bits
// wherever the product is not NaN in both parts, where the library tries to recover an infinity.
// Spelled out on the parts, a loop of them vectorises; the library's check keeps its loop scalar.
std::complex<double> times(std::complex<double> x, std::complex<double> y) {
    const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
    return {a * c - b * d, a * d + b * c};
}

// The transform length was chosen for this tap count; longer responses could wrap round its end
// and add onto the start of the result.
void check_taps(const ConvolutionInput& x, std::size_t taps) {
    if (taps != x.taps)
        throw signal::InvalidArgument("impulse responses of " + std::to_string(taps) +
                                      " taps for a signal prepared for " + std::to_string(x.taps));
}

}  // namespace

// ---- stimuli ----

std::vector<double> generate_sweep(double fs) {
    const double truncated = std::trunc(fs);
    // The negated test rejects NaN too. The limit also keeps the end frequency, at least 45 Hz,
    // above the 30 Hz start, and leaves enough samples for the 90-sample fade at the end.
    if (!(truncated >= 90.0))
        throw signal::InvalidArgument("a sweep needs a rate of at least 90 Hz (got " +
                                      foundation::format_g(truncated, 17) + ")");
    const auto n = static_cast<std::size_t>(truncated);
    const double rate = truncated;
    const double f0 = 30.0;
    const double f1 = rate / 2.0;
    const double length = 1.0;
    // The frequency grows as f0 x e^(k t), from 30 Hz towards half the rate. At 48000 Hz, k =
    // ln(24000 / 30), about 6.68.
    const double k = std::log(f1 / f0) / length;
    const double c = ((2.0 * PI) * f0) / k;
    static constexpr std::array<double, 4> knot_hz = {30.0, 40.0, 400.0, 40000.0};
    static constexpr std::array<double, 4> knot_gain = {0.0, 1.0, 1.0, 1.0};
    std::vector<double> s(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / rate;
        const double growth = std::exp(t * k);
        // This is the integral of 2 pi f0 e^(k t) from 0 to t, so the phase advances at exactly
        // the frequency f_inst computed below.
        const double phase = c * (growth - 1.0);
        const double f_inst = f0 * growth;
        // The quarter-turn shift makes the cosine a sine that starts at zero. The gain rises from
        // 0 at 30 Hz to 1 at 40 Hz, which fades the sweep in by frequency, where the closing fade
        // works by sample.
        s[j] = std::cos(phase - PI / 2.0) * signal::interp(f_inst, knot_hz, knot_gain);
    }
    constexpr std::size_t n_fade = 90;
    const double step = (PI / 2.0) / static_cast<double>(n_fade - 1);
    for (std::size_t i = 0; i < n_fade; ++i) {
        // The last angle is set directly instead of multiplied up, so rounding in the step cannot
        // move the end of the fade away from a quarter turn.
        const double theta = i + 1 == n_fade ? PI / 2.0 : static_cast<double>(i) * step;
        const double fade = std::cos(theta);
        // The squared cosine falls from 1 to practically 0 over the last 90 samples, so the sweep
        // does not stop with a click.
        s[n - n_fade + i] *= fade * fade;
    }
    return s;
}

std::vector<double> pad(std::span<const double> signal, double fs, double seconds) {
    // The silence is added on both sides: at 48000 Hz, 0.5 seconds gives 24000 zeros before the
    // signal and 24000 after it.
    const double m = std::nearbyint(seconds * fs);  // ties to even in the default rounding mode
    // The negated test also catches NaN, which must not reach the cast to an unsigned size.
    if (!(m >= 0.0)) throw signal::InvalidArgument("a pad of " + foundation::repr_real(m) + " samples is negative");
    const auto zeros = static_cast<std::size_t>(m);
    std::vector<double> out(2 * zeros + signal.size(), 0.0);
    std::copy(signal.begin(), signal.end(), out.begin() + static_cast<std::ptrdiff_t>(zeros));
    return out;
}

SpeechClip load_speech(const std::optional<std::filesystem::path>& path) {
    const std::filesystem::path file = path ? *path : polar_dir() / SPEECH_NAME;
    int rate = 0;
    const signal::NdArray<double> frames = audio::read_sound_file_f64(file, &rate);
    SpeechClip clip;
    clip.rate = rate;
    // The clip is reduced to mono by averaging the channels of each frame, so identical channels
    // keep their level.
    const std::size_t channels = frames.dim(1);
    clip.samples.resize(frames.dim(0));
    for (std::size_t f = 0; f < clip.samples.size(); ++f) {
        double sum = 0.0;
        for (double v : frames.row(f)) sum += v;
        clip.samples[f] = sum / static_cast<double>(channels);
    }
    return clip;
}

std::vector<double> stimulus_signal(std::string_view stimulus, double fs,
                                    const std::optional<std::filesystem::path>& speech_path) {
    // The sweep is generated at the requested rate directly, so it needs no resampling; the speech
    // path is ignored here.
    if (stimulus == "sweep") return pad(generate_sweep(fs), fs);
    if (stimulus == "speech") {
        SpeechClip clip = load_speech(speech_path);
        // A fractional fs differs from the clip's rate although both truncate alike; the samples
        // then come back from resample() as a float32 copy, as they would through any resampling.
        if (static_cast<double>(clip.rate) != fs) {
            const signal::NdArray<float> at_fs =
                resample(signal::NdArray<double>::vector(std::move(clip.samples)), static_cast<double>(clip.rate), fs);
            clip.samples.assign(at_fs.values().begin(), at_fs.values().end());
        }
        return pad(clip.samples, fs);
    }
    throw signal::InvalidArgument("unknown stimulus " + foundation::quoted(stimulus) + "; one of " + stimulus_names());
}

// ---- convolution and resampling ----

void TransformBuffers::fit(std::size_t n, std::size_t bin_count, std::size_t row_samples) {
    // Keeps the rule that padded is zero from index filled onwards, without clearing the whole
    // buffer for each row. The caller must then write all of the first row_samples itself, since
    // old values may still stand there.
    padded.resize(n);
    // Only leftovers of the previous use need clearing. After a row of 1000 samples, a row of 600
    // in a buffer of 2048 clears indices 600 to 999; a longer row clears nothing, because it
    // overwrites them.
    const std::size_t stale = std::min(filled, n);
    if (row_samples < stale)
        std::fill(padded.begin() + static_cast<std::ptrdiff_t>(row_samples),
                  padded.begin() + static_cast<std::ptrdiff_t>(stale), 0.0);
    filled = row_samples;
    bins.resize(bin_count);
    result.resize(n);
}

ConvolutionInput prepare_convolution(std::span<const double> x, std::size_t taps) {
    ConvolutionInput in;
    in.samples = x.size();
    in.taps = taps;
    // The full convolution has x + taps - 1 samples, and the argument is one less than that. For
    // 1000 samples and 25 taps it is 1023, ten bits, which gives a length of 1024, just enough to
    // avoid wrapping. The cast to signed comes before the subtraction so that very short inputs
    // cannot wrap to a huge size.
    in.nfft = two_to_bit_length(static_cast<std::ptrdiff_t>(x.size() + taps) - 2);
    in.spectrum = signal::rfft(x, in.nfft);
    return in;
}

signal::NdArray<double> fft_convolve(std::span<const double> x, const signal::NdArray<double>& h) {
    // Called for its check alone: a bank with too many axes has to be refused before its row
    // length is used.
    bank_rows(h, "impulse responses");
    return fft_convolve(prepare_convolution(x, h.row_length()), h);
}

signal::NdArray<double> fft_convolve(const ConvolutionInput& x, const signal::NdArray<double>& h) {
    TransformBuffers buffers;
    return fft_convolve(x, h, buffers);
}

// Each result row is copied out before the next one is computed, because convolve_row() returns a
// view of the shared buffers.
signal::NdArray<double> fft_convolve(const ConvolutionInput& x, const signal::NdArray<double>& h,
                                     TransformBuffers& buffers) {
    const std::size_t rows = bank_rows(h, "impulse responses");
    check_taps(x, h.row_length());
    const std::size_t n = x.convolved_samples();
    signal::NdArray<double> out({rows, n});
    for (std::size_t r = 0; r < rows; ++r) std::ranges::copy(convolve_row(x, h.row(r), buffers), out.row(r).begin());
    return out;
}

// The returned span points into buffers.result, so it holds until the buffers are next used,
// resized or destroyed. A caller that needs the samples longer must copy them.
std::span<const double> convolve_row(const ConvolutionInput& x, std::span<const double> taps,
                                     TransformBuffers& buffers) {
    check_taps(x, taps.size());
    signal::RealFft<double>& fft = signal::thread_real_fft(x.nfft);
    // With an empty signal the transform can be shorter than the taps, so the copy is limited to
    // what fits.
    const std::size_t copied = std::min(x.taps, x.nfft);
    buffers.fit(x.nfft, fft.bins(), copied);
    std::vector<std::complex<double>>& bins = buffers.bins;
    std::copy_n(taps.begin(), copied, buffers.padded.begin());
    fft.forward(buffers.padded, bins);
    // A product of spectra is a circular convolution; it equals the linear one because both inputs
    // were padded to nfft. The spectrum of x is left untouched for the next row.
    for (std::size_t k = 0; k < bins.size(); ++k) bins[k] = times(x.spectrum[k], bins[k]);
    fft.inverse(bins, buffers.result);
    // Drops the samples past the end of the convolution, which are there only because the length
    // was rounded up.
    return std::span<const double>(buffers.result).first(x.convolved_samples());
}

// Converts the array to an AudioBuffer for the one-shot resampler and back, keeping the number of
// axes: [samples] stays one axis and is not turned into a single-channel matrix.
signal::NdArray<float> resample(signal::NdArray<float> x, double in_rate, double out_rate) {
    if (x.rank() > 2)
        throw signal::InvalidArgument("resampling takes [samples] or [samples, channels], not " +
                                      std::to_string(x.rank()) + " axes");
    // Rates are compared after truncation, so 48000.4 to 48000 returns the input unchanged.
    if (std::trunc(in_rate) == std::trunc(out_rate)) return x;
    const std::size_t channels = x.rank() == 1 ? 1 : x.dim(1);
    std::vector<float> samples(x.values().begin(), x.values().end());
    const signal::AudioBuffer input = x.rank() == 1 ? signal::AudioBuffer::vector(std::move(samples))
                                                    : signal::AudioBuffer::matrix(std::move(samples), channels);
    const signal::AudioBuffer output = signal::resample_oneshot(input, std::trunc(in_rate), std::trunc(out_rate));
    const signal::Shape shape =
        x.rank() == 1 ? signal::Shape{output.frames()} : signal::Shape{output.frames(), output.channels()};
    return signal::NdArray<float>(shape, std::vector<float>(output.samples().begin(), output.samples().end()));
}

// The cast to float32 comes first, so precision drops to float32 even when the rates agree and no
// resampling happens.
signal::NdArray<float> resample(const signal::NdArray<double>& x, double in_rate, double out_rate) {
    return resample(x.cast<float>(), in_rate, out_rate);
}

// ---- the shapes of the deconvolution ----

std::vector<double> highpass_power(std::span<const double> freqs, double fc, int order) {
    std::vector<double> out(freqs.size());
    const double exponent = 2.0 * order;
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        const double f = freqs[i];
        // An infinite ratio gives a gain of exactly 0 at 0 Hz for a positive order, without a
        // division by zero.
        const double ratio = f > 0.0 ? fc / std::max(f, 1e-30) : std::numeric_limits<double>::infinity();
        const double gain = 1.0 / (1.0 + std::pow(ratio, exponent));
        // The squared gain is 0.25 at fc, where the ratio is 1, and approaches 1 well above it.
        out[i] = gain * gain;
    }
    return out;
}

std::vector<double> taper(std::size_t n, double fs, double seconds) {
    const double product = std::trunc(fs * seconds);
    const double half = static_cast<double>(n / 2);
    // Limiting the ramp to half the length keeps the rise and the fall from overlapping: for 10
    // samples and a requested ramp of 20, each side gets 5.
    const double t = std::min(product, half);
    std::vector<double> out(n, 1.0);
    // A zero, negative or NaN ramp leaves the taper at 1 throughout, and nothing invalid reaches
    // the cast below.
    if (!(t > 0.0)) return out;
    const auto ramp = static_cast<std::size_t>(t);
    // The window has 2 x ramp + 1 points: the first half becomes the rise and the last half the
    // fall, and the centre point is skipped because the flat part in between is already 1.
    const std::vector<double> h = signal::hann(2 * ramp + 1, false);
    std::copy_n(h.begin(), ramp, out.begin());
    std::copy_n(h.begin() + static_cast<std::ptrdiff_t>(ramp + 1), ramp, out.end() - static_cast<std::ptrdiff_t>(ramp));
    return out;
}

IrWindow ir_window(double fs, double seconds) {
    // The window extends about the given time to both sides of its centre. At 48000 Hz, 0.01
    // seconds gives 961 points with peak_index 480.
    const double length = std::trunc(2.0 * (seconds * fs)) + 1.0;
    IrWindow w;
    w.window = signal::hann(length > 0.0 ? static_cast<std::size_t>(length) : 0, false);
    w.peak_index = w.window.size() / 2;
    return w;
}

std::vector<double> _regularisation(std::span<const double> freqs, double f_lo, double f_hi) {
    const double hi = 1.0;
    const double lo = 1e-10;
    // The weight is tiny between f_lo and f_hi and 1 outside, with transitions from 0.75 f_lo to
    // f_lo and from f_hi to 1.02 f_hi. prepare_deconvolution() adds it to the denominator, so the
    // division is nearly exact inside the band and held down outside it.
    const std::array<double, 6> knots = {0.0, 0.75 * f_lo, f_lo, f_hi, 1.02 * f_hi, 100000.0};
    const std::array<double, 6> values = {hi, hi, lo, lo, hi, hi};
    std::vector<double> out(freqs.size());
    for (std::size_t i = 0; i < freqs.size(); ++i) out[i] = signal::interp(freqs[i], knots, values);
    return out;
}

// ---- deconvolution ----

DeconvolutionReference prepare_deconvolution(std::span<const double> reference, std::size_t signal_samples, double fs,
                                             double window_s) {
    if (!(fs > 0.0)) throw signal::InvalidArgument("deconvolution needs a positive rate");
    // Also keeps the unsigned sum for the full length below from wrapping when the reference is
    // empty too.
    if (signal_samples == 0) throw signal::InvalidArgument("deconvolution needs outputs of at least one sample");
    const std::size_t n_ref = reference.size();
    DeconvolutionReference ref;
    ref.signal_samples = signal_samples;
    ref.length = two_to_bit_length(static_cast<std::ptrdiff_t>(signal_samples + n_ref) - 2);
    ref.window = ir_window(fs, window_s);
    const std::size_t full = signal_samples + n_ref - 1;
    // deconvolve() relies on this: its last possible window start is L - W, which must not be
    // negative. The comparison uses the rounded-up length L, while the message gives the unrounded
    // one.
    if (ref.length < ref.window.window.size())
        throw signal::InvalidArgument("the response of " + std::to_string(full) + " samples is shorter than the " +
                                      std::to_string(ref.window.window.size()) + "-sample window");
    const std::size_t L = ref.length;
    std::vector<double> freqs(L / 2 + 1);
    // Bin k lies at k x fs / L; at 48000 Hz with L = 65536 the bins are about 0.73 Hz apart.
    for (std::size_t k = 0; k < freqs.size(); ++k) freqs[k] = static_cast<double>(k) * fs / static_cast<double>(L);
    ref.highpass = highpass_power(freqs);
    ref.signal_taper = taper(signal_samples, fs);

    // The reference sits at the end of its buffer, so a response that leads the stimulus lands
    // before index n_ref instead of wrapping round to the end.
    std::vector<double> x_pad(L, 0.0);
    const std::vector<double> ref_taper = taper(n_ref, fs);
    // With the reference starting at L - n_ref, a response without delay appears at index n_ref.
    // For L = 8 and n_ref = 3 the reference starts at 5, and zero delay lands at -5 modulo 8,
    // which is 3.
    for (std::size_t i = 0; i < n_ref; ++i) x_pad[L - n_ref + i] = reference[i] * ref_taper[i];
    std::vector<std::complex<double>> x_f = signal::rfft(x_pad, L);
    const std::vector<double> reg = _regularisation(freqs);
    ref.inverse.resize(x_f.size());
    for (std::size_t k = 0; k < x_f.size(); ++k) {
        const std::complex<double> weighted = x_f[k] * ref.highpass[k];
        const double magnitude = std::abs(weighted);
        // The high-pass is applied to the outputs as well, so it cancels where the weight is small
        // and the result approaches output over reference. Outside the band, a weighted magnitude
        // of 0.001 gives about 0.001 here instead of 1000, so noise is not blown up where the
        // stimulus has no energy.
        ref.inverse[k] = std::conj(weighted) / (magnitude * magnitude + reg[k]);
    }
    return ref;
}

signal::NdArray<double> deconvolve(const signal::NdArray<double>& signals, std::span<const double> reference, double fs,
                                   double window_s) {
    bank_rows(signals, "the outputs");
    return deconvolve(signals, prepare_deconvolution(reference, signals.row_length(), fs, window_s));
}

signal::NdArray<double> deconvolve(const signal::NdArray<double>& signals, const DeconvolutionReference& reference) {
    TransformBuffers buffers;
    return deconvolve(signals, reference, buffers);
}

signal::NdArray<double> deconvolve(const signal::NdArray<double>& signals, const DeconvolutionReference& reference,
                                   TransformBuffers& buffers) {
    const std::size_t rows = bank_rows(signals, "the outputs");
    // The first output places the window for the others, so at least one row has to exist.
    if (rows == 0) throw signal::InvalidArgument("deconvolution needs at least one output");
    // The stored taper and transform length fit one row length; a longer row would be read past
    // the end of the taper.
    if (signals.row_length() != reference.signal_samples)
        throw signal::InvalidArgument("outputs of " + std::to_string(signals.row_length()) +
                                      " samples for a reference prepared for " +
                                      std::to_string(reference.signal_samples));
    const std::size_t L = reference.length;
    signal::RealFft<double>& fft = signal::thread_real_fft(L);
    // The outputs padded to L (cut, for an empty reference, whose L may fall short of them).
    const std::size_t used = std::min(L, reference.signal_samples);
    // One call serves all rows: response_of() rewrites exactly the first used samples each time,
    // and the zeros behind them stay.
    buffers.fit(L, fft.bins(), used);
    std::vector<double>& tapered = buffers.padded;
    std::vector<std::complex<double>>& bins = buffers.bins;
    std::vector<double>& h = buffers.result;
    // Leaves the response of output r in h and overwrites the previous one, so a row must be cut
    // before the next call.
    const auto response_of = [&](std::size_t r) {
        const std::span<const double> row = signals.row(r);
        for (std::size_t i = 0; i < used; ++i) tapered[i] = row[i] * reference.signal_taper[i];
        fft.forward(tapered, bins);
        for (std::size_t k = 0; k < bins.size(); ++k)
            bins[k] = times(bins[k] * reference.highpass[k], reference.inverse[k]);
        fft.inverse(bins, h);
    };

    // The first output's peak places the window for every output; each response is cut as it is
    // made, so only one of them is held at a time.
    const std::vector<double>& w = reference.window.window;
    const std::size_t W = w.size();
    response_of(0);
    const std::size_t peak = peak_index(h);
    // Puts the peak at the window's centre where the buffer allows. With a centre of 480, a peak
    // at 5000 starts the cut at 4520; a peak at 200 starts it at 0 and stays off centre. The
    // arithmetic is signed because the difference can be negative.
    const auto start = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        static_cast<std::ptrdiff_t>(peak) - static_cast<std::ptrdiff_t>(reference.window.peak_index), 0,
        static_cast<std::ptrdiff_t>(L - W)));
    signal::NdArray<double> out({rows, W});
    for (std::size_t r = 0; r < rows; ++r) {
        // Row 0 is still in h from the peak search, so it is not transformed again.
        if (r > 0) response_of(r);
        const std::span<double> cut = out.row(r);
        // The same start for every output preserves the time differences between outputs, which
        // aligning each to its own peak would erase.
        for (std::size_t j = 0; j < W; ++j) cut[j] = h[start + j] * w[j];
    }
    return out;
}

}  // namespace tarkel::polar
