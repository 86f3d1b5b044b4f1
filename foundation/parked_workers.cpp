#include "foundation/parked_workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tarkel::foundation {
namespace {

class Keeper {
public:
    ~Keeper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        // The keeper finishes what is parked before it returns.
        if (thread_.joinable()) thread_.join();
    }

    // Takes `worker` only once nothing can fail any more: the keeper runs and the queue has grown.
    // On a throw the worker is still the caller's, who joins it after this lock is released.
    void park(WorkerThread& worker) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = start_thread("worker-keeper", [this] { keep(); });
        parked_.push_back(std::move(worker));
        changed_.notify_all();
    }

    bool wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return parked_.empty() && !joining_; });
    }

private:
    // ---- keeper thread ----
    void keep() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !parked_.empty(); });
            if (parked_.empty()) return;
            WorkerThread worker = std::move(parked_.front());
            parked_.pop_front();
            joining_ = true;
            lock.unlock();
            worker.join();
            worker = WorkerThread();
            lock.lock();
            joining_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;  // guards parked_, joining_, stopping_ and the start of thread_
    std::condition_variable changed_;
    std::deque<WorkerThread> parked_;
    bool joining_ = false;  // the keeper is joining one it took out of parked_
    bool stopping_ = false;
    WorkerThread thread_;
};

Keeper& keeper() {
    static Keeper instance;
    return instance;
}

}  // namespace

void park_worker(WorkerThread worker) {
    if (!worker.joinable()) return;
    keeper().park(worker);
}

void start_background_task(std::string name, std::function<void()> body) {
    park_worker(start_thread(std::move(name), std::move(body)));
}

bool wait_for_parked_workers(std::chrono::milliseconds bound) { return keeper().wait(bound); }

}  // namespace tarkel::foundation
