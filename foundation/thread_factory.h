#pragma once
#include <functional>
#include <stop_token>
#include <thread>

// The seam under every WorkerThread: how its system thread is made. The program keeps the
// default, std::jthread's own start; a test puts a factory in place that fails on its Nth call,
// standing for a system that has run out of threads, to follow every path on which a worker or
// foundation's keeper cannot start (foundation/tests/failing_thread_starts.h).
namespace tarkel::foundation {

/// Makes the thread that runs `run`, passing it the thread's stop token; throws what a start that
/// fails throws (std::system_error).
using ThreadFactory = std::jthread (*)(std::function<void(std::stop_token)> run);

/// Puts `factory` in place for every start from now on and returns the one it replaces; null puts
/// the default back. Any thread, though a test sets it while none of its threads start.
ThreadFactory set_thread_factory(ThreadFactory factory) noexcept;

}  // namespace tarkel::foundation
