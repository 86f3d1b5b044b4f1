#pragma once
#include "foundation/index_workers.h"  // IndexWorkers taken by reference
#include "foundation/job_control.h"    // JobControl taken by reference
#include "signal/audio_buffer.h"
#include "signal/invalid_argument.h"  // thrown by the declarations below

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Rational-ratio resampling between two positive integer rates, up or down, as a polyphase FIR.
//
// Conceptually the input gets L - 1 zeros after every frame, is low-pass filtered at the virtual
// rate in_rate * L and every M-th sample is kept (L / M = out_rate / in_rate in lowest terms). The
// zero-stuffed signal is never built: each output frame is one K-tap dot product of consecutive
// input frames with one of the L phases of the prototype filter, stored reversed so the dot product
// runs oldest frame first. The prototype is a Kaiser-windowed sinc (80 dB stopband) whose passband
// edge is 0.42 and stopband edge 0.5 of the lower rate, so the same design serves decimation
// (anti-alias) and interpolation (anti-image).
//
// The stream is causal: its group delay (about 1 to 2 ms for the pipeline rates) is not removed,
// and the tail still inside the filter at the end comes out only through flush(). After T input
// frames in total exactly ceil(T * L / M) output frames have been returned, however the input was
// chunked. Each output sample is summed in one fixed order over its own K input frames, so the
// output does not change by a single bit between chunkings either.
//
//   StreamResampler rs(48000, 16000);
//   for (AudioView chunk : chunks) sink(rs.process(chunk));
//   sink(rs.flush());
//
//   AudioBuffer at_16k = resample_oneshot(recording, 48000, 16000);  // delay removed, exact length
namespace tarkel::signal {

/// Streaming resampler, one object per stream. Not thread-safe and holds no lock: one thread at a
/// time uses an instance; separate instances share nothing.
class StreamResampler {
public:
    /// Most input frames handed to one internal block computation; bounds the scratch memory.
    static constexpr std::size_t SUB_BLOCK = 4096;
    /// Most taps of a filter design (L * K), 4 MiB of float taps: the pipeline's rates take a few
    /// thousand; two rates of no common measure could ask for billions.
    static constexpr std::size_t MAX_FILTER_TAPS = std::size_t{1} << 20;

    /// Both rates in Hz, truncated toward zero to integers. Throws InvalidArgument "bad rates: <in>
    /// -> <out>" when either is 0 or below (or not a finite number up to 2147483647), and
    /// "resampling <in> Hz to <out> Hz needs a filter of <n> taps, more than the 1048576 a design
    /// may have" before allocating anything when the design passes MAX_FILTER_TAPS. Designs the
    /// filter unless the rates are equal; an equal pair is a pass-through with no state.
    StreamResampler(double in_rate, double out_rate);

    std::int64_t in_rate() const noexcept { return in_rate_; }
    std::int64_t out_rate() const noexcept { return out_rate_; }
    /// The rates are equal: process() passes audio through, flush() and reset() do nothing.
    bool is_identity() const noexcept { return identity_; }
    /// Up factor L, down factor M and taps per phase K (L * K taps in all); 1, 1, 0 for a pass-through.
    std::int64_t up_factor() const noexcept { return L_; }
    std::int64_t down_factor() const noexcept { return M_; }
    std::size_t taps_per_phase() const noexcept { return K_; }

    /// Resamples the next chunk of the stream (any number of frames, 0 included) and returns the
    /// output frames that became due, in the shape of `x` (a plain vector stays a plain vector).
    /// The first chunk after construction or reset() fixes the channel count (a plain vector counts
    /// as one channel); a chunk with another count throws InvalidArgument "channel count changed
    /// mid-stream: <old> -> <new>" and leaves the stream exactly as it was.
    [[nodiscard]] AudioBuffer process(AudioView x);

    /// Pushes K - 1 frames of zeros through process() and returns what comes out: every output
    /// that a real input frame still influences. A plain vector when the stream began with one,
    /// else frames x channels; an empty plain vector for a stream never fed or a pass-through.
    /// The zeros count as input: a later process() continues after them.
    [[nodiscard]] AudioBuffer flush();

    /// Forgets the history, the stream position, the channel count and the shape; keeps the filter.
    void reset();

private:
    void process_block(AudioView block, float* out);

