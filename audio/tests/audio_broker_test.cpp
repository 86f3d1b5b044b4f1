/*
 * Drives an InputBroker against a fake backend and checks what its subscribers receive, what the
 * backend was asked to open and what reached the console. The test plays the device: it calls
 * deliver on a stream record of the backend, and the block passes through the broker into the
 * subscribers' callbacks. The fixture's `now` is the broker's clock, so the watchdog and
 * capture-time checks move it by hand, while the checks on hanging stops and posted calls poll in
 * real time with a bound. Recorders hold references to locals of the test body, so no block may be
 * delivered once that body has ended.
 */
#include "audio/audio_broker.h"

#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::audio {
namespace {

using testing::CapturedConsole;
using testing::FakeBackend;

// Has no lock: a test reads the log only after the delivering call has returned or its thread has
// been joined.
struct Received {
    std::vector<std::string> log;  // "<who>:<dtype>:<first sample>"
};

// Makes a new subscriber on each call, so two recorders with the same `who` are still different
// subscribers to the broker. `received` is captured by reference and must outlive the last
// delivery; `who` is copied.
Subscriber recorder(Received& received, std::string who) {
    return make_subscriber([&received, who](const CaptureBlock& block, std::string_view dtype) {
        // The accessor has to match the block's format. std::to_string prints a float with six
        // decimals, so a block of 0.5f is logged as 0.500000, while an int32 sample is logged as
        // its exact digits.
        const std::string first = block.format == SampleFormat::float32 ? std::to_string(block.float32()[0])
                                                                        : std::to_string(block.int32()[0]);
        // Entries are appended as the callbacks run, so the log also shows the order in which
        // subscribers were called.
        received.log.push_back(who + ":" + std::string(dtype) + ":" + first);
    });
}

// Holds one block of samples for `channels` channels, 256 floats for two of them. The samples are
// equal, so the first one stands for the whole block.
std::vector<float> float_block(int channels, float value) {
    return std::vector<float>(InputBroker::BLOCKSIZE * static_cast<std::size_t>(channels), value);
}

class BrokerTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the broker goes first, while the backend, the
    // clock value and the console capture it may still use are alive.
    FakeBackend backend;
    // In seconds. The broker's clock function reads this member at each call, so assigning to it
    // moves the broker's time.
    double now = 100.0;
    CapturedConsole err;
    InputBroker broker{backend, [this] { return now; }};
};

// At 44100 Hz the quotient is 8820 / 128 = 68.9, which rounds up to 69. The other rates divide
// evenly (48000 Hz gives 9600 / 128 = 75) and would show a floating-point excess that pushes the
// result one block too high.
TEST(BrokerPeriod, BlocksPerPeriodRoundsUpOneLatencyOfBlocks) {
    struct Row {
        double rate;
        int blocks;
    };
    // ceil(0.2 s * rate / 128 frames)
    for (const Row& row : {Row{16000, 25}, Row{44100, 69}, Row{48000, 75}, Row{32000, 50}}) {
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(InputBroker::blocks_per_period(row.rate), row.blocks);
    }
}

TEST_F(BrokerTest, FirstSubscriberOpensLaterOnesShareAndTheLastClosesIt) {
    Received received;
    Subscriber a = broker.subscribe(recorder(received, "a"), 3, 2, 48000);
    ASSERT_EQ(backend.streams.size(), 1u);
    const auto& request = backend.last()->input;
    EXPECT_EQ(request.device, 3);
    EXPECT_EQ(request.channels, 2);
    EXPECT_EQ(request.sample_rate, 48000.0);
    EXPECT_EQ(request.frames_per_buffer, 128u);
    EXPECT_EQ(request.suggested_latency_s, 0.2);
    EXPECT_EQ(request.format, SampleFormat::float32);
    EXPECT_FALSE(request.host_settings.has_value());  // Linux needs no host-API settings
    EXPECT_TRUE(backend.last()->started);
    EXPECT_TRUE(broker.is_open());

    // Device, channels and rate equal those of the open stream, which is what lets this subscriber
    // join it.
    Subscriber b = broker.subscribe(recorder(received, "b"), 3, 2, 48000);
    EXPECT_EQ(backend.streams.size(), 1u) << "a matching subscriber opens nothing new";
    EXPECT_EQ(broker.n_subscribers(), 2u);

    backend.last()->deliver(float_block(2, 0.5f));
    // Both get the same block, in the order in which they subscribed.
    EXPECT_EQ(received.log, (std::vector<std::string>{"a:float32:0.500000", "b:float32:0.500000"}));

    broker.unsubscribe(a);
    EXPECT_TRUE(broker.is_open());
    broker.unsubscribe(b);
    EXPECT_FALSE(broker.is_open());
    // The fake keeps its record of a stream after the broker has closed it, so the flags can still
    // be read here.
    EXPECT_TRUE(backend.last()->stopped);
    EXPECT_TRUE(backend.last()->closed);
    // The latency in this line is not the 0.2 s that was requested, which would read 200 ms.
    EXPECT_NE(err.text().find("[broker] stream opened ok dtype=float32 device=3 channels=2 sr=48000 latency=10 ms\n"),
              std::string::npos)
        << err.text();
}

