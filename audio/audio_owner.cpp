#include "audio/audio_owner.h"

#include "foundation/console.h"
#include "foundation/parked_workers.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace tarkel::audio {

struct AudioOwner::Call {
    Body body;
    CallOutcome done;
    bool must_run = false;
    std::string not_answering;
    Worker* worker = nullptr;  // the worker that runs it, alive while it runs; none: CallThread::caller
    // Guarded by the worker's mutex.
    bool settled = false;  // its outcome is told (or being told)
    bool claimed = false;  // the body took it before the watch could give up on it
    bool telling = false;  // its not-answering outcome is being told, outside the lock
};

namespace {

// The owner (its worker, or the owner itself when it runs calls on the caller's thread) whose call
// this thread runs now, if any. A worker outlives its owner when it is parked, so the worker, not
// the owner, is what a thread runs for.
thread_local const void* t_running = nullptr;
// The worker whose own thread (the worker's or its watch's) this is, if any.
thread_local const void* t_own_thread = nullptr;

std::optional<std::string> run_body(const void* owner, AudioOwner::Call& call, const AudioOwner::Body& body) {
    const void* outer = std::exchange(t_running, owner);
    std::optional<std::string> failure;
    try {
        failure = body(call);
    } catch (const std::exception& error) {
        failure = std::string(error.what());
    }
    t_running = outer;
    return failure;
}

// One outcome a caller waits for on its own thread.
struct Awaited {
    std::mutex mutex;
    std::condition_variable told;
    std::optional<std::optional<std::string>> failure;  // outer: not told yet

