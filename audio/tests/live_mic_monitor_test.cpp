/*
 * Drives a LiveMicMonitor from a fake capture stream to a fake source and on to a LiveMonitor's
 * playback, with no sound hardware. A test hands blocks to the capture record; the monitor's
 * worker passes them to FakeSource::chunk(), which notes them in a SourceLog and returns what the
 * log's answer makes of them. Because the worker runs on its own thread, tests poll with
 * eventually() and read the log only under its lock. Where an exact count matters, stop() comes
 * first so that nothing can follow it. The log also acts as a gate: setting hold before a block is
 * delivered keeps the worker inside the call until release().
 */
#include "audio/live_mic_monitor.h"

#include "audio/live_monitor.h"
#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarkel::audio {
namespace {

using signal::AudioBuffer;
using signal::AudioView;
using testing::CapturedConsole;
using testing::FakeBackend;

using tarkel::testing::eventually;

// What a source saw and how it answers; shared between the test and the streams it builds.
struct SourceLog {
    std::mutex lock;  // guards everything below
    // Appended to over all chunks, channels interleaved, so it holds the whole history and not
    // just the last block.
    std::vector<float> seen;
    std::size_t channels_seen = 0;
    double rate_seen = 0.0;
    std::size_t chunks = 0;
    bool closed = false;
    // By default the source gives back a copy of its whole input.
    std::function<AudioBuffer(AudioView)> answer = [](AudioView in) { return AudioBuffer(in.slice(0, in.frames())); };
    // While set, chunk() blocks until it is cleared: a kit call that hangs.
    bool hold = false;
    bool inside = false;  // a chunk() call has begun
    std::condition_variable released;

    // This and the other accessors take the lock themselves; a test that already holds it must not
    // call them, as std::mutex is not recursive.
    bool has_entered() {
        std::lock_guard guard(lock);
        return inside;
    }

    std::size_t frames_seen() {
        std::lock_guard guard(lock);
        // Before the first chunk the channel count is 0, so the division has to be avoided. The
        // total is right only while the channel count stays the same: 256 samples of 2 channels
        // are 128 frames.
        return channels_seen == 0 ? 0 : seen.size() / channels_seen;
    }
    bool is_closed() {
        std::lock_guard guard(lock);
        return closed;
    }
    void release() {
        {
            // The flag changes under the lock so that a worker between testing it and going to
            // sleep cannot miss the wake-up.
            std::lock_guard guard(lock);
            hold = false;
        }
        released.notify_all();
    }
};

// A source that records into a log it shares with the test. The log outlives the source, so a test
// can still ask whether it was closed after the monitor has destroyed it.
class FakeSource : public LiveSourceStream {
public:
    explicit FakeSource(std::shared_ptr<SourceLog> log) : log_(std::move(log)) {}
    AudioBuffer chunk(AudioView audio, double sample_rate) override {
        // A unique_lock, since the wait has to give the mutex up while it blocks; otherwise
        // neither has_entered() nor release() could get in.
        std::unique_lock guard(log_->lock);
        // Set before the wait: has_entered() turns true while the call is still held, whereas the
        // samples count as seen only once it is let go.
        log_->inside = true;
        log_->released.wait(guard, [&] { return !log_->hold; });
        log_->seen.insert(log_->seen.end(), audio.samples().begin(), audio.samples().end());
        log_->channels_seen = audio.channels();
        log_->rate_seen = sample_rate;
        // Counted before the answer runs, so a call whose answer throws is counted too.
        ++log_->chunks;
        // The answer is copied and then run without the lock, so a slow or throwing one keeps
        // nobody from reading the log.
        auto answer = log_->answer;
        guard.unlock();
        return answer(audio);
    }
    void close() override {
        std::lock_guard guard(log_->lock);
        log_->closed = true;
    }

private:
    std::shared_ptr<SourceLog> log_;
};

LiveSourceFactory factory_for(std::shared_ptr<SourceLog> log) {
    // Every stream built by one factory writes to the same log; a test that must tell two sources
    // apart gives each its own.
    return [log] { return std::make_unique<FakeSource>(log); };
}

// The broker and the live monitor hold on to the backend, so it is declared first and destroyed
// after them. Monitors are locals of the tests and go before any of these members.
class MicMonitorTest : public ::testing::Test {
protected:
    FakeBackend backend{CallThread::caller};
    CapturedConsole err;
    InputBroker broker{backend};
    LiveMonitor live{backend};
    std::shared_ptr<SourceLog> log = std::make_shared<SourceLog>();

