#pragma once
#include "audio/audio_backend.h"
#include "foundation/error.h"  // base of BrokerError

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
// Every call into the audio library (the open and start, the stop and close) runs on the backend's
// owner (audio_owner.h), one at a time in the order asked. The *_async calls return at once and
// tell their outcome later, on an owner thread; the plain calls wait for that outcome, so only a
// thread that may wait (never the GUI's) makes them. A call that outlives DEVICE_BOUND_S is given
// up on: it is reported as DEVICE_NOT_ANSWERING (and so is every call queued behind it), and a
// stream it opened or still stops is closed by the owner whenever the library returns. Until then
// every subscribe fails at once with that text, so the window that asks again later learns that
// the device is back when its open succeeds.
//
//   broker.subscribe_async(handle, device, 12, 48000, [](const std::optional<std::string>& failure) {
//       post_to_gui(failure);                 // a broker thread: post, never touch widgets
//   });

// Blocks are dated on a capture clock: every block's arrival bounds the capture time of the stream's
// frame 0 from above; the smallest bound over a sliding window of 1 to 2 s follows the drift between
// the audio clock and the monotonic clock. Before the window has rolled twice, the time read just
// before the stream started (a lower bound) stands in.
namespace tarkel::audio {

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

/// How a posted subscribe or release ended (audio_owner.h CallOutcome; DEVICE_NOT_ANSWERING when
/// it was given up on).
using BrokerOutcome = CallOutcome;

/// Wraps a callable as a subscriber.
[[nodiscard]] Subscriber make_subscriber(SubscriberCallback callback);

/// Thread: the *_async calls and the queries from any non-audio thread; subscribe, unsubscribe
/// and close from a thread that may wait up to DEVICE_BOUND_S (never the GUI thread); subscriber
/// callbacks on the audio thread (they must never subscribe, unsubscribe or close: InternalError).
class InputBroker {
public:
    static constexpr double LATENCY_S = 0.2;       // suggested input latency; period of the bursts
    static constexpr std::size_t BLOCKSIZE = 128;  // frames per block
    static constexpr double CLOCK_WINDOW_S = 1.0;  // window of the capture clock
    static constexpr double FIRST_CALLBACK_TIMEOUT_S = 1.5;
    /// The longest the owner's open, or stop and close, of a stream may take before it is given up on.
    static constexpr double DEVICE_BOUND_S = AudioOwner::DEVICE_BOUND_S;

    /// `backend` must outlive the broker. Opens nothing.
    explicit InputBroker(AudioBackend& backend, MonotonicClock clock = monotonic_seconds);
    /// close(): drops every subscriber and waits at most DEVICE_BOUND_S for the stream's stop and
    /// close. A call given up on, and the close behind it, end on the owner once the library
    /// returns; they hold what they touch, and no subscriber is called after this returns.
    ~InputBroker();
    InputBroker(const InputBroker&) = delete;
    InputBroker& operator=(const InputBroker&) = delete;

    /// Number of 128-frame blocks that arrive back to back once per LATENCY_S: 25 at 16000 Hz, 69 at
    /// 44100 Hz, 75 at 48000 Hz.
    [[nodiscard]] static int blocks_per_period(double sample_rate);

    /// Registers `callback` on the worker; the first subscriber opens the stream (float32, else
    /// int32). `done` is told none once `callback` is registered, else why not: a stream of another
    /// device, channel count or rate is open, both formats were refused ("InputBroker open failed
    /// -- <kind>: <msg>"), or DEVICE_NOT_ANSWERING when the open outlived DEVICE_BOUND_S or an
    /// earlier call still does.
    void subscribe_async(Subscriber callback, int device_idx, int n_channels, int sample_rate, BrokerOutcome done);
    /// subscribe_async() waited for: returns `callback`, or throws BrokerError with the reason.
    Subscriber subscribe(Subscriber callback, int device_idx, int n_channels, int sample_rate);
    /// Removes every entry that is `callback` before it returns: `callback` is then not running
    /// and will not be called again. The last one's stream is stopped and closed on the worker;
    /// `done` is told none once that returned (or nothing was to close), or DEVICE_NOT_ANSWERING
    /// when it was given up on.
    void unsubscribe_async(const Subscriber& callback, BrokerOutcome done);
    /// unsubscribe_async() waited for.
    void unsubscribe(const Subscriber& callback);
    /// Drops every subscriber without telling them and closes the stream, waiting for that at
    /// most DEVICE_BOUND_S.
    void close();
    /// close() posted: the subscribers are dropped before it returns; `done` (may be empty) is told
    /// none once the stream was closed, or DEVICE_NOT_ANSWERING when that was given up on.
    void close_async(BrokerOutcome done);

    [[nodiscard]] bool is_open() const;
    /// False while a call into the audio library that the broker gave up on has not returned:
    /// every other call into the library (a device list too) would wait behind it. Takes no lock.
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
    // Everything the owner's calls and the stream's callback touch. Each call holds it, so that a
    // call given up on still finds it once the library returns, after the broker is gone.
    class Core;
    std::shared_ptr<Core> core_;
};

}  // namespace tarkel::audio
