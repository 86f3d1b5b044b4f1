#pragma once
#include "foundation/thread_factory.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

// Thread starts that fail: while a FailingThreadStarts lives, the Nth WorkerThread start of the
// process (foundation's keeper's included) throws as a system out of threads or memory does, and
// every other start goes through. With threads_named(), which counts the threads that still exist,
// a test follows a start that fails halfway through a set of workers and checks that none is left.
namespace tarkel::testing {

/// Every thread of this process whose system name (its first 15 bytes) is `name`, or starts with
/// `name` when `prefix` is set.
inline int threads_named(std::string_view name, bool prefix = false) {
    int count = 0;
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && (prefix ? line.starts_with(name) : line == name)) ++count;
    }
    return count;
}

class FailingThreadStarts {
public:
    enum class Failure { no_thread, no_memory };

    /// Fails the `nth` start from now on (1 for the next one) with `failure`.
    explicit FailingThreadStarts(int nth, Failure failure = Failure::no_thread) {
        calls() = 0;
        failing_call() = nth;
        failure_kind() = failure;
        previous_ = tarkel::foundation::set_thread_factory(&start);
    }
    ~FailingThreadStarts() { tarkel::foundation::set_thread_factory(previous_); }
    FailingThreadStarts(const FailingThreadStarts&) = delete;
    FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;

    /// The starts asked for so far, the failed one included.
    [[nodiscard]] int starts() const { return calls(); }

private:
    static std::jthread start(std::function<void(std::stop_token)> run) {
        if (++calls() == failing_call()) {
            if (failure_kind() == Failure::no_memory) throw std::bad_alloc();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread can start");
        }
        return std::jthread(std::move(run));
    }
    static std::atomic<int>& calls() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& failing_call() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<Failure>& failure_kind() {
        static std::atomic<Failure> f{Failure::no_thread};
        return f;
    }

    tarkel::foundation::ThreadFactory previous_ = nullptr;
};

}  // namespace tarkel::testing
