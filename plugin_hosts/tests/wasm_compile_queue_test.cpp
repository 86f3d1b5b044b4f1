// The compiling back end's compile queue on its own: an owner that retires while one of its jobs
// runs gets none of that job's follow-ups run after it is gone; a job running as the queue stops
// is told so.
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "plugin_hosts/wasm_runtime_compile_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using wasm_rt::backend::CompileQueue;

/// A one-shot gate a job waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The fault this guards against: a job of a module's code posts the compiles of its callees
// while the code is being freed; they were queued behind the wait and ran on freed memory.
TEST(WasmCompileQueue, RetiringAnOwnerWaitsForItsRunningJobAndAbandonsWhatThatJobPostsMeanwhile) {
    CompileQueue queue(2);
    const int owner = 0;
    Gate release;
    std::atomic<bool> started{false}, follow_up_ran{false}, follow_up_abandoned{false}, first_abandoned{false};
    queue.post(
        &owner, {true, 1},
        [&] {
            started = true;
            release.wait();
            queue.post(
                &owner, {true, 1}, [&] { follow_up_ran = true; },
                [&](CompileQueue::Abandoned why) { follow_up_abandoned = why == CompileQueue::Abandoned::retired; });
        },
        [&](CompileQueue::Abandoned) { first_abandoned = true; });
    ASSERT_TRUE(tarkel::testing::eventually([&] { return started.load(); }));

    std::atomic<bool> retired{false};
    auto retiring = tarkel::foundation::start_thread("retire", [&] {
        queue.retire(&owner);
        retired = true;
    });
    // retire() waits for the running job...
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(retired.load());
    release.open();
    retiring.join();
    // ...and the job it waited for posted a follow-up, which never runs.
    EXPECT_TRUE(follow_up_abandoned.load());
    EXPECT_FALSE(follow_up_ran.load());
    EXPECT_FALSE(first_abandoned.load());

    // The owner's address may belong to a new owner afterwards: its jobs run again.
    std::atomic<bool> again{false};
    queue.post(
        &owner, {false, 1}, [&] { again = true; }, [](CompileQueue::Abandoned) {});
    EXPECT_TRUE(tarkel::testing::eventually([&] { return again.load(); }));
}

TEST(WasmCompileQueue, RetiringAbandonsQueuedJobsAndLeavesOtherOwnersAlone) {
    CompileQueue queue(1);
    const int blocker = 0, going = 0, staying = 0;
    Gate release;
    std::atomic<bool> blocking{false};
    queue.post(
        &blocker, {true, 100},
        [&] {
            blocking = true;
            release.wait();
        },
        [](CompileQueue::Abandoned) {});
    ASSERT_TRUE(tarkel::testing::eventually([&] { return blocking.load(); }));
    std::atomic<int> gone_ran{0}, gone_abandoned{0}, kept_ran{0};
    for (int i = 0; i < 3; ++i) {
        queue.post(
            &going, {false, 1}, [&] { ++gone_ran; },
            [&](CompileQueue::Abandoned why) { gone_abandoned += why == CompileQueue::Abandoned::retired; });
        queue.post(
            &staying, {false, 1}, [&] { ++kept_ran; }, [](CompileQueue::Abandoned) {});
    }
    queue.retire(&going);  // nothing of it runs: the one thread is held by the blocker
    EXPECT_EQ(gone_abandoned.load(), 3);
    release.open();
    EXPECT_TRUE(tarkel::testing::eventually([&] { return kept_ran.load() == 3; }));
    EXPECT_EQ(gone_ran.load(), 0);
}

// Compiles held tens of megabytes per megabyte of code each, as many at once as there were
// threads. A job waits while what it holds would take the running jobs past the budget, though a
// thread is free, and runs beside another once it fits; one past the budget alone is refused.
TEST(WasmCompileQueue, JobsRunSideBySideOnlyWithinTheMemoryBudget) {
    CompileQueue queue(2, 100);
    const int owner = 0;
    Gate release_first, release_second;
    std::atomic<bool> first{false}, second{false}, third{false};
    queue.post(
        &owner, {false, 3, 60},
        [&] {
            first = true;
            release_first.wait();
        },
        [](CompileQueue::Abandoned) {});
    ASSERT_TRUE(tarkel::testing::eventually([&] { return first.load(); }));
    queue.post(
        &owner, {false, 2, 60},
        [&] {
            second = true;
            release_second.wait();
        },
        [](CompileQueue::Abandoned) {});
    queue.post(
        &owner, {false, 1, 30}, [&] { third = true; }, [](CompileQueue::Abandoned) {});
    // The second would take 120 beside the first; the third, which would fit, waits behind it.
    EXPECT_FALSE(tarkel::testing::eventually([&] { return second || third; }, std::chrono::milliseconds(50)));
    release_first.open();
    // 60 and 30 fit together: the third runs while the second still does.
    EXPECT_TRUE(tarkel::testing::eventually([&] { return second && third; }));
    release_second.open();

    std::atomic<bool> ran{false}, refused{false};
    queue.post(
        &owner, {true, 1, 101}, [&] { ran = true; },
        [&](CompileQueue::Abandoned why) { refused = why == CompileQueue::Abandoned::over_budget; });
    EXPECT_TRUE(refused.load());
    queue.retire(&owner);
    EXPECT_FALSE(ran.load());
}

// The fault this guards against: a process at its exit waited for compiles still running whose
// code nothing would run, tens of milliseconds of optimisation on a loaded machine. A running
// job learns at once that the queue stops, and a job posted afterwards is abandoned.
TEST(WasmCompileQueue, StoppingTellsARunningJobAtOnceThatItsWorkIsNotWanted) {
    CompileQueue queue(1);
    const int owner = 0;
    std::atomic<bool> started{false}, told{false};
    queue.post(
        &owner, {false, 1},
        [&] {
            started = true;
            told = tarkel::testing::eventually([&] { return queue.stopping().load(); });
        },
        [](CompileQueue::Abandoned) {});
    ASSERT_TRUE(tarkel::testing::eventually([&] { return started.load(); }));
    EXPECT_FALSE(queue.stopping().load());
    queue.stop();
    EXPECT_TRUE(told.load());
    std::atomic<bool> late_abandoned{false};
    queue.post(
        &owner, {true, 1}, [] {},
        [&](CompileQueue::Abandoned why) { late_abandoned = why == CompileQueue::Abandoned::stopped; });
    EXPECT_TRUE(late_abandoned.load());
}

}  // namespace
