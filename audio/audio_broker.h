#pragma once
#include "audio/audio_backend.h"
#include "foundation/error.h"  // base of BrokerError

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The one owner of the program's capture stream. A raw capture endpoint is exclusive while open
// (one process, one stream), yet the recorder, the live monitor and the DoA windows want the same
// microphone at once: they subscribe here, and every 128-frame block of the single stream is handed
// to each of them on the audio thread. The first subscriber opens the stream, the last one to leave
// closes it; a running stream is never reconfigured for a later subscriber.
//
//   InputBroker broker(backend);
//   Subscriber handle = broker.subscribe(make_subscriber([&](const CaptureBlock& b, std::string_view) {
//       copy_into_preallocated(b);            // audio thread: fast work only
//   }), device, 12, 48000);
//   ...
//   broker.unsubscribe(handle);               // after it returns, `handle` is never called again
//
// The subscriber list is an immutable snapshot that the audio callback reads without a lock. A
// replaced snapshot is freed, and unsubscribe()/close() return, only once no dispatch that may still
// see the old snapshot is running: a small two-epoch grace period (like RCU) that costs the audio
// thread two atomic increments per block and never makes it wait.
//
// Every call into the audio library (the open and start, the stop and close) runs on the broker's
// own worker, and the caller waits for it at most DEVICE_BOUND_S: a device that stops answering
// (a stop joining a capture thread that waits on a suspended sound server) is abandoned there,
// reported as DEVICE_NOT_ANSWERING and closed by the worker whenever the call returns, while the
// caller goes on. Until then a subscribe that needs a stream fails at once with that text, so the
// window that asks again later learns that the device is back when its open succeeds.
//
// Blocks are dated on a capture clock: every block's arrival bounds the capture time of the stream's
// frame 0 from above; the smallest bound over a sliding window of 1 to 2 s follows the drift between
// the audio clock and the monotonic clock. Before the window has rolled twice, the time read just
// before the stream started (a lower bound) stands in.
namespace tarkel::audio {

/// Why an open fails while a call into the audio library has outlived the broker's wait for it.
inline constexpr std::string_view DEVICE_NOT_ANSWERING = "the input device stopped answering; reopening when it returns";

/// A subscribe that cannot be served: another stream format is open, the device refused to open,
/// or it stopped answering.
class BrokerError : public tarkel::Error {
public:
    using Error::Error;
};

/// One capture block as the audio library delivers it, lent for the duration of the call.
struct CaptureBlock {
    const void* data = nullptr;
    std::size_t frames = 0;
    std::size_t channels = 0;
    SampleFormat format = SampleFormat::float32;

    /// The interleaved samples of a "float32" block (empty for another format).
    [[nodiscard]] std::span<const float> float32() const {
        return format == SampleFormat::float32 ? std::span(static_cast<const float*>(data), frames * channels)
                                               : std::span<const float>();
    }
    /// The interleaved, unscaled samples of an "int32" block (empty for another format).
    [[nodiscard]] std::span<const std::int32_t> int32() const {
        return format == SampleFormat::int32 ? std::span(static_cast<const std::int32_t*>(data), frames * channels)
                                             : std::span<const std::int32_t>();
    }
};

/// Receives each block and the stream's sample format name ("float32" or "int32"); runs on the
/// audio thread. An escaping error is reported and does not stop the stream.
using SubscriberCallback = std::function<void(const CaptureBlock& block, std::string_view dtype_name)>;

/// A subscriber's identity: subscribe() returns it and unsubscribe() matches it by pointer.
using Subscriber = std::shared_ptr<const SubscriberCallback>;

/// Wraps a callable as a subscriber.
[[nodiscard]] Subscriber make_subscriber(SubscriberCallback callback);

/// Thread: subscribe, unsubscribe, close and the queries from any non-audio thread; subscriber
/// callbacks on the audio thread (they must never subscribe, unsubscribe or close: InternalError).
class InputBroker {
public:
    static constexpr double LATENCY_S = 0.2;           // suggested input latency; period of the bursts
    static constexpr std::size_t BLOCKSIZE = 128;      // frames per block
    static constexpr double CLOCK_WINDOW_S = 1.0;      // window of the capture clock
    static constexpr double FIRST_CALLBACK_TIMEOUT_S = 1.5;
    /// The longest a caller waits for the worker's open, or stop and close, of a stream.
    static constexpr double DEVICE_BOUND_S = 1.0;

    /// `backend` must outlive the broker. Opens nothing; starts the broker's worker. Throws
    /// std::system_error when no thread can start.
    explicit InputBroker(AudioBackend& backend, MonotonicClock clock = monotonic_seconds);
    /// Closes the stream, then waits for the worker to finish what it holds, an abandoned call
    /// included (its stream's callback still reaches this broker).
    ~InputBroker();
    InputBroker(const InputBroker&) = delete;
    InputBroker& operator=(const InputBroker&) = delete;

