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

struct InputBroker::Call {
    /// Runs on the worker; the failure's one line, or none. Catches whatever it raises.
    std::function<std::optional<std::string>(Call&)> body;
    BrokerOutcome done;
    /// A release: it runs even once given up on.
    bool must_run = false;
    // Guarded by the worker's mutex.
    bool settled = false;  // its outcome is told (or being told)
    bool claimed = false;  // the body took it before the watch could give up on it
};

// The thread that makes every call into the audio library, one at a time in the order posted,
// and the watch beside it that gives up on a call outliving DEVICE_BOUND_S. Each call's outcome
// is told exactly once: by the worker when the call returns in time, else by the watch, which
// then also tells every call queued behind it and keeps only the releases, whose streams must
// still be closed once the library returns. Nobody waits here: a caller that must have the
// outcome waits for its own report, from a thread of its own.
struct InputBroker::Worker {
    std::mutex mutex;  // guards `calls`, `running`, `started` and every call's two flags
    std::condition_variable_any wake;
    std::condition_variable_any watched;
    std::deque<std::shared_ptr<Call>> calls;
    std::shared_ptr<Call> running;
    std::chrono::steady_clock::time_point started;
    /// Set while a call given up on has not returned: the library is not answering.
    std::atomic<bool> stuck{false};
    // The watch goes last, so that it still reports while the worker drains its queue.
    foundation::WorkerThread watch;
    foundation::WorkerThread thread;

    Worker() {
        watch = foundation::start_thread("audio-broker-wd", [this](std::stop_token stop) { watch_calls(stop); });
        thread = foundation::start_thread("audio-broker", [this](std::stop_token stop) { run(stop); });
    }

    /// Queues `call`; while the library is not answering, its outcome is told at once, and only a
    /// release is queued (behind the call given up on). Any thread.
    void post(std::shared_ptr<Call> call) {
        bool refused = false;
        {
            const std::lock_guard guard(mutex);
            refused = stuck.load();
            call->settled = refused;
            if (!refused || call->must_run) calls.push_back(call);
        }
        wake.notify_one();
        if (refused && call->done) call->done(std::string(DEVICE_NOT_ANSWERING));
    }

    /// Called by a body at the point past which its work stands (a stream installed): false when
    /// the watch has given up on the call already, whose body must then undo what it did.
    bool claim(Call& call) {
        const std::lock_guard guard(mutex);
        if (call.settled) return false;
        call.settled = true;
        call.claimed = true;
        return true;
    }

    // ---- the worker's own thread ----
    void run(const std::stop_token& stop) {
        for (;;) {
            std::shared_ptr<Call> call;
            {
                std::unique_lock lock(mutex);
                // A stop still runs what is queued: those calls close streams.
                wake.wait(lock, stop, [&] { return !calls.empty(); });
                if (calls.empty()) return;
                call = std::move(calls.front());
                calls.pop_front();
                running = call;
                started = std::chrono::steady_clock::now();
            }
            watched.notify_all();
            const std::optional<std::string> failure = call->body(*call);
            bool tell = false;
            {
                const std::lock_guard guard(mutex);
                tell = !call->settled || call->claimed;
                call->settled = true;
                running.reset();
                stuck.store(false);
            }
            watched.notify_all();
            if (tell && call->done) call->done(failure);
        }
    }

    // ---- the watch's own thread ----
    void watch_calls(const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!watched.wait(lock, stop, [&] { return running != nullptr; })) return;
            const std::shared_ptr<Call> call = running;
            const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(DEVICE_BOUND_S));
            if (watched.wait_until(lock, stop, deadline, [&] { return running != call; })) continue;
            if (stop.stop_requested()) return;
            stuck.store(true);
            std::vector<std::shared_ptr<Call>> told;
            if (!call->settled) told.push_back(call);
            for (const std::shared_ptr<Call>& queued : calls)
                if (!queued->settled) told.push_back(queued);
            for (const std::shared_ptr<Call>& given_up : told) given_up->settled = true;
            std::erase_if(calls, [](const std::shared_ptr<Call>& queued) { return !queued->must_run; });
            lock.unlock();
            foundation::write_err("[broker] " + std::string(DEVICE_NOT_ANSWERING) + "\n");
            for (const std::shared_ptr<Call>& given_up : told)
                if (given_up->done) given_up->done(std::string(DEVICE_NOT_ANSWERING));
            lock.lock();
            if (!watched.wait(lock, stop, [&] { return running != call; })) return;
        }
    }
};

