#include "audio/audio_owner.h"

#include "audio/audio_broker.h"
#include "audio/audio_player.h"
#include "audio/live_mic_monitor.h"
#include "audio/live_monitor.h"
#include "audio/owned_stream.h"
#include "audio/portaudio_backend.h"
#include "audio/reference_player.h"
#include "audio/tests/fake_backend.h"
#include "audio/tests/library_leaks.h"
#include "audio/tests/pulse_server.h"
#include "foundation/parked_workers.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::audio {
namespace {

using testing::CapturedConsole;
using testing::FakeBackend;
using testing::FakeStreamRecord;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A device that stops answering: the call that reaches it holds the owner's worker for up to 30 s,
// until the test lets it go.
struct Hang {
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::atomic<bool> timed_out{false};

    std::function<void()> hook() {
        return [this] {
            holding.store(true);
            timed_out.store(!tarkel::testing::eventually([this] { return released.load(); }, std::chrono::seconds(30)));
        };
    }
};

// The outcomes a holder was told, from the owner's threads.
struct Told {
    std::mutex lock;
    std::vector<std::optional<std::string>> outcomes;
    CallOutcome report() {
        return [this](const std::optional<std::string>& failure) {
            const std::lock_guard guard(lock);
            outcomes.push_back(failure);
        };
    }
    std::vector<std::optional<std::string>> seen() {
        const std::lock_guard guard(lock);
        return outcomes;
    }
};

// One holder of an output stream, driven as its window drives it.
struct HangCase {
    const char* name;
    bool hang_in_open;  // else in the stop of a stream opened first
    /// Makes the holder and, for a hang in the stop, opens its stream; returns what it keeps.
    std::function<std::shared_ptr<void>(FakeBackend&, Told& told)> make;
    /// The call that reaches the hanging device.
    std::function<void(void* holder, Told& told)> act;
    /// What the outcome of a call given up on writes: its line, and the stream (out or err).
    std::string line;
    CapturedConsole::Which where;
};

std::vector<float> numbered(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1) * 1e-4f;
    return v;
}

