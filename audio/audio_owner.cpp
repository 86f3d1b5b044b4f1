#include "audio/audio_owner.h"

#include "foundation/console.h"
#include "foundation/thread_launcher.h"

#include <chrono>
#include <condition_variable>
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
    // Guarded by the worker's mutex.
    bool settled = false;  // its outcome is told (or being told)
    bool claimed = false;  // the body took it before the watch could give up on it
};

namespace {

// The owner whose call this thread runs now, if any.
thread_local const AudioOwner* t_running = nullptr;

std::optional<std::string> run_body(const AudioOwner& owner, AudioOwner::Call& call, const AudioOwner::Body& body) {
    const AudioOwner* outer = std::exchange(t_running, &owner);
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
// Nobody waits here: a caller that must have the outcome waits for its own report.
struct AudioOwner::Worker {
    const AudioOwner& owner;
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

    explicit Worker(const AudioOwner& of) : owner(of) {
        watch = foundation::start_thread("audio-broker-wd", [this](std::stop_token stop) { watch_calls(stop); });
        thread = foundation::start_thread("audio-broker", [this](std::stop_token stop) { run(stop); });
    }

    void post(std::shared_ptr<Call> call) {
        bool refused = false;
        {
            const std::lock_guard guard(mutex);
            refused = stuck.load();
            call->settled = refused;
            if (!refused || call->must_run) calls.push_back(call);
        }
        wake.notify_one();
        if (refused && call->done) call->done(call->not_answering);
    }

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
            const std::optional<std::string> failure = run_body(owner, *call, call->body);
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
            foundation::write_err("[broker] " + call->not_answering + "\n");
            for (const std::shared_ptr<Call>& given_up : told)
                if (given_up->done) given_up->done(given_up->not_answering);
            lock.lock();
            if (!watched.wait(lock, stop, [&] { return running != call; })) return;
        }
    }
};

AudioOwner::AudioOwner(CallThread where)
    : worker_(where == CallThread::owner ? std::make_unique<Worker>(*this) : nullptr) {}

AudioOwner::~AudioOwner() = default;

void AudioOwner::post(Body body, CallOutcome done, bool must_run, std::string_view not_answering) {
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    call->must_run = must_run;
    call->not_answering = std::string(not_answering);
    if (!worker_) {
        const std::optional<std::string> failure = run_body(*this, *call, body);
        if (call->done) call->done(failure);
        return;
    }
    call->body = std::move(body);
    worker_->post(std::move(call));
}

std::optional<std::string> AudioOwner::run(Body body, bool must_run, std::string_view not_answering) {
    if (running_here()) {
        Call call;
        return run_body(*this, call, body);
    }
    auto awaited = std::make_shared<Awaited>();
    post(std::move(body), Awaited::report(awaited), must_run, not_answering);
    return awaited->wait();
}

void AudioOwner::drain() {
    if (!worker_) return;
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

bool AudioOwner::claim(Call& call) { return !worker_ || worker_->claim(call); }

bool AudioOwner::answering() const noexcept { return !worker_ || !worker_->stuck.load(); }

bool AudioOwner::running_here() const noexcept { return t_running == this; }

}  // namespace tarkel::audio