TEST_F(BrokerTest, MismatchedSubscriberIsRefusedAndNotRegistered) {
    Received received;
    broker.subscribe(recorder(received, "a"), 3, 12, 48000);
    try {
        // Only the channel count differs, which is enough for a refusal. The message gives the
        // open stream's values first and the wanted ones after them.
        broker.subscribe(recorder(received, "b"), 3, 8, 48000);
        FAIL() << "expected BrokerError";
    } catch (const BrokerError& error) {
        EXPECT_STREQ(error.what(),
                     "InputBroker already open at device=3 (12 ch, 48000 Hz) -- can't add subscriber wanting 8 ch / "
                     "48000 Hz on device 3.");
    }
    // The refused subscriber left no entry behind, and the first one keeps its stream.
    EXPECT_EQ(broker.n_subscribers(), 1u);
    EXPECT_EQ(backend.streams.size(), 1u);
}

TEST_F(BrokerTest, FallsBackToInt32WhenFloatIsRefused) {
    backend.refused_formats = {SampleFormat::float32};
    Received received;
    broker.subscribe(recorder(received, "a"), 1, 1, 16000);
    // Joins the int32 stream that the first subscribe fell back to; a subscriber does not choose
    // the sample format, it is told it with each block.
    broker.subscribe(recorder(received, "b"), 1, 1, 16000);
    ASSERT_EQ(backend.last()->input.format, SampleFormat::int32);
    // The largest int32 value shows up a detour through float32, which cannot hold it and would
    // round it to 2147483648.
    backend.last()->deliver(std::vector<std::int32_t>(128, 2147483647));
    EXPECT_EQ(received.log, (std::vector<std::string>{"a:int32:2147483647", "b:int32:2147483647"}))
        << "integer blocks reach subscribers unscaled";
    const auto lines = err.lines();
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[broker] open failed with dtype=float32: AudioDeviceError: Error opening InputStream: Sample format not "
              "supported [PaErrorCode -9994]");
    EXPECT_TRUE(lines[1].starts_with("[broker] stream opened ok dtype=int32 ")) << lines[1];
}

TEST_F(BrokerTest, BothFormatsRefusedLeavesTheBrokerClosedAndNamesTheInt32Failure) {
    // The two formats fail at different steps: float32 is refused when the stream is opened, int32
    // opens and then fails to start.
    backend.refused_formats = {SampleFormat::float32};
    backend.unstartable_formats = {SampleFormat::int32};
    Received received;
    try {
        broker.subscribe(recorder(received, "a"), 2, 4, 48000);
        FAIL() << "expected BrokerError";
    } catch (const BrokerError& error) {
        EXPECT_STREQ(error.what(),
                     "InputBroker open failed -- AudioDeviceError: Unanticipated host error [PaErrorCode -9999]");
    }
    EXPECT_FALSE(broker.is_open());
    EXPECT_EQ(broker.n_subscribers(), 0u);
    // The refused float32 open left no record, so the single one is the int32 stream that failed
    // to start.
    ASSERT_EQ(backend.streams.size(), 1u);
    EXPECT_TRUE(backend.last()->closed) << "a stream that opened but did not start is closed, not leaked";
    // With no stream open there is no first callback to wait for, so a failed open must not leave
    // the watchdog armed.
    EXPECT_FALSE(broker.check_first_callback_timeout());

    // The next subscriber tries again with its own parameters.
    backend.unstartable_formats.clear();
    // Device, channels and rate all differ from the failed attempt, so a broker that had kept the
    // old parameters would refuse this as a mismatch. Float32 is still refused, so this stream
    // runs in int32.
    broker.subscribe(recorder(received, "b"), 5, 1, 16000);
    EXPECT_EQ(backend.last()->input.device, 5);
    EXPECT_TRUE(broker.is_open());
}

