#pragma once
#include "audio/audio_backend.h"
#include "audio/owned_stream.h"   // OwnedOutput held by value
#include "signal/audio_buffer.h"  // AudioBuffer held by value

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarkel::signal {
class StreamResampler;
}

namespace tarkel::audio {

/// Plays one buffer of pane audio (mono or stereo, any rate) on a 2-channel float32 output stream.
/// The stream never runs below OUTPUT_SR: a lower-rate buffer (and a higher-rate one the device
/// refuses) is resampled block by block inside the callback, so loading costs no conversion. Once
/// open, the stream runs continuously; play and pause only choose audio or silence. No clip or
/// fade: the buffer's samples reach the device multiplied by the source's scale (in double, then
/// rounded to float, before any resampling), unchanged at scale 1, so a pane's gain and
/// normalisation play without a scaled copy of the buffer.
///
/// Thread: the public operations on one control thread (the GUI thread); the callback on the audio
/// library's thread. The player's lock guards the playback state; the callback holds it for a
/// whole block, the operations only for their short changes. The stream is opened, stopped and
/// closed on the backend's owner (owned_stream.h), and whether the device takes a higher rate is
/// asked there too, just before the open: no operation waits for the library.
class AudioPlayer {
public:
    static constexpr int OUTPUT_SR = 48000;         // lowest stream rate, Hz
    static constexpr double BLOCK_SECONDS = 0.085;  // one output block

    /// `backend` must outlive the player. Opens nothing.
    explicit AudioPlayer(AudioBackend& backend);
    /// Closes the stream.
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Selects the output device (none: the default output), re-chooses the stream rate for the
    /// loaded buffer and always reopens the stream. A failed open prints
    /// "[AudioPlayer] Failed to open stream: ..." on standard output, from the backend's owner;
    /// the player stays usable.
    void set_device(std::optional<int> device_idx);
    [[nodiscard]] std::optional<int> device() const;

    /// Sets a new source at position 0: a plain vector (mono), or frames x channels (one column is
    /// mono, two are left and right, further columns are dropped). Rate in Hz, truncated to an
    /// integer; throws signal::InvalidArgument for a rate below 1 and then changes nothing. Every
    /// sample plays multiplied by `scale`. The playing state stays.
    void load_mono(signal::AudioBuffer audio, double sample_rate, double scale = 1.0);
    /// As load_mono(), but keeps the playhead time, clamped to the new buffer's end.
    void replace_source(signal::AudioBuffer audio, double sample_rate, double scale = 1.0);

    /// Moves the read position to `time_seconds` of the buffer, clamped to 0 .. its end.
    void seek(double time_seconds);
    /// Starts playback; from the end, restarts at 0. Nothing without a buffer.
    void play();
    void pause();
    /// Flips playback and returns the new state; false without a buffer.
    bool toggle();
    [[nodiscard]] bool is_playing() const;
    /// The read position in seconds of the buffer.
    [[nodiscard]] double position_seconds() const;
    [[nodiscard]] bool has_source() const;
    /// Closes the stream only (posted; the callback is not called once it returns): buffer,
    /// position, playing state and device stay.
    void close();

    /// The rate the stream was last opened at, Hz; OUTPUT_SR before the first opening.
    [[nodiscard]] int stream_rate() const;

private:
    void set_source(signal::AudioBuffer audio, double sample_rate, double scale, bool keep_position);
    void reopen_stream();
    void close_stream();
    void reset_rs_locked();
    std::size_t rs_take_locked(std::size_t frames);  // leaves the frames at the front of rs_fifo_

    // ---- audio thread ----
    CallbackResult callback(float* out, std::size_t frames) noexcept;

    OwnedOutput output_;  // control thread only
    // Set on the owner as each stream's rate is chosen, read by the callback and stream_rate().
    std::shared_ptr<std::atomic<int>> opened_sr_ = std::make_shared<std::atomic<int>>(OUTPUT_SR);

    mutable std::mutex lock_;                   // guards every field below
    std::optional<signal::AudioBuffer> audio_;  // plain vector (mono) or 2 columns
    std::size_t source_channels_ = 1;
    double scale_ = 1.0;
    std::vector<float> rs_scaled_;  // a scaled slice on its way to the resampler
    int sample_rate_ = OUTPUT_SR;
    int wanted_sr_ = OUTPUT_SR;                    // the source's rate, OUTPUT_SR for a lower one
    std::unique_ptr<signal::StreamResampler> rs_;  // to OUTPUT_SR; none for a source at OUTPUT_SR
    bool resampling_ = false;                      // the path the last block took
    std::vector<float> rs_fifo_;                   // resampled, not yet played; source layout
    bool rs_flushed_ = false;
    std::int64_t position_ = 0;  // source frames played or handed to the resampler
    bool playing_ = false;
    std::optional<int> device_;
};

}  // namespace tarkel::audio
