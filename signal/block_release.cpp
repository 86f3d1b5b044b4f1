#include "signal/block_release.h"

#include "foundation/thread_launcher.h"

#include <sys/mman.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>
#include <vector>

namespace tarkel::signal {
namespace {

struct Block {
    void* first = nullptr;
    std::size_t bytes = 0;
};

// The blocks waiting for the worker. Once closed it takes none: a block released while the last
// BackgroundBlockRelease goes is given back by whoever released it.
struct Queue {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<Block> blocks;
    bool busy = false;  // the worker is giving back blocks it took
    bool closed = false;

    bool push(Block block) {
        const std::lock_guard lock(mutex);
        if (closed) return false;
        blocks.push_back(block);
        changed.notify_all();
        return true;
    }

    // Gives back blocks as they come until stopped, then what is left.
    void work(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (true) {
            const bool any = changed.wait(lock, stop, [this] { return !blocks.empty(); });
            if (!any && blocks.empty()) {
                closed = true;
                changed.notify_all();
                return;
            }
            std::vector<Block> taken = std::exchange(blocks, {});
            busy = true;
            lock.unlock();
            for (const Block& block : taken) ::munmap(block.first, block.bytes);
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }
};

struct Shared {
    std::mutex mutex;
    int users = 0;
    std::shared_ptr<Queue> queue;
    foundation::WorkerThread worker;
};

Shared& shared() {
    static Shared* const state = new Shared;  // never destroyed: blocks may go during exit
    return *state;
}

}  // namespace

BackgroundBlockRelease::BackgroundBlockRelease() {
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    if (state.users++ > 0) return;
    auto queue = std::make_shared<Queue>();
    try {
        state.worker = foundation::start_thread("block-release", [queue](std::stop_token stop) { queue->work(stop); });
        state.queue = std::move(queue);
    } catch (const std::system_error&) {
        // No thread to spare: blocks are given back where they go, as without one.
    }
}

BackgroundBlockRelease::~BackgroundBlockRelease() {
    Shared& state = shared();
    foundation::WorkerThread worker;
    {
        const std::lock_guard lock(state.mutex);
        if (--state.users > 0) return;
        state.queue.reset();
        worker = std::move(state.worker);
    }
    // Stopped and joined as it goes, once it has given back every block queued.
}

void BackgroundBlockRelease::drain() {
    std::shared_ptr<Queue> queue;
    {
        Shared& state = shared();
        const std::lock_guard lock(state.mutex);
        queue = state.queue;
    }
    if (!queue) return;
    std::unique_lock lock(queue->mutex);
    queue->changed.wait(lock, [&queue] { return (queue->blocks.empty() && !queue->busy) || queue->closed; });
}

void release_block(void* first, std::size_t bytes) noexcept {
    std::shared_ptr<Queue> queue;
    {
        Shared& state = shared();
        const std::lock_guard lock(state.mutex);
        queue = state.queue;
    }
    bool queued = false;
    try {
        queued = queue && queue->push({first, bytes});
    } catch (...) {
        // No room to queue it: given back here.
    }
    if (!queued) ::munmap(first, bytes);
}

}  // namespace tarkel::signal
