#include "audio/audio_broker.h"

#include "audio/platform_support.h"
#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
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

class InputBroker::Core : public std::enable_shared_from_this<Core> {
public:
    struct StreamWish {
        int device_idx;
        int n_channels;
        int sample_rate;
    };

    Core(AudioBackend& backend, MonotonicClock clock);

    // ---- control threads ----
    Subscriber subscribe(Subscriber callback, const StreamWish& wish);
    void subscribe_async(Subscriber callback, const StreamWish& wish, BrokerOutcome done);
    void unsubscribe(const Subscriber& callback);
    void unsubscribe_async(const Subscriber& callback, BrokerOutcome done);
    void close();
    void close_async(BrokerOutcome done);
    [[nodiscard]] bool is_open() const;
    [[nodiscard]] bool answering() const noexcept;
    [[nodiscard]] std::size_t n_subscribers() const noexcept { return n_subs_.load(); }
    [[nodiscard]] double chunk_capture_time() const noexcept { return chunk_t0_.load(); }
    [[nodiscard]] std::optional<double> seconds_since_last_callback() const;
    [[nodiscard]] bool check_first_callback_timeout() const;

private:
    struct CaptureClock;
    using Call = AudioOwner::Call;
    struct StreamShape {
        SampleFormat format;
        std::size_t channels;
        double sample_rate;
    };
    struct Opened {
        std::unique_ptr<AudioStream> stream;
        SampleFormat format;
    };
    using SubscriberList = std::vector<Subscriber>;

    /// Installs `next` as the list the callback reads; the replaced list, to be freed once
    /// wait_for_dispatches() returned.
    std::unique_ptr<const SubscriberList> publish_locked(SubscriberList next);
    void wait_for_dispatches();
    AudioOwner::Body subscribe_body(Subscriber callback, const StreamWish& wish);
    /// Takes every entry that is `callback` out of the list the callback reads; `callback`.
    Subscriber drop_locally(const Subscriber& callback);
    /// Empties the list the callback reads, once no dispatch reads the old one.
    void drop_all();
    /// The removal of `leaving` (none: of every subscriber), then the stop and close of a stream
    /// left without subscribers.
    AudioOwner::Body release_body(std::optional<Subscriber> leaving);
    void require_not_in_dispatch(const char* operation) const;
    std::unique_ptr<AudioStream> take_stream_locked();
    InputCallback make_callback(SampleFormat format, const StreamWish& wish, std::shared_ptr<CaptureClock> clock);

    // ---- the owner's worker ----
    /// Adds `callback`, opening the stream first when none is open; throws BrokerError.
    void add_subscriber(Call& call, const Subscriber& callback, const StreamWish& wish);
    /// Opens and starts the stream, float32 else int32; throws BrokerError naming the last failure.
    Opened open_stream(const Call& call, const StreamWish& wish);
    void release_unused(const std::optional<Subscriber>& leaving);

    // ---- audio thread ----
    void on_block(const void* samples, std::size_t frames, unsigned status, const StreamShape& shape,
                  CaptureClock& clock) noexcept;

    // Read by the owner's calls only while the broker lives: one given up on asks nothing more of it.
    AudioBackend& backend_;
    MonotonicClock clock_;

    // Guards the stream and its description and the owned subscriber list; held for no call into
    // the audio library. The stream is opened and taken only on the worker. Never taken by the
    // audio callback.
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
};

// The capture clock of one stream: touched by the open before the stream starts, then by that
// stream's callback alone. Times are seconds on the monotonic clock; t0 is the capture time of
// the stream's frame 0.
struct InputBroker::Core::CaptureClock {
    std::int64_t frames = 0;                                 // frames delivered so far
    double t_win = std::numeric_limits<double>::infinity();  // start of the current window
    double cur = std::numeric_limits<double>::infinity();    // smallest bound on t0 in this window
    double prev = std::numeric_limits<double>::infinity();   // the same for the previous window
};

// ---- the broker itself: every call goes to its core ----

InputBroker::InputBroker(AudioBackend& backend, MonotonicClock clock)
    : core_(std::make_shared<Core>(backend, std::move(clock))) {}

InputBroker::~InputBroker() { core_->close(); }

int InputBroker::blocks_per_period(double sample_rate) {
    return static_cast<int>(std::ceil(LATENCY_S * sample_rate / static_cast<double>(BLOCKSIZE)));
}

