#include "foundation/index_workers.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(IndexWorkers, EveryIndexRunsOnceWhateverTheThreadCount) {
    for (const std::size_t threads : {0u, 1u, 2u, 5u}) {
        IndexWorkers workers(threads);
        EXPECT_EQ(workers.threads(), std::max<std::size_t>(threads, 1));
        for (const std::size_t n : {0u, 1u, 3u, 1000u}) {  // the set is reused from loop to loop
            std::vector<std::atomic<int>> runs(n);
            workers.for_each(n, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, index " << i;
        }
    }
}

TEST(IndexWorkers, SharesTheIndicesOutOverItsThreads) {
    IndexWorkers workers(3);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int> waiting{0};
    // Each of the first three indices waits until three bodies run at once: only three threads
    // taking indices side by side get past it.
    workers.for_each(3, [&](std::size_t) {
        ++waiting;
        EXPECT_TRUE(testing::eventually([&] { return waiting.load() >= 3; }, std::chrono::seconds(10),
                                        [] { std::this_thread::yield(); }));
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.contains(std::this_thread::get_id()));
}

TEST(IndexWorkers, RethrowsTheLowestFailingIndexsError) {
    IndexWorkers workers(4);
    for (int round = 0; round < 20; ++round) {
        try {
            workers.for_each(200, [](std::size_t i) {
                if (i == 37 || i == 120 || i == 199) throw std::runtime_error("index " + std::to_string(i));
            });
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "index 37");
        }
    }
    std::atomic<int> after{0};
    workers.for_each(10, [&](std::size_t) { ++after; });  // a failed loop leaves the set usable
    EXPECT_EQ(after.load(), 10);
}

// On one thread too, where the outer loop's bodies run plainly in the caller: an inner loop there
// once took the outer body for its own and ran it again.
TEST(IndexWorkers, ALoopInsideABodyRunsOnThatThread) {
    for (const std::size_t threads : {1, 3}) {
        IndexWorkers workers(threads);
        std::vector<std::atomic<int>> runs(6 * 4);
        workers.for_each(6, [&](std::size_t i) {
            const auto outer_thread = std::this_thread::get_id();
            workers.for_each(4, [&](std::size_t j) {
                EXPECT_EQ(std::this_thread::get_id(), outer_thread);
                ++runs[i * 4 + j];
            });
        });
        for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << threads << " threads, " << k;
    }
}

// A started loop runs on the set's threads while the caller goes on (here: until the bodies let
// it), wait() returns once every index has run, and a second loop waits for the first. A set of
// one thread has none to start on: the bodies all run in wait(), on the caller's thread.
TEST(IndexWorkers, StartedLoopRunsWhileTheCallerGoesOn) {
    IndexWorkers workers(3);
    std::vector<std::atomic<int>> runs(500);
    std::atomic<int> done{0};
    const std::function<void(std::size_t)> body = [&](std::size_t i) {
        ++runs[i];
        ++done;
    };
    workers.start(runs.size(), body);
    // Holds only where the threads took indices while the caller went on.
    EXPECT_TRUE(testing::eventually([&] { return done.load() > 0; }, std::chrono::seconds(10),
                                    [] { std::this_thread::yield(); }));
    const std::function<void(std::size_t)> second = [&](std::size_t) { EXPECT_EQ(done.load(), 500); };
    workers.start(3, second);
    workers.wait();
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    workers.wait();  // nothing started: returns at once

    IndexWorkers alone(1);
    std::vector<std::thread::id> threads;
    const std::function<void(std::size_t)> record = [&](std::size_t) { threads.push_back(std::this_thread::get_id()); };
    alone.start(4, record);
    EXPECT_TRUE(threads.empty());
    alone.wait();
    EXPECT_EQ(threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
}

TEST(IndexWorkers, WaitRethrowsAStartedLoopsError) {
    IndexWorkers workers(3);
    const std::function<void(std::size_t)> body = [](std::size_t i) {
        if (i == 5) throw std::runtime_error("index 5");
    };
    workers.start(50, body);
    EXPECT_THROW(workers.wait(), std::runtime_error);
    std::atomic<int> after{0};
    workers.for_each(10, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 10);
}

}  // namespace
}  // namespace tarkel::foundation
