/*
 * Checks the two halves of CameraTrackingRun: on_chunk, which measures and queues audio blocks,
 * and work, which takes them off the queue, cuts them into hops and feeds a tracker. A recording
 * tracker stands in for the engine, and blocks are mostly one repeated value, so expected levels
 * can be worked out by hand. Blocks are queued before the worker starts, and results are read once
 * it has ended. Log lines are checked through captured stderr, counts through the session's
 * record.
 */
#include "doa/camera_tracking.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::doa {
namespace {

// A tracker that records the hops it is fed and answers each with one track of `energy`; its
// voice gate passes a hop whose first sample reaches `voice_from`.
class RecordingTracker : public DoaTracker {
public:
    bool ok() const override { return open; }
    std::vector<DoaTrack> process_hop(const HopView& hop, double gain) override {
        // Thrown before anything is recorded, so a failing hop leaves no trace in the lists below.
        if (throw_on_hop) throw std::runtime_error("DoA needs 4 channels, got 3");
        std::lock_guard lock(mutex);
        // One sample is enough to judge by, because feed fills a block with a single value. The
        // answer stands until the next hop.
        heard = hop.samples[0] >= voice_from;
        first_samples.push_back(hop.samples[0]);
        rows = hop.rows;
        gains.push_back(gain);
        return {DoaTrack{0.0f, 0.0f, energy, energy}};
    }
    bool voice_heard() const override { return heard; }
    void set_vad(bool) override {}
    void set_hold_latency(double) override {}
    void close() override { open = false; }

    std::mutex mutex;
    float voice_from = 0.3f;
    bool heard = false;
    std::vector<float> first_samples;
    std::vector<double> gains;
    std::size_t rows = 0;
    float energy = 0.5f;
    bool open = true;
    bool throw_on_hop = false;
};

// The block points into `samples` and owns nothing, so the vector must stay alive and unresized
// while the block is in use.
audio::CaptureBlock float_block(std::vector<float>& samples, std::size_t frames, std::size_t channels) {
    return {samples.data(), frames, channels, audio::SampleFormat::float32};
}

struct RunUnderTest {
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
    std::shared_ptr<TrackingSession> session = std::make_shared<TrackingSession>();
    std::vector<std::vector<DoaTrack>> delivered;
    std::mutex delivered_mutex;
    // Declared last and so destroyed first, while the list and mutex its callback uses still
    // exist.
    std::unique_ptr<CameraTrackingRun> run;

