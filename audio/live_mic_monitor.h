#pragma once
#include "audio/audio_broker.h"
#include "foundation/thread_launcher.h"  // WorkerThread held by value
#include "signal/audio_buffer.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarkel::audio {

class LiveMonitor;

/// What the live microphone monitor needs of a pane's source stream: float32 frames x channels in
/// at the capture rate, the frames that are ready out (possibly none), then close. The processing
/// sources implement it; one thread at a time uses an instance.
class LiveSourceStream {
public:
    virtual ~LiveSourceStream() = default;
    /// Throws whatever the kit raises.
    [[nodiscard]] virtual signal::AudioBuffer chunk(signal::AudioView audio_slice, double sample_rate) = 0;
    virtual void close() = 0;
};

/// Builds one fresh source stream per call; may throw.
using LiveSourceFactory = std::function<std::unique_ptr<LiveSourceStream>()>;

/// A failure the monitor caught: its kind (class name) and message, and the error itself.
struct MonitorError {
    std::string kind;
    std::string message;
    std::exception_ptr error;
};

/// Lets one pane's kit mode be heard live on the microphones: subscribes to the capture broker,
/// copies every capture block (int32 scaled by 2^-31) into a bounded queue of two bursts, runs the
/// pane's source stream over the queued blocks on a worker thread, soft-limits the result with
/// tanh and feeds it to the live monitor output. The owner sets the live monitor's rate, volume and
/// activation; this class never touches them.
///
/// The capture callback never blocks and never allocates: the queue is a single-producer,
/// single-consumer ring of block slots sized at construction; a block that finds it full is
/// dropped. The worker's state is shared with the worker itself, so a worker that does not stop in
/// time (a kit call that hangs) is left to finish on its own, and it then closes the source itself.
///
/// Thread: construct, start, swap_streams, stop and take_error on the owner's thread.
class LiveMicMonitor {
public:
    static constexpr int INPUT_CHANNELS = 12;   // default capture channel count
    static constexpr int SAMPLE_RATE = 48000;   // default capture rate, Hz
    static constexpr int MIN_BATCH_CHUNKS = 1;  // fewest capture blocks per source call
    static constexpr double STOP_WAIT_S = 1.0;  // how long stop() waits for the worker

    /// `broker` and `live_monitor` must outlive the monitor. Opens and starts nothing.
    LiveMicMonitor(InputBroker& broker, LiveMonitor& live_monitor, LiveSourceFactory source_factory, int device_idx,
                   int input_channels = INPUT_CHANNELS, int sample_rate = SAMPLE_RATE);
    /// Stops.
    ~LiveMicMonitor();
    LiveMicMonitor(const LiveMicMonitor&) = delete;
    LiveMicMonitor& operator=(const LiveMicMonitor&) = delete;

    /// Builds the first source, subscribes and starts the worker. Throws what the factory or the
    /// subscription throws (the source then stays until stop closes it). From a thread that may
    /// wait up to InputBroker::DEVICE_BOUND_S.
    void start();
    /// start() without the wait: throws what the factory throws, then posts the subscription and
    /// returns; `done` is told its outcome once, on a broker thread (the subscription's one-line
    /// reason, a BrokerError's). The worker runs meanwhile; a refused start is stopped as any.
    void start_async(BrokerOutcome done);
    /// Replaces the source in place; the subscription, queue and worker stay. False (with a
    /// "[mic-monitor:swap] factory raised: " line) when the factory throws; the old source stays.
    bool swap_streams(const LiveSourceFactory& source_factory);
    /// Unsubscribes, waits up to STOP_WAIT_S for the worker, closes the source, drains the queue.
    /// Safe more than once and before start. A monitor runs once.
    void stop();
    /// stop() without the wait: a worker still running finishes on its own and then closes the
    /// source itself. Returns once no feed of the live monitor is under way (one block's).
    void stop_async();
    /// The pending error, cleared: each caught error is returned once.
    [[nodiscard]] std::optional<MonitorError> take_error();

private:
    struct State;
    /// Builds the first source; the subscriber that feeds the worker.
    Subscriber prepare();
    /// stop(), waiting up to `wait` for the worker.
    void stop_within(std::chrono::duration<double> wait);

    InputBroker& broker_;
    LiveSourceFactory source_factory_;
    int device_idx_;
    std::shared_ptr<State> state_;
    Subscriber broker_handle_;
    foundation::WorkerThread thread_;
};

}  // namespace tarkel::audio