// The holder's call returns while the device still holds the owner's worker; the watch gives up on
// it after the bound and its outcome is told once; a callback reaching the holder after its close
// plays silence and touches nothing of it, even once the holder is gone; and the stream given up
// on is closed once the device lets go.
TEST(AudioOwnerHang, EveryOutputHolderReturnsAtOnceAndHearsOnceOfACallThatHangs) {
    static const std::vector<float> signal = numbered(48000);
    const std::string given_up(OUTPUT_NOT_ANSWERING);
    const std::vector<HangCase> cases = {
        {"playback start", true, [](FakeBackend& backend, auto&) { return std::make_shared<AudioPlayer>(backend); },
         [](void* holder, auto&) { static_cast<AudioPlayer*>(holder)->set_device(3); },
         "[AudioPlayer] Failed to open stream: " + given_up + "\n", CapturedConsole::Which::out},
        {"playback stop", false,
         [](FakeBackend& backend, auto&) {
             auto player = std::make_shared<AudioPlayer>(backend);
             player->set_device(std::nullopt);
             return player;
         },
         [](void* holder, auto&) { static_cast<AudioPlayer*>(holder)->close(); }, "[broker] " + given_up + "\n",
         CapturedConsole::Which::err},
        {"live monitor start", true, [](FakeBackend& backend, auto&) { return std::make_shared<LiveMonitor>(backend); },
         [](void* holder, auto&) { static_cast<LiveMonitor*>(holder)->set_active(true); },
         "[LiveMonitor] Failed to open stream: " + given_up + "\n", CapturedConsole::Which::err},
        {"live monitor stop", false,
         [](FakeBackend& backend, auto&) {
             auto monitor = std::make_shared<LiveMonitor>(backend);
             monitor->set_active(true);
             return monitor;
         },
         [](void* holder, auto&) { static_cast<LiveMonitor*>(holder)->set_active(false); },
         "[broker] " + given_up + "\n", CapturedConsole::Which::err},
        {"echo reference start", true,
         [](FakeBackend& backend, auto&) {
             return std::make_shared<ReferencePlayer>(backend, signal::AudioBuffer::vector(signal), 48000,
                                                      std::nullopt);
         },
         [](void* holder, Told& told) { static_cast<ReferencePlayer*>(holder)->start(told.report()); },
         "[broker] " + given_up + "\n", CapturedConsole::Which::err},
        {"echo reference stop", false,
         [](FakeBackend& backend, auto&) {
             auto player =
                 std::make_shared<ReferencePlayer>(backend, signal::AudioBuffer::vector(signal), 48000, std::nullopt);
             player->start({});
             return player;
         },
         [](void* holder, auto&) { static_cast<ReferencePlayer*>(holder)->stop(); }, "[broker] " + given_up + "\n",
         CapturedConsole::Which::err},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        Told told;
        std::shared_ptr<void> holder = c.make(backend, told);
        backend.owner().drain();
        FakeStreamRecord* opened = c.hang_in_open ? nullptr : backend.last();
        if (!c.hang_in_open) {
            ASSERT_TRUE(opened != nullptr && opened->running());
        }

        CapturedConsole err(CapturedConsole::Which::err);
        CapturedConsole out(CapturedConsole::Which::out);
        Hang hang;
        if (c.hang_in_open)
            backend.on_open = hang.hook();
        else
            opened->on_halt = hang.hook();
        c.act(holder.get(), told);
        EXPECT_FALSE(hang.released.load());
        ASSERT_TRUE(tarkel::testing::eventually([&] { return hang.holding.load(); }));
        ASSERT_TRUE(tarkel::testing::eventually([&] { return !backend.owner().answering(); }));
        const CapturedConsole& written = c.where == CapturedConsole::Which::out ? out : err;
        ASSERT_TRUE(tarkel::testing::eventually([&] { return written.text().find(c.line) != std::string::npos; }))
            << written.text();
        if (std::string(c.name) == "echo reference start") {
            EXPECT_TRUE(tarkel::testing::eventually([&] { return !told.seen().empty(); }));
            EXPECT_EQ(told.seen(), std::vector<std::optional<std::string>>{given_up});
        }

        if (opened) {
            // The audio thread may still be in the stream whose stop hangs.
            std::vector<float> block(960 * 2, -1.0f);
            EXPECT_EQ(opened->on_output(block.data(), 960, 0), CallbackResult::complete);
            EXPECT_EQ(block, std::vector<float>(960 * 2, 0.0f));
            holder.reset();
            std::fill(block.begin(), block.end(), -1.0f);
            EXPECT_EQ(opened->on_output(block.data(), 960, 0), CallbackResult::complete) << "its holder is gone";
        }
        holder.reset();
        hang.released.store(true);
        backend.owner().drain();
        EXPECT_FALSE(hang.timed_out.load());
        EXPECT_TRUE(backend.owner().answering());
        EXPECT_EQ(backend.open_count(), 0u) << "every stream is closed once the device lets go";
        EXPECT_EQ(count_of(written.text(), c.line), 1u) << written.text();
        EXPECT_LE(told.seen().size(), 1u);
    }
}

// A pane's kit mode that passes its input through.
class PassThrough : public LiveSourceStream {
public:
    signal::AudioBuffer chunk(signal::AudioView audio, double) override {
        return signal::AudioBuffer(audio.slice(0, audio.frames()));
    }
    void close() override {}
};

// The live mic monitor's start posts its subscription: it returns while the capture's open hangs,
// hears of it once, and its stop returns too; the stream that opens late is closed.
TEST(AudioOwnerHang, AMicMonitorStartBehindAnOpenThatHangsReturnsAtOnceAndHearsOnce) {
    FakeBackend backend;
    InputBroker broker(backend);
    LiveMonitor live(backend);
    CapturedConsole err;
    Hang hang;
    backend.on_open = hang.hook();
    Told told;
    {
        LiveMicMonitor monitor(
            broker, live, [] { return std::make_unique<PassThrough>(); }, 0, 2, 48000);
        monitor.start_async(told.report());
        EXPECT_FALSE(hang.released.load());
        ASSERT_TRUE(tarkel::testing::eventually([&] { return hang.holding.load(); }));
        ASSERT_TRUE(tarkel::testing::eventually([&] { return !told.seen().empty(); }));
        EXPECT_EQ(told.seen(), std::vector<std::optional<std::string>>{std::string(DEVICE_NOT_ANSWERING)});
        monitor.stop();
        EXPECT_FALSE(hang.released.load()) << "the stop waited for the open";
    }
    hang.released.store(true);
    backend.owner().drain();
    EXPECT_FALSE(hang.timed_out.load());
    EXPECT_EQ(backend.open_count(), 0u) << "the stream that opened late is closed";
    EXPECT_EQ(broker.n_subscribers(), 0u);
    EXPECT_EQ(told.seen().size(), 1u);
    EXPECT_EQ(count_of(err.text(), "[broker] " + std::string(DEVICE_NOT_ANSWERING) + "\n"), 1u) << err.text();
}