    /// Number of 128-frame blocks that arrive back to back once per LATENCY_S: 25 at 16000 Hz, 69 at
    /// 44100 Hz, 75 at 48000 Hz.
    [[nodiscard]] static int blocks_per_period(double sample_rate);

    /// Registers `callback`; the first subscriber opens the stream (float32, else int32). Throws
    /// BrokerError when a stream of another device, channel count or rate is open, when both
    /// formats are refused ("InputBroker open failed -- <kind>: <msg>"), or with
    /// DEVICE_NOT_ANSWERING when the open outlives DEVICE_BOUND_S or an earlier call still has;
    /// the callback is then not registered. Returns `callback`.
    Subscriber subscribe(Subscriber callback, int device_idx, int n_channels, int sample_rate);
    /// Removes every entry that is `callback`; the last one closes the stream, waiting for that at
    /// most DEVICE_BOUND_S. Once it returns, `callback` is not running and will not be called again.
    void unsubscribe(const Subscriber& callback);
    /// Closes the stream (waiting for that at most DEVICE_BOUND_S) and drops every subscriber
    /// without telling them.
    void close();

    [[nodiscard]] bool is_open() const;
    /// False while a call into the audio library that the broker stopped waiting for has not
    /// returned: every other call into the library (a device list too) would wait behind it.
    /// Takes no lock.
    [[nodiscard]] bool answering() const noexcept;
    /// Entries in the list; a callback subscribed twice counts twice. Takes no lock.
    [[nodiscard]] std::size_t n_subscribers() const noexcept;
    /// Monotonic capture time of the first frame of the block being delivered (or of the last one
    /// delivered); 0.0 before the first block ever. Takes no lock.
    [[nodiscard]] double chunk_capture_time() const noexcept;
    /// Seconds since the last callback; none while closed or before the stream's first callback.
    [[nodiscard]] std::optional<double> seconds_since_last_callback() const;
    /// True when the open stream has delivered nothing more than FIRST_CALLBACK_TIMEOUT_S after the
    /// start of its open.
    [[nodiscard]] bool check_first_callback_timeout() const;

private:
    struct CaptureClock;
    struct Worker;
    struct StreamShape {
        SampleFormat format;
        std::size_t channels;
        double sample_rate;
    };
    using SubscriberList = std::vector<Subscriber>;

    /// Opens the stream on the worker, waiting at most DEVICE_BOUND_S.
    void open_locked();
    void publish_locked(std::vector<Subscriber> next);
    void wait_for_dispatches();
    /// Stops and closes `stream` on the worker, waiting at most DEVICE_BOUND_S (not at all while
    /// the worker sits in an abandoned call).
    void release(std::unique_ptr<AudioStream> stream);
    void require_not_in_dispatch(const char* operation) const;
    std::unique_ptr<AudioStream> take_stream_locked();
    InputCallback make_callback(SampleFormat format, std::shared_ptr<CaptureClock> clock);

    // ---- audio thread ----
    void on_block(const void* samples, std::size_t frames, unsigned status, const StreamShape& shape,
                  CaptureClock& clock) noexcept;

    AudioBackend& backend_;
    MonotonicClock clock_;

    // Guards the stream and its description, the owned subscriber list and the open/close
    // transitions. Never taken by the audio callback.
    mutable std::mutex lock_;
    std::unique_ptr<AudioStream> stream_;
    std::optional<int> device_idx_;
    int n_channels_ = 0;
    int sample_rate_ = 0;
    std::optional<SampleFormat> dtype_;
    std::unique_ptr<const SubscriberList> subs_owner_;
    double t_opened_ = 0.0;

    // Read by the audio callback without a lock; replaced whole under lock_.
    std::atomic<const SubscriberList*> subs_{nullptr};
    std::atomic<std::size_t> n_subs_{0};
    // Grace periods: each dispatch registers in the counter of the epoch it saw.
    std::mutex grace_lock_;  // serialises epoch flips
    std::atomic<std::uint64_t> epoch_{0};
    std::array<std::atomic<int>, 2> active_{};

    // Written by the callback, read by other threads; each a single value.
    std::atomic<bool> first_cb_{false};
    std::atomic<bool> cb_failed_{false};
    std::atomic<double> t_last_cb_{0.0};
    std::atomic<double> chunk_t0_{0.0};

    // Last, so that it goes first: its calls may still use the members above.
    std::unique_ptr<Worker> worker_;
};

}  // namespace tarkel::audio
