#include "dod_calibrator/ubf/stft.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/sweep.h"
#include "signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <type_traits>

namespace tarkel::ubf {
namespace {

// Frames one worker transforms at a time: a few dozen FFTs outweigh handing out the block.
constexpr std::size_t BLOCK_FRAMES = 32;
// The windowed frames the synthesis makes before it overlap-adds them: a small part of what the
// spectrum of those frames takes, and frames enough that every worker's stretch of a bin is pages of
// its own.
constexpr std::size_t SYNTHESIS_BATCH_BYTES = std::size_t{32} << 20;
// The spectra a worker of the transform holds before it stores them bin by bin.
constexpr std::size_t TRANSFORM_BLOCK_BYTES = std::size_t{4} << 20;

void require_hop(std::int64_t nfft, std::int64_t hop, const char* who) {
    if (!(hop > 0 && hop <= nfft))
        throw UbfError(std::string(who) + " needs 0 < hop <= nfft, got hop " + std::to_string(hop) + " for nfft " +
                       std::to_string(nfft));
}

// The inverse of the one-channel spectrum whose cell (f, t) is cell(f, t), a complex<Precision>,
// over `frames` frames of F bins, overlap-added into `out` (zeros, the samples asked for). Neither
// the spectrum nor the overlap's window sum is held: the sum at a sample adds its frames' w² in
// frame order from zero, as an accumulated array would; the frames add straight into the output,
// nfft - hop samples ahead of where they start, and what falls past its end is not kept.
// The arrays the cells are made of, `read`, are read across their bins a batch of frames at a time:
// each batch starts reading in the next one (the first with it), each asked for once, and lets go
// of its own frames once they are read, which no later batch reads again.
template <class Precision, class Cell>
NdArray<double> synthesise(std::size_t F, std::size_t T, const Cell& cell, std::int64_t nfft, std::int64_t hop,
                           NdArray<double> out, const SweptArrays& read = {}, const WholeSamples& whole_samples = {}) {
    const auto N = static_cast<std::size_t>(nfft);
    const auto H = static_cast<std::size_t>(hop);
    const std::vector<double> w = stft_window(nfft);
    std::vector<double> w2(N);
    for (std::size_t j = 0; j < N; ++j) w2[j] = w[j] * w[j];

    const std::size_t start = N - H, n_out = out.size();
    // The windowed frames of a batch are made side by side; the overlap-add then takes them in frame
    // order, as each output sample's sum must be formed.
    const std::size_t batch = std::max<std::size_t>(SYNTHESIS_BATCH_BYTES / (N * sizeof(double)), 1);
    // Sample i's window sum, by which its overlap-added sum is divided once the last frame reaching
    // it is added: in the batch that adds it, so that a long take's output is written once, where a
    // pass of its own after the overlap-add wrote every page of it to the disk a second time.
    const auto norm = [&](std::size_t i) {
        double sum = 0.0;
        const std::size_t first = i + 1 > N ? (i + 1 - N + H - 1) / H : 0;
        for (std::size_t t = first; t < T && t * H <= i; ++t) sum += w2[i - t * H];
        return sum;
    };
    std::vector<double> windowed(std::min(T, batch) * N);
    const Swept written(out);
    for (std::size_t first = 0; first < T; first += batch) {
        const std::size_t last = std::min(T, first + batch);
        for (const Swept& array : read) array.will_read_frames(first == 0 ? 0 : last, std::min(T, last + batch));
        const std::size_t block = frame_block(last - first, sizeof(std::complex<Precision>), BLOCK_FRAMES);
        for_each_block(last - first, block, [&](std::size_t begin, std::size_t end) {
            signal::RealFft<Precision> fft(N);
            std::vector<std::complex<Precision>> column(F);
            std::vector<Precision> frame(N);
            for (std::size_t b = begin; b < end; ++b) {
                for (std::size_t f = 0; f < F; ++f) column[f] = cell(f, first + b);
                fft.inverse(column, frame);
                for (std::size_t j = 0; j < N; ++j) windowed[b * N + j] = static_cast<double>(frame[j]) * w[j];
            }
        });
        for (const Swept& array : read) array.let_go_frames(first, last);
        // Split over stretches of the output, each adding the batch's frames that reach it in frame
        // order, as every sample's sum is formed when the frames are added one after another; a
        // long take's output lets go of each stretch, faster made than the droppers let go of it.
        const std::size_t reach_begin = std::max(first * H, start);
        const std::size_t reach_end = std::min((last - 1) * H + N, start + n_out);
        if (reach_begin < reach_end)
            for_each_block(reach_end - reach_begin, CELL_BLOCK, [&](std::size_t begin, std::size_t end) {
                const std::size_t a = reach_begin + begin, b = reach_begin + end;  // the stretch's samples
                const std::size_t t_first = std::max(first, a + 1 > N ? (a + 1 - N + H - 1) / H : 0);
                const std::size_t t_last = std::min(last, (b - 1) / H + 1);
                for (std::size_t t = t_first; t < t_last; ++t) {
                    const std::size_t j_begin = std::max(a, t * H) - t * H, j_end = std::min(b - t * H, N);
                    const double* frame = windowed.data() + (t - first) * N;
                    for (std::size_t j = j_begin; j < j_end; ++j) out[t * H + j - start] += frame[j];
                }
                // The samples no later frame reaches are whole.
                const std::size_t whole = last == T ? b : std::min(b, last * H);
                for (std::size_t i = a; i < whole; ++i) out[i - start] = out[i - start] / std::max(norm(i), 1e-08);
                if (whole_samples && a < whole) whole_samples(out.values().subspan(a - start, whole - a));
                written.let_go_cells(a - start, b - start);
            });
    }
    return out;
}

// The bins of a one-channel spectrum of nfft, or UbfError.
std::size_t istft_bins(const Shape& shape, std::int64_t nfft, std::int64_t hop) {
    require_hop(nfft, hop, "istft");
    const std::size_t F = static_cast<std::size_t>(nfft) / 2 + 1;
    if (shape.rank() != 2 || shape[0] != F)
        throw UbfError("istft needs a one-channel spectrum of nfft/2 + 1 = " + std::to_string(F) + " bins, got " +
                       (shape.rank() == 2 ? std::to_string(shape[0]) + " x " + std::to_string(shape[1])
                                          : std::to_string(shape.rank()) + " axes"));
    return F;
}

template <class Precision>
NdArray<double> synthesise(const NdArray<std::complex<Precision>>& X, std::int64_t nfft, std::int64_t hop,
                           std::size_t n_out) {
    const std::size_t F = istft_bins(X.shape(), nfft, hop);
    return synthesise<Precision>(
        F, X.dim(1), [&X](std::size_t f, std::size_t t) { return X(f, t); }, nfft, hop, NdArray<double>(Shape{n_out}));
}

}  // namespace

std::vector<double> stft_window(std::int64_t nfft) {
    const auto N = static_cast<std::size_t>(std::max<std::int64_t>(nfft, 0));
    const double n = static_cast<double>(nfft);
    std::vector<double> w(N);
    for (std::size_t j = 0; j < N; ++j) {
        const double arg = std::numbers::pi * (2.0 * static_cast<double>(j) - n) / n;
        w[j] = std::sqrt(0.5 + 0.5 * std::cos(arg));
    }
    return w;
}

std::vector<double> rfft_frequencies(std::int64_t nfft, double sr) {
    const double spacing = 1.0 / sr;
    const double v = 1.0 / (static_cast<double>(nfft) * spacing);
    std::vector<double> f(static_cast<std::size_t>(std::max<std::int64_t>(nfft, 0) / 2 + 1));
    for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<double>(k) * v;
    return f;
}

std::vector<std::size_t> open_band(std::size_t F, double sr, std::int64_t nfft, double lo_hz, double hi_hz) {
    std::vector<std::size_t> bins;
    for (std::size_t k = 0; k < F; ++k) {
        const double f = static_cast<double>(k) * sr / static_cast<double>(nfft);
        if (lo_hz < f && f < hi_hz) bins.push_back(k);
    }
    return bins;
}

namespace {

// How n samples of M channels lie: sample i of channel m at (i - first) * row_step + m * channel_step,
// for the samples from `first` on that a stretch holds.
struct Samples {
    std::size_t n, M, row_step, channel_step, first = 0;