Subscriber InputBroker::subscribe(Subscriber callback, int device_idx, int n_channels, int sample_rate) {
    return core_->subscribe(std::move(callback), {device_idx, n_channels, sample_rate});
}

void InputBroker::subscribe_async(Subscriber callback, int device_idx, int n_channels, int sample_rate,
                                  BrokerOutcome done) {
    core_->subscribe_async(std::move(callback), {device_idx, n_channels, sample_rate}, std::move(done));
}

void InputBroker::unsubscribe(const Subscriber& callback) { core_->unsubscribe(callback); }

void InputBroker::unsubscribe_async(const Subscriber& callback, BrokerOutcome done) {
    core_->unsubscribe_async(callback, std::move(done));
}

void InputBroker::close() { core_->close(); }

void InputBroker::close_async(BrokerOutcome done) { core_->close_async(std::move(done)); }

bool InputBroker::is_open() const { return core_->is_open(); }

bool InputBroker::answering() const noexcept { return core_->answering(); }

std::size_t InputBroker::n_subscribers() const noexcept { return core_->n_subscribers(); }

double InputBroker::chunk_capture_time() const noexcept { return core_->chunk_capture_time(); }

std::optional<double> InputBroker::seconds_since_last_callback() const { return core_->seconds_since_last_callback(); }

bool InputBroker::check_first_callback_timeout() const { return core_->check_first_callback_timeout(); }

// ---- control threads ----

InputBroker::Core::Core(AudioBackend& backend, MonotonicClock clock)
    : backend_(backend), clock_(std::move(clock)), subs_owner_(std::make_unique<const SubscriberList>()) {
    subs_.store(subs_owner_.get());
}

void InputBroker::Core::require_not_in_dispatch(const char* operation) const {
    if (t_in_dispatch)
        throw InternalError(std::string("InputBroker::") + operation + " called from a subscriber callback");
}

Subscriber InputBroker::Core::subscribe(Subscriber callback, const StreamWish& wish) {
    require_not_in_dispatch("subscribe");
    if (const std::optional<std::string> failure = backend_.owner().run(subscribe_body(callback, wish)))
        throw BrokerError(*failure);
    return callback;
}

void InputBroker::Core::subscribe_async(Subscriber callback, const StreamWish& wish, BrokerOutcome done) {
    require_not_in_dispatch("subscribe");
    backend_.owner().post(subscribe_body(std::move(callback), wish), std::move(done));
}

AudioOwner::Body InputBroker::Core::subscribe_body(Subscriber callback, const StreamWish& wish) {
    return [core = shared_from_this(), callback = std::move(callback), wish](Call& self) -> std::optional<std::string> {
        core->add_subscriber(self, callback, wish);
        return std::nullopt;
    };
}

void InputBroker::Core::unsubscribe(const Subscriber& callback) {
    require_not_in_dispatch("unsubscribe");
    (void)backend_.owner().run(release_body(drop_locally(callback)), true);
}

void InputBroker::Core::unsubscribe_async(const Subscriber& callback, BrokerOutcome done) {
    require_not_in_dispatch("unsubscribe");
    backend_.owner().post(release_body(drop_locally(callback)), std::move(done), true);
}

Subscriber InputBroker::Core::drop_locally(const Subscriber& callback) {
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        SubscriberList next;
        for (const Subscriber& entry : *subs_owner_)
            if (entry != callback) next.push_back(entry);
        if (next.size() != subs_owner_->size()) retired = publish_locked(std::move(next));
    }
    if (retired) wait_for_dispatches();
    return callback;
}

void InputBroker::Core::close() {
    require_not_in_dispatch("close");
    drop_all();
    (void)backend_.owner().run(release_body(std::nullopt), true);
}

void InputBroker::Core::close_async(BrokerOutcome done) {
    require_not_in_dispatch("close");
    drop_all();
    backend_.owner().post(release_body(std::nullopt), std::move(done), true);
}

void InputBroker::Core::drop_all() {
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        retired = publish_locked({});
    }
    wait_for_dispatches();
}

bool InputBroker::Core::is_open() const {
    std::lock_guard guard(lock_);
    return stream_ != nullptr;
}

bool InputBroker::Core::answering() const noexcept { return backend_.owner().answering(); }

std::optional<double> InputBroker::Core::seconds_since_last_callback() const {
    std::lock_guard guard(lock_);
    if (!stream_ || !first_cb_.load()) return std::nullopt;
    return clock_() - t_last_cb_.load();
}

