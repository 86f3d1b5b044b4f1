/*
 * Exercises real threads started through start_thread and the WorkerThread handle that owns them:
 * stopping, joining, naming, replacing and waiting with a limit. The bodies report through
 * variables captured by reference, so each of these is declared before its worker and outlives it.
 * Polling with testing::eventually and release flags fix the order of events in place of bare
 * sleeps.
 */
#include "foundation/thread_launcher.h"

#include "foundation/tests/failing_thread_starts.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tarkel::foundation {
namespace {

TEST(ThreadLauncher, DestroyingTheWorkerStopsAndJoinsIt) {
    std::atomic<bool> left{false};
    std::atomic<bool> started{false};
    {
        WorkerThread worker = start_thread("stop-test", [&](std::stop_token stop) {
            started = true;
            left = testing::eventually([&] { return stop.stop_requested(); });
        });
        // Makes sure the body is running before the scope ends, so that the destructor meets a
        // live worker.
        ASSERT_TRUE(testing::eventually([&] { return started.load(); }));
        EXPECT_FALSE(left);
    }
    EXPECT_TRUE(left) << "the body had returned when the destructor did";
}

TEST(ThreadLauncher, NamesTheThreadInFullForReportsAndShortForTheSystem) {
    std::string given, system;
    bool ran_without_token = false;
    {
        WorkerThread worker = start_thread("a-rather-long-worker-name", [&] {
            ran_without_token = true;
            given = current_thread_name();
            // Linux limits a thread name to 16 bytes with the closing null, which leaves the 15
            // characters of "a-rather-long-w".
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            system = name;
        });
        EXPECT_EQ(worker.name(), "a-rather-long-worker-name");
    }
    // The plain variables written by the worker can be read here because leaving the scope joined
    // it.
    EXPECT_TRUE(ran_without_token);
    EXPECT_EQ(given, "a-rather-long-worker-name");
    EXPECT_EQ(system, "a-rather-long-w");
    EXPECT_EQ(current_thread_name(), "MainThread");
}

TEST(ThreadLauncher, ReturnsOnceTheWorkerIsSetUpAndBeforeItsBodyRuns) {
    // Set up means named, with its fault-dump stack: a starter that goes straight on into work
    // that must not allocate never meets a worker still setting itself up.
    std::atomic<bool> release{false}, ran{false};
    WorkerThread worker =
        start_thread("set-up-test", [&] { ran = testing::eventually([&] { return release.load(); }); });
    EXPECT_EQ(testing::threads_named("set-up-test"), 1);
    // The body cannot have finished, as release is still false.
    EXPECT_FALSE(ran);
    release = true;
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(ThreadLauncher, MoveAssignmentJoinsTheWorkerItReplaces) {
    std::atomic<int> finished{0};
    WorkerThread worker = start_thread("first", [&](std::stop_token stop) {
        if (testing::eventually([&] { return stop.stop_requested(); })) ++finished;
    });
    worker = start_thread("second", [&] { ++finished; });
    // The second worker is already started when the assignment stops and joins the first, so the
    // count may be 1 or 2 here.
    EXPECT_GE(finished.load(), 1);
    worker.join();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_FALSE(worker.joinable());
}

TEST(ThreadLauncher, BoundedWaitLeavesABusyWorkerHeldAndJoinsAFinishedOne) {
    std::atomic<bool> release{false};
    WorkerThread worker = start_thread("busy", [&] { (void)testing::eventually([&] { return release.load(); }); });
    EXPECT_FALSE(worker.wait_for(std::chrono::milliseconds(20)));
    EXPECT_TRUE(worker.joinable()) << "a worker that outlived the wait is still held";
    release = true;
    EXPECT_TRUE(worker.wait_for(std::chrono::minutes(1)));
    EXPECT_FALSE(worker.joinable());
    // The handle was let go by the successful wait, so even a zero limit succeeds, as it does for
    // a handle that never had a thread.
    EXPECT_TRUE(worker.wait_for(std::chrono::milliseconds(0))) << "nothing left to wait for";
    EXPECT_TRUE(WorkerThread().wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tarkel::foundation
