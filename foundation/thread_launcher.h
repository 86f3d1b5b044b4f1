#pragma once
#include "foundation/error.h"
#include "foundation/logging_setup.h"
#include "foundation/thread_name.h"  // name_current_thread() and current_thread_name() come with the launcher

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>  // std::jthread held by value
#include <type_traits>
#include <utility>

// Every worker thread of the program starts here. start_thread() names the thread, hands its
// body a std::stop_token, and catches whatever escapes the body: a Cancelled ends the thread
// quietly, anything else becomes the crash report "unhandled exception in thread '<name>'" and
// ends that thread alone, never the program. The returned WorkerThread asks the body to stop and
// joins it when destroyed, so an owner that goes away takes its worker with it.
//
//     WorkerThread reader = start_thread("wav-reader", [this](std::stop_token stop) {
//         while (!stop.stop_requested() && read_block()) {}
//     });
//
// guard_cleanup() is the matching boundary for code that must not throw (destructors, clean-up
// callbacks): an error there is reported "no (the app keeps running)" and swallowed.
namespace tarkel::foundation {

/// A running worker, owned by the one who started it. Move-only.
class WorkerThread {
public:
    WorkerThread() noexcept = default;
    /// Returns once the thread runs under its name with its own fault-dump stack, before `body`
    /// starts: whatever the caller does next never meets a worker still setting itself up.
    WorkerThread(std::string name, std::function<void(std::stop_token)> body);
    WorkerThread(WorkerThread&&) noexcept = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    /// Stops and lets go of the worker held so far (release()), then takes the other one.
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    /// Asks the body to stop and waits for it to return (release()).
    ~WorkerThread();

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] bool joinable() const noexcept { return thread_.joinable(); }
    /// Sets the body's stop token; the body leaves at its next check. Any thread.
    void request_stop() noexcept { thread_.request_stop(); }
    /// Waits for the body to return. Not from the worker itself.
    void join() { thread_.join(); }
    /// Waits at most `timeout` for the body to return and joins it when it did; true when no
    /// thread is left running. A worker that outlives the wait stays held (and joinable).
    bool wait_for(std::chrono::milliseconds timeout);

private:
    /// Asks the body to stop and joins it; from the worker's own body, which cannot wait for
    /// itself (the join would end the program), detaches it to finish on its own instead.
    void release() noexcept;

    /// Where the worker has got to: set up (named, its fault-dump stack in place), then finished
    /// (the body has returned, on the worker's last step).
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        bool set_up = false;
        bool done = false;
    };

    std::string name_;
    std::shared_ptr<Progress> progress_;
    std::jthread thread_;
};

/// Starts `body` on a new thread named `name` (the operating system sees its first 15 bytes).
/// `body` takes a std::stop_token, or nothing. Throws std::system_error when no thread can start.
template <class Body>
[[nodiscard]] WorkerThread start_thread(std::string name, Body&& body) {
    if constexpr (std::is_invocable_v<Body&, std::stop_token>) {
        return WorkerThread(std::move(name), std::function<void(std::stop_token)>(std::forward<Body>(body)));
    } else {
        return WorkerThread(std::move(name), [work = std::forward<Body>(body)](std::stop_token) mutable { work(); });
    }
}

/// Runs a clean-up that must not throw. An escaping error is reported as
/// "unraisable exception (Exception ignored in: <object>)", not fatal; a Cancelled is dropped.
template <class Cleanup>
void guard_cleanup(std::string_view object, Cleanup&& cleanup) noexcept {
    try {
        std::forward<Cleanup>(cleanup)();
    } catch (const Cancelled&) {
        // A cancel is a quiet outcome at every boundary, this one included.
    } catch (...) {
        report_unraisable(std::current_exception(), {}, object);
    }
}

}  // namespace tarkel::foundation