    static Samples interleaved(std::size_t n, std::size_t M) { return {n, M, M, 1}; }
};

// Which frames a transform makes: `count` frames from frame `first` of the take, stored from frame
// `stored_at` of a spectrum of `stride` frames.
struct Frames {
    std::size_t first, count, stored_at, stride;

    static Frames all(std::size_t T) { return {0, T, 0, T}; }
};

// The frames `at` says of stft of the M channels of the samples x laid out as `in` says into the
// channels m0 .. m0 + M - 1 of the (F, at.stride, MX) spectrum X, each value stored as Out (rounded
// part by part for complex<float>).
// `stored`, when given, is X, whose frames each block has stored in a bin are let go at once.
template <class Out, class Sample>
void transform_into(const Sample* x, Samples in, std::int64_t nfft, std::int64_t hop, Out* X, Frames at, std::size_t MX,
                    std::size_t m0, const Swept* stored = nullptr) {
    const std::size_t n = in.n, M = in.M, T = at.stride, t0 = at.first;
    const auto N = static_cast<std::size_t>(nfft);
    const auto H = static_cast<std::size_t>(hop);
    const std::size_t F = N / 2 + 1;
    const std::size_t lead = N - H;
    const std::vector<double> w = stft_window(nfft);
    const std::size_t held = std::max<std::size_t>(TRANSFORM_BLOCK_BYTES / (M * F * sizeof(cd)), BLOCK_FRAMES);
    const std::size_t block = std::min(frame_block(at.count, MX * sizeof(Out), BLOCK_FRAMES), held);
    for_each_block(at.count, block, [&](std::size_t begin_made, std::size_t end_made) {
        const std::size_t begin = at.stored_at + begin_made, end = at.stored_at + end_made;
        const std::size_t shift = t0 - at.stored_at;  // a stored frame's number in the take, less its own
        signal::RealFft<double>& fft = signal::thread_real_fft(N);
        std::vector<double> frame(N);
        // The block's spectra frame by frame and channel by channel, stored into X bin by bin, where
        // its frames lie side by side.
        std::vector<cd> spectra((end - begin) * M * F);
        for (std::size_t t = begin; t < end; ++t)
            for (std::size_t m = 0; m < M; ++m) {
                // Padded row t * hop + j is input row t * hop + j - (nfft - hop).
                for (std::size_t j = 0; j < N; ++j) {
                    const std::size_t row = (shift + t) * H + j;
                    const double sample =
                        row >= lead && row - lead < n
                            ? static_cast<double>(x[(row - lead - in.first) * in.row_step + m * in.channel_step])
                            : 0.0;
                    frame[j] = w[j] * sample;
                }
                fft.forward(frame, std::span<cd>(spectra).subspan(((t - begin) * M + m) * F, F));
            }
        for (std::size_t f = 0; f < F; ++f) {
            for (std::size_t t = begin; t < end; ++t)
                for (std::size_t m = 0; m < M; ++m) {
                    const cd& value = spectra[((t - begin) * M + m) * F + f];
                    if constexpr (std::is_same_v<Out, cf>)
                        X[(f * T + t) * MX + m0 + m] = to_single(value);
                    else
                        X[(f * T + t) * MX + m0 + m] = value;
                }
            if (stored) stored->let_go(f, f + 1, begin, end);
        }
    });
}

std::size_t frame_count(std::size_t n, std::int64_t nfft, std::int64_t hop) {
    return 1 + (n + static_cast<std::size_t>(nfft) - static_cast<std::size_t>(hop)) / static_cast<std::size_t>(hop);
}

// The spectrum of stft, each value stored as Out.
template <class Out, class Sample>
NdArray<Out> spectrum_of(const NdArray<Sample>& x, std::int64_t nfft, std::int64_t hop) {
    require_hop(nfft, hop, "stft");
    if (x.rank() > 2)
        throw UbfError("stft takes samples or samples x channels, got " + std::to_string(x.rank()) + " axes");
    const std::size_t n = x.dim(0);
    const std::size_t M = x.rank() == 2 ? x.dim(1) : 1;
    const std::size_t F = static_cast<std::size_t>(nfft) / 2 + 1;
    const std::size_t T = frame_count(n, nfft, hop);
    NdArray<Out> X(M == 1 ? Shape{F, T} : Shape{F, T, M});
    transform_into(x.data(), Samples::interleaved(n, M), nfft, hop, X.data(), Frames::all(T), M, 0);
    return X;
}

template <class Out>
void channel_spectrum_into(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, const Shape& shape, Out* X,
                           std::size_t m) {
    require_hop(nfft, hop, "stft");
    const std::size_t F = static_cast<std::size_t>(nfft) / 2 + 1;
    const std::size_t T = frame_count(x.dim(0), nfft, hop);
    if (x.rank() != 1 || shape.rank() != 3 || shape[0] != F || shape[1] != T || m >= shape[2])
        throw UbfError("stft of " + x.shape().text() + " samples has no channel " + std::to_string(m) + " in a " +
                       shape.text() + " spectrum");
    transform_into(x.data(), Samples::interleaved(x.dim(0), 1), nfft, hop, X, Frames::all(T), shape[2], m);
}

}  // namespace

template <class Sample>
NdArray<cd> stft(const NdArray<Sample>& x, std::int64_t nfft, std::int64_t hop) {
    return spectrum_of<cd>(x, nfft, hop);
}

NdArray<cd> stft_frames(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, std::size_t first,
                        std::size_t last) {
    require_hop(nfft, hop, "stft");
    const std::size_t T = frame_count(x.dim(0), nfft, hop);
    if (x.rank() > 2 || (x.rank() == 2 && x.dim(1) != 1) || first > last || last > T)
        throw UbfError("stft of " + x.shape().text() + " samples has no one-channel frames " + std::to_string(first) +
                       " to " + std::to_string(last) + " of " + std::to_string(T));
    NdArray<cd> X(Shape{static_cast<std::size_t>(nfft) / 2 + 1, last - first});
    transform_into(x.data(), Samples::interleaved(x.dim(0), 1), nfft, hop, X.data(),
                   Frames{first, last - first, 0, last - first}, 1, 0);
    return X;
}

NdArray<cf> stft_single(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop) {
    return spectrum_of<cf>(x, nfft, hop);
}

Shape spectrum_shape(std::size_t n, std::int64_t nfft, std::int64_t hop, std::size_t channels) {
    require_hop(nfft, hop, "stft");
    return Shape{static_cast<std::size_t>(nfft) / 2 + 1, frame_count(n, nfft, hop), channels};
}

void stft_into(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, NdArray<cd>& X, std::size_t m) {
    channel_spectrum_into(x, nfft, hop, X.shape(), X.data(), m);
}

void stft_into(const NdArray<double>& x, std::int64_t nfft, std::int64_t hop, NdArray<cf>& X, std::size_t m) {
    channel_spectrum_into(x, nfft, hop, X.shape(), X.data(), m);
}

void stft_into_streamed(std::size_t n, std::int64_t nfft, std::int64_t hop, Spectrum& X, std::size_t held_bytes,
                        const ChannelSamples& samples) {
    require_hop(nfft, hop, "stft");
    const std::size_t M = X.rank() == 3 ? X.dim(2) : 0;
    if (M == 0 || spectrum_shape(n, nfft, hop, M) != X.shape())
        throw UbfError("stft of " + std::to_string(n) + " samples does not make a " + X.shape().text() + " spectrum");
    const auto N = static_cast<std::size_t>(nfft);
    const auto H = static_cast<std::size_t>(hop);
    const std::size_t lead = N - H, T = X.dim(1);
    // A stretch's frames reach back nfft - hop samples into the last stretch's, which stay held.
    const std::size_t stretch = std::max(held_bytes / (M * H * sizeof(double)), BLOCK_FRAMES);
    const std::size_t length = std::min(stretch * H + lead, n);
    std::vector<double> held(M * length);
    std::size_t held_first = 0, held_end = 0;  // the samples [held_first, held_end) of each channel
    // A long take's spectrum is written across all its pages: each block lets go of the cells it
    // stored, which the next stage faults back in anyway.
    const Swept stored(X.view());
    for (std::size_t t0 = 0; t0 < T; t0 += stretch) {
        const std::size_t count = std::min(stretch, T - t0);
        const std::size_t first = std::min(t0 * H >= lead ? t0 * H - lead : 0, n);
        const std::size_t end = std::min((t0 + count) * H, n);
        for_each_bin(M, [&](std::size_t m) {
            double* channel = held.data() + m * length;
            std::copy(channel + (first - held_first), channel + (held_end - held_first), channel);
            samples(m, held_end, std::span<double>(channel + (held_end - first), end - held_end));
        });
        held_first = first;
        held_end = end;
        const Samples in{n, M, 1, length, held_first};
        if (X.single())
            transform_into(held.data(), in, nfft, hop, X.narrow_data(), Frames{t0, count, t0, T}, M, 0, &stored);
        else
            transform_into(held.data(), in, nfft, hop, X.wide_data(), Frames{t0, count, t0, T}, M, 0, &stored);
    }
}

NdArray<double> istft(const NdArray<cd>& X, std::int64_t nfft, std::int64_t hop, std::size_t n_out) {
    return synthesise(X, nfft, hop, n_out);
}

NdArray<double> istft(const NdArray<cf>& X, std::int64_t nfft, std::int64_t hop, std::size_t n_out) {
    return synthesise(X, nfft, hop, n_out);
}

NdArray<double> istft(const NdArray<cd>& X, std::size_t frames, std::int64_t nfft, std::int64_t hop, std::size_t n_out,
                      const ScratchPlace& place) {
    const std::size_t F = istft_bins(X.shape(), nfft, hop);
    if (frames > X.dim(1))
        throw UbfError("istft needs " + std::to_string(frames) + " frames of a " + std::to_string(F) +
                       "-bin spectrum, got " + X.shape().text());
    return synthesise<double>(F, frames, [&X](std::size_t f, std::size_t t) { return X(f, t); }, nfft, hop,
                              array_in<double>(place, Shape{n_out}), {X});
}

NdArray<double> istft(const NdArray<cd>& X, std::size_t frames, std::int64_t nfft, std::int64_t hop,
                      std::size_t n_out) {
    return istft(X, frames, nfft, hop, n_out, ScratchPlace::in_memory());
}

NdArray<double> istft_gained(const NdArray<cd>& Y, const NdArray<double>& G, std::size_t frames, std::int64_t nfft,
                             std::int64_t hop, std::size_t n_out, const ScratchPlace& place,
                             const WholeSamples& whole_samples) {
    const std::size_t F = istft_bins(Y.shape(), nfft, hop);
    if (G.rank() != 2 || G.dim(0) != F || frames > std::min(Y.dim(1), G.dim(1)))
        throw UbfError("istft needs " + std::to_string(frames) + " frames of a " + std::to_string(F) +
                       "-bin spectrum and gain, got " + Y.shape().text() + " and " + G.shape().text());
    const AcrossBins across({Y, G});
    return synthesise<double>(
        F, frames, [&](std::size_t f, std::size_t t) { return Y(f, t) * G(f, t); }, nfft, hop,
        array_in<double>(place, Shape{n_out}), {Y, G}, whole_samples);
}

NdArray<double> istft_gained(const NdArray<cd>& Y, const NdArray<double>& G, std::size_t frames, std::int64_t nfft,
                             std::int64_t hop, std::size_t n_out) {
    return istft_gained(Y, G, frames, nfft, hop, n_out, ScratchPlace::in_memory());
}

// Smoothed over the storage handed in: a long take's gain or power is not held twice.
NdArray<double> _smooth_t(NdArray<double> X, double a, int axis) {
    if (a > 0.0) smooth_t_in_place(X, a, axis);
    return X;
}

NdArray<cd> _smooth_t(NdArray<cd> X, double a, int axis) {
    if (a > 0.0) smooth_t_in_place(X, a, axis);
    return X;
}

NdArray<double> _smooth_f(NdArray<double> a, std::int64_t bins) {
    if (bins > 1) moving_average_f_in_place(a, bins);
    return a;
}

double _tc_to_alpha(double tc_s, std::int64_t hop, double sr) noexcept {
    if (tc_s > 0.0) return std::exp(static_cast<double>(-hop) / (tc_s * sr));
    return 0.0;
}

template NdArray<cd> stft(const NdArray<double>&, std::int64_t, std::int64_t);
template NdArray<cd> stft(const NdArray<float>&, std::int64_t, std::int64_t);

}  // namespace tarkel::ubf