// A stuck call refuses what is posted behind it at once, and the queue runs in order again once
// the library returns.
TEST(AudioOwnerHang, CallsPostedWhileTheLibraryHangsAreRefusedAtOnceButClosesStillRun) {
    FakeBackend backend;
    AudioOwner& owner = backend.owner();
    Hang hang;
    std::vector<std::string> ran;
    std::mutex ran_lock;
    const auto note = [&](std::string what) {
        return [&, what](AudioOwner::Call&) -> std::optional<std::string> {
            const std::lock_guard guard(ran_lock);
            ran.push_back(what);
            return std::nullopt;
        };
    };
    tarkel::testing::CapturedStderr quiet;
    owner.post(
        [&](AudioOwner::Call&) -> std::optional<std::string> {
            hang.hook()();
            return std::nullopt;
        },
        {});
    ASSERT_TRUE(tarkel::testing::eventually([&] { return !owner.answering(); }));
    std::vector<std::optional<std::string>> told;
    owner.post(
        note("open"), [&](const std::optional<std::string>& failure) { told.push_back(failure); }, false,
        OUTPUT_NOT_ANSWERING);
    EXPECT_EQ(told, std::vector<std::optional<std::string>>{std::string(OUTPUT_NOT_ANSWERING)})
        << "told on the caller's thread, before post returns";
    owner.post(
        note("close"), [&](const std::optional<std::string>& failure) { told.push_back(failure); }, true);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(told.back(), std::optional<std::string>(std::string(DEVICE_NOT_ANSWERING)));
    hang.released.store(true);
    owner.drain();
    EXPECT_EQ(ran, std::vector<std::string>{"close"}) << "only the must-run call runs once the library returns";
    EXPECT_EQ(told.size(), 2u) << "each outcome once";
    EXPECT_TRUE(owner.answering());
}

// A library that returns the moment the watch gives up: the body's claim in order returns only once
// the not-answering outcome is told, so a late answer the body brings after it never overtakes it
// (the outcome is told slowly here, as a loaded machine may).
TEST(AudioOwnerHang, AClaimInOrderGivenUpOnReturnsOnceTheNotAnsweringOutcomeIsTold) {
    FakeBackend backend;
    AudioOwner& owner = backend.owner();
    Hang hang;
    std::mutex order_lock;
    std::vector<std::string> order;
    const auto record = [&](std::string what) {
        const std::lock_guard guard(order_lock);
        order.push_back(std::move(what));
    };
    std::atomic<bool> claimed{true};
    tarkel::testing::CapturedStderr quiet;
    owner.post(
        [&](AudioOwner::Call& call) -> std::optional<std::string> {
            hang.hook()();
            claimed.store(AudioOwner::claim_in_order(call));
            record("late answer");
            return std::nullopt;
        },
        [&](const std::optional<std::string>& failure) {
            hang.released.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            record(failure.value_or("answered"));
        },
        false, OUTPUT_NOT_ANSWERING);
    owner.drain();
    EXPECT_FALSE(claimed.load());
    EXPECT_EQ(order, (std::vector<std::string>{std::string(OUTPUT_NOT_ANSWERING), "late answer"}));
    EXPECT_TRUE(owner.answering());
}

