#include "foundation/thread_launcher.h"

#include "foundation/fault_dumper.h"

namespace tarkel::foundation {
namespace {

void run_body(const std::string& name, const std::function<void(std::stop_token)>& body, std::stop_token stop) {
    name_current_thread(name);
    prepare_thread_for_fault_dump();
    try {
        body(std::move(stop));
    } catch (const Cancelled&) {
        // The thread's way of asking to end: no report.
    } catch (...) {
        try {
            report_crash("unhandled exception in thread '" + name + "'", std::current_exception(), true);
        } catch (...) {
            // Only a missing data directory gets here; the thread still must not take the
            // program down through std::terminate.
        }
    }
}

}  // namespace

WorkerThread::WorkerThread(std::string name, std::function<void(std::stop_token)> body)
    : name_(std::move(name)),
      finished_(std::make_shared<Finished>()),
      thread_([name = name_, body = std::move(body), finished = finished_](std::stop_token stop) {
          run_body(name, body, std::move(stop));
          const std::lock_guard lock(finished->mutex);
          finished->done = true;
          finished->changed.notify_all();
      }) {}

bool WorkerThread::wait_for(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(finished_->mutex);
        if (!finished_->changed.wait_for(lock, timeout, [this] { return finished_->done; })) return false;
    }
    thread_.join();
    return true;
}

}  // namespace tarkel::foundation
