// One real run of the PortAudio binding: a private PulseAudio server with a null sink, reached
// through ALSA's "pulse" device; a tone played by the echo-reference player must come back through
// the capture broker from the sink's monitor source. Skipped where PulseAudio is not installed.
#include "audio/audio_broker.h"
#include "audio/portaudio_backend.h"
#include "audio/reference_player.h"
#include "audio/tests/library_leaks.h"
#include "audio/tests/pulse_server.h"
#include "foundation/subprocess.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::audio {
namespace {

using testing::PulseServer;

// Magnitude of one frequency in the signal (Goertzel), normalised by the length.
double tone_level(const std::vector<float>& x, double hz, double rate) {
    // The angle the tone advances per sample: 1000 Hz at 48000 Hz gives about 0.131 rad. A
    // 12000-sample window then holds 250 whole periods, and 375 at 1500 Hz, so a steady tone at
    // one frequency barely shows in the reading of the other.
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The power follows from the last two states alone. For a tone near zero, rounding can leave
    // it slightly negative, which the clamp keeps out of the square root. The factor 2 / size
    // turns the magnitude into an amplitude: a sine of 0.5 over 12000 samples has a magnitude of
    // 3000, which reads as 0.5. An empty signal would divide by zero, so callers pass at least one
    // sample.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

TEST(BrokerOnPulse, AToneThroughANullSinkComesBackThroughTheBroker) {
    PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;

    testing::LibraryLeaksIgnored library_leaks;
    PortAudioBackend backend;
    library_leaks.cover(backend);
    const std::optional<int> pulse_index = testing::pulse_device(backend);
    if (!pulse_index) GTEST_SKIP() << testing::NO_PULSE_DEVICE;
    const int pulse = *pulse_index;

    // Six seconds of mono, sized up front so that the callback does not allocate. Once it is full,
    // n becomes 0 and further blocks are dropped.
    constexpr std::size_t capacity = 48000 * 6;
    std::vector<float> captured(capacity);
    std::atomic<std::size_t> filled{0};
    // Declared after the buffer and the counter that the callback refers to, so the broker is
    // destroyed before them.
    InputBroker broker(backend);
    // Subscribed before the player starts, so that the capture is already requested when the tone
    // begins. With one channel a frame is one sample, which lets block.frames bound the copy
    // directly.
    Subscriber handle = broker.subscribe(make_subscriber([&](const CaptureBlock& block, std::string_view) {
                                             // A plain load and a later store are enough, because
                                             // this callback is the one place that writes the
                                             // counter.
                                             const std::size_t at = filled.load();
                                             const std::size_t n = std::min(block.frames, capacity - at);
                                             if (block.format == SampleFormat::float32) {
                                                 std::copy_n(block.float32().begin(), n, captured.begin() + at);
                                             } else {
                                                 // The factor is 2^-31, which brings 32-bit integers
                                                 // to the float range of -1 to 1: 1073741824 becomes
                                                 // 0.5.
                                                 for (std::size_t i = 0; i < n; ++i)
                                                     captured[at + i] =
                                                         static_cast<float>(block.int32()[i]) * 4.656613e-10f;
                                             }
                                             // Stored after the copy, so a thread that reads the
                                             // count finds that many samples already written.
                                             filled.store(at + n);
                                         }),
                                         pulse, 1, 48000);

    // 72000 samples are 1.5 s, longer than several of the 0.25 s windows judged below, so some of
    // them lie wholly inside the tone.
    std::vector<float> tone(48000 * 3 / 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
    // The same index serves capture and playback, as pulse_device accepts a device only if it has
    // both inputs and outputs.
    ReferencePlayer player(backend, signal::AudioBuffer::vector(tone), 48000, pulse);
    player.start({});
    EXPECT_TRUE(player.finished().wait(10.0)) << "the reference player never reached its end";
    // The end of the playback is not yet the end of the capture, since the last samples still
    // travel through the sink. Half a second more, 24000 frames, lets them arrive. The target is
    // capped at the capacity, which the count cannot pass, and a timeout is left for the size
    // check below to judge.
    const std::size_t wanted = filled.load() + 48000 / 2;
    (void)tarkel::testing::eventually([&] { return filled.load() >= std::min(wanted, capacity); },
                                      std::chrono::seconds(5));
    EXPECT_FALSE(broker.check_first_callback_timeout());
    broker.unsubscribe(handle);
    player.stop();
    EXPECT_FALSE(broker.is_open());

    // Shrunk after the leave, because the callback writes into this vector through its iterators.
    captured.resize(filled.load());
    ASSERT_GT(captured.size(), 48000u) << "less than a second was captured";
    // The tone arrives after some latency: judge the loudest 0.25 s window.
    double best_tone = 0.0;
    double best_other = 0.0;
    // Windows overlap by half, so a tone that starts in the middle of one still fills a later one.
    // More than 48000 captured samples give at least seven windows, starting at 0, 6000 and so on
    // up to 36000.
    for (std::size_t start = 0; start + 12000 <= captured.size(); start += 6000) {
        const std::vector<float> window(captured.begin() + static_cast<std::ptrdiff_t>(start),
                                        captured.begin() + static_cast<std::ptrdiff_t>(start + 12000));
        const double level = tone_level(window, 1000.0, 48000.0);
        if (level > best_tone) {
            best_tone = level;
            // Taken from the same window as the best level, so the two can be compared. Broadband
            // noise would raise both, whereas the tone raises the 1000 Hz reading.
            best_other = tone_level(window, 1500.0, 48000.0);
        }
    }
    // Played at amplitude 0.5 through a unity null sink; allow a volume and resampling loss of 6 dB.
    EXPECT_GT(best_tone, 0.25) << "the played tone was not captured";
    EXPECT_LT(best_other, 0.1 * best_tone) << "the capture is not the tone";
}

// Suspends (or resumes) the test server's null sink, whose monitor the "pulse" capture records.
bool suspend_sink(bool suspended) {
    // No server is named in the arguments, so pactl depends on PULSE_SERVER, which
    // PulseServer::start sets in this process. A run that fails gives false.
    return foundation::run_process({"/usr/bin/pactl", "suspend-sink", "tarkel_null", suspended ? "1" : "0"},
                                   std::chrono::seconds(10))
        .succeeded();
}

TEST(BrokerOnPulse, ASuspendedSinkNeverHoldsUpTheLeaveAndTheDeviceOpensAgainOnceItResumes) {
    PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    if (!std::filesystem::exists("/usr/bin/pactl")) GTEST_SKIP() << "pactl is not installed";

    testing::LibraryLeaksIgnored library_leaks;
    PortAudioBackend backend;
    library_leaks.cover(backend);
    const std::optional<int> pulse_index = testing::pulse_device(backend);
    if (!pulse_index) GTEST_SKIP() << testing::NO_PULSE_DEVICE;
    const int pulse = *pulse_index;

    std::atomic<std::int64_t> blocks{0};
    // Each call makes a fresh subscriber, and all of them add to the same count, so the second
    // subscription below continues from the first one's total.
    const auto counter = [&] { return make_subscriber([&](const CaptureBlock&, std::string_view) { ++blocks; }); };
    InputBroker broker(backend);
    const Subscriber first = broker.subscribe(counter(), pulse, 1, 48000);
    ASSERT_TRUE(tarkel::testing::eventually([&] { return blocks.load() > 100; })) << "the capture never ran";

    ASSERT_TRUE(suspend_sink(true));
    // An empty answer counts as not stalled. The blocks counted above show that the capture was
    // running, so a gap over 1.5 s points to the suspend.
    const bool stalled = tarkel::testing::eventually([&] {
        const std::optional<double> since = broker.seconds_since_last_callback();
        return since && *since > 1.5;
    });
    // Without a stall there is nothing to test, so the sink is resumed and the subscriber leaves
    // before the skip.
    if (!stalled) {
        (void)suspend_sink(false);
        broker.unsubscribe(first);
        GTEST_SKIP() << "this sound server keeps a suspended sink's monitor delivering";
    }
    broker.unsubscribe(first);  // waits for the stop at most the broker's bound
    EXPECT_FALSE(broker.is_open());

    ASSERT_TRUE(suspend_sink(false));
    std::optional<Subscriber> again;
    ASSERT_TRUE(tarkel::testing::eventually(
        [&] {
            // A BrokerError means try again in 200 ms, for up to 120 s. Any other exception leaves
            // the lambda and fails the test.
            try {
                again = broker.subscribe(counter(), pulse, 1, 48000);
                return true;
            } catch (const BrokerError&) {
                return false;  // the stop has not come back yet
            }
        },
        std::chrono::seconds(120), [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }))
        << "the device never opened again";
    // Read after the new subscription, so blocks from before the suspend cannot satisfy the check.
    const std::int64_t before = blocks.load();
    EXPECT_TRUE(tarkel::testing::eventually([&] { return blocks.load() > before + 100; }))
        << "no audio after the resume";
    broker.unsubscribe(*again);
}

}  // namespace
}  // namespace tarkel::audio
