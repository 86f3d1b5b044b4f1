#include "plugin_hosts/native_call_watch.h"

#include "foundation/fault_dumper.h"
#include "foundation/part_files.h"
#include "foundation/runtime_paths.h"
#include "foundation/thread_launcher.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace tarkel::plugin_hosts {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// One watched thread: the call it is in, if any. Written by its thread alone, read by the watcher.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<const char*> label{nullptr};
    std::atomic<const char*> call{nullptr};
    std::atomic<std::int64_t> since{0};  // steady-clock nanoseconds at the call's start; 0 outside one
};

// Far more threads than the batch program ever calls kits from; a thread past them runs unwatched
// (its faults are still named).
std::array<Slot, 256> slots;
std::atomic<bool> watching{false};

// The calling thread's slot, taken at its first watched call and given back when the thread ends.
struct ThreadSlot {
    Slot* slot = nullptr;
    ThreadSlot() noexcept {
        for (Slot& candidate : slots) {
            bool free = false;
            if (candidate.taken.compare_exchange_strong(free, true)) {
                slot = &candidate;
                return;
            }
        }
    }
    ~ThreadSlot() {
        if (!slot) return;
        slot->since.store(0, std::memory_order_release);
        slot->taken.store(false, std::memory_order_release);
    }
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
};

Slot* thread_slot() noexcept {
    thread_local ThreadSlot mine;
    return mine.slot;
}

std::int64_t now_ns() noexcept {
    // Counted from the system's start: never 0 while a program runs.
    return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void give_up(const char* label, const char* call, milliseconds bound) {
    const std::string line = std::string(label) + ": " + call + " did not return within " + call_bound_text(bound) +
                             "; a native module cannot be stopped, exiting\n";
    for (std::size_t at = 0; at < line.size();) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    foundation::remove_listed_parts();
    // Nothing else may run: the stuck call holds whatever it holds, locks and buffers included.
    ::_exit(1);
}

class Watcher {
public:
    explicit Watcher(milliseconds bound)
        : bound_(bound),
          thread_(foundation::start_thread("native-watch", [this](std::stop_token stop) { watch(stop); })) {}

private:
    void watch(const std::stop_token& stop) {
        // A quarter of the bound between looks: a stuck call ends at most that late.
        const milliseconds period = std::clamp(bound_ / 4, milliseconds(10), milliseconds(1000));
        const std::int64_t limit = nanoseconds(bound_).count();
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            woken.wait_for(lock, stop, period, [] { return false; });
            if (stop.stop_requested()) return;
            const std::int64_t now = now_ns();
            for (Slot& slot : slots) {
                const std::int64_t since = slot.since.load(std::memory_order_acquire);
                if (since == 0 || now - since < limit) continue;
                const char* label = slot.label.load(std::memory_order_relaxed);
                const char* call = slot.call.load(std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_acquire);
                // Still the same call: the names read belong to it.
                if (slot.since.load(std::memory_order_relaxed) == since) give_up(label, call, bound_);
            }
        }
    }

    milliseconds bound_;
    foundation::WorkerThread thread_;  // last: it starts once the bound is set
};

}  // namespace

std::chrono::milliseconds native_call_bound() {
    const auto asked = foundation::positive_env_setting("TARKEL_NATIVE_CALL_BOUND_MS");
    return asked ? milliseconds(static_cast<milliseconds::rep>(*asked)) : NATIVE_CALL_BOUND;
}

void watch_native_calls(std::chrono::milliseconds bound) {
    static std::once_flag once;
    std::call_once(once, [bound] {
        foundation::enable_fault_dumper(STDERR_FILENO);
        static Watcher watcher(bound);
        watching.store(true);
    });
}

std::string call_bound_text(std::chrono::milliseconds bound) {
    if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
    return std::to_string(bound.count()) + " ms";
}

const char* native_call_label(std::string_view label) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> labels;  // nodes never move: their texts last
    std::lock_guard lock(mutex);
    auto found = labels.find(label);
    if (found == labels.end()) found = labels.emplace(label).first;
    return found->c_str();
}

NativeCall::NativeCall(const char* label, const char* call) noexcept {
    if (!watching.load(std::memory_order_relaxed)) return;
    watched_ = true;
    outer_mark_ = foundation::mark_thread_in_native_module(label);
    Slot* slot = thread_slot();
    if (!slot || slot->since.load(std::memory_order_relaxed) != 0) return;
    slot->label.store(label, std::memory_order_relaxed);
    slot->call.store(call, std::memory_order_relaxed);
    slot->since.store(now_ns(), std::memory_order_release);
    timed_ = true;
}

NativeCall::~NativeCall() {
    if (!watched_) return;
    if (timed_) thread_slot()->since.store(0, std::memory_order_release);
    foundation::mark_thread_in_native_module(outer_mark_);
}

}  // namespace tarkel::plugin_hosts
