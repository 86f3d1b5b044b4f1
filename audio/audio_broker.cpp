#include "audio/audio_broker.h"

#include "audio/platform_support.h"
#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <utility>

namespace tarkel::audio {

namespace {

// Set while this thread runs a dispatch: broker operations from inside a subscriber would wait
// for themselves.
thread_local bool t_in_dispatch = false;

}  // namespace

Subscriber make_subscriber(SubscriberCallback callback) {
    return std::make_shared<const SubscriberCallback>(std::move(callback));
}

// The capture clock of one stream: touched by the open before the stream starts, then by that
// stream's callback alone. Times are seconds on the monotonic clock; t0 is the capture time of
// the stream's frame 0.
struct InputBroker::CaptureClock {
    std::int64_t frames = 0;                                 // frames delivered so far
    double t_win = std::numeric_limits<double>::infinity();  // start of the current window
    double cur = std::numeric_limits<double>::infinity();    // smallest bound on t0 in this window
    double prev = std::numeric_limits<double>::infinity();   // the same for the previous window
};

// The thread that makes every call into the audio library, one at a time in the order posted.
// A caller waits for its call at most DEVICE_BOUND_S; one that outlives the wait is abandoned and
// the worker is stuck until it returns.
struct InputBroker::Worker {
    /// How one posted call went; its own mutex guards the two flags.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
    };
    struct Call {
        std::function<void()> body;  // catches whatever it raises
        std::shared_ptr<Outcome> outcome;
    };

    std::mutex mutex;  // guards `calls`
    std::condition_variable_any wake;
    std::deque<Call> calls;
    /// Set while an abandoned call has not returned: the library is not answering.
    std::atomic<bool> stuck{false};
    foundation::WorkerThread thread;

    Worker() {
        thread = foundation::start_thread("audio-broker", [this](std::stop_token stop) { run(stop); });
    }

    std::shared_ptr<Outcome> post(std::function<void()> body) {
        auto outcome = std::make_shared<Outcome>();
        {
            const std::lock_guard guard(mutex);
            calls.push_back({std::move(body), outcome});
        }
        wake.notify_one();
        return outcome;
    }

    /// Waits for `outcome` at most DEVICE_BOUND_S; false, the call abandoned, when it outlived that.
    bool await(Outcome& outcome) {
        std::unique_lock lock(outcome.mutex);
        if (outcome.done.wait_for(lock, std::chrono::duration<double>(DEVICE_BOUND_S), [&] { return outcome.finished; }))
            return true;
        outcome.abandoned = true;
        stuck.store(true);
        foundation::write_err("[broker] " + std::string(DEVICE_NOT_ANSWERING) + "\n");
        return false;
    }

    // ---- the worker's own thread ----
    void run(const std::stop_token& stop) {
        for (;;) {
            Call call;
            {
                std::unique_lock lock(mutex);
                // A stop still runs what is queued: those calls close streams.
                wake.wait(lock, stop, [&] { return !calls.empty(); });
                if (calls.empty()) return;
                call = std::move(calls.front());
                calls.pop_front();
            }
            call.body();
            const std::lock_guard guard(call.outcome->mutex);
            call.outcome->finished = true;
            if (call.outcome->abandoned) stuck.store(false);
            call.outcome->done.notify_all();
        }
    }
};

// ---- control threads ----

InputBroker::InputBroker(AudioBackend& backend, MonotonicClock clock)
    : backend_(backend),
      clock_(std::move(clock)),
      subs_owner_(std::make_unique<const SubscriberList>()),
      worker_(std::make_unique<Worker>()) {
    subs_.store(subs_owner_.get());
}

InputBroker::~InputBroker() { close(); }

int InputBroker::blocks_per_period(double sample_rate) {
    return static_cast<int>(std::ceil(LATENCY_S * sample_rate / static_cast<double>(BLOCKSIZE)));
}