    testing::FakeStreamRecord& capture() {
        // Searched from the newest, because playback streams are kept in the same list and a test
        // may open a second capture.
        for (auto it = backend.streams.rbegin(); it != backend.streams.rend(); ++it)
            if ((*it)->is_input) return **it;
        throw std::logic_error("no capture stream");
    }
};

TEST_F(MicMonitorTest, Int32BlocksAreScaledToFullScaleOne) {
    // With float32 refused, the capture falls back to int32 and the monitor has to scale the
    // samples itself.
    backend.refused_formats = {SampleFormat::float32};
    LiveMicMonitor monitor(broker, live, factory_for(log), 2, 2, 48000);
    monitor.start();
    EXPECT_EQ(capture().input.device, 2);
    std::vector<std::int32_t> block(128 * 2);
    block[0] = 2147483647;
    // The lowest int32, written as a difference because 2147483648 does not fit an int. Divided by
    // 2^31 it gives exactly -1, and 2^30 in the next frame gives 0.5.
    block[1] = -2147483647 - 1;
    block[2] = 1 << 30;
    capture().deliver(block);
    ASSERT_TRUE(eventually([&] { return log->frames_seen() == 128; }));
    std::lock_guard guard(log->lock);
    // float32 cannot hold 1 - 2^-31: the top sample rounds to 1.0 at most.
    EXPECT_LE(log->seen[0], 1.0f);
    EXPECT_GE(log->seen[0], 1.0f - 1e-7f);
    EXPECT_EQ(log->seen[1], -1.0f);
    EXPECT_EQ(log->seen[2], 0.5f);
    EXPECT_EQ(log->rate_seen, 48000.0);
}

TEST_F(MicMonitorTest, BlocksKeepAtMostTheMonitoredChannels) {
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 4, 16000);
    monitor.start();
    EXPECT_EQ(capture().input.channels, 4);
    // The broker delivers what the stream has; a block wider than asked keeps its first 4 columns.
    std::vector<float> block(128 * 4);
    // Each sample is its own index, 0 to 511, so a lost or swapped column would show. Floats hold
    // these exactly, which lets the whole block be compared with ==.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i);
    capture().deliver(block);
    ASSERT_TRUE(eventually([&] { return log->frames_seen() == 128; }));
    std::lock_guard guard(log->lock);
    EXPECT_EQ(log->channels_seen, 4u);
    EXPECT_EQ(log->seen, block) << "float blocks are copied unchanged";
}

TEST_F(MicMonitorTest, TheResultIsSoftLimitedAndFedToTheLiveMonitor) {
    // Activated before the monitor starts, so the playback stream is streams[0] and the capture
    // comes after it.
    live.set_active(true);
    log->answer = [](AudioView in) {
        AudioBuffer out = AudioBuffer::vector(in.frames());
        // The gain pushes the ramp well past full scale, up to 4 x 1.27 = 5.08, where only the
        // limiter's tanh keeps the output within 1.
        for (std::size_t f = 0; f < in.frames(); ++f) out.samples()[f] = 4.0f * in(f, 0);
        return out;
    };
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 48000);
    monitor.start();
    std::vector<float> block(128);
    for (std::size_t f = 0; f < 128; ++f) block[f] = 0.01f * static_cast<float>(f);
    capture().deliver(block);
    // The live monitor puts a cushion of 2400 frames before the first feed; rendering those away
    // below leaves the 128 fed frames next.
    ASSERT_TRUE(eventually([&] { return live.fill() == 2400 + 128; }));
    auto* out_stream = backend.streams[0].get();
    ASSERT_FALSE(out_stream->is_input);
    out_stream->render(2400);
    const auto played = out_stream->render(128);
    for (std::size_t f = 0; f < 128; ++f) {
        const float expected = std::tanh(4.0f * block[f]);
        ASSERT_NEAR(played[2 * f], expected, 1e-6f) << f;
        ASSERT_NEAR(played[2 * f + 1], expected, 1e-6f) << f;
        ASSERT_LE(std::abs(played[2 * f]), 1.0f);
    }
}

