#pragma once
#include "audio/audio_owner.h"       // CallThread, the owner's outcomes
#include "audio/platform_support.h"  // RawInputSettings held by value
#include "foundation/error.h"        // base of AudioDeviceError

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one seam between this layer and the audio library. The capture broker, the players and the
// monitors open streams only through an AudioBackend: the PortAudio binding (portaudio_backend.h)
// implements it for the program, and tests implement it with fakes that call the stream callbacks
// themselves, block by block, on the test's own thread.
//
//   PortAudioBackend backend;                       // initialises the library for its lifetime
//   InputBroker broker(backend);
//   auto handle = broker.subscribe(make_subscriber(on_block), device, 12, 48000);
//
// Callbacks run on the library's audio thread. They must not throw: the binding swallows anything
// that escapes one rather than let it cross into C code. Every output stream passes the output
// limiter (output_limiter.h) here, in open_output(), whatever the backend.
//
// The backend's owner (audio_owner.h) is the one thread that makes these calls in the program:
// the broker, the players and the device lists post them there and never call from their own.
namespace tarkel::audio {

class LimiterReporter;

/// A failure the audio library reports (device busy or gone, format refused, ...).
class AudioDeviceError : public tarkel::Error {
public:
    using Error::Error;
};

/// The sample formats of a capture stream.
enum class SampleFormat { float32, int32 };

/// "float32" or "int32".
[[nodiscard]] std::string_view format_name(SampleFormat format);

/// Callback status flags, with the audio library's bit values.
enum StatusFlag : unsigned {
    INPUT_UNDERFLOW = 0x1,
    INPUT_OVERFLOW = 0x2,
    OUTPUT_UNDERFLOW = 0x4,
    OUTPUT_OVERFLOW = 0x8,
    PRIMING_OUTPUT = 0x10,
};

/// The set flags in words ("input underflow, input overflow"); empty when none is set.
[[nodiscard]] std::string status_names(unsigned flags);

/// The device's default low or high output latency.
enum class LatencyHint { low, high };

/// What an output callback tells the library after a block.
enum class CallbackResult { proceed, complete };

struct InputStreamRequest {
    int device = 0;
    int channels = 0;
    SampleFormat format = SampleFormat::float32;
    double suggested_latency_s = 0.0;
    double sample_rate = 0.0;
    std::size_t frames_per_buffer = 0;
    std::optional<RawInputSettings> host_settings;  // none: no host-API-specific stream info
};

struct OutputStreamRequest {
    std::optional<int> device;  // none: the default output device
    int channels = 2;           // the output is always float32
    double sample_rate = 0.0;
    std::size_t frames_per_buffer = 0;
    LatencyHint latency = LatencyHint::low;
};

/// One host API as the audio library lists it.
struct HostApiInfo {
    std::string name;
    int default_input_device = -1;  // a device index; -1: none
    int default_output_device = -1;