TEST_F(BrokerTest, SubscriptionIsByIdentity) {
    Received received;
    Subscriber twice = recorder(received, "t");
    Subscriber other = recorder(received, "o");
    broker.subscribe(twice, 0, 1, 48000);
    broker.subscribe(twice, 0, 1, 48000);
    // The count is of entries, not of distinct subscribers.
    EXPECT_EQ(broker.n_subscribers(), 2u);
    backend.last()->deliver(float_block(1, 1.0f));
    EXPECT_EQ(received.log.size(), 2u) << "a callback subscribed twice is called twice";

    // An equal-looking but different callback is not registered: nothing changes.
    broker.unsubscribe(recorder(received, "t"));
    EXPECT_EQ(broker.n_subscribers(), 2u);
    // Keeps the stream open while both entries of `twice` are removed, so the count can be seen to
    // fall from three to one.
    broker.subscribe(other, 0, 1, 48000);
    broker.unsubscribe(twice);
    EXPECT_EQ(broker.n_subscribers(), 1u) << "one unsubscribe removes every entry";
    EXPECT_TRUE(broker.is_open());
    broker.unsubscribe(other);
    EXPECT_FALSE(broker.is_open());
}

// The outcomes a posted call tells, in order, on whichever thread tells them.
struct Told {
    // Guards `outcomes`, which may be appended to on the broker's worker while the test thread
    // reads.
    std::mutex mutex;
    std::vector<std::string> outcomes;  // "ok" or the failure's line

    // An empty failure is recorded as success, so as("a") appends "a:ok" or "a:" followed by the
    // failure text. The returned function keeps `this`, so the Told must outlive the posted call.
    BrokerOutcome as(std::string who) {
        return [this, who](const std::optional<std::string>& failure) {
            const std::lock_guard guard(mutex);
            outcomes.push_back(who + ":" + failure.value_or("ok"));
        };
    }
    // Returns a copy, so the caller compares it without holding the lock.
    std::vector<std::string> snapshot() {
        const std::lock_guard guard(mutex);
        return outcomes;
    }
    // Returns as soon as at least `n` outcomes are there, or false after 30 s. It does not notice
    // extra ones; the tests compare the snapshot for that.
    bool wait_for(std::size_t n) {
        return tarkel::testing::eventually([&] { return snapshot().size() >= n; }, std::chrono::seconds(30));
    }
};

TEST_F(BrokerTest, CloseDropsEverySubscriberSilently) {
    broker.close();
    EXPECT_EQ(err.text(), "") << "closing a closed broker prints nothing";
    // The second pass subscribes to the same broker again, so it also shows that a closed broker
    // can be reopened.
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "posted" : "waited for");
        Received received;
        broker.subscribe(recorder(received, "a"), 0, 1, 48000);
        broker.subscribe(recorder(received, "b"), 0, 1, 48000);
        // Taken before the close, so that the stream's flags can be checked after it.
        auto* stream = backend.last();
        Told told;
        if (posted) {
            broker.close_async(told.as("close"));
            EXPECT_EQ(broker.n_subscribers(), 0u) << "the subscribers are dropped before it returns";
            // The stream is halted by the posted call, so its flags may be checked only once the
            // outcome has been told.
            ASSERT_TRUE(told.wait_for(1));
            EXPECT_EQ(told.snapshot(), std::vector<std::string>{"close:ok"});
        } else {
            broker.close();
        }
        EXPECT_EQ(broker.n_subscribers(), 0u);
        EXPECT_FALSE(broker.is_open());
        EXPECT_TRUE(stream->stopped && stream->closed);
        EXPECT_TRUE(received.log.empty());
        EXPECT_FALSE(broker.seconds_since_last_callback().has_value());
    }
}

