#pragma once
#include "signal/audio_buffer.h"  // AudioBuffer taken and returned by value

#include <string>
#include <vector>

// The two adapters on either side of the speech model: a track's rendered buffer, whatever its
// channels and rate, as the model's input (one channel of float32 at 16 kHz), and the texts of
// decoded segments as one transcript. Stateless; any thread.
namespace tarkel::transcription {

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