    explicit RunUnderTest(bool with_engine = true, int n_channels = 12) {
        TrackingContext context;
        context.n_channels = n_channels;
        context.input_gain = 10.0;
        context.engine_text = "OrbeckDoaEngine(test)";
        context.clock = [] { return 2.0; };
        // Runs on the worker's thread. It holds `this`, which stays valid because the mutex
        // members keep the struct from being copied or moved.
        context.set_doa = [this](std::vector<DoaTrack> tracks) {
            std::lock_guard lock(delivered_mutex);
            delivered.push_back(std::move(tracks));
        };
        // With the clock fixed at 2.0, every time since the showing comes out as (2.0 - 1.5) s =
        // 500 ms.
        session->show_t0 = 1.5;
        session->first_chunk_logged = true;  // the first-block lines have their own test
        run = std::make_unique<CameraTrackingRun>(context, with_engine ? tracker : nullptr, session);
    }
    void feed(float value, std::size_t frames, std::size_t channels = 12) {
        std::vector<float> samples(frames * channels, value);
        run->on_chunk(float_block(samples, frames, channels), "float32");
    }
    // Runs the worker until the queue is empty, then stops it.
    void work_off() {
        std::thread worker([&] { run->work(); });
        // This is an EXPECT so that a timeout still reaches stop and join; leaving with the thread
        // joinable would end the whole test program. An empty queue means the last block was
        // taken, not that it is finished, so results are settled only after the join.
        EXPECT_TRUE(tarkel::testing::eventually([&] { return run->queued() == 0; }, std::chrono::seconds(30)))
            << run->queued() << " blocks never taken";
        run->stop();
        worker.join();
    }
};

TEST(CameraTrackingIntake, NarrowBlocksFullQueueAndInt32Scaling) {
    RunUnderTest t;
    tarkel::testing::CapturedStderr err;
    // Eight channels are fewer than the run's twelve, so the block is refused before it reaches
    // the queue.
    t.feed(0.1f, 128, 8);
    EXPECT_EQ(t.run->queued(), 0u);
    EXPECT_EQ(err.text(), "[doa-cam:broker] chunk too narrow (8 < 12) -- dropped\n");

    // No worker is running, so the queue only grows. Blocks wider than needed are accepted, 150
    // fit, and the 151st is dropped with a log line. The block after the loop is dropped too, but
    // silently.
    for (int i = 0; i < 151; ++i) t.feed(0.1f, 128, 14);
    EXPECT_EQ(t.run->queued(), 150u);
    t.feed(0.1f, 128, 12);
    const std::string full = "[doa-cam:broker] audio queue full (Full: ) -- block dropped, qsize=150\n";
    EXPECT_EQ(err.text(), "[doa-cam:broker] chunk too narrow (8 < 12) -- dropped\n" + full) << "one line only";

    RunUnderTest ints;
    // Integer samples are scaled by full range: 2^30 / 2^31 = 0.5, which a float holds exactly, so
    // the check below can use plain equality.
    std::vector<std::int32_t> samples(128 * 12, 1 << 30);
    ints.run->on_chunk({samples.data(), 128, 12, audio::SampleFormat::int32}, "int32");
    ints.work_off();
    ASSERT_EQ(ints.tracker->first_samples.size(), 1u);
    EXPECT_EQ(ints.tracker->first_samples[0], 0.5f);
    EXPECT_EQ(ints.tracker->rows, 12u);
    EXPECT_EQ(ints.tracker->gains[0], 10.0);
}

TEST(CameraTrackingWorker, BlocksOfAnyLengthAreCutIntoHops) {
    // 64 + 64 + 200 + 56 frames: three hops, the samples in order across block edges.
    RunUnderTest t;
    tarkel::testing::CapturedStderr quiet;
    t.feed(0.1f, 64);
    t.feed(0.2f, 64);
    t.feed(0.3f, 200);
    t.feed(0.4f, 56);
    t.work_off();
    // The 384 frames make hops of 128. The first is 64 of 0.1 and 64 of 0.2, the second 128 of the
    // 0.3 block, the third its last 72 and the 56 of 0.4. The first samples are thus 0.1, 0.3 and
    // 0.3, and the last two reach the tracker's voice level.
    EXPECT_EQ(t.tracker->first_samples, (std::vector<float>{0.1f, 0.3f, 0.3f}));
    EXPECT_EQ(t.delivered.size(), 3u);
    const CameraSessionDiag diag = t.session->diag.snapshot();
    EXPECT_EQ(diag.hops, 3);
    EXPECT_EQ(diag.voiced_hops, 2) << "the hops the tracker's gate passed";
    // Counts blocks taken from the queue, not hops, so it differs from the count of three above.
    EXPECT_EQ(diag.qget, 4);
    EXPECT_EQ(diag.max_e_ever, 0.5);
    EXPECT_EQ(diag.first_track_ms, 500.0);
    EXPECT_EQ(diag.first_track_energy, 0.5);
    EXPECT_NE(quiet.text().find("[doa-cam:worker] first non-zero track (500 ms after showEvent, energy=0.50000)\n"),
              std::string::npos);
    EXPECT_NE(quiet.text().find("[doa-cam:worker] loop exit (stop_flag set), qget=4 hops_processed=3 "
                                "silence_gated=0\n"),
              std::string::npos);
}

TEST(CameraTrackingWorker, TheGateTakesHopsStrictlyBelowTheThreshold) {
    RunUnderTest t;
    tarkel::testing::CapturedStderr quiet;
    const float below = 1e-05f;  // the float nearest 1e-05 lies just under it
    ASSERT_LT(double(below), 1e-05);
    t.feed(below, 128);
    // The next float up is already over 1e-05, so the two hops lie on either side of the threshold
    // with no float between them. The gated one is counted apart and never reaches the tracker.
    t.feed(std::nextafter(below, 1.0f), 128);
    t.work_off();
    EXPECT_EQ(t.tracker->first_samples.size(), 1u);
    EXPECT_EQ(t.session->diag.snapshot().silence_gated, 1);
    EXPECT_EQ(t.session->diag.snapshot().hops, 1);
}

TEST(CameraTrackingWorker, HeartbeatsEveryFiftyTrackedHops) {
    RunUnderTest t;
    tarkel::testing::CapturedStderr err;
    for (int i = 0; i < 100; ++i) t.feed(0.25f, 128);
    t.feed(0.0f, 128);  // silent: gated, no heartbeat
    t.work_off();
    const std::string text = err.text();
    // A constant signal of 0.25 has an RMS of 0.25 on every channel; the energies are the
    // tracker's fixed 0.5.
    const std::string tail =
        " rms_all_ch=0.25000 cardioids: ch1=0.25000 ch3=0.25000 ch5=0.25000 ch7=0.25000 "
        "max_e_latest=0.50000 max_e_ever=0.50000\n";
    EXPECT_NE(text.find("[doa-cam:worker] heartbeat qget=50 hops_processed=50 silence_gated=0" + tail),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[doa-cam:worker] heartbeat qget=100 hops_processed=100 silence_gated=0" + tail),
              std::string::npos);
    std::size_t heartbeats = 0;
    for (std::size_t at = text.find("heartbeat"); at != std::string::npos; at = text.find("heartbeat", at + 1))
        ++heartbeats;
    // The gated hop leaves the hop count at 100, so a third line would mean the heartbeat was
    // printed again for a hop that was not tracked.
    EXPECT_EQ(heartbeats, 2u);
    EXPECT_EQ(t.session->diag.snapshot().silence_gated, 1);
}

TEST(CameraTrackingWorker, EngineGoneLinesAtOneAndEveryHundredth) {
    RunUnderTest t(false);
    tarkel::testing::CapturedStderr err;
    // 150 is also the most the queue holds before the worker starts; one more would be dropped and
    // never counted as taken.
    for (int i = 0; i < 150; ++i) t.feed(0.1f, 128);
    t.work_off();
    const std::string text = err.text();
    EXPECT_NE(text.find("[doa-cam:worker] entered, _engine=None\n"), std::string::npos);
    EXPECT_NE(text.find("engine is gone (count=1) -- skipping\n"), std::string::npos);
    EXPECT_NE(text.find("engine is gone (count=100) -- skipping\n"), std::string::npos);
    EXPECT_EQ(text.find("engine is gone (count=2)"), std::string::npos);
    EXPECT_TRUE(t.delivered.empty());
    EXPECT_EQ(t.session->diag.snapshot().qget, 150);

    // A closed engine is skipped the same way.
    RunUnderTest closed;
    // Here the run does hold a tracker, but its ok() has turned false.
    closed.tracker->close();
    tarkel::testing::CapturedStderr err2;
    closed.feed(0.1f, 128);
    closed.work_off();
    EXPECT_NE(err2.text().find("engine is gone (count=1) -- skipping\n"), std::string::npos);
    EXPECT_TRUE(closed.tracker->first_samples.empty());
}

TEST(CameraTrackingWorker, ATrackerErrorIsLoggedWithItsTraceAndEndsTheWorker) {
    RunUnderTest t;
    t.tracker->throw_on_hop = true;
    tarkel::testing::CapturedStderr err;
    t.feed(0.1f, 128);
    EXPECT_EQ(t.run->failure(), std::nullopt);
    // Called on the test's own thread, since an exception leaving a std::thread would end the
    // program. The worker logs the error, keeps it for failure() and then throws it on.
    EXPECT_THROW(t.run->work(), std::runtime_error);
    EXPECT_EQ(t.run->failure(), "tracking worker stopped: runtime_error: DoA needs 4 channels, got 3");
    EXPECT_NE(err.text().find("[doa-cam:worker] UNCAUGHT runtime_error: DoA needs 4 channels, got 3\n"),
              std::string::npos)
        << err.text();
}

TEST(CameraTrackingIntake, TheShowingsFirstBlockIsMeasuredOnce) {
    RunUnderTest t;
    // The fixture marks the first block as already logged; this turns the measurement back on.
    t.session->first_chunk_logged = false;
    tarkel::testing::CapturedStderr err;
    std::vector<std::int32_t> samples(128 * 12, 0);
    for (std::size_t f = 0; f < 128; ++f) samples[f * 12 + 3] = 1 << 30;  // column 3 at half scale
    t.run->on_chunk({samples.data(), 128, 12, audio::SampleFormat::int32}, "int32");
    t.run->on_chunk({samples.data(), 128, 12, audio::SampleFormat::int32}, "int32");
    const std::string text = err.text();
    // The log gives levels in the block's raw units: one column of twelve at 2^30 makes 2^30 /
    // sqrt(12), about 309962565.56. The session's record holds the same level scaled to full
    // range, 0.5 / sqrt(12).
    EXPECT_EQ(text.find("[doa-cam] first audio chunk arrived (500 ms after showEvent, shape=(128, 12), dtype=int32, "
                        "overall_rms=309962565.563280)\n"),
              0u)
        << text;
    EXPECT_NE(text.find("[doa-cam] first chunk per-channel: ch0=0.00000(peak=0.0000) ch1=0.00000(peak=0.0000) "
                        "ch2=0.00000(peak=0.0000) ch3=1073741824.00000(peak=1073741824.0000) ch4="),
              std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "once per showing";
    const CameraSessionDiag diag = t.session->diag.snapshot();
    EXPECT_EQ(diag.mic_first_chunk_ms, 500.0);
    // The entries are channels 1, 3, 5 and 7 in that order, so column 3 is the second.
    EXPECT_EQ(diag.mic_cardioid_rms, (std::vector<double>{0.0, 0.5, 0.0, 0.0}));
    EXPECT_NEAR(*diag.mic_rms_overall, 0.5 / std::sqrt(12.0), 1e-12);
}

}  // namespace
}  // namespace tarkel::doa