TEST_F(BrokerTest, FailingSubscriberIsReportedPerBlockAndStopsNobody) {
    Received received;
    // Subscribed ahead of the recorder, so each block meets the exception first and must still go
    // on to the next subscriber.
    broker.subscribe(make_subscriber([](const CaptureBlock&, std::string_view) { throw std::runtime_error("boom"); }),
                     0, 1, 48000);
    broker.subscribe(recorder(received, "ok"), 0, 1, 48000);
    // Drops the line about the opened stream, so that the first line below is the one about the
    // first callback.
    err.clear();
    backend.last()->deliver(float_block(1, 0.0f));
    backend.last()->deliver(float_block(1, 0.0f));
    EXPECT_EQ(received.log.size(), 2u);
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 3u);  // the first-callback line, then one line per failure
    EXPECT_TRUE(lines[0].starts_with("[broker] first callback frames=128 shape=(128, 1) dtype=float32 status="));
    EXPECT_EQ(lines[1], "[broker] subscriber raised runtime_error: boom");
    EXPECT_EQ(lines[2], "[broker] subscriber raised runtime_error: boom");
    EXPECT_TRUE(broker.is_open());
}

TEST_F(BrokerTest, FirstCallbackLineNamesStatusFlagsAndComesOncePerStream) {
    Received received;
    Subscriber a = broker.subscribe(recorder(received, "a"), 0, 12, 48000);
    err.clear();
    // Flags joined with | carry no order; the order of the names in the line is the broker's own.
    backend.last()->deliver(float_block(12, 0.0f), INPUT_OVERFLOW | INPUT_UNDERFLOW);
    backend.last()->deliver(float_block(12, 0.0f));
    EXPECT_EQ(err.text(),
              "[broker] first callback frames=128 shape=(128, 12) dtype=float32 status=input underflow, "
              "input overflow\n");
    broker.unsubscribe(a);
    broker.subscribe(a, 0, 12, 48000);
    err.clear();
    backend.last()->deliver(float_block(12, 0.0f));
    // Without flags nothing follows "status=", not even a word for none.
    EXPECT_EQ(err.text(), "[broker] first callback frames=128 shape=(128, 12) dtype=float32 status=\n")
        << "a reopened stream reports its own first callback";
}

TEST_F(BrokerTest, Watchdogs) {
    EXPECT_FALSE(broker.seconds_since_last_callback().has_value());
    EXPECT_FALSE(broker.check_first_callback_timeout());
    Received received;
    Subscriber a = broker.subscribe(recorder(received, "a"), 0, 1, 48000);  // opened at 100.0
    now = 101.5;
    // The limit itself does not count as late. 100.0, 101.5 and their difference are exact in
    // binary, so this compares true equality and not a rounded value.
    EXPECT_FALSE(broker.check_first_callback_timeout()) << "1.5 s exactly is not yet late";
    EXPECT_FALSE(broker.seconds_since_last_callback().has_value()) << "no callback yet";
    now = 101.6;
    EXPECT_TRUE(broker.check_first_callback_timeout());

    backend.last()->deliver(float_block(1, 0.0f));  // at 101.6
    EXPECT_FALSE(broker.check_first_callback_timeout());
    now = 104.1;
    // Guards the dereference below: an empty optional must not be read.
    ASSERT_TRUE(broker.seconds_since_last_callback().has_value());
    // 104.1 - 101.6 is 2.5 only up to rounding, as neither time is exact in binary, hence the
    // tolerance.
    EXPECT_NEAR(*broker.seconds_since_last_callback(), 2.5, 1e-9);
    EXPECT_FALSE(broker.check_first_callback_timeout()) << "a stall after the first callback is the other watchdog's";

    broker.unsubscribe(a);
    // Closing the stream also forgets the last callback; otherwise the age would go on growing
    // with no device open.
    EXPECT_FALSE(broker.seconds_since_last_callback().has_value());
    EXPECT_FALSE(broker.check_first_callback_timeout());
}