void InputBroker::require_not_in_dispatch(const char* operation) const {
    if (t_in_dispatch)
        throw InternalError(std::string("InputBroker::") + operation + " called from a subscriber callback");
}

Subscriber InputBroker::subscribe(Subscriber callback, int device_idx, int n_channels, int sample_rate) {
    require_not_in_dispatch("subscribe");
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        if (!stream_) {
            device_idx_ = device_idx;
            n_channels_ = n_channels;
            sample_rate_ = sample_rate;
            open_locked();
        } else if (device_idx_ != device_idx || n_channels_ != n_channels || sample_rate_ != sample_rate) {
            throw BrokerError("InputBroker already open at device=" + std::to_string(device_idx_.value_or(-1)) + " (" +
                              std::to_string(n_channels_) + " ch, " + std::to_string(sample_rate_) +
                              " Hz) -- can't add subscriber wanting " + std::to_string(n_channels) + " ch / " +
                              std::to_string(sample_rate) + " Hz on device " + std::to_string(device_idx) + ".");
        }
        SubscriberList next = *subs_owner_;
        next.push_back(callback);
        retired = std::exchange(subs_owner_, std::make_unique<const SubscriberList>(std::move(next)));
        subs_.store(subs_owner_.get());
        n_subs_.store(subs_owner_->size());
    }
    wait_for_dispatches();
    return callback;
}

void InputBroker::unsubscribe(const Subscriber& callback) {
    require_not_in_dispatch("unsubscribe");
    std::unique_ptr<const SubscriberList> retired;
    std::unique_ptr<AudioStream> taken;
    {
        std::lock_guard guard(lock_);
        SubscriberList next;
        for (const Subscriber& entry : *subs_owner_)
            if (entry != callback)
                next.push_back(entry);
        if (next.size() != subs_owner_->size()) {
            retired = std::exchange(subs_owner_, std::make_unique<const SubscriberList>(std::move(next)));
            subs_.store(subs_owner_.get());
            n_subs_.store(subs_owner_->size());
        }
        if (subs_owner_->empty())
            taken = take_stream_locked();
    }
    if (retired)
        wait_for_dispatches();
    release(std::move(taken));
}

void InputBroker::close() {
    require_not_in_dispatch("close");
    std::unique_ptr<const SubscriberList> retired;
    std::unique_ptr<AudioStream> taken;
    {
        std::lock_guard guard(lock_);
        taken = take_stream_locked();
        retired = std::exchange(subs_owner_, std::make_unique<const SubscriberList>());
        subs_.store(subs_owner_.get());
        n_subs_.store(0);
    }
    wait_for_dispatches();
    release(std::move(taken));
}

bool InputBroker::is_open() const {
    std::lock_guard guard(lock_);
    return stream_ != nullptr;
}

std::size_t InputBroker::n_subscribers() const noexcept { return n_subs_.load(); }

bool InputBroker::answering() const noexcept { return !worker_->stuck.load(); }

double InputBroker::chunk_capture_time() const noexcept { return chunk_t0_.load(); }

std::optional<double> InputBroker::seconds_since_last_callback() const {
    std::lock_guard guard(lock_);
    if (!stream_ || !first_cb_.load())
        return std::nullopt;
    return clock_() - t_last_cb_.load();
}

bool InputBroker::check_first_callback_timeout() const {
    std::lock_guard guard(lock_);
    if (!stream_ || first_cb_.load())
        return false;
    return clock_() - t_opened_ > FIRST_CALLBACK_TIMEOUT_S;
}

std::unique_ptr<AudioStream> InputBroker::take_stream_locked() {
    std::unique_ptr<AudioStream> taken = std::move(stream_);
    dtype_.reset();
    if (taken) {
        device_idx_.reset();
        n_channels_ = 0;
        sample_rate_ = 0;
    }
    return taken;
}

