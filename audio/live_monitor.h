#pragma once
#include "audio/audio_backend.h"
#include "audio/owned_stream.h"  // OwnedOutput held by value
#include "signal/audio_buffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarkel::signal {
class StreamResampler;
}

namespace tarkel::audio {

/// Plays, live and in stereo, audio that one producer pushes in with feed(): a 2 s ring at 48000 Hz
/// drained by the output callback in 10 ms blocks.
///
/// Audio fed at another rate is converted to 48000 Hz before it enters the ring. When the ring
/// runs empty the callback holds the last frame it played (masking short gaps), and the next feed
/// puts a 50 ms cushion continuing that level in front of its audio, so there is backlog against
/// jitter. When the ring overflows the oldest audio is dropped, keeping the listener on the newest
/// material. The output stream is open only while the monitor is active.
///
///   monitor.set_volume(gain);
///   monitor.set_feed_rate(16000);
///   monitor.set_active(true);
///   ... producer thread: monitor.feed(chunk);
///   monitor.set_active(false);
///
/// Thread: set_device, set_volume, set_feed_rate, set_active, clear and close on the control
/// thread; feed (and is_active) on one producer thread at a time; the callback on the audio thread.
/// The stream is opened and closed on the backend's owner (owned_stream.h): nothing here waits for
/// the library.
/// The ring lock is held by the callback for one block and by feed only for its copy. The rate
/// converter has its own lock, so it is never reset or replaced while feed runs it.
class LiveMonitor {
public:
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr double BUFFER_SECONDS = 2.0;
    static constexpr double CUSHION_SECONDS = 0.05;
    static constexpr double MUTE_SECONDS = 0.0;  // silent part of the activation envelope
    static constexpr double FADE_SECONDS = 0.0;  // linear ramp of the activation envelope
    static constexpr std::size_t RING_FRAMES = static_cast<std::size_t>(BUFFER_SECONDS * SAMPLE_RATE);
    static constexpr std::size_t CUSHION_FRAMES = static_cast<std::size_t>(CUSHION_SECONDS * SAMPLE_RATE);
    static constexpr std::size_t BLOCK_FRAMES = 480;  // 10 ms

    /// `backend` must outlive the monitor. Opens nothing.
    explicit LiveMonitor(AudioBackend& backend, MonotonicClock clock = monotonic_seconds);
    ~LiveMonitor();
    LiveMonitor(const LiveMonitor&) = delete;
    LiveMonitor& operator=(const LiveMonitor&) = delete;

    /// Selects the output device (none: default); while active, reopens the stream when the device
    /// changed or the backend's reinitialise() ended the stream.
    void set_device(std::optional<int> device_idx);
    /// Linear output gain; below 0 or not a number becomes 0. No upper limit.
    void set_volume(double gain);
    /// The linear output gain now.
    [[nodiscard]] double volume() const;
    /// Declares the rate (Hz, truncated) of the audio that will be fed. The same rate keeps the
    /// converter and its state; another rate gets a fresh converter. Throws signal::InvalidArgument
    /// for a rate below 1 and then changes nothing.
    void set_feed_rate(double sample_rate);
    [[nodiscard]] bool is_active() const noexcept;
    /// Opens (from an empty ring) or closes the output. A failed open prints
    /// "[LiveMonitor] Failed to open stream: ..." from the backend's owner and leaves the monitor
    /// active without a stream.
    void set_active(bool active);
    /// Empties the ring, forgets the held frame and starts the converter cold.
    void clear();
    /// Pushes a plain vector (mono), a one-column matrix (mono) or frames x C (channels 0 and 1)
    /// into the ring; ignored while inactive, when empty, or with no columns. Errors of the rate
    /// converter reach the caller with the ring untouched.
    void feed(signal::AudioView samples);
    /// Inactive, stream closed; the ring is kept until the next activation.
    void close();

    /// Unplayed frames in the ring and the index of the oldest; for diagnostics and tests.
    [[nodiscard]] std::size_t fill() const;
    [[nodiscard]] std::size_t head() const;

private:
    void reopen_stream(bool only_if_ended = false);
    void close_stream();
    void push_locked(const float* frames, std::size_t n, bool repeat_one_frame);

    // ---- audio thread ----
    CallbackResult callback(float* out, std::size_t frames) noexcept;

    MonotonicClock clock_;
    OwnedOutput output_;  // control thread only
    std::atomic<bool> active_{false};
    std::atomic<double> fade_t0_{0.0};

    // Guards the converter and the declared feed rate; taken by feed around the conversion and by
    // the control thread to reset or replace the converter.
    std::mutex converter_lock_;
    int feed_sr_ = SAMPLE_RATE;
    std::unique_ptr<signal::StreamResampler> feed_rs_;

    // Guards the ring, its indices, the held frame, the gain and the device.
    mutable std::mutex lock_;
    std::vector<float> buf_;  // RING_FRAMES x 2, allocated once
    std::size_t head_ = 0;
    std::size_t fill_ = 0;
    std::optional<std::array<float, 2>> last_sample_;
    double gain_ = 1.0;
    std::optional<int> device_;
};

}  // namespace tarkel::audio