// Capture clock at 1280 Hz, so one 128-frame block spans exactly 0.1 s. The stream opens (and
// reads its start bound) at 10.0; the device really captured frame 0 at 10.05, and block k is
// complete at 10.05 + (k + 1) * 0.1 and delivered a little after that.
TEST_F(BrokerTest, CaptureClockFollowsTheSmallestBoundOverTwoWindows) {
    now = 10.0;
    std::vector<double> stamps;
    broker.subscribe(
        make_subscriber([&](const CaptureBlock&, std::string_view) { stamps.push_back(broker.chunk_capture_time()); }),
        0, 1, 1280);
    EXPECT_EQ(broker.chunk_capture_time(), 0.0) << "0.0 until the very first block";
    // Delivers block k `delay` seconds after it is complete. Its bound on t0 is the arrival time
    // less the k + 1 blocks captured by then: for k = 0 and a delay of 0.02, now is 10.17 and the
    // bound 10.17 - 0.1 = 10.07. The subscriber reads the clock inside the callback, so stamps[k]
    // belongs to block k.
    auto deliver = [&](int k, double delay) {
        now = 10.05 + (k + 1) * 0.1 + delay;
        backend.last()->deliver(float_block(1, 0.0f));
    };
    // First window: every bound (10.07) lies above the start reading, which stands in for t0.
    for (int k = 0; k < 9; ++k) deliver(k, 0.02);
    // A stamp is the time of the block's first frame, t0 + k * 0.1, so block 8 is stamped 10.8
    // although it arrives at 10.97.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(stamps[k], 10.0 + k * 0.1, 1e-9) << k;
    // Block 9 arrives 1.06 s after the start reading: the window rolls (bound 10.06), but the
    // previous window's start reading is still the smaller.
    deliver(9, 0.01);
    // Had the new window's bound of 10.06 been used alone, this would be 10.96.
    EXPECT_NEAR(stamps[9], 10.0 + 0.9, 1e-9);
    // Block 12 arrives at 11.351, which less 1.3 s gives 10.051. That does not show in its own
    // stamp yet, because the start reading of 10.0 still counts through the previous window.
    for (int k = 10; k < 19; ++k) deliver(k, k == 12 ? 0.001 : 0.01);  // block 12 bounds t0 at 10.051
    EXPECT_NEAR(stamps[11], 10.0 + 1.1, 1e-9);
    EXPECT_NEAR(stamps[12], 10.0 + 1.2, 1e-9);
    // Second roll at 12.07: the smallest bound of the current and previous windows, 10.051, rules.
    deliver(19, 0.02);
    // Block 19 arrives 1.01 s after the first roll, so the window holding the start reading drops
    // out and t0 moves from 10.0 to 10.051.
    EXPECT_NEAR(stamps[19], 10.051 + 1.9, 1e-9);
    deliver(20, 0.03);
    // The blocks arrive 0.11 s apart, at 12.07 and 12.18, but t0 stays at 10.051, so the jitter of
    // delivery does not reach the stamps.
    EXPECT_NEAR(stamps[20] - stamps[19], 0.1, 1e-9) << "consecutive blocks are one block apart";
}

TEST_F(BrokerTest, AStartBoundBelowTheReadingTakesOver) {
    now = 10.0;
    std::vector<double> stamps;
    broker.subscribe(
        make_subscriber([&](const CaptureBlock&, std::string_view) { stamps.push_back(broker.chunk_capture_time()); }),
        0, 1, 1280);
    now = 10.08;  // one block of 0.1 s delivered 0.08 s after the start reading
    backend.last()->deliver(float_block(1, 0.0f));
    // The bound is 10.08 - 0.1 = 9.98, smaller than the start reading of 10.0, so it replaces it
    // at once, without waiting for a window to roll.
    EXPECT_NEAR(stamps[0], 9.98, 1e-9);
}

