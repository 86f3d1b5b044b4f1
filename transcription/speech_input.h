#pragma once
#include "signal/audio_buffer.h"  // AudioBuffer taken and returned by value
#include "signal/resampler.h"     // the stream's resampler, held by value

#include <string>
#include <vector>

// The two adapters on either side of the speech model: a track's rendered buffer, whatever its
// channels and rate, as the model's input (one channel of float32 at 16 kHz), and the texts of
// decoded segments as one transcript. Stateless, any thread; a SpeechInputStream is used by one
// thread at a time.
namespace tarkel::transcription {

/// to_16k over a recording that comes in consecutive blocks, for one too long to be held whole:
/// each block (any number of channels, the same in every block) becomes its share of the model's
/// input as it arrives, and the blocks' shares followed by finish()'s are to_16k's samples of the
/// whole recording, bit for bit (the resampler sums each output sample in one fixed order however
/// its input was cut).
class SpeechInputStream {
public:
    /// Blocks at `sample_rate` Hz, truncated to whole Hz. Throws the resampler's InvalidArgument
    /// "bad rates: <rate> -> 16000".
    explicit SpeechInputStream(double sample_rate);
    /// The 16 kHz mono samples that became due with `block`, as a plain vector. Throws
    /// TranscriptionError "expected mono or (N, C) audio, got shape (N, 0)" for frames without
    /// channels.
    [[nodiscard]] signal::AudioBuffer push(signal::AudioView block);
    /// The resampler's tail, as to_16k appends it; once, after the last block.
    [[nodiscard]] signal::AudioBuffer finish();

private:
    signal::StreamResampler resampler_;
    std::vector<float> mean_;  // a block of several channels, mixed down
    bool fed_ = false;
};

/// One channel at WHISPER_SR: a plain vector or one column as it is, several columns as their
/// per-frame mean (in float). `sample_rate` is truncated to whole Hz; at 16000 Hz a contiguous
/// mono buffer comes back as a handle on the same samples (no copy), at any other rate a fresh
/// StreamResampler(rate, 16000) takes the whole channel in one process() and its flush() tail
/// is appended. Throws TranscriptionError "expected mono or (N, C) audio, got shape (N, 0)" for
/// frames without channels, and the resampler's InvalidArgument "bad rates: <rate> -> 16000".
[[nodiscard]] signal::AudioBuffer to_16k(const signal::AudioBuffer& buffer, double sample_rate);

/// The texts trimmed of Unicode white space, empty ones dropped, joined by one space.
[[nodiscard]] std::string join_segment_texts(const std::vector<std::string>& texts);

}  // namespace tarkel::transcription
