#include "foundation/index_workers.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tarkel::foundation {
namespace {

// Set while a thread runs a body, so that a loop nested in it stays on that thread instead of
// waiting for workers that are all busy with the outer loop.
thread_local bool inside_body = false;

// Marks this thread as running a body while it lives; then back to what it was.
class InsideBody {
public:
    InsideBody() noexcept : outer_(std::exchange(inside_body, true)) {}
    InsideBody(const InsideBody&) = delete;
    InsideBody& operator=(const InsideBody&) = delete;
    ~InsideBody() { inside_body = outer_; }

private:
    bool outer_;
};

}  // namespace

std::size_t machine_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

IndexWorkers::IndexWorkers(std::size_t threads, const std::string& name) {
    const std::size_t extra = threads > 1 ? threads - 1 : 0;
    threads_.reserve(extra);
    for (std::size_t i = 0; i < extra; ++i)
        threads_.push_back(start_thread(name, [this](std::stop_token stop) { serve(stop); }));
}

IndexWorkers::~IndexWorkers() {
    try {
        wait();  // a started loop's bodies may use what its owner is about to destroy
    } catch (...) {
    }
    for (WorkerThread& thread : threads_) thread.request_stop();
    changed_.notify_all();
    threads_.clear();  // joins
}

void IndexWorkers::take_indices() {
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (!body_) return;  // between loops: woken late for one already over
        body = body_;
        count = count_;
        ++active_;  // the loop cannot end, nor the next one start, while this thread is in it
    }
    while (true) {
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count || i >= failed_at_.load(std::memory_order_relaxed)) break;
        try {
            const InsideBody running;
            (*body)(i);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (i < failed_at_.load(std::memory_order_relaxed)) {
                failed_at_.store(i, std::memory_order_relaxed);
                error_ = std::current_exception();
            }
        }
    }
    std::lock_guard lock(mutex_);
    if (--active_ == 0) finished_.notify_one();
}

void IndexWorkers::serve(std::stop_token stop) {
    std::size_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [&] { return generation_ != seen; })) return;
            seen = generation_;
        }
        take_indices();
    }
}

void IndexWorkers::for_each(std::size_t n, const std::function<void(std::size_t)>& body) {
    if (inside_body) {
        for (std::size_t i = 0; i < n; ++i) body(i);
        return;
    }
    start(n, body);
    wait();
}

void IndexWorkers::start(std::size_t n, const std::function<void(std::size_t)>& body) {
    wait();
    started_ = true;
    if (threads_.empty() || n < 2) {  // wait() runs them all, on the caller's thread
        plain_body_ = &body;
        plain_count_ = n;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        count_ = n;
        next_.store(0, std::memory_order_relaxed);
        failed_at_.store(n, std::memory_order_relaxed);
        error_ = nullptr;
        ++generation_;
    }
    changed_.notify_all();
}

void IndexWorkers::wait() {
    if (!started_) return;
    started_ = false;
    if (plain_body_) {
        const std::function<void(std::size_t)>& body = *std::exchange(plain_body_, nullptr);
        const InsideBody running;
        for (std::size_t i = 0; i < plain_count_; ++i) body(i);
        return;
    }
    take_indices();
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        // The caller's own take_indices left no index open, so the loop ends with the last body.
        finished_.wait(lock, [&] { return active_ == 0; });
        body_ = nullptr;
        count_ = 0;
        error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace tarkel::foundation