// The program ends while a device holds a stream's stop: the stream's holder, then the backend with
// its owner, go in the program's order and return while the stop still hangs. The audio thread may
// still be in the stream meanwhile and reaches nobody; once the device lets go, the parked worker
// closes the stream and ends, and nothing it touches is gone (the sanitizer build checks).
TEST(AudioOwnerHang, QuittingWhileAStopHangsReturnsAtOnceAndTheStreamIsClosedWhenTheDeviceLetsGo) {
    struct QuitCase {
        const char* name;
        /// Opens a running stream on `backend`; the holder the program destroys first.
        std::function<std::shared_ptr<void>(FakeBackend& backend, std::atomic<int>& heard)> make;
        /// Runs one block through the stream as the library's audio thread would.
        std::function<void(FakeStreamRecord& stream)> block;
    };
    const std::vector<QuitCase> cases = {
        {"capture",
         [](FakeBackend& backend, std::atomic<int>& heard) {
             auto broker = std::make_shared<InputBroker>(backend);
             (void)broker->subscribe(make_subscriber([&heard](const CaptureBlock&, std::string_view) { ++heard; }), 0,
                                     2, 48000);
             return broker;
         },
         [](FakeStreamRecord& stream) { stream.on_input(std::vector<float>(256).data(), 128, 0); }},
        {"playback",
         [](FakeBackend& backend, std::atomic<int>& heard) {
             auto output = std::make_shared<OwnedOutput>(backend);
             output->open({.device = std::nullopt, .channels = 2, .sample_rate = 48000.0, .frames_per_buffer = 480},
                          [&heard](float* out, std::size_t frames, unsigned) {
                              std::fill(out, out + frames * 2, 0.0f);
                              ++heard;
                              return CallbackResult::proceed;
                          });
             backend.owner().drain();
             return output;
         },
         [](FakeStreamRecord& stream) {
             std::vector<float> out(960);
             (void)stream.on_output(out.data(), 480, 0);
         }},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        tarkel::testing::CapturedStderr quiet;
        std::atomic<int> heard{0};
        auto backend = std::make_unique<FakeBackend>();
        std::shared_ptr<void> holder = c.make(*backend, heard);
        ASSERT_EQ(backend->streams.size(), 1u);
        const std::shared_ptr<FakeStreamRecord> stream = backend->streams.back();
        ASSERT_TRUE(stream->running());
        c.block(*stream);
        ASSERT_EQ(heard.load(), 1);

        Hang hang;
        stream->on_halt = hang.hook();
        std::atomic<bool> quit{false};
        foundation::WorkerThread quitting = foundation::start_thread("quitting", [&] {
            holder.reset();
            backend.reset();
            quit.store(true);
        });
        ASSERT_TRUE(tarkel::testing::eventually([&] { return quit.load(); })) << "the end of the program waited";
        EXPECT_TRUE(hang.holding.load());
        EXPECT_FALSE(hang.released.load());
        c.block(*stream);
        EXPECT_EQ(heard.load(), 1) << "a block reached the holder after it was gone";

        hang.released.store(true);
        EXPECT_TRUE(foundation::wait_for_parked_workers(std::chrono::seconds(10)));
        EXPECT_FALSE(hang.timed_out.load());
        EXPECT_TRUE(stream->closed) << "the stream given up on is closed once the device lets go";
    }
}

// The sound server suspends the sink a playback runs on: the holder's close returns at once, its
// callback is not called again, the stop is told once (returned, or given up on after the bound),
// and once the sink is back the library answers and the device plays again.
TEST(AudioOwnerOnPulse, ASuspendedSinkNeverHoldsThePlayersThreadAndItsStopIsToldOnce) {
    testing::PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    testing::LibraryLeaksIgnored library_leaks;
    PortAudioBackend backend;
    library_leaks.cover(backend);
    const std::optional<int> pulse = testing::pulse_device(backend);
    if (!pulse) GTEST_SKIP() << testing::NO_PULSE_DEVICE;
    tarkel::testing::CapturedStderr quiet;

    const OutputStreamRequest request{
        .device = *pulse, .channels = 2, .sample_rate = 48000.0, .frames_per_buffer = 480, .latency = LatencyHint::low};
    // Opens a playback of silence on the sink; whether it was told it opened and it runs.
    const auto plays = [&](OwnedOutput& output, std::atomic<int>& blocks) {
        Told opened;
        output.open(
            request,
            [&blocks](float* out, std::size_t frames, unsigned) {
                std::fill(out, out + frames * 2, 0.0f);
                ++blocks;
                return CallbackResult::proceed;
            },
            opened.report());
        return tarkel::testing::eventually([&] { return blocks.load() > 10 && !opened.seen().empty(); }) &&
               opened.seen() == std::vector<std::optional<std::string>>{std::nullopt};
    };
    std::atomic<int> blocks{0};
    OwnedOutput output(backend);
    ASSERT_TRUE(plays(output, blocks)) << "the playback never ran";

    ASSERT_EQ(server.suspend_sink(true), std::nullopt);
    Told closed;
    output.close(closed.report());
    const int played = blocks.load();
    ASSERT_TRUE(tarkel::testing::eventually([&] { return !closed.seen().empty(); }));
    const std::optional<std::string> stop = closed.seen().front();
    EXPECT_TRUE(!stop || *stop == OUTPUT_NOT_ANSWERING) << stop.value_or("");
    EXPECT_EQ(blocks.load(), played) << "a callback reached the holder after its close";

    ASSERT_EQ(server.suspend_sink(false), std::nullopt);
    backend.owner().drain();
    EXPECT_TRUE(backend.owner().answering());
    EXPECT_EQ(closed.seen().size(), 1u) << "told once";
    std::atomic<int> again{0};
    OwnedOutput next(backend);
    EXPECT_TRUE(plays(next, again)) << "the device did not play again";
}

}  // namespace
}  // namespace tarkel::audio
