#pragma once
#include "foundation/thread_launcher.h"  // WorkerThread taken by value

#include <chrono>
#include <functional>
#include <string>

// Workers whose owner goes away while they may still run. A window that is destroyed must not
// wait for a decode that takes seconds to notice its cancel flag, yet its WorkerThread would join
// in its destructor; the window parks it here instead. One keeper thread of the process joins
// the parked workers in the order they came, each as soon as its body returns. At the end of the
// program the entry waits a bounded time for what is parked; a worker still running then is left
// to the end of the process (the entry leaves with std::quick_exit, so no static is destroyed
// under it). A park that fails (the keeper's own thread cannot start) joins the worker and
// throws, so a destructor parks under guard_cleanup(), which reports the failure once.
//
//     ~SomeWindow() {
//         run_->cancel = true;
//         foundation::guard_cleanup("the window's worker", [this] { foundation::park_worker(std::move(worker_)); });
//     }
//     ...
//     if (!foundation::wait_for_parked_workers(std::chrono::seconds(2))) std::quick_exit(status);
//
// Any thread. A worker must hold shared pointers to what it touches, never the owner it outlives.
namespace tarkel::foundation {

/// Hands `worker` to the keeper, which joins it once its body has returned. A worker without a
/// thread (a test launcher's) is dropped at once. Throws std::system_error when the keeper's own
/// thread cannot start, std::bad_alloc when the keeper cannot hold one more; the worker has then
/// been asked to stop and joined before the error leaves: what it touches may go with the caller.
/// Parked from its own body, it cannot be joined there: it is left to finish on its own.
void park_worker(WorkerThread worker);

/// Starts `body` as a worker named `name` and parks it at once: a background task nobody waits
/// for, whose escaping error is a crash report like any worker's, and which never holds up the
/// end of the program beyond the bounded wait. Throws std::system_error when no thread can start;
/// when it cannot be parked, as park_worker(), once the task has run to its end.
void start_background_task(std::string name, std::function<void()> body);

/// Waits until every parked worker has been joined, at most `bound`; true when none is left.
[[nodiscard]] bool wait_for_parked_workers(std::chrono::milliseconds bound);

}  // namespace tarkel::foundation