void InputBroker::open_locked() {
    // The library still sits in an abandoned call: an open would queue behind it.
    if (worker_->stuck.load()) throw BrokerError(std::string(DEVICE_NOT_ANSWERING));
    first_cb_.store(false);
    cb_failed_.store(false);
    t_opened_ = clock_();
    InputStreamRequest request;
    request.device = device_idx_.value_or(-1);
    request.channels = n_channels_;
    request.suggested_latency_s = LATENCY_S;
    request.sample_rate = sample_rate_;
    request.frames_per_buffer = BLOCKSIZE;
    request.host_settings = raw_input_extra_settings();

    // What the worker's open hands back; its mutex guards every member once the call is posted.
    struct Opened {
        std::mutex mutex;
        bool abandoned = false;
        std::unique_ptr<AudioStream> stream;
        SampleFormat format = SampleFormat::float32;
        std::string failure;
    };
    struct Attempt {
        SampleFormat format;
        std::shared_ptr<CaptureClock> clock;
        InputCallback callback;
    };
    std::vector<Attempt> attempts;
    for (const SampleFormat format : {SampleFormat::float32, SampleFormat::int32}) {
        auto clock = std::make_shared<CaptureClock>();
        attempts.push_back({format, clock, make_callback(format, clock)});
    }
    auto opened = std::make_shared<Opened>();
    const std::shared_ptr<Worker::Outcome> outcome =
        worker_->post([this, request, attempts = std::move(attempts), opened]() mutable {
            std::string last_failure;
            for (Attempt& attempt : attempts) {
                try {
                    request.format = attempt.format;
                    std::unique_ptr<AudioStream> stream = backend_.open_input(request, std::move(attempt.callback));
                    // Nothing can have been captured yet: this reading bounds t0 from below.
                    const double start = clock_();
                    attempt.clock->t_win = start;
                    attempt.clock->cur = start;
                    // Closed when it fails to start, before the next attempt asks for the same endpoint.
                    stream = start_or_close(std::move(stream));
                    const double latency_ms = stream->input_latency_s() * 1000.0;
                    foundation::write_err("[broker] stream opened ok dtype=" +
                                          std::string(format_name(attempt.format)) +
                                          " device=" + std::to_string(request.device) +
                                          " channels=" + std::to_string(request.channels) +
                                          " sr=" + std::to_string(static_cast<int>(request.sample_rate)) +
                                          " latency=" + foundation::format_fixed(latency_ms, 0) + " ms\n");
                    std::unique_lock guard(opened->mutex);
                    if (opened->abandoned) {
                        guard.unlock();
                        stop_and_close(stream);  // its caller has gone on without it
                        return;
                    }
                    opened->stream = std::move(stream);
                    opened->format = attempt.format;
                    return;
                } catch (const std::exception& error) {
                    last_failure = foundation::describe_error(error);
                    foundation::write_err("[broker] open failed with dtype=" +
                                          std::string(format_name(attempt.format)) + ": " + last_failure + "\n");
                }
            }
            const std::lock_guard guard(opened->mutex);
            opened->failure = last_failure;
        });
    const bool answered = worker_->await(*outcome);
    const std::lock_guard guard(opened->mutex);
    // An open that finished between the wait's end and this lock is taken all the same.
    if (!answered && !opened->stream) {
        opened->abandoned = true;
        throw BrokerError(std::string(DEVICE_NOT_ANSWERING));
    }
    if (!opened->stream) throw BrokerError("InputBroker open failed -- " + opened->failure);
    stream_ = std::move(opened->stream);
    dtype_ = opened->format;
}

void InputBroker::wait_for_dispatches() {
    // Every dispatch that may have read a replaced list registered under the current epoch: move
    // on to the next epoch and wait for that epoch's dispatches to end. Later dispatches see the
    // new list.
    std::lock_guard guard(grace_lock_);
    const std::uint64_t epoch = epoch_.load();
    epoch_.store(epoch + 1);
    while (active_[epoch & 1].load() != 0)
        std::this_thread::yield();
}

