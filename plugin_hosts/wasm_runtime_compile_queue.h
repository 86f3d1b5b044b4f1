#pragma once
// The compile threads of the compiling back end: one queue and one set of threads for the
// process, serving every module's code as its units come to be needed.
//
// A job waited for by a caller (a call that reached code not yet made) runs before one started
// ahead of need, so compiling ahead never holds up a caller beyond the jobs already running; in
// each class the costliest runs first, so the longest compile starts as early as it can. Each
// job belongs to an owner (a module's code); retire() takes an owner's jobs back before it goes.
//
// Each job says the most memory it takes while it runs: jobs run side by side only while theirs
// add up to the queue's memory budget, the next one waiting for room, and a job past the budget
// on its own is refused, so that the compiles running at once never hold more than the budget
// whatever the modules are.
//
// C++17, so that the compiler (a C++17 file) uses it directly.
//
//     auto queue = CompileQueue::shared();
//     queue->post(this, {true, cost}, [this] { compile(); }, [this](CompileQueue::Abandoned) { give_up(); });
//     ...
//     queue->retire(this);  // in the owner's destructor
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace wasm_rt::backend {

/// The memory the jobs of the process's queue may hold at once: three compiles of the largest
/// functions a module may have, or the eight threads' compiles of a kit's usual functions.
inline constexpr std::size_t COMPILE_MEMORY_BUDGET = std::size_t{256} << 20;

class CompileQueue {
public:
    struct Priority {
        bool awaited = false;    // a caller waits for it
        std::size_t cost = 0;    // roughly what it takes; larger runs sooner
        std::size_t memory = 0;  // the most bytes it holds while it runs

        bool operator<(const Priority& other) const {
            return std::tie(awaited, cost) < std::tie(other.awaited, other.cost);
        }
    };

    /// Why a job never ran: the queue stopped, its owner retired, or it alone takes more memory
    /// than the budget.
    enum class Abandoned { stopped, retired, over_budget };

    /// The process's queue. Its threads start with the first job; each owner holds on to the
    /// queue, which stops and joins them when the last holder lets go.
    static std::shared_ptr<CompileQueue> shared();

    explicit CompileQueue(unsigned threads, std::size_t memory_budget = COMPILE_MEMORY_BUDGET);
    ~CompileQueue();
    CompileQueue(const CompileQueue&) = delete;
    CompileQueue& operator=(const CompileQueue&) = delete;

    /// Queues `run` for `owner`. `abandon` is called instead, with why, when the owner retires
    /// first, the queue has stopped, or the job alone takes more memory than the budget (at once).
    /// Either runs, never both, and neither may throw. Any thread.
    void post(const void* owner, Priority priority, std::function<void()> run, std::function<void(Abandoned)> abandon);

    /// Abandons `owner`'s queued jobs and waits for its running ones to end; every job posted
    /// for `owner` until then (a running job posting follow-ups) is abandoned as it is posted.
    /// Once it returns, nothing of the owner is queued or running. From any thread but a
    /// compile thread.
    void retire(const void* owner);

    /// Abandons every queued job and joins the threads once the running ones end (a running job
    /// sees `stopping()` and may end early); from then on a job is abandoned as it is posted.
    /// From any thread but a compile thread.
    void stop();

    /// Set once stop() has begun: what a running job makes will not be used. Any thread.
    const std::atomic<bool>& stopping() const { return stopping_; }

    /// The memory the running jobs may hold together; a job past it is refused. Any thread.
    std::size_t memory_budget() const { return memory_budget_.load(); }

    /// Sets memory_budget() for the jobs posted from now on; those queued or running keep their
    /// place. How a test meets a compile past the budget, which no module the reader admits asks
    /// for at the process's own budget. Any thread.
    void set_memory_budget(std::size_t bytes) { memory_budget_.store(bytes); }

    /// Has the process's queue stopped at exit before whatever was set up until now is torn
    /// down. The threads register that stop as they start; a library loaded after them (the
    /// compiler, loaded by the first compile) registers its own clean-up later, which would run
    /// first and pull the library's state from under a compile still running. Any thread.
    static void stop_shared_at_exit();

private:
    struct Job {
        const void* owner;
        Priority priority;
        std::uint64_t order;  // among equals, first posted runs first
        std::function<void()> run;
        std::function<void(Abandoned)> abandon;
    };
    struct Workers;
    /// Orders the heap so that its front is the job to run next.
    static bool runs_later(const Job& a, const Job& b);
    void work();
    void start_threads();

    /// Whether `job` may start beside the jobs running now.
    bool fits(const Job& job) const { return running_memory_ + job.priority.memory <= memory_budget_.load(); }

    unsigned threads_;
    std::atomic<std::size_t> memory_budget_;
    std::mutex mutex_;  // guards everything below, but for stopping_'s reads by running jobs
    std::condition_variable changed_;
    std::vector<Job> queued_;                      // a heap: the next job at the front
    std::map<const void*, std::size_t> running_;   // per owner, jobs running now
    std::size_t running_memory_ = 0;               // what the running jobs hold, by their word
    std::map<const void*, std::size_t> retiring_;  // owners inside retire(), with how many calls
    std::uint64_t posted_ = 0;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Workers> workers_;  // made with the first job
};

}  // namespace wasm_rt::backend
