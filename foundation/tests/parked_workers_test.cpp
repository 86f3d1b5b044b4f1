#include "foundation/parked_workers.h"

#include "foundation/tests/failing_thread_starts.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <new>
#include <system_error>

namespace tarkel::foundation {
namespace {

using namespace std::chrono_literals;

TEST(ParkedWorkers, ParkingNeverWaitsAndTheKeeperJoinsEachWorkerOnceItReturns) {
    // Two workers held on a latch the test opens: parking hands them over while they still run.
    auto gate = std::make_shared<std::latch>(1);
    auto ended = std::make_shared<std::atomic<int>>(0);
    for (const char* name : {"decode-a", "decode-b"})
        park_worker(start_thread(name, [gate, ended] {
            gate->wait();
            ++*ended;
        }));
    EXPECT_FALSE(wait_for_parked_workers(50ms)) << "both are still held";
    EXPECT_EQ(ended->load(), 0);

    gate->count_down();
    EXPECT_TRUE(wait_for_parked_workers(10s));
    EXPECT_EQ(ended->load(), 2);
}

TEST(ParkedWorkers, ABackgroundTaskStartsWithoutAnOwnerAndIsJoinedByTheKeeper) {
    auto gate = std::make_shared<std::latch>(1);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    start_background_task("camera-release", [gate, ran] {
        gate->wait();
        *ran = true;
    });
    EXPECT_FALSE(wait_for_parked_workers(50ms)) << "the task is held and nobody waited for it";
    gate->count_down();
    EXPECT_TRUE(wait_for_parked_workers(10s));
    EXPECT_TRUE(ran->load());
}

TEST(ParkedWorkers, AWorkerWithoutAThreadIsDroppedAtOnce) {
    park_worker(WorkerThread());
    EXPECT_TRUE(wait_for_parked_workers(0ms));
}

// Runs in a fresh process, where the keeper has not started: the keeper's start, the second
// thread start, fails as `failure`. The parked worker waits for its stop; the task runs to its end.
// 0 when each park threw that error once with its worker joined, and the keeper then started.
int parking_while_the_keeper_cannot_start(testing::FailingThreadStarts::Failure failure) {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return 1;
    };
    auto threw = [failure](auto&& park) {
        try {
            park();
        } catch (const std::bad_alloc&) {
            return failure == testing::FailingThreadStarts::Failure::no_memory;
        } catch (const std::system_error&) {
            return failure == testing::FailingThreadStarts::Failure::no_thread;
        }
        return false;
    };
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    {
        const testing::FailingThreadStarts starts(2, failure);
        if (!threw([&] {
                park_worker(start_thread("parked-a", [stopped](std::stop_token stop) {
                    *stopped = testing::eventually([&] { return stop.stop_requested(); });
                }));
            }))
            return fail("parking did not throw the keeper's error");
        if (!*stopped || !testing::eventually([] { return testing::threads_named("parked-a") == 0; }))
            return fail("the worker was not stopped and joined");
    }
    {
        const testing::FailingThreadStarts starts(2, failure);
        auto ran = std::make_shared<std::atomic<bool>>(false);
        if (!threw([&] { start_background_task("parked-task", [ran] { *ran = true; }); }))
            return fail("the task's parking did not throw the keeper's error");
        if (!*ran || !testing::eventually([] { return testing::threads_named("parked-task") == 0; }))
            return fail("the task was not run and joined");
    }
    {
        // A worker parking itself from its own body, as an owner retired on its worker's thread
        // does: the failed park cannot join the worker there, and it runs to its end.
        const testing::FailingThreadStarts starts(2, failure);
        auto self = std::make_shared<WorkerThread>();
        auto handed = std::make_shared<std::latch>(1);
        auto parked = std::make_shared<std::atomic<int>>(0);
        *self = start_thread("parked-self", [self, handed, parked, threw] {
            handed->wait();
            *parked = threw([&] { park_worker(std::move(*self)); }) ? 1 : 2;
        });
        handed->count_down();
        if (!testing::eventually([&] { return *parked != 0 && testing::threads_named("parked-self") == 0; }))
            return fail("the worker parking itself did not run to its end");
        if (*parked != 1) return fail("the worker's own park did not throw the keeper's error");
    }
    // The keeper starts with the next park.
    auto gate = std::make_shared<std::latch>(1);
    park_worker(start_thread("parked-b", [gate] { gate->wait(); }));
    if (testing::threads_named("worker-keeper") != 1) return fail("no keeper after a start that worked");
    gate->count_down();
    if (!wait_for_parked_workers(std::chrono::seconds(10))) return fail("the keeper did not join the worker");
    return 0;
}

class ParkedWorkersFresh : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ParkedWorkersFresh, AKeeperThatCannotStartFailsTheParkOnceWithTheWorkerJoinedOrLeftToFinish) {
    for (const auto failure :
         {testing::FailingThreadStarts::Failure::no_thread, testing::FailingThreadStarts::Failure::no_memory}) {
        SCOPED_TRACE(static_cast<int>(failure));
        EXPECT_EXIT(std::exit(parking_while_the_keeper_cannot_start(failure)), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace tarkel::foundation
