#pragma once
#include "audio/audio_backend.h"
#include "signal/audio_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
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
/// its own. The reference is brought to 48000 Hz mono when the player is built, so the callback only
/// copies samples; `finished` tells when the whole signal has been handed to the output.
///
/// Thread: construct, start and stop on the owner's thread; the callback on the audio thread, the
/// only writer of the read position. `finished` is the one hand-over; no lock is shared.
class ReferencePlayer {
public:
    static constexpr int SR = 48000;
    static constexpr double BLOCK_SECONDS = 0.02;
    static constexpr std::size_t BLOCK_FRAMES = 960;  // int(BLOCK_SECONDS * SR)

    /// A plain vector or frames x channels (mixed to their mean) at `sample_rate` Hz, resampled to
    /// SR when the integer rate differs. Throws signal::InvalidArgument for a bad rate. Opens nothing.
    ReferencePlayer(AudioBackend& backend, signal::AudioView audio, double sample_rate, std::optional<int> device);
    /// Stops.
    ~ReferencePlayer();
    ReferencePlayer(const ReferencePlayer&) = delete;
    ReferencePlayer& operator=(const ReferencePlayer&) = delete;

    /// Opens and starts the stream; throws AudioDeviceError (finished stays clear; a stream that
    /// opened but did not start is kept until stop closes it).
    void start();
    /// Stops and closes the stream, then sets `finished`. Safe at any time, more than once.
    void stop();
    /// Set when the signal has reached its end or the player was stopped.
    [[nodiscard]] const Event& finished() const noexcept { return finished_; }
    /// The prepared signal: 48000 Hz mono.
    [[nodiscard]] const std::vector<float>& signal() const noexcept { return audio_; }

private:
    // ---- audio thread ----
    CallbackResult callback(float* out, std::size_t frames) noexcept;

    AudioBackend& backend_;
    std::vector<float> audio_;
    std::size_t pos_ = 0;  // written by the callback only
    std::optional<int> device_;
    std::unique_ptr<AudioStream> stream_;
    Event finished_;
};

}  // namespace tarkel::audio
