#include "foundation/parked_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>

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

}  // namespace
}  // namespace tarkel::foundation
