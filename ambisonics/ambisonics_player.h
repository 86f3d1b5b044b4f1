#pragma once
#include "ambisonics/ambisonics_types.h"
#include "ambisonics/head.h"
#include "ambisonics/live_ring.h"
#include "ambisonics/seqlock.h"  // the published head
#include "audio/audio_backend.h"
#include "audio/owned_stream.h"  // OwnedOutput and OwnedInput held by value
#include "signal/audio_buffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Plays a loaded Pellow take (frames × 4: W, L, R, Z at SAMPLE_RATE) through one ViewRenderer to
// a stereo output stream, for a listener whose head the Ambisonics window steers. The output
// stream is open only while playing (pause closes it, so the device is free again); it asks for
// blocks of HOP frames, each rendered for the head turned about the vertical by the front offset,
// scaled by the gain and clipped to ±1. At the end of the take the stream keeps rendering silence
// with finished() true until the caller pauses.
//
// Live monitoring opens a capture stream of the player's own on the chosen device; the capsule
// columns of every captured block queue in a LiveRing, which the output stream renders from once
// LIVE_PRIME frames have gathered (and again after every underrun), at most LIVE_MAX_BACKLOG
// frames behind.
//
// Both streams are opened, stopped and closed on the backend's owner (audio/owned_stream.h): no
// operation waits for the audio library, each posts its calls and returns. How they went is told
// to the operation's `done`, once, on an owner thread: the window posts it back to its own thread.
// A stream whose stop outlives the owner's bound is abandoned (told DEVICE_NOT_ANSWERING for the
// capture, OUTPUT_NOT_ANSWERING for the output) and closed by the owner once the library lets go;
// the player counts as stopped meanwhile, and its next play or start_live opens once the library
// answers again.
//
//   player.play([post](const std::optional<std::string>& failure) {
//       post([failure] { if (failure) { player.stop_live(); show(*failure); } });
//   });
//
// Threads: every public operation runs on one control (GUI) thread; the output and capture
// callbacks run on the audio library's threads; the outcomes on the owner's. The renderer, the
// loaded take, the position and the finished flag change under one plain mutex, never held while a
// stream's gate is shut (shutting waits for a callback that may be waiting for it). The head, the
// front offset, the gain and the mode are written by the control thread without the lock, each
// whole: the head through a seqlock, the rest as atomics. Nothing on the callback allocates for
// blocks of up to MAX_BLOCK frames.
namespace tarkel::ambisonics {

class ViewRenderer;

class AmbisonicsPlayer {
public:
    /// The most frames one output callback can render; a larger block ends the stream.
    static constexpr std::size_t MAX_BLOCK = 8 * static_cast<std::size_t>(HOP);
    /// Live frames queued before live rendering starts.
    static constexpr std::size_t LIVE_PRIME = 2 * static_cast<std::size_t>(HOP);
    /// Live frames queued at most before the oldest captured blocks are dropped.
    static constexpr std::size_t LIVE_MAX_BACKLOG = 12 * static_cast<std::size_t>(HOP);

    /// Streams open through `backend` (not null: InternalError); a null `renderer` means a renderer
    /// with all its defaults (the shipped tables). A given renderer is not reset. Opens nothing.
    explicit AmbisonicsPlayer(std::shared_ptr<audio::AudioBackend> backend,
                              std::shared_ptr<ViewRenderer> renderer = nullptr);
    /// Closes any stream (posted; no callback reaches the player once this returns).
    ~AmbisonicsPlayer();
    AmbisonicsPlayer(const AmbisonicsPlayer&) = delete;
    AmbisonicsPlayer& operator=(const AmbisonicsPlayer&) = delete;

    [[nodiscard]] ViewRenderer& renderer() { return *renderer_; }
    /// Why the last attempt to start failed: a refused choice ("InvalidArgument: …"), a refused open
    /// ("AudioDeviceError: …") or an open given up on (the not-answering text), once it is told;
    /// none from the start of each attempt until a failure of it is told. Any thread.
    [[nodiscard]] std::optional<std::string> error() const;

    /// Makes `capsules` the take to play from its first frame and picks the calibration for it
    /// (the 3-D bank only when the renderer has it and Z is live). A contiguous frames × 4 buffer is
    /// kept as the same handle, another layout is copied first (outside the lock). A running
    /// output switches to it at its next block. Throws signal::InvalidArgument "capsules must have
    /// 4 columns (W, L, R, Z), got 3" for another width.
    void load(const signal::AudioBuffer& capsules);
    /// Moves to frame `sample`, clamped into 0 … length(); clears finished() and resets the
    /// renderer. Nothing while nothing is loaded.
    void seek(std::int64_t sample);
    /// Ends live monitoring, then posts the open of the output, which plays from position() (from 0
    /// with a reset renderer when at the end). `done` (may be empty; it must not touch the player,
    /// which may be gone) is told once, as audio/audio_owner.h tells: none once the streams stopped
    /// and the output runs, else the first failure, which error() then holds. False with error()
    /// unchanged when nothing is loaded (`done` told none), and false when the failure is told
    /// before play() returns (the owner runs calls on this thread, or knows the library does not
    /// answer); true else.
    bool play(audio::CallOutcome done = {});
    /// Closes the output stream (posted); position, renderer and a running capture keep their
    /// state. `done` as for play().
    void pause(audio::CallOutcome done = {});
    /// Ends live monitoring and closes every stream (posted); the take, position() and finished()
    /// stay. `done` as for play().
    void close(audio::CallOutcome done = {});