TEST_F(BrokerTest, UnsubscribeReturnsOnlyAfterADispatchInFlightHasEnded) {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> unsubscribed{false};
    std::atomic<bool> called_after{false};
    Subscriber slow = broker.subscribe(
        make_subscriber([&](const CaptureBlock&, std::string_view) {
            // Catches a call that begins after unsubscribe has returned, which a subscriber that
            // was already torn down could not survive.
            if (unsubscribed.load()) called_after.store(true);
            inside.store(true);
            // Keeps the dispatch in flight until the test has seen that unsubscribe is waiting.
            EXPECT_TRUE(tarkel::testing::eventually([&] { return release.load(); }, std::chrono::seconds(30)));
        }),
        0, 1, 48000);
    Received received;
    Subscriber keep = broker.subscribe(recorder(received, "keep"), 0, 1, 48000);  // holds the stream open
    auto* stream = backend.last();
    std::thread audio([&] { stream->deliver(float_block(1, 0.0f)); });
    // The control thread may start only once the callback is running, or unsubscribe would have no
    // dispatch to wait for. A fatal ASSERT here would leave the test with a joinable std::thread,
    // whose destructor ends the program.
    EXPECT_TRUE(tarkel::testing::eventually([&] { return inside.load(); }, std::chrono::seconds(30)));
    std::thread control([&] {
        broker.unsubscribe(slow);
        unsubscribed.store(true);
    });
    // Gives a wrong early return time to show itself. A slow machine cannot make the next check
    // fail by mistake, since unsubscribe cannot rightly return before `release` is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unsubscribed.load()) << "unsubscribe returned while its subscriber still ran";
    // Has to come before the joins: both threads depend on the callback ending.
    release.store(true);
    control.join();
    audio.join();
    EXPECT_TRUE(unsubscribed.load());
    stream->deliver(float_block(1, 0.0f));
    EXPECT_FALSE(called_after.load());
    // `keep` got both blocks, the first of them only after the slow subscriber had ended.
    EXPECT_EQ(received.log.size(), 2u);
    broker.unsubscribe(keep);
}