    friend bool operator==(const HostApiInfo&, const HostApiInfo&) = default;
};

/// One device as the audio library lists it; its position in the list is its device index.
struct DeviceInfo {
    std::string name;
    int hostapi = -1;  // position in the host-API list
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_sample_rate = 0.0;
    double default_low_input_latency_s = 0.0;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

/// One input block: `frames` x channels interleaved samples in the stream's format, lent for the
/// duration of the call.
using InputCallback = std::function<void(const void* samples, std::size_t frames, unsigned status)>;
/// Fills `frames` x channels interleaved float32 samples.
using OutputCallback = std::function<CallbackResult(float* out, std::size_t frames, unsigned status)>;

/// One opened stream. Destroying it closes it if that has not been done.
/// Thread: the owner's thread only; stop() returns once a running callback has returned.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    /// Throws AudioDeviceError.
    virtual void start() = 0;
    /// Throws AudioDeviceError; the callback is not called after it returns.
    virtual void stop() = 0;
    /// Throws AudioDeviceError; afterwards the stream is gone whatever the outcome.
    virtual void close() = 0;
    /// The input latency the library reports for the opened stream, in seconds.
    [[nodiscard]] virtual double input_latency_s() const = 0;
    /// Whether the backend's reinitialise() ended the stream: its stop and close then do nothing
    /// and its start throws AudioDeviceError. Such a stream is never running.
    [[nodiscard]] virtual bool ended() const = 0;
};

/// Whether a backend's output streams pass the output limiter. Every device backend's do; "off"
/// is for test backends standing in for a device that check what a player writes itself.
enum class OutputLimiting { on, off };

/// Opens streams and answers what the devices are. The lists are the library's as of its
/// initialisation: a device plugged in later shows only once the library starts afresh. Names are
/// UTF-8: each malformed sequence of the library's bytes becomes one U+FFFD (foundation's
/// utf8_replace).
///
/// Every public call, and every call of a stream it opened, runs on owner(): made on another
/// thread, it is posted there and waited for, at most DEVICE_BOUND_S, and refused at once while an
/// earlier call does not answer (AudioDeviceError with OUTPUT_NOT_ANSWERING); made on the owner's
/// worker, it runs there and then. A stream whose stop or close was given up on is closed by the
/// owner once the library returns. Windows never make these waiting calls: they post to the owner
/// (owned_stream.h, the broker's *_async calls).
/// Thread: any thread but the audio library's; the protected calls on the owner's worker alone.
class AudioBackend {
public:
    virtual ~AudioBackend();
    AudioBackend(const AudioBackend&) = delete;
    AudioBackend& operator=(const AudioBackend&) = delete;
    /// Opens (does not start) an input stream; throws AudioDeviceError when the library refuses.
    [[nodiscard]] std::unique_ptr<AudioStream> open_input(const InputStreamRequest& request, InputCallback callback);
    /// Opens (does not start) a float32 output stream through open_output_stream(); every block
    /// `callback` fills passes a limiter of the stream's own at -1 dBFS peak on its way to the
    /// device (unless OutputLimiting::off), whose first action this backend's reporter logs.
    /// Throws AudioDeviceError when refused.
    [[nodiscard]] std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request, OutputCallback callback);
    /// Writes now the limiter lines still pending (its reporter's thread does every 100 ms).
    void report_limiting();
    /// Whether `device` (none: the default output) accepts float32 output with this many channels
    /// at this rate. Throws AudioDeviceError when the question itself fails.
    [[nodiscard]] bool output_format_supported(std::optional<int> device, int channels, double sample_rate);
    /// The host APIs in the library's order. Throws AudioDeviceError when the library cannot list them.
    [[nodiscard]] std::vector<HostApiInfo> host_apis();
    /// The devices in the library's order. Throws AudioDeviceError when the library cannot list them.
    [[nodiscard]] std::vector<DeviceInfo> devices();
    /// Whether `device` would open an input stream of `channels` (none: the device's maximum) at
    /// `sample_rate` in `format` with `host_settings`, at the device's default latency. Opens
    /// nothing. False for an index that names no input device; throws AudioDeviceError when the
    /// question itself fails.
    [[nodiscard]] bool input_format_supported(int device, std::optional<int> channels, double sample_rate,
                                              SampleFormat format,
                                              const std::optional<RawInputSettings>& host_settings);
    /// Starts the library afresh, so that the lists show the devices plugged in or removed since
    /// it started. Every stream opened here and not yet closed is aborted, closed and marked
    /// ended() first. Device indices may change. Throws AudioDeviceError when the library cannot
    /// stop or start again, or when another holder keeps it running (the lists would then be the
    /// old ones).
    void reinitialise();

    /// The one thread that calls the library for this backend. Any thread.
    [[nodiscard]] AudioOwner& owner() noexcept { return *owner_; }

protected:
    explicit AudioBackend(OutputLimiting limiting = OutputLimiting::on, CallThread calls = CallThread::owner);
    /// Posts `last` (may be empty) as a must-run call behind every call queued and retires the
    /// owner (AudioOwner::retire(): at most DEVICE_BOUND_S for each call queued); the
    /// first step of every derived destructor, since those calls still reach the derived backend.
    /// A call given up on is left to the owner's parked worker, with `last` and the must-run calls
    /// behind it: `last` owns what it uses.
    void finish_calls(std::function<void()> last = {}) noexcept;

    // What the public calls of the same name run on the owner's worker.
    [[nodiscard]] virtual std::unique_ptr<AudioStream> open_input_stream(const InputStreamRequest& request,
                                                                         InputCallback callback) = 0;
    /// `callback` is already routed through the limiter.
    [[nodiscard]] virtual std::unique_ptr<AudioStream> open_output_stream(const OutputStreamRequest& request,
                                                                          OutputCallback callback) = 0;
    [[nodiscard]] virtual bool query_output_format(std::optional<int> device, int channels, double sample_rate) = 0;
    [[nodiscard]] virtual std::vector<HostApiInfo> query_host_apis() = 0;
    [[nodiscard]] virtual std::vector<DeviceInfo> query_devices() = 0;
    [[nodiscard]] virtual bool query_input_format(int device, std::optional<int> channels, double sample_rate,
                                                  SampleFormat format,
                                                  const std::optional<RawInputSettings>& host_settings) = 0;
    virtual void restart_library() = 0;

private:
    // Shared with the calls that may outlive the backend: an open reads both once the library has
    // answered, and every stream holds the owner.
    std::shared_ptr<LimiterReporter> limiter_reporter_;  // none: OutputLimiting::off
    std::shared_ptr<AudioOwner> owner_;                  // none once finish_calls() ran
};

/// Seconds on the program's monotonic clock (std::chrono::steady_clock).
[[nodiscard]] double monotonic_seconds();

/// A monotonic clock in seconds; tests hand the audio classes one they move by hand.
using MonotonicClock = std::function<double()>;

/// Starts a stream just opened and hands it back. A stream that opened but failed to start still
/// holds its device, so it is closed before the start failure passes on.
[[nodiscard]] std::unique_ptr<AudioStream> start_or_close(std::unique_ptr<AudioStream> stream);

/// Stops and closes a stream on its way out; the library's errors there change nothing and are
/// swallowed. Leaves `stream` empty.
void stop_and_close(std::unique_ptr<AudioStream>& stream) noexcept;

}  // namespace tarkel::audio