    static CallOutcome report(const std::shared_ptr<Awaited>& awaited) {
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

// Each call's outcome is told exactly once: by the worker when the call returns in time, else by
// the watch, which then also tells every call queued behind it and keeps only the must-run ones.
// Nobody waits here: a caller that must have the outcome waits for its own report. Both threads
// hold the worker, so that it lives on when its owner goes while a call hangs.
struct AudioOwner::Worker {
    std::mutex mutex;  // guards `calls`, `running`, `runs`, `started`, `ended` and every call's flags
    std::condition_variable_any wake;
    std::condition_variable_any watched;
    std::condition_variable_any progressed;  // a call ended, or one was given up on (and told so)
    std::deque<std::shared_ptr<Call>> calls;
    std::shared_ptr<Call> running;
    std::uint64_t runs = 0;  // calls started so far
    std::chrono::steady_clock::time_point started;
    /// Set while a call given up on has not returned: the library is not answering.
    std::atomic<bool> stuck{false};
    bool ended = false;  // the worker has run its last call: what is posted now is refused

    void post(std::shared_ptr<Call> call) {
        bool refused = false;
        call->worker = this;
        {
            const std::lock_guard guard(mutex);
            refused = stuck.load() || ended;
            call->settled = refused;
            call->telling = refused;
            if (!ended && (!refused || call->must_run)) calls.push_back(call);
        }
        wake.notify_one();
        if (refused) tell_not_answering(*call);
    }

    // Told outside the lock (an outcome may post again); claim_in_order() waits for it.
    void tell_not_answering(Call& call) {
        if (call.done) call.done(call.not_answering);
        {
            const std::lock_guard guard(mutex);
            call.telling = false;
        }
        progressed.notify_all();
    }

    bool claim(Call& call, bool in_order) {
        std::unique_lock lock(mutex);
        if (call.settled) {
            // A library that returns the moment the watch gives up would otherwise let what the
            // body does next (a late answer of its own) overtake the not-answering outcome.
            if (in_order) progressed.wait(lock, [&] { return !call.telling; });
            return false;
        }
        call.settled = true;
        call.claimed = true;
        return true;
    }

    bool given_up(const Call& call) {
        const std::lock_guard guard(mutex);
        return call.settled && !call.claimed;
    }

    bool settle() {
        std::unique_lock lock(mutex);
        progressed.wait(lock, [&] { return (calls.empty() && !running) || stuck.load(); });
        return calls.empty() && !running;
    }

    // ---- the worker's own thread ----
    void run(const std::stop_token& stop) {
        t_own_thread = this;
        for (;;) {
            std::shared_ptr<Call> call;
            {
                std::unique_lock lock(mutex);
                // A stop still runs what is queued: those calls close streams.
                wake.wait(lock, stop, [&] { return !calls.empty(); });
                if (calls.empty()) {
                    ended = true;
                    return;
                }
                call = std::move(calls.front());
                calls.pop_front();
                running = call;
                ++runs;
                started = std::chrono::steady_clock::now();
            }
            watched.notify_all();
            const std::optional<std::string> failure = run_body(this, *call, call->body);
            bool tell = false;
            {
                const std::lock_guard guard(mutex);
                tell = !call->settled || call->claimed;
                call->settled = true;
                running.reset();
                stuck.store(false);
            }
            watched.notify_all();
            progressed.notify_all();
            if (tell && call->done) call->done(failure);
        }
    }

    // ---- the watch's own thread ----
    // The watch holds no call while it holds the lock: a call it drops may hold the last reference
    // to what its body touches (a backend, a stream), whose end posts to this worker.
    void watch_calls(const std::stop_token& stop) {
        t_own_thread = this;
        std::unique_lock lock(mutex);
        for (;;) {
            if (!watched.wait(lock, stop, [&] { return running != nullptr; })) return;
            const std::uint64_t watching = runs;
            const auto over = [&] { return running == nullptr || runs != watching; };
            const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(DEVICE_BOUND_S));
            if (watched.wait_until(lock, stop, deadline, over)) continue;
            if (stop.stop_requested()) return;
            stuck.store(true);
            const std::string not_answering = running->not_answering;
            std::vector<std::shared_ptr<Call>> told;
            if (!running->settled) told.push_back(running);
            for (const std::shared_ptr<Call>& queued : calls)
                if (!queued->settled) told.push_back(queued);
            for (const std::shared_ptr<Call>& given_up : told) given_up->settled = given_up->telling = true;
            std::erase_if(calls, [](const std::shared_ptr<Call>& queued) { return !queued->must_run; });
            progressed.notify_all();
            lock.unlock();
            foundation::write_err("[broker] " + not_answering + "\n");
            for (const std::shared_ptr<Call>& given_up : told) tell_not_answering(*given_up);
            told.clear();
            lock.lock();
            if (!watched.wait(lock, stop, over)) return;
        }
    }
};

AudioOwner::AudioOwner(CallThread where) {
    if (where == CallThread::caller) return;
    worker_ = std::make_shared<Worker>();
    // The watch stops last, so that it still reports while the worker drains its queue.
    watch_ = foundation::start_thread("audio-broker-wd",
                                      [worker = worker_](std::stop_token stop) { worker->watch_calls(stop); });
    thread_ = foundation::start_thread("audio-broker", [worker = worker_](std::stop_token stop) { worker->run(stop); });
}

AudioOwner::~AudioOwner() { retire(); }

void AudioOwner::retire() noexcept {
    if (!thread_.joinable()) return;
    const bool idle = settle();
    thread_.request_stop();
    watch_.request_stop();
    if (idle && !on_own_thread()) {
        thread_.join();  // the worker first: the watch still reports while it drains its queue
        watch_.join();
        return;
    }
    // The worker finishes on its own once the library returns; nobody here waits for it. A keeper
    // that cannot take it is reported once: the failed park has joined the worker, waiting for the
    // library (or, retired on the worker's own thread, left it to finish), and the watch is joined
    // with this owner.
    foundation::guard_cleanup("the audio owner's worker", [this] {
        foundation::park_worker(std::move(thread_));
        foundation::park_worker(std::move(watch_));
    });
}

void AudioOwner::post(Body body, CallOutcome done, bool must_run, std::string_view not_answering) {
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    call->must_run = must_run;
    call->not_answering = std::string(not_answering);
    if (!worker_) {
        const std::optional<std::string> failure = run_body(this, *call, body);
        if (call->done) call->done(failure);
        return;
    }
    call->body = std::move(body);
    worker_->post(std::move(call));
}

std::optional<std::string> AudioOwner::run(Body body, bool must_run, std::string_view not_answering) {
    if (running_here()) {
        Call call;
        return run_body(t_running, call, body);
    }
    auto awaited = std::make_shared<Awaited>();
    post(std::move(body), Awaited::report(awaited), must_run, not_answering);
    return awaited->wait();
}

void AudioOwner::drain() {
    if (!worker_ || !thread_.joinable()) return;
    // A must-run call runs behind every call queued before it, and its body alone says that it ran:
    // its outcome may be told early, when the watch gives up.
    auto ran = std::make_shared<Awaited>();
    post(
        [ran](Call&) -> std::optional<std::string> {
            Awaited::report(ran)(std::nullopt);
            return std::nullopt;
        },
        {}, true);
    (void)ran->wait();
}

bool AudioOwner::settle() {
    if (!worker_ || on_own_thread()) return !worker_;
    return worker_->settle();
}

bool AudioOwner::claim(Call& call) { return call.worker == nullptr || call.worker->claim(call, false); }

bool AudioOwner::claim_in_order(Call& call) { return call.worker == nullptr || call.worker->claim(call, true); }

bool AudioOwner::given_up(const Call& call) { return call.worker != nullptr && call.worker->given_up(call); }

bool AudioOwner::answering() const noexcept { return !worker_ || !worker_->stuck.load(); }

bool AudioOwner::running_here() const noexcept {
    return t_running != nullptr && t_running == (worker_ ? static_cast<const void*>(worker_.get()) : this);
}

bool AudioOwner::on_own_thread() const noexcept { return worker_ && t_own_thread == worker_.get(); }

}  // namespace tarkel::audio