TEST_F(MicMonitorTest, AFullQueueDropsNewBlocksSilently) {
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 16000);  // queue of 2 x 25 blocks
    {
        std::lock_guard guard(log->lock);
        // Held before the start, so the worker cannot get past the first block however soon it
        // runs.
        log->hold = true;
    }
    monitor.start();
    capture().deliver(std::vector<float>(128, 1.0f));
    // The worker now sits in the held kit call with that first block; 50 more fit the queue.
    ASSERT_TRUE(eventually([&] { return log->has_entered(); }));
    // With the first block, 81 are delivered: 1 in the call, 50 queued and 30 dropped.
    for (int b = 0; b < 80; ++b) capture().deliver(std::vector<float>(128, 2.0f));
    log->release();
    ASSERT_TRUE(eventually([&] { return log->frames_seen() >= 51u * 128; }));
    // The poll above only waits for 51 blocks to arrive; the exact count is taken after the stop,
    // when no further block can be handled.
    monitor.stop();
    EXPECT_EQ(log->frames_seen(), 51u * 128) << "one block in the kit, 50 queued, the rest dropped";
    EXPECT_FALSE(monitor.take_error().has_value()) << "a dropped block is no error";
}

TEST_F(MicMonitorTest, AFailingSourceIsReportedOnceUntilItsErrorIsTaken) {
    // The return type is spelled out because a body that only throws would deduce void, which does
    // not convert to the log's function type.
    log->answer = [](AudioView) -> AudioBuffer { throw std::runtime_error("kit exploded"); };
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 48000);
    monitor.start();
    // Drops whatever the start printed, so the search below sees the worker's reports alone.
    err.clear();
    for (int b = 0; b < 3; ++b) {
        capture().deliver(std::vector<float>(128, 0.0f));
        const std::size_t want = static_cast<std::size_t>(b + 1);
        // Waiting for each block before sending the next makes three separate failing calls. The
        // count rises before the throw, though, so the third failure may still be on its way when
        // the loop ends.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(log->lock);
            return log->chunks >= want;
        }));
    }
    monitor.stop();  // no more batches: the report below is complete
    const std::string text = err.text();
    EXPECT_NE(text.find("[mic-monitor:worker] runtime_error: kit exploded\nTraceback (most recent call last)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("std::runtime_error: kit exploded\n"), std::string::npos) << "then the error's stack trace";
    std::size_t count = 0;
    for (std::size_t at = text.find("[mic-monitor:worker]"); at != std::string::npos;
         at = text.find("[mic-monitor:worker]", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    const auto error = monitor.take_error();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, "runtime_error");
    EXPECT_EQ(error->message, "kit exploded");
    EXPECT_FALSE(monitor.take_error().has_value());
}

TEST_F(MicMonitorTest, TheReportRepeatsOnceTheErrorWasTaken) {
    log->answer = [](AudioView) -> AudioBuffer { throw std::runtime_error("again"); };
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 48000);
    monitor.start();
    err.clear();
    capture().deliver(std::vector<float>(128, 0.0f));
    ASSERT_TRUE(eventually([&] { return err.text().find("again") != std::string::npos; }));
    // Polled apart from the text, as the printed report does not prove that the error can already
    // be taken. The successful poll also takes it, which is what allows a second report.
    ASSERT_TRUE(eventually([&] { return monitor.take_error().has_value(); }));
    capture().deliver(std::vector<float>(128, 0.0f));
    ASSERT_TRUE(eventually([&] {
        const std::string text = err.text();
        // Looks for a second tag starting one character past the first.
        return text.find("[mic-monitor:worker]", text.find("[mic-monitor:worker]") + 1) != std::string::npos;
    }));
}

TEST_F(MicMonitorTest, SwapStreamsKeepsTheSubscriptionAndClosesTheOldSource) {
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 48000);
    monitor.start();
    // A factory that throws makes the swap return false, and the running source stays in place,
    // still open.
    EXPECT_FALSE(
        monitor.swap_streams([]() -> std::unique_ptr<LiveSourceStream> { throw std::runtime_error("no kit"); }));
    EXPECT_NE(err.text().find("[mic-monitor:swap] factory raised: runtime_error: no kit\n"), std::string::npos);
    EXPECT_FALSE(log->is_closed());

    // A second log shows which source gets the block delivered after the swap.
    auto second = std::make_shared<SourceLog>();
    EXPECT_TRUE(monitor.swap_streams(factory_for(second)));
    EXPECT_TRUE(log->is_closed());
    EXPECT_EQ(backend.streams.size(), 1u) << "the capture stream is not reopened";
    capture().deliver(std::vector<float>(128, 0.25f));
    ASSERT_TRUE(eventually([&] { return second->frames_seen() == 128; }));
    EXPECT_EQ(log->frames_seen(), 0u);
    monitor.stop();
    EXPECT_TRUE(second->is_closed());
    EXPECT_EQ(broker.n_subscribers(), 0u) << "stop unsubscribes";
    EXPECT_TRUE(eventually([&] { return !broker.is_open(); })) << "the broker's worker closes the capture stream";
}

