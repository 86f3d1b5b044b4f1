/*
 * Keeps an owner's workers from start to join. A shared flag, raised as a body ends, tells the
 * owner's thread which workers reap() can join almost at once and which cancel_all() must still
 * ask to stop. The list itself has no lock, so just the owner's thread may touch it.
 */
#include "foundation/worker_set.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace tarkel::foundation {

struct WorkerSet::Worker {
    WorkerThread thread;
    std::function<void()> cancel;
    // Set by the body's wrapper on every way out, read by the owner's thread.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

WorkerThread ThreadLauncher::start(std::string name, std::function<void(std::stop_token)> body) {
    return start_thread(std::move(name), std::move(body));
}

WorkerSet::WorkerSet(std::shared_ptr<Launcher> launcher) : launcher_(std::move(launcher)) {}

WorkerSet::~WorkerSet() { stop_all(); }

void WorkerSet::start(std::string name, std::function<void(std::stop_token)> body, std::function<void()> cancel) {
    auto worker = std::make_unique<Worker>();
    worker->cancel = std::move(cancel);
    // The wrapper shares ownership of the flag instead of pointing into the Worker, so raising it
    // needs no Worker alive.
    auto wrapped = [finished = worker->finished, body = std::move(body)](std::stop_token stop) {
        // Marks the end also when the body throws: the launcher reports and ends the thread then.
        struct MarkFinished {
            std::atomic<bool>& flag;
            ~MarkFinished() { flag.store(true, std::memory_order_release); }
        } mark{*finished};
        body(std::move(stop));
    };
    // A launcher that throws leaves the set unchanged, since the worker is listed only after this
    // call.
    worker->thread = launcher_->start(std::move(name), std::move(wrapped));
    workers_.push_back(std::move(worker));
}

void WorkerSet::reap() {
    std::erase_if(workers_, [](const std::unique_ptr<Worker>& worker) {
        if (!worker->finished->load(std::memory_order_acquire)) return false;
        if (worker->thread.joinable()) worker->thread.join();
        return true;
    });
}

void WorkerSet::cancel_all() {
    for (auto& worker : workers_) {
        if (worker->finished->load(std::memory_order_acquire)) continue;
        guard_cleanup("WorkerSet::cancel_all", [&] {
            if (worker->cancel) worker->cancel();
        });
        // Reached even when the cancel callback throws, because guard_cleanup() swallows the
        // error; on an empty thread it does nothing.
        worker->thread.request_stop();
    }
}

void WorkerSet::stop_all() {
    // All running workers are asked before the first join, so they wind down side by side and
    // their waits do not add up.
    cancel_all();
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
    workers_.clear();
}

std::size_t WorkerSet::running() const {
    return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(), [](const auto& worker) {
        return !worker->finished->load(std::memory_order_acquire);
    }));
}

}  // namespace tarkel::foundation