void InputBroker::release(std::unique_ptr<AudioStream> stream) {
    if (!stream)
        return;
    const bool stuck = worker_->stuck.load();
    auto held = std::make_shared<std::unique_ptr<AudioStream>>(std::move(stream));
    const std::shared_ptr<Worker::Outcome> outcome = worker_->post([held] {
        AudioStream& taken = **held;
        try {
            taken.stop();
        } catch (const AudioDeviceError&) {
            // The library's own error codes on the way out change nothing.
        } catch (const std::exception& error) {
            foundation::write_err("[broker] close error (ignored): " + foundation::describe_error(error) + "\n");
            return;
        }
        try {
            taken.close();
        } catch (const AudioDeviceError&) {
        } catch (const std::exception& error) {
            foundation::write_err("[broker] close error (ignored): " + foundation::describe_error(error) + "\n");
        }
    });
    // Behind an abandoned call this one waits its turn; nobody waits for it.
    if (!stuck) (void)worker_->await(*outcome);
}

InputCallback InputBroker::make_callback(SampleFormat format, std::shared_ptr<CaptureClock> clock) {
    StreamShape shape{format, static_cast<std::size_t>(n_channels_), static_cast<double>(sample_rate_)};
    return [this, shape, clock = std::move(clock)](const void* samples, std::size_t frames, unsigned status) {
        on_block(samples, frames, status, shape, *clock);
    };
}

// ---- audio thread: no locks; allocation only on the reporting paths ----

void InputBroker::on_block(const void* samples, std::size_t frames, unsigned status, const StreamShape& shape,
                           CaptureClock& clock) noexcept {
    struct DispatchScope {
        std::atomic<int>* counter = nullptr;
        DispatchScope() { t_in_dispatch = true; }
        ~DispatchScope() {
            if (counter != nullptr)
                counter->fetch_sub(1);
            t_in_dispatch = false;
        }
    } scope;
    try {
        const double now = clock_();
        t_last_cb_.store(now);
        const std::int64_t first = clock.frames;
        clock.frames = first + static_cast<std::int64_t>(frames);
        const double bound = now - static_cast<double>(clock.frames) / shape.sample_rate;
        if (now - clock.t_win >= CLOCK_WINDOW_S) {
            clock.prev = clock.cur;
            clock.cur = bound;
            clock.t_win = now;
        } else if (bound < clock.cur) {
            clock.cur = bound;
        }
        chunk_t0_.store(std::min(clock.prev, clock.cur) + static_cast<double>(first) / shape.sample_rate);

        const std::string_view dtype = format_name(shape.format);
        if (!first_cb_.load()) {
            foundation::write_err("[broker] first callback frames=" + std::to_string(frames) + " shape=(" +
                                  std::to_string(frames) + ", " + std::to_string(shape.channels) +
                                  ") dtype=" + std::string(dtype) + " status=" + status_names(status) + "\n");
            first_cb_.store(true);
        }

        // Register with the current epoch before reading the list, so that a writer replacing the
        // list waits for this dispatch.
        for (;;) {
            const std::uint64_t epoch = epoch_.load();
            active_[epoch & 1].fetch_add(1);
            if (epoch_.load() == epoch) {
                scope.counter = &active_[epoch & 1];
                break;
            }
            active_[epoch & 1].fetch_sub(1);
        }
        const SubscriberList* subscribers = subs_.load();
        const CaptureBlock block{samples, frames, shape.channels, shape.format};
        for (const Subscriber& subscriber : *subscribers) {
            try {
                (*subscriber)(block, dtype);
            } catch (const std::exception& error) {
                foundation::write_err("[broker] subscriber raised " + foundation::describe_error(error) + "\n");
            } catch (...) {
                foundation::write_err("[broker] subscriber raised unknown: non-standard exception\n");
            }
        }
    } catch (...) {
        cb_failed_.store(true);
    }
}

}  // namespace tarkel::audio
