#pragma once
#include "foundation/thread_launcher.h"  // WorkerThread held by value

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// A fixed set of threads that share out the indices of a loop whose steps are independent (the
// frequency bins of a spectrum, the frames of a video), for work that must give the same result
// on any number of threads: each index runs the very code a plain loop would, so only the order
// in time differs. The caller's thread takes indices too, so a set of one thread starts none and
// is a plain loop.
//
//     IndexWorkers workers(machine_cores());        // once per run
//     workers.for_each(F, [&](std::size_t f) { out[f] = solve(bin(f)); });
//
// An error thrown for an index is rethrown by for_each once every index in flight has finished;
// when several indices throw, the lowest one's error, as a plain loop would have met it first.
// Indices above a failed one may be skipped. A for_each called from inside a body runs as a
// plain loop on that thread.
//
// start() hands a loop to the set's threads alone and returns at once, so that work whose result
// is needed only later can run while the caller does other things; wait() then takes the indices
// still open and returns when all have run (what for_each does in one call). A new loop waits for
// the one before.
//
// Thread: one caller at a time; the bodies run on the set's threads and the caller's.
namespace tarkel::foundation {

/// The machine's hardware threads, at least 1.
[[nodiscard]] std::size_t machine_cores();

class IndexWorkers {
public:
    /// `threads` threads in all, the caller's included (0 counts as 1); their names are `name`.
    /// Throws std::system_error when a thread cannot start.
    explicit IndexWorkers(std::size_t threads, const std::string& name = "index-worker");
    /// Waits for the threads to leave.
    ~IndexWorkers();
    IndexWorkers(const IndexWorkers&) = delete;
    IndexWorkers& operator=(const IndexWorkers&) = delete;

    [[nodiscard]] std::size_t threads() const noexcept { return threads_.size() + 1; }

    /// body(i) for every i in 0 .. n - 1; returns when all have returned.
    void for_each(std::size_t n, const std::function<void(std::size_t)>& body);

    /// Starts body(i) for every i in 0 .. n - 1 on the set's threads and returns; `body` must live
    /// until wait() has returned. With no threads of its own the set runs nothing until wait().
    void start(std::size_t n, const std::function<void(std::size_t)>& body);
    /// Runs what start() left open on the caller's thread too and returns when every index has
    /// run; rethrows as for_each does. Returns at once when nothing was started.
    void wait();

private:
    void serve(std::stop_token stop);
    void take_indices();

    std::mutex mutex_;
    // The set's threads wait on `changed_` for a loop, the caller on `finished_` for its end: one
    // variable for both woke every idle thread each time a loop ended.
    std::condition_variable_any changed_;
    std::condition_variable finished_;
    std::size_t generation_ = 0;  // one more per for_each, so a thread joins each job once
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0, active_ = 0;
    // Taken and checked without the mutex: a loop of short bodies (a bin's small matrix) spent
    // more time queueing for a lock per index than in its bodies.
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> failed_at_{0};  // the lowest index that threw, count_ when none did
    bool started_ = false;                   // a loop given to start() that wait() has not finished
    // A started loop that the caller's thread runs alone, in wait() (no threads, or one index).
    const std::function<void(std::size_t)>* plain_body_ = nullptr;
    std::size_t plain_count_ = 0;
    std::exception_ptr error_;
    std::vector<WorkerThread> threads_;
};

}  // namespace tarkel::foundation