TEST_F(BrokerTest, AStopThatHangsIsAbandonedAndTheDeviceOpensAgainOnceItAnswers) {
    Received received;
    Subscriber a = broker.subscribe(recorder(received, "a"), 3, 2, 48000);
    // The library's stop joins a capture thread that waits on a suspended sound server.
    std::atomic<bool> halting{false};
    std::atomic<bool> answers{false};
    // Set on this one stream record, so the stream opened later in the test stops normally.
    backend.last()->on_halt = [&] {
        halting.store(true);
        (void)tarkel::testing::eventually([&] { return answers.load(); }, std::chrono::seconds(30));
    };
    broker.unsubscribe(a);
    EXPECT_TRUE(halting.load());
    EXPECT_FALSE(answers.load()) << "unsubscribe came back while the stop still hangs";
    EXPECT_FALSE(broker.is_open());
    // Being closed and not answering are separate states: the broker has let go of the stream, but
    // the library is still stuck in its stop.
    EXPECT_FALSE(broker.answering());
    EXPECT_NE(err.text().find("[broker] the input device stopped answering; reopening when it returns\n"),
              std::string::npos)
        << err.text();

    // While the stop hangs, a new open fails at once and asks nothing of the library, whose every
    // call would wait behind the stop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second attempt shows that a refused subscribe leaves the state as it was and is
        // refused in the same way.
        SCOPED_TRACE(attempt);
        try {
            broker.subscribe(recorder(received, "b"), 3, 2, 48000);
            FAIL() << "expected BrokerError";
        } catch (const BrokerError& error) {
            EXPECT_STREQ(error.what(), "the input device stopped answering; reopening when it returns");
        }
        EXPECT_EQ(backend.streams.size(), 1u);
        EXPECT_EQ(broker.n_subscribers(), 0u);
    }

    // The device answers: the stop returns, the abandoned stream is closed, and an open succeeds.
    answers.store(true);
    // Empty until an attempt succeeds, since the subscriber is produced inside the polling
    // function.
    std::optional<Subscriber> b;
    ASSERT_TRUE(tarkel::testing::eventually(
        [&] {
            try {
                b = broker.subscribe(recorder(received, "b"), 3, 2, 48000);
                return true;
            } catch (const BrokerError&) {
                return false;  // the stop has not come back yet
            }
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(broker.answering());
    // The refused attempts opened nothing, so the second record is the stream that finally opened.
    ASSERT_EQ(backend.streams.size(), 2u);
    EXPECT_TRUE(backend.streams[0]->closed);
    EXPECT_TRUE(backend.last()->started);
    backend.last()->deliver(float_block(2, 0.25f));
    EXPECT_EQ(received.log, (std::vector<std::string>{"b:float32:0.250000"}));
    broker.unsubscribe(*b);
    EXPECT_TRUE(backend.last()->closed) << "a stop that answers is waited for";
}

TEST_F(BrokerTest, PostedCallsReturnAtOnceAndTellTheirOutcomeOnceEvenBehindAStopThatHangs) {
    Received received;
    Told told;
    const Subscriber a = recorder(received, "a");
    broker.subscribe_async(a, 3, 2, 48000, told.as("a"));
    ASSERT_TRUE(told.wait_for(1));
    EXPECT_EQ(told.snapshot(), std::vector<std::string>{"a:ok"});
    EXPECT_EQ(broker.n_subscribers(), 1u);

    std::atomic<bool> halting{false};
    std::atomic<bool> answers{false};
    backend.last()->on_halt = [&] {
        halting.store(true);
        (void)tarkel::testing::eventually([&] { return answers.load(); }, std::chrono::seconds(30));
    };
    // The leave returns with `a` out of the list; the stop hangs on the worker, and the subscribe
    // queued behind it is told with it once the stop is given up on.
    broker.unsubscribe_async(a, told.as("leave"));
    // Read without waiting, which holds only because the list is changed on the caller's thread
    // and just the stop is left to the worker.
    EXPECT_EQ(broker.n_subscribers(), 0u);
    broker.subscribe_async(recorder(received, "b"), 3, 2, 48000, told.as("b"));
    ASSERT_TRUE(told.wait_for(3));
    EXPECT_TRUE(halting.load());
    EXPECT_FALSE(answers.load());
    const std::string gone(DEVICE_NOT_ANSWERING);
    // The outcomes come in the order of posting, and the queued subscribe shares the failure of
    // the stop it was waiting behind.
    EXPECT_EQ(told.snapshot(), (std::vector<std::string>{"a:ok", "leave:" + gone, "b:" + gone}));
    EXPECT_EQ(backend.streams.size(), 1u) << "the subscribe given up on opened nothing";
    const std::string log = err.text();
    const std::string line = "[broker] " + gone + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last match are at the same place, so the line occurs once although two
    // calls were given up on.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line for one stop given up on";

    // While the stop hangs a subscribe is told at once, on the caller's thread.
    broker.subscribe_async(recorder(received, "c"), 3, 2, 48000, told.as("c"));
    // No wait here: the outcome must already be recorded when subscribe_async returns.
    EXPECT_EQ(told.snapshot().back(), "c:" + gone);

    answers.store(true);
    ASSERT_TRUE(tarkel::testing::eventually([&] { return broker.answering(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(backend.streams[0]->closed);
    // The four are a, leave, b and c; the late return of the stop adds no "leave:ok".
    EXPECT_EQ(told.snapshot().size(), 4u) << "an outcome given up on is not told again when the call returns";
}

TEST_F(BrokerTest, ALeavePostedBehindItsOwnSubscribeTakesItOutAgain) {
    Received received;
    Told told;
    const Subscriber a = recorder(received, "a");
    // The window that gives up on a start before its subscribe was answered.
    broker.subscribe_async(a, 3, 2, 48000, told.as("a"));
    // Posted without waiting for the subscribe's outcome, so `a` may not be in the list yet. The
    // leave must still take effect after the subscribe, or the stream would stay open with nobody
    // to close it.
    broker.unsubscribe_async(a, told.as("leave"));
    ASSERT_TRUE(told.wait_for(2));
    EXPECT_EQ(told.snapshot(), (std::vector<std::string>{"a:ok", "leave:ok"}));
    EXPECT_EQ(broker.n_subscribers(), 0u);
    EXPECT_FALSE(broker.is_open());
    // The subscribe was carried out and then undone, not skipped: one stream was opened, and it is
    // closed again.
    ASSERT_EQ(backend.streams.size(), 1u);
    EXPECT_TRUE(backend.last()->closed);
}

TEST_F(BrokerTest, BrokerCallsFromInsideASubscriberAreRefused) {
    // Declared first so that the callback can refer to it; it is assigned before the block below
    // is delivered.
    Subscriber self;
    self = broker.subscribe(make_subscriber([&](const CaptureBlock&, std::string_view) { broker.unsubscribe(self); }),
                            0, 1, 48000);
    err.clear();
    backend.last()->deliver(float_block(1, 0.0f));
    // The refusal is thrown inside the callback, so the broker reports it like other subscriber
    // failures. Waiting instead would never end, as unsubscribe waits for the very dispatch it was
    // called from.
    EXPECT_NE(err.text().find("[broker] subscriber raised InternalError: "), std::string::npos) << err.text();
    EXPECT_EQ(broker.n_subscribers(), 1u);
    // Closed here while `self`, which the callback refers to, still exists.
    broker.close();
}

}  // namespace
}  // namespace tarkel::audio
