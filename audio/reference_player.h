#pragma once
#include "audio/audio_backend.h"
#include "audio/owned_stream.h"  // OwnedOutput held by value
#include "signal/audio_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tarkel::audio {

/// Set once, waited for by any number of threads.
class Event {
public:
    void set();
    [[nodiscard]] bool is_set() const;
    /// True once set; false when `timeout_s` passed first.
    bool wait(double timeout_s) const;

private:
    mutable std::mutex lock_;  // guards set_
    mutable std::condition_variable changed_;
    bool set_ = false;
};

/// Plays an echo reference once on the AEC speaker while a take records, on an output stream of
/// its own. The reference is brought to 48000 Hz mono before the player plays it (speaker_signal,
/// which a worker may run ahead for an hour-long reference), so the callback only copies samples;
/// `finished` tells when the whole signal has been handed to the output. A signal may come in
/// pieces played one after the other (audio::playback_pieces: the calibration's pre-roll, then
/// the reference's own samples), so that it is never copied into one.
///
/// Thread: construct, start and stop on the holder's thread, which they never make wait (the stream
/// is opened and closed on the backend's owner, owned_stream.h); the callback on the audio thread,
/// the only writer of the read position. `finished` is the one hand-over.
class ReferencePlayer {
public:
    static constexpr int SR = 48000;
    static constexpr double BLOCK_SECONDS = 0.02;
    static constexpr std::size_t BLOCK_FRAMES = 960;  // int(BLOCK_SECONDS * SR)

    /// `audio`, a plain vector or frames x channels (mixed to their mean) at `sample_rate` Hz, as
    /// the player plays it: mono at SR, resampled when the integer rate differs. A contiguous mono
    /// buffer already at SR comes back as it is, its samples shared, not copied. Throws
    /// signal::InvalidArgument for a bad rate and signal::OutOfMemory. Any thread.
    [[nodiscard]] static signal::AudioBuffer speaker_signal(const signal::AudioBuffer& audio, double sample_rate);
    /// The signal made of `pieces` (plain vectors, played one after the other) at `sample_rate`
    /// Hz, as the player plays it: at SR the pieces themselves, their samples shared; at another
    /// rate one piece, the whole resampled (the bits of speaker_signal of the pieces joined).
    /// Throws as speaker_signal does. Any thread.
    [[nodiscard]] static std::vector<signal::AudioBuffer> speaker_signal(const std::vector<signal::AudioBuffer>& pieces,
                                                                         double sample_rate);
    /// Plays speaker_signal(audio, sample_rate), which costs nothing for a signal already so.
    /// Throws as it does. Opens nothing.
    ReferencePlayer(AudioBackend& backend, const signal::AudioBuffer& audio, double sample_rate,
                    std::optional<int> device);
    /// Plays speaker_signal(pieces, sample_rate), one piece after the other.
    ReferencePlayer(AudioBackend& backend, const std::vector<signal::AudioBuffer>& pieces, double sample_rate,
                    std::optional<int> device);
    /// Stops.
    ~ReferencePlayer();
    ReferencePlayer(const ReferencePlayer&) = delete;
    ReferencePlayer& operator=(const ReferencePlayer&) = delete;

    /// Posts the open and start of the stream; `done` (it must not touch the player, which may be
    /// gone by then) is told once, on an owner thread: none once it plays, else the library's
    /// error (finished stays clear) or OUTPUT_NOT_ANSWERING.
    void start(CallOutcome done);
    /// Posts the stop and close of the stream, then sets `finished`; the callback is not called
    /// after it returns. Safe at any time, more than once.
    void stop();
    /// Set when the signal has reached its end or the player was stopped.
    [[nodiscard]] const Event& finished() const noexcept { return finished_; }
    /// The prepared signal: 48000 Hz mono, in the pieces it plays one after the other.
    [[nodiscard]] const std::vector<signal::AudioBuffer>& signal() const noexcept { return audio_; }

private:
    // ---- audio thread ----
    CallbackResult callback(float* out, std::size_t frames) noexcept;

    // Held so that the samples outlive the stream; read through pieces_.
    std::vector<signal::AudioBuffer> audio_;
    std::vector<std::span<const float>> pieces_;
    std::size_t piece_ = 0;  // written by the callback only, with pos_ within that piece
    std::size_t pos_ = 0;
    std::optional<int> device_;
    Event finished_;
    OwnedOutput output_;
};

}  // namespace tarkel::audio