namespace {

// One outcome a caller waits for on its own thread.
struct Awaited {
    std::mutex mutex;
    std::condition_variable told;
    std::optional<std::optional<std::string>> failure;  // outer: not told yet

    static BrokerOutcome report(const std::shared_ptr<Awaited>& awaited) {
        return [awaited](const std::optional<std::string>& outcome) {
            const std::lock_guard guard(awaited->mutex);
            awaited->failure = outcome;
            awaited->told.notify_all();
        };
    }
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return failure.has_value(); });
        return *failure;
    }
};

}  // namespace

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
    auto awaited = std::make_shared<Awaited>();
    subscribe_async(callback, device_idx, n_channels, sample_rate, Awaited::report(awaited));
    if (const std::optional<std::string> failure = awaited->wait()) throw BrokerError(*failure);
    return callback;
}

void InputBroker::subscribe_async(Subscriber callback, int device_idx, int n_channels, int sample_rate,
                                  BrokerOutcome done) {
    require_not_in_dispatch("subscribe");
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    call->body = [this, callback = std::move(callback), device_idx, n_channels,
                  sample_rate](Call& self) -> std::optional<std::string> {
        try {
            add_subscriber(self, callback, {device_idx, n_channels, sample_rate});
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    worker_->post(std::move(call));
}

void InputBroker::unsubscribe(const Subscriber& callback) {
    auto awaited = std::make_shared<Awaited>();
    unsubscribe_async(callback, Awaited::report(awaited));
    (void)awaited->wait();
}

void InputBroker::unsubscribe_async(const Subscriber& callback, BrokerOutcome done) {
    require_not_in_dispatch("unsubscribe");
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        SubscriberList next;
        for (const Subscriber& entry : *subs_owner_)
            if (entry != callback)
                next.push_back(entry);
        if (next.size() != subs_owner_->size())
            retired = publish_locked(std::move(next));
    }
    if (retired)
        wait_for_dispatches();
    post_release(callback, std::move(done));
}

void InputBroker::close() {
    require_not_in_dispatch("close");
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        retired = publish_locked({});
    }
    wait_for_dispatches();
    auto awaited = std::make_shared<Awaited>();
    post_release(std::nullopt, Awaited::report(awaited));
    (void)awaited->wait();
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

std::unique_ptr<const InputBroker::SubscriberList> InputBroker::publish_locked(SubscriberList next) {
    std::unique_ptr<const SubscriberList> retired =
        std::exchange(subs_owner_, std::make_unique<const SubscriberList>(std::move(next)));
    subs_.store(subs_owner_.get());
    n_subs_.store(subs_owner_->size());
    return retired;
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

void InputBroker::post_release(std::optional<Subscriber> leaving, BrokerOutcome done) {
    auto call = std::make_shared<Call>();
    call->must_run = true;
    call->done = std::move(done);
    call->body = [this, leaving = std::move(leaving)](Call&) -> std::optional<std::string> {
        release_unused(leaving);
        return std::nullopt;
    };
    worker_->post(std::move(call));
}

// ---- the broker's worker: every call into the audio library ----

void InputBroker::add_subscriber(Call& call, const Subscriber& callback, const StreamWish& wish) {
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        if (stream_) {
            if (device_idx_ != wish.device_idx || n_channels_ != wish.n_channels || sample_rate_ != wish.sample_rate)
                throw BrokerError("InputBroker already open at device=" + std::to_string(device_idx_.value_or(-1)) +
                                  " (" + std::to_string(n_channels_) + " ch, " + std::to_string(sample_rate_) +
                                  " Hz) -- can't add subscriber wanting " + std::to_string(wish.n_channels) +
                                  " ch / " + std::to_string(wish.sample_rate) + " Hz on device " +
                                  std::to_string(wish.device_idx) + ".");
            if (!worker_->claim(call)) return;
            SubscriberList next = *subs_owner_;
            next.push_back(callback);
            retired = publish_locked(std::move(next));
        } else {
            t_opened_ = clock_();
        }
    }
    if (!retired) {
        // The stream is opened outside the lock, which the queries take on other threads.
        Opened opened = open_stream(wish);
        std::lock_guard guard(lock_);
        if (!worker_->claim(call)) {
            stop_and_close(opened.stream);  // its caller was told the device stopped answering
            return;
        }
        stream_ = std::move(opened.stream);
        dtype_ = opened.format;
        device_idx_ = wish.device_idx;
        n_channels_ = wish.n_channels;
        sample_rate_ = wish.sample_rate;
        SubscriberList next = *subs_owner_;
        next.push_back(callback);
        retired = publish_locked(std::move(next));
    }
    wait_for_dispatches();
}

InputBroker::Opened InputBroker::open_stream(const StreamWish& wish) {
    first_cb_.store(false);
    cb_failed_.store(false);
    InputStreamRequest request;
    request.device = wish.device_idx;
    request.channels = wish.n_channels;
    request.suggested_latency_s = LATENCY_S;
    request.sample_rate = wish.sample_rate;
    request.frames_per_buffer = BLOCKSIZE;
    request.host_settings = raw_input_extra_settings();
    std::string last_failure;
    for (const SampleFormat format : {SampleFormat::float32, SampleFormat::int32}) {
        try {
            auto clock = std::make_shared<CaptureClock>();
            request.format = format;
            std::unique_ptr<AudioStream> stream = backend_.open_input(request, make_callback(format, wish, clock));
            // Nothing can have been captured yet: this reading bounds t0 from below.
            const double start = clock_();
            clock->t_win = start;
            clock->cur = start;
            // Closed when it fails to start, before the next attempt asks for the same endpoint.
            stream = start_or_close(std::move(stream));
            const double latency_ms = stream->input_latency_s() * 1000.0;
            foundation::write_err("[broker] stream opened ok dtype=" + std::string(format_name(format)) +
                                  " device=" + std::to_string(request.device) +
                                  " channels=" + std::to_string(request.channels) +
                                  " sr=" + std::to_string(static_cast<int>(request.sample_rate)) +
                                  " latency=" + foundation::format_fixed(latency_ms, 0) + " ms\n");
            return {std::move(stream), format};
        } catch (const std::exception& error) {
            last_failure = foundation::describe_error(error);
            foundation::write_err("[broker] open failed with dtype=" + std::string(format_name(format)) + ": " +
                                  last_failure + "\n");
        }
    }
    throw BrokerError("InputBroker open failed -- " + last_failure);
}

void InputBroker::release_unused(const std::optional<Subscriber>& leaving) {
    std::unique_ptr<AudioStream> taken;
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        // A subscribe queued ahead of the leave may have registered it again meanwhile.
        SubscriberList next;
        if (leaving)
            for (const Subscriber& entry : *subs_owner_)
                if (entry != *leaving) next.push_back(entry);
        if (next.size() != subs_owner_->size()) retired = publish_locked(std::move(next));
        if (subs_owner_->empty()) taken = take_stream_locked();
    }
    if (retired) wait_for_dispatches();
    if (!taken) return;
    try {
        taken->stop();
    } catch (const AudioDeviceError&) {
        // The library's own error codes on the way out change nothing.
    } catch (const std::exception& error) {
        foundation::write_err("[broker] close error (ignored): " + foundation::describe_error(error) + "\n");
        return;
    }
    try {
        taken->close();
    } catch (const AudioDeviceError&) {
    } catch (const std::exception& error) {
        foundation::write_err("[broker] close error (ignored): " + foundation::describe_error(error) + "\n");
    }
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

InputCallback InputBroker::make_callback(SampleFormat format, const StreamWish& wish,
                                        std::shared_ptr<CaptureClock> clock) {
    StreamShape shape{format, static_cast<std::size_t>(wish.n_channels), static_cast<double>(wish.sample_rate)};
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