TEST_F(MicMonitorTest, StopIsSafeBeforeStartAndTwice) {
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 48000);
    monitor.stop();
    monitor.stop();
    EXPECT_TRUE(backend.streams.empty());
    EXPECT_FALSE(log->is_closed()) << "no source was built";
}

TEST_F(MicMonitorTest, AFailedSubscriptionLeavesTheSourceForStopToClose) {
    backend.refused_formats = {SampleFormat::float32, SampleFormat::int32};
    LiveMicMonitor monitor(broker, live, factory_for(log), 0, 1, 48000);
    // The source is already built when the subscription fails: the stop() below closes it, which
    // the log could not show otherwise.
    EXPECT_THROW(monitor.start(), BrokerError);
    EXPECT_FALSE(log->is_closed());
    monitor.stop();
    EXPECT_TRUE(log->is_closed());
}

// stop() after its wait for the worker, stop_async() at once: either way a kit call that hangs is
// left to finish, and the worker then closes the source itself.
TEST_F(MicMonitorTest, AWorkerThatDoesNotStopInTimeFinishesOnItsOwnAndClosesTheSource) {
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "stop" : "stop_async");
        // A fresh log for each pass. The first pass's source keeps its own pointer to the old one,
        // so its flags cannot leak into the second.
        log = std::make_shared<SourceLog>();
        {
            std::lock_guard guard(log->lock);
            log->hold = true;
        }
        // On the heap, so the monitor can be destroyed below while its worker is still inside the
        // held call.
        auto monitor = std::make_unique<LiveMicMonitor>(broker, live, factory_for(log), 0, 1, 48000);
        monitor->start();
        capture().deliver(std::vector<float>(128, 0.0f));
        ASSERT_TRUE(eventually([&] { return log->has_entered(); }));
        if (waits)
            monitor->stop();
        else
            monitor->stop_async();
        EXPECT_FALSE(log->is_closed()) << "the source is never closed under a running kit call";
        EXPECT_FALSE(broker.is_open()) << "the capture was left at once";
        monitor.reset();  // the worker's state outlives its owner
        log->release();
        // Nobody is left to call stop() by now, so only the worker can have closed the source.
        EXPECT_TRUE(eventually([&] { return log->is_closed(); }));
    }
}

}  // namespace
}  // namespace tarkel::audio
