#include "foundation/thread_launcher.h"

#include "foundation/fault_dumper.h"
#include "foundation/thread_factory.h"

#include <atomic>
#include <thread>
#include <utility>

namespace tarkel::foundation {
namespace {

std::jthread start_jthread(std::function<void(std::stop_token)> run) { return std::jthread(std::move(run)); }

std::atomic<ThreadFactory> thread_factory{start_jthread};

void run_body(const std::string& name, const std::function<void(std::stop_token)>& body, std::stop_token stop) {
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

ThreadFactory set_thread_factory(ThreadFactory factory) noexcept {
    return thread_factory.exchange(factory ? factory : start_jthread);
}

WorkerThread::WorkerThread(std::string name, std::function<void(std::stop_token)> body)
    : name_(std::move(name)),
      progress_(std::make_shared<Progress>()),
      thread_(thread_factory.load()([name = name_, body = std::move(body), progress = progress_](std::stop_token stop) {
          // The set-up allocates the fault-dump stack. Done before the starter goes on, so that a
          // worker scheduled late never allocates inside work that must not (a live stream's audio
          // path, which its threads share as soon as they exist).
          name_current_thread(name);
          prepare_thread_for_fault_dump();
          {
              const std::lock_guard lock(progress->mutex);
              progress->set_up = true;
          }
          progress->changed.notify_all();
          run_body(name, body, std::move(stop));
          const std::lock_guard lock(progress->mutex);
          progress->done = true;
          progress->changed.notify_all();
      })) {
    std::unique_lock lock(progress_->mutex);
    progress_->changed.wait(lock, [this] { return progress_->set_up; });
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this == &other) return *this;
    release();
    name_ = std::move(other.name_);
    progress_ = std::move(other.progress_);
    thread_ = std::move(other.thread_);
    return *this;
}

WorkerThread::~WorkerThread() { release(); }

void WorkerThread::release() noexcept {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    // A body that drops its own worker (an owner retired on its own thread whose worker the
    // keeper could not take) holds what it touches, as every parked worker does.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

bool WorkerThread::wait_for(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(progress_->mutex);
        if (!progress_->changed.wait_for(lock, timeout, [this] { return progress_->done; })) return false;
    }
    thread_.join();
    return true;
}

}  // namespace tarkel::foundation