bool InputBroker::Core::check_first_callback_timeout() const {
    std::lock_guard guard(lock_);
    if (!stream_ || first_cb_.load()) return false;
    return clock_() - t_opened_ > FIRST_CALLBACK_TIMEOUT_S;
}

std::unique_ptr<const InputBroker::Core::SubscriberList> InputBroker::Core::publish_locked(SubscriberList next) {
    std::unique_ptr<const SubscriberList> retired =
        std::exchange(subs_owner_, std::make_unique<const SubscriberList>(std::move(next)));
    subs_.store(subs_owner_.get());
    n_subs_.store(subs_owner_->size());
    return retired;
}

void InputBroker::Core::wait_for_dispatches() {
    // Every dispatch that may have read a replaced list registered under the current epoch: move
    // on to the next epoch and wait for that epoch's dispatches to end. Later dispatches see the
    // new list.
    std::lock_guard guard(grace_lock_);
    const std::uint64_t epoch = epoch_.load();
    epoch_.store(epoch + 1);
    while (active_[epoch & 1].load() != 0) std::this_thread::yield();
}

AudioOwner::Body InputBroker::Core::release_body(std::optional<Subscriber> leaving) {
    return [core = shared_from_this(), leaving = std::move(leaving)](Call&) -> std::optional<std::string> {
        core->release_unused(leaving);
        return std::nullopt;
    };
}

// ---- the owner's worker: every call into the audio library ----

void InputBroker::Core::add_subscriber(Call& call, const Subscriber& callback, const StreamWish& wish) {
    std::unique_ptr<const SubscriberList> retired;
    {
        std::lock_guard guard(lock_);
        if (stream_) {
            if (device_idx_ != wish.device_idx || n_channels_ != wish.n_channels || sample_rate_ != wish.sample_rate)
                throw BrokerError("InputBroker already open at device=" + std::to_string(device_idx_.value_or(-1)) +
                                  " (" + std::to_string(n_channels_) + " ch, " + std::to_string(sample_rate_) +
                                  " Hz) -- can't add subscriber wanting " + std::to_string(wish.n_channels) + " ch / " +
                                  std::to_string(wish.sample_rate) + " Hz on device " +
                                  std::to_string(wish.device_idx) + ".");
            if (!AudioOwner::claim(call)) return;
            SubscriberList next = *subs_owner_;
            next.push_back(callback);
            retired = publish_locked(std::move(next));
        } else {
            t_opened_ = clock_();
        }
    }
    if (!retired) {
        // The stream is opened outside the lock, which the queries take on other threads.
        Opened opened = open_stream(call, wish);
        std::lock_guard guard(lock_);
        if (!AudioOwner::claim(call)) {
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

InputBroker::Core::Opened InputBroker::Core::open_stream(const Call& call, const StreamWish& wish) {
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
        // Its caller has been told already and may be gone with the backend: no second try.
        if (format != SampleFormat::float32 && AudioOwner::given_up(call)) break;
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
            foundation::write_err("[broker] stream opened ok dtype=" + std::string(format_name(format)) + " device=" +
                                  std::to_string(request.device) + " channels=" + std::to_string(request.channels) +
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

void InputBroker::Core::release_unused(const std::optional<Subscriber>& leaving) {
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

std::unique_ptr<AudioStream> InputBroker::Core::take_stream_locked() {
    std::unique_ptr<AudioStream> taken = std::move(stream_);
    dtype_.reset();
    if (taken) {
        device_idx_.reset();
        n_channels_ = 0;
        sample_rate_ = 0;
    }
    return taken;
}

InputCallback InputBroker::Core::make_callback(SampleFormat format, const StreamWish& wish,
                                               std::shared_ptr<CaptureClock> clock) {
    StreamShape shape{format, static_cast<std::size_t>(wish.n_channels), static_cast<double>(wish.sample_rate)};
    // The core outlives the stream: the stream is stopped by a call that holds the core.
    return [this, shape, clock = std::move(clock)](const void* samples, std::size_t frames, unsigned status) {
        on_block(samples, frames, status, shape, *clock);
    };
}

// ---- audio thread: no locks; allocation only on the reporting paths ----

void InputBroker::Core::on_block(const void* samples, std::size_t frames, unsigned status, const StreamShape& shape,
                                 CaptureClock& clock) noexcept {
    struct DispatchScope {
        std::atomic<int>* counter = nullptr;
        DispatchScope() { t_in_dispatch = true; }
        ~DispatchScope() {
            if (counter != nullptr) counter->fetch_sub(1);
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