    std::int64_t in_rate_ = 0;
    std::int64_t out_rate_ = 0;
    bool identity_ = false;
    std::int64_t L_ = 1;
    std::int64_t M_ = 1;
    std::size_t K_ = 0;
    std::vector<float> hrev_;  // L_ rows x K_: row p holds phase p's taps, reversed
    // Whole-number decimation on a processor with AVX2: the first ceil(K / 2) taps, an odd K's
    // middle one halved, each to multiply a frame and its mirror image summed (empty otherwise).
    std::vector<float> hfold_;
    // Whole-number upsampling on a processor with AVX2: history and block scratch hold frame after
    // frame, channels interleaved, instead of one channel after another.
    bool interleaved_ = false;
    // Whole-number decimation on a processor with AVX-512: history as for interleaved_; a block
    // goes into xrev_ as frames of sixteen-float sets with eight channels or more, else as each
    // channel's M phase rows.
    bool phase_lanes_ = false;
    // The last K - 1 input frames, one channel after another (zeros before the stream's start);
    // absent (has_hist_ false) while the stream is fresh.
    bool has_hist_ = false;
    std::size_t channels_ = 0;
    std::vector<float> hist_;
    std::int64_t n_in_ = 0;             // input frames consumed, flush's zeros included
    std::int64_t j_next_ = 0;           // index of the next output frame
    bool squeeze_ = false;              // the stream's first chunk was a plain vector
    std::vector<float> xcat_;           // scratch of one block: history then block
    std::vector<float> xrev_;           // with hfold_: each channel's row of xcat_ reversed; see phase_lanes_
    std::vector<std::size_t> taps_at_;  // with phase_lanes_: where each tap of a block's first output reads
    std::vector<float> yrows_;          // with phase_lanes_: a block's outputs, one channel after another
};

/// resample_oneshot of input that comes a piece at a time (a file read in blocks), each output
/// frame copied into its final place in `out` as soon as it is due: the same bits, however the
/// input is cut, for a recording that is never held whole.
///
///     std::vector<float> out(oneshot_frames(frames, 44100, 48000));
///     OneshotResampler rs(44100, 48000, frames, 1, out);
///     while (read(piece)) rs.process(piece);
///     rs.finish();
class OneshotResampler {
public:
    /// `frames` input frames of `channels` in all, into `out` of oneshot_frames(frames, in_rate,
    /// out_rate) x channels samples, interleaved (InvalidArgument "resampled output needs <n>
    /// samples, got <m>" otherwise). Throws InvalidArgument for bad rates, as StreamResampler
    /// does; an equal pair copies the samples.
    OneshotResampler(double in_rate, double out_rate, std::size_t frames, std::size_t channels, std::span<float> out);
    /// The next input frames, `channels` wide (a plain vector for one channel). Throws
    /// InvalidArgument "more input frames than the <n> announced" past the frames announced.
    void process(AudioView piece);
    /// After the last piece: the output the filter still holds. Throws InvalidArgument "<m> input
    /// frames of the <n> announced" when fewer came.
    void finish();

private:
    void keep(const AudioBuffer& piece);

    StreamResampler rs_;
    std::span<float> out_;
    std::size_t frames_ = 0;  // input frames announced
    std::size_t channels_ = 1;
    std::size_t fed_ = 0;   // input frames taken so far
    std::size_t lo_ = 0;    // the stream's frame that is the output's first
    std::size_t end_ = 0;   // and the one past its last
    std::size_t next_ = 0;  // the stream's frame that comes next
};

/// The whole of `x` resampled from `in_rate` to `out_rate` (Hz) with the filter's group delay
/// removed: floor(N * out_rate / in_rate) frames for N input frames, in the shape of `x`, on the
/// input's time axis. An equal pair returns the samples unchanged. Throws InvalidArgument for
/// bad rates, as StreamResampler does (also for an equal pair).
[[nodiscard]] AudioBuffer resample_oneshot(AudioView x, double in_rate, double out_rate);
/// The frames resample_oneshot makes of `frames` input frames. Throws as StreamResampler does.
[[nodiscard]] std::size_t oneshot_frames(std::size_t frames, double in_rate, double out_rate);
/// resample_oneshot written into `out`, oneshot_frames(x.frames(), ...) x channels samples
/// interleaved (InvalidArgument "resampled output needs <n> samples, got <m>" otherwise): a long
/// recording's output is made in its final place, never held twice.
void resample_oneshot_into(AudioView x, double in_rate, double out_rate, std::span<float> out);
/// The same bits made in stretches of the output on `workers`, each from the input frames its
/// filter reads: a long recording's conversion on every core.
void resample_oneshot_into(AudioView x, double in_rate, double out_rate, std::span<float> out,
                           foundation::IndexWorkers& workers);
/// resample_oneshot made a stretch of its output at a time, each from the input frames it reads: a
/// long recording read in order is converted holding a window of it, the same bits as the whole
/// call on any stretches and any number of workers.
///
///   const OneshotStretches plan(16000, 48000, input_frames);
///   const auto [from, to] = plan.input_for(begin, end);  // hold input frames from .. to - 1
///   plan.make(window, window_first, begin, end, out, workers);
class OneshotStretches {
public:
    /// Throws InvalidArgument for bad rates as StreamResampler does; equal rates pass frames through.
    OneshotStretches(double in_rate, double out_rate, std::size_t input_frames);
    /// The frames of the whole result (oneshot_frames).
    [[nodiscard]] std::size_t frames() const noexcept { return frames_; }
    /// The rates are equal: the result is the input.
    [[nodiscard]] bool is_identity() const noexcept { return design_.is_identity(); }
    /// The input frames [first, second) that the result's frames [begin, end) are made from.
    [[nodiscard]] std::pair<std::size_t, std::size_t> input_for(std::size_t begin, std::size_t end) const;
    /// The result's frames [begin, end) into `out` ((end - begin) x channels samples, interleaved)
    /// from `window`, the input frames window_first .. window_first + window.frames() - 1, which hold
    /// input_for(begin, end); split over `workers`. Throws InvalidArgument for frames past the
    /// result, an `out` of another size or a window that lacks frames those read.
    void make(AudioView window, std::size_t window_first, std::size_t begin, std::size_t end, std::span<float> out,
              foundation::IndexWorkers& workers) const;

private:
    StreamResampler design_;
    std::size_t input_frames_, frames_, lo_;
};

/// The stage resample_oneshot reports its pieces under.
inline constexpr std::string_view RESAMPLE_STAGE = "resample";

/// The same, fed to the resampler `chunk_frames` input frames at a time (all at once for 0); the
/// samples are the same to the bit. After each piece `control` hears the input frames done of
/// all of them (an empty input: 0 of 0), and then a stop asked of it ends the call with
/// tarkel::Cancelled; what its sink throws ends the call too.
[[nodiscard]] AudioBuffer resample_oneshot(AudioView x, double in_rate, double out_rate, std::size_t chunk_frames,
                                           const foundation::JobControl& control);

}  // namespace tarkel::signal