    /// Monitors the capture `choice` names: closes the output, empties the ring, uses Z when the
    /// renderer has the 3-D bank, resets the renderer, posts the open of the capture (the device's
    /// default low input latency, frames chosen by the host) and then of the output. `done` as for
    /// play(). A failure told before start_live() returns ends live monitoring at once, leaving no
    /// stream open, and returns false; one told later leaves is_live() true until the caller's
    /// stop_live(). A choice whose channel count is below 1 or whose capsule column lies outside
    /// the opened channels is refused before anything else changes: false, error() and `done` told
    /// "InvalidArgument: capture column 5 is outside the 4 opened channels".
    bool start_live(const InputChoice& choice, audio::CallOutcome done = {});
    /// Closes the capture, then, when live, the output (posted). Nothing when neither is open.
    /// `done` as for play().
    void stop_live(audio::CallOutcome done = {});

    /// Whether an output open was posted since the last close and has not been told a failure.
    [[nodiscard]] bool is_playing() const { return output_.is_open(); }
    [[nodiscard]] bool is_live() const { return live_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t position() const { return pos_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t length() const { return src_ ? static_cast<std::int64_t>(src_->frames()) : 0; }
    [[nodiscard]] bool finished() const { return finished_.load(std::memory_order_relaxed); }

    /// A level head turned `yaw` radians to the left.
    void set_yaw(double yaw);
    /// The head's front, left and up rows in the field's frame, copied.
    void set_orientation(const Mat3& head);
    /// The same from nine numbers row by row; throws signal::InvalidArgument "a head orientation
    /// needs 9 numbers, got 8" for another count, keeping the old head.
    void set_orientation(std::span<const double> head);
    /// The field azimuth (radians, left positive) of the source drawn dead ahead.
    void set_front_offset(double azimuth);
    /// One of RENDER_MODES, from the next block; throws signal::InvalidArgument "unknown rendering
    /// mode 'Stereo'" for any other text, the mode unchanged.
    void set_render_mode(std::string_view mode);
    /// The output gain 10^(db / 20), from the next block.
    void set_gain_db(double db);
    [[nodiscard]] double gain() const { return gain_.load(std::memory_order_relaxed); }
    /// The output device (none: the default output); an open output reopens on it (posted) and goes
    /// on at the same frame. A failing reopen leaves the player stopped with error() set. `done` as
    /// for play().
    void set_output_device(std::optional<int> device, audio::CallOutcome done = {});

private:
    /// One outcome for the calls one operation posts: the first failure, or none once all of them
    /// returned. Each call joins with part() as the operation posts it; seal() once it posted them
    /// all. A part may be told before seal(), on the control thread, when the owner tells at once.
    class Joined {
    public:
        explicit Joined(audio::CallOutcome done);
        [[nodiscard]] audio::CallOutcome part();
        void seal();

    private:
        struct State;
        static void finish(State& state, const std::optional<std::string>& failure);
        std::shared_ptr<State> state_;
    };
    struct Failures;

    /// Starts an attempt: error() none until one of its failures is told; its number.
    std::uint64_t begin_attempt();
    /// `done` for a call of attempt `attempt`, noting its failure for error() on the way.
    audio::CallOutcome noted(std::uint64_t attempt, audio::CallOutcome done);
    void open_output(Joined& joined, std::uint64_t attempt);
    void close_output(Joined& joined);
    void end_live(Joined& joined);
    audio::CallbackResult out_callback(float* out, std::size_t frames);
    void in_callback(const float* samples, std::size_t frames) noexcept;

    std::shared_ptr<audio::AudioBackend> backend_;
    std::shared_ptr<ViewRenderer> renderer_;
    std::mutex lock_;
    Seqlock<9> head_;
    std::atomic<double> front_{0.0};
    std::atomic<double> gain_{1.0};
    std::optional<int> device_;
    std::optional<signal::AudioBuffer> src_;
    std::atomic<std::int64_t> pos_{0};
    std::atomic<bool> finished_{false};
    // Written by the control thread and by the outcomes on the owner's threads; held by both.
    std::shared_ptr<Failures> failures_;
    std::atomic<bool> live_{false};
    // Made by the first start_live, before any capture opens; the input callback reads the columns
    // without the lock, which start_live writes only once the gate of the capture before is shut.
    std::unique_ptr<LiveRing> ring_;
    std::array<int, 4> live_cols_{0, 1, 2, 3};
    int live_channels_ = 4;

    // The callback's own buffers, made once: a short block padded with zeros, and the stereo.
    std::vector<float> padded_;
    std::vector<float> stereo_;

    // Control thread only. Their callbacks reach everything above: made after it, and gone first.
    audio::OwnedOutput output_;
    audio::OwnedInput capture_;
};

}  // namespace tarkel::ambisonics
