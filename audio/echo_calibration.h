#pragma once
#include "audio/audio_broker.h"   // InputBroker::LATENCY_S bounds the echo search
#include "foundation/error.h"     // base of EchoCalibrationError
#include "signal/audio_buffer.h"  // AudioView, the captured block

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Lines a take's echo reference up with its echo. The loudspeaker's output latency, the capture
// latency and the acoustic path differ at every take, yet an echo canceller needs every reference
// sample to reach it no later than its echo. So the loudspeaker first plays a short exponential
// sweep and a second of silence, then the reference (playback_signal); once the take holds
// samples_needed() samples, measure_latency() finds the sweep's direct-path echo in the microphone
// columns, and trim_samples() says how many captured samples to drop so that capture sample n pairs
// with reference sample n and the echo arrives target_lead() samples after it.
//
//   const std::vector<float> played = playback_signal(reference, sr);    // what the speaker plays
//   ... capture at least samples_needed(sr) rows, row 0 aligned with played[0] ...
//   const LatencyMeasurement m = measure_latency(block, sr, mic_columns);
//   drop trim_samples(m.lag, sr) rows from the start of every column of the take.
//
// Constants and pure functions of their arguments only: any thread may call them at once. Every
// count of samples for a duration d is d x sr in double precision rounded to the nearest integer,
// exact halves to the even neighbour (5512.5 gives 5512). Every function throws
// EchoCalibrationError for a sample rate that is not positive.
namespace tarkel::audio {

/// A sample rate that is not positive.
class EchoCalibrationError : public tarkel::Error {
public:
    using Error::Error;
};

inline constexpr double SWEEP_S = 0.5;          // duration of the sweep
inline constexpr double SWEEP_F0 = 100.0;       // Hz: start of the sweep, lower edge of the band
inline constexpr double SWEEP_F1 = 16000.0;     // Hz: end of the sweep where 0.45 x sr is not lower
inline constexpr double SWEEP_AMPLITUDE = 0.5;  // peak of the sweep, full scale 1.0
inline constexpr double SWEEP_FADE_S = 0.01;    // raised-cosine fade at either end of the sweep
inline constexpr double GAP_S = 1.0;            // silence between the sweep and the reference
/// Latest echo arrival after the first played sample that is looked for: 0.6 s of output and
/// acoustic delay on top of the capture stream's own latency.
inline constexpr double MAX_LATENCY_S = 0.6 + InputBroker::LATENCY_S;
/// Lead of the reference over its echo after trimming: 1 m of air at 343 m/s.
inline constexpr double TARGET_LEAD_S = 1.0 / 343.0;
/// Least confidence (correlation peak over its median) of an accepted measurement.
inline constexpr double MIN_CONFIDENCE = 10.0;
/// How far before the correlation peak the direct-path onset is searched.
inline constexpr double ONSET_WINDOW_S = 0.005;
/// Fraction of the correlation peak that marks the onset.
inline constexpr double ONSET_FRACTION = 0.3;

/// The calibration sweep at `sr` Hz: sweep_samples(sr) float32 samples rising exponentially from
/// SWEEP_F0 to min(SWEEP_F1, 0.45 x sr), faded in and out (first and last samples exactly 0),
/// peak SWEEP_AMPLITUDE.
[[nodiscard]] std::vector<float> make_sweep(int sr);
/// Samples of the sweep: the least captured samples in which its echo can be measured at all.
[[nodiscard]] std::int64_t sweep_samples(int sr);
/// Samples of sweep and gap ahead of the reference in the played signal, each rounded apart.
[[nodiscard]] std::int64_t preroll_samples(int sr);
/// Captured samples the measurement needs: the sweep plus its latest possible echo (the two
/// durations summed before rounding).
[[nodiscard]] std::int64_t samples_needed(int sr);
/// Lead, in samples, of the reference over its echo after trimming.
[[nodiscard]] std::int64_t target_lead(int sr);

/// What the loudspeaker plays: the sweep, a run of zeros of GAP_S, then a float32 copy of
/// `reference`; preroll_samples(sr) + reference.size() samples.
[[nodiscard]] std::vector<float> playback_signal(std::span<const float> reference, int sr);
[[nodiscard]] std::vector<float> playback_signal(std::span<const double> reference, int sr);
/// playback_signal() in the pieces a player plays one after the other: the pre-roll (the sweep and
/// the zeros, preroll_samples(sr) samples) and `reference` (a plain vector) itself, whose samples
/// the second piece shares rather than copies: an hour's reference costs no second hour.
[[nodiscard]] std::vector<signal::AudioBuffer> playback_pieces(const signal::AudioBuffer& reference, int sr);

/// Captured samples to drop from the start of the take: the pre-roll, plus the part of a measured
/// `latency` (samples) beyond target_lead(sr). No measurement drops only sweep and gap; a latency
/// below the lead (negative ones included) adds nothing, so the echo then trails by the latency.
[[nodiscard]] std::int64_t trim_samples(std::optional<std::int64_t> latency, int sr);
/// The same alignment from the playing side: `played` delayed by the part of `latency` beyond
/// target_lead(sr), that is that many zeros followed by all of `played`.
[[nodiscard]] std::vector<float> align(std::span<const float> played, std::int64_t latency, int sr);

/// The outcome of measure_latency(). When no column shows a clear echo, `lag` is none and
/// `confidence` and `channel` still name the best column seen (0.0 and 0 when none gave a peak).
struct LatencyMeasurement {
    /// Samples from the first played sample to the direct-path arrival, 0 .. MAX_LATENCY_S x sr - 1.
    std::optional<std::int64_t> lag;
    /// Correlation peak over the median of the correlation of the deciding column.
    double confidence = 0.0;
    /// The column that decided.
    int channel = 0;

    friend bool operator==(const LatencyMeasurement&, const LatencyMeasurement&) = default;
};

/// Finds the sweep's echo in the captured block `mics` (frames x columns; a plain vector is one
/// column), row 0 aligned with the first played sample, by a generalised cross-correlation with
/// phase-transform weighting inside the sweep's band. Only the first samples_needed(sr) rows are
/// read; a shorter block is measured on the rows it has. Each listed column in `channels` is
/// measured in order (entries outside the block are skipped; a repeat is measured once, which
/// gives what measuring it again would, since a column never strictly beats itself); the column
/// with the strictly highest confidence decides, and its lag is the earliest arrival of at least
/// ONSET_FRACTION of the correlation peak within ONSET_WINDOW_S before it, which is the direct path
/// when a reflection is louder. A best confidence below MIN_CONFIDENCE gives no lag. A missing echo
/// is no error. Each calling thread keeps the transform plans and the sweep's spectrum of its last
/// rate and row count for the next call (about 7 MB at 48 kHz).
[[nodiscard]] LatencyMeasurement measure_latency(signal::AudioView mics, int sr, std::span<const int> channels);
/// The same over every column of `mics`, in order.
[[nodiscard]] LatencyMeasurement measure_latency(signal::AudioView mics, int sr);

}  // namespace tarkel::audio
