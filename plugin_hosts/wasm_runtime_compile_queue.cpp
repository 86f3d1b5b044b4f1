#include "plugin_hosts/wasm_runtime_compile_queue.h"

#include "foundation/thread_launcher.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace wasm_rt::backend {
namespace {

/// Most compile threads: beyond this, one module's compile rarely has enough units in flight.
constexpr unsigned kMaxThreads = 8;

}  // namespace

bool CompileQueue::runs_later(const Job& a, const Job& b) {
    if (a.priority < b.priority) return true;
    if (b.priority < a.priority) return false;
    return a.order > b.order;
}

struct CompileQueue::Workers {
    std::vector<tarkel::foundation::WorkerThread> threads;
};

namespace {
std::mutex g_shared_mutex;
// Guarded by g_shared_mutex: the queue while anyone holds it; a new one once all have let go.
std::weak_ptr<CompileQueue> g_shared;

/// At the process's exit, before what the compile threads use is torn down (what they set up
/// registered its clean-up earlier, so it runs later): the threads stop and work still queued
/// is abandoned. Modules that outlive this (held by other statics) make no more code.
void stop_at_exit() {
    std::shared_ptr<CompileQueue> queue;
    {
        std::lock_guard lock(g_shared_mutex);
        queue = g_shared.lock();
    }
    if (queue) queue->stop();
}
}  // namespace

std::shared_ptr<CompileQueue> CompileQueue::shared() {
    std::lock_guard lock(g_shared_mutex);
    auto queue = g_shared.lock();
    if (!queue) {
        queue = std::make_shared<CompileQueue>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads));
        g_shared = queue;
    }
    return queue;
}

void CompileQueue::stop_shared_at_exit() { std::atexit(stop_at_exit); }

CompileQueue::CompileQueue(unsigned threads, std::size_t memory_budget)
    : threads_(std::max(threads, 1u)), memory_budget_(memory_budget) {}

CompileQueue::~CompileQueue() { stop(); }

void CompileQueue::stop() {
    std::vector<Job> left;
    std::unique_ptr<Workers> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(queued_);
        workers.swap(workers_);
    }
    changed_.notify_all();
    workers.reset();  // joins the threads
    for (Job& job : left) job.abandon(Abandoned::stopped);
}

void CompileQueue::post(const void* owner, Priority priority, std::function<void()> run,
                        std::function<void(Abandoned)> abandon) {
    Abandoned why = Abandoned::stopped;
    {
        std::lock_guard lock(mutex_);
        if (priority.memory > memory_budget_.load()) {
            why = Abandoned::over_budget;
        } else if (retiring_.contains(owner)) {
            why = stopping_ ? Abandoned::stopped : Abandoned::retired;
        } else if (!stopping_) {
            if (!workers_) start_threads();
            queued_.push_back({owner, priority, posted_++, std::move(run), std::move(abandon)});
            std::push_heap(queued_.begin(), queued_.end(), runs_later);
            changed_.notify_one();
            return;
        }
    }
    abandon(why);  // it never runs
}

void CompileQueue::retire(const void* owner) {
    std::vector<Job> mine;
    {
        std::unique_lock lock(mutex_);
        // From here on a job posted for the owner (a running one starting the compiles of its
        // callees, say) is abandoned at once instead of queued behind the wait below.
        ++retiring_[owner];
        auto kept = std::stable_partition(queued_.begin(), queued_.end(),
                                          [owner](const Job& job) { return job.owner != owner; });
        std::move(kept, queued_.end(), std::back_inserter(mine));
        queued_.erase(kept, queued_.end());
        std::make_heap(queued_.begin(), queued_.end(), runs_later);
    }
    // Abandoning one job may end others of the owner that wait on it: outside the lock.
    for (Job& job : mine) job.abandon(Abandoned::retired);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_.count(owner) == 0; });
    // An address may come back as a new owner's once this one is gone.
    if (--retiring_[owner] == 0) retiring_.erase(owner);
}

void CompileQueue::start_threads() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(stop_at_exit); });
    workers_ = std::make_unique<Workers>();
    for (unsigned i = 0; i < threads_; ++i) {
        workers_->threads.push_back(tarkel::foundation::start_thread("wasm-compile", [this] { work(); }));
    }
}

// ---- compile threads ----

void CompileQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The next job waits for room beside the running ones; none fits past it meanwhile, so
        // a large one is not held back for good by smaller ones after it.
        changed_.wait(lock, [this] { return stopping_ || (!queued_.empty() && fits(queued_.front())); });
        if (stopping_) return;
        std::pop_heap(queued_.begin(), queued_.end(), runs_later);
        Job job = std::move(queued_.back());
        queued_.pop_back();
        const void* owner = job.owner;
        const std::size_t memory = job.priority.memory;
        ++running_[owner];
        running_memory_ += memory;
        lock.unlock();
        job.run();
        job = {};  // what the job holds goes before its owner may
        lock.lock();
        running_memory_ -= memory;
        if (--running_[owner] == 0) running_.erase(owner);
        changed_.notify_all();
    }
}

}  // namespace wasm_rt::backend
