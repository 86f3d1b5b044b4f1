/*
 * Checks how WorkerSet tracks its workers: counting the running ones, forgetting finished ones,
 * and cancelling and joining on destruction. Most tests pass in a launcher that only stores the
 * bodies, so the test decides when a worker finishes and no timing is involved. One test uses real
 * threads to show that the destructor waits.
 */
#include "foundation/worker_set.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarkel::foundation {
namespace {

using namespace std::chrono_literals;

// Keeps the bodies and runs them when told, on the caller's thread.
class KeptLauncher : public Launcher {
public:
    WorkerThread start(std::string name, std::function<void(std::stop_token)> body) override {
        names.push_back(std::move(name));
        bodies.push_back(std::move(body));
        // An empty handle: there is no thread, so the set has nothing to join.
        return {};
    }
    // The token has no stop source behind it, so a body run this way never sees a stop request. An
    // index that was never started throws.
    void run(std::size_t index) { bodies.at(index)(std::stop_token()); }
    std::vector<std::string> names;
    std::vector<std::function<void(std::stop_token)>> bodies;
};

TEST(WorkerSet, ReapsOnlyTheWorkersThatReturned) {
    auto launcher = std::make_shared<KeptLauncher>();
    WorkerSet workers(launcher);
    workers.start(
        "file-load", [](std::stop_token) {}, [] {});
    workers.start(
        "render", [](std::stop_token) {}, [] {});
    EXPECT_EQ(launcher->names, (std::vector<std::string>{"file-load", "render"}));
    launcher->run(1);
    // The count of running workers drops as soon as a body returns, while size drops only with the
    // next reap.
    EXPECT_EQ(workers.running(), 1u);
    workers.reap();
    EXPECT_EQ(workers.size(), 1u);
    launcher->run(0);
    workers.reap();
    EXPECT_EQ(workers.size(), 0u);
}

TEST(WorkerSet, AThrowingBodyStillCountsAsFinished) {
    auto launcher = std::make_shared<KeptLauncher>();
    WorkerSet workers(launcher);
    workers.start(
        "thrower", [](std::stop_token) { throw std::runtime_error("boom"); }, [] {});
    // The exception leaves through the set's wrapper around the body, which must mark the worker
    // finished on that path too, or reap would keep it forever.
    EXPECT_THROW(launcher->run(0), std::runtime_error);  // the real launcher would report it
    workers.reap();
    EXPECT_EQ(workers.size(), 0u);
}

TEST(WorkerSet, CancelAllSetsTheFlagsOfRunningWorkersOnly) {
    auto launcher = std::make_shared<KeptLauncher>();
    WorkerSet workers(launcher);
    int done_cancelled = 0;
    int busy_cancelled = 0;
    workers.start(
        "done", [](std::stop_token) {}, [&] { ++done_cancelled; });
    workers.start(
        "busy", [](std::stop_token) {}, [&] { ++busy_cancelled; });
    launcher->run(0);
    workers.cancel_all();
    EXPECT_EQ(done_cancelled, 0);
    EXPECT_EQ(busy_cancelled, 1);
    // The finished worker was never reaped, so it still counts towards the size.
    EXPECT_EQ(workers.size(), 2u) << "cancelling forgets nothing";
}

TEST(WorkerSet, DestroyingTheSetCancelsAndJoinsARealWorker) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    std::latch started(1);
    {
        WorkerSet workers(std::make_shared<ThreadLauncher>());
        workers.start(
            "blocked",
            [&](std::stop_token) {
                started.count_down();
                (void)testing::eventually([&] { return cancel.load(); });
                // Widens the gap between the flag and the return, so a destructor that did not
                // join would leave returned false.
                std::this_thread::sleep_for(20ms);  // the last unit of work after the flag
                returned = true;
            },
            [&] { cancel = true; });
        // Once the latch opens the body is known to be running, so the reap below meets a busy
        // worker and must keep it.
        started.wait();
        workers.reap();
        EXPECT_EQ(workers.size(), 1u);
    }
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(returned) << "the set waited for the body before it went";
}

TEST(WorkerSet, AThrowingCancelIsReportedAndTheOthersStillCancel) {
    auto launcher = std::make_shared<KeptLauncher>();
    testing::CapturedStderr err;
    int cancelled = 0;
    {
        // Neither body is ever run, so both workers still count as running when the scope ends,
        // and the destructor calls both cancel functions. The one that throws was started first.
        WorkerSet workers(launcher);
        workers.start(
            "bad", [](std::stop_token) {}, [] { throw std::runtime_error("flag gone"); });
        workers.start(
            "good", [](std::stop_token) {}, [&] { ++cancelled; });
    }
    EXPECT_EQ(cancelled, 1);
    EXPECT_NE(err.text().find("flag gone"), std::string::npos) << err.text();
}

}  // namespace
}  // namespace tarkel::foundation
