// The player on a real sound path: a PulseAudio server of the test's own with a null sink, reached
// through PortAudio's ALSA "pulse" device (skipped where either is missing).
#include "ambisonics/ambisonics_player.h"

#include "ambisonics/tests/pass_through.h"
#include "ambisonics/view_renderer.h"
#include "audio/portaudio_backend.h"
#include "audio/tests/library_leaks.h"
#include "audio/tests/pulse_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace tarkel::ambisonics {
namespace {

/// The PortAudio binding, counting the blocks its capture callbacks are handed.
class CountingBackend : public audio::AudioBackend {
public:
    // Public so that the test can hand the inner binding to the leak guard; it is a second backend
    // object beside this wrapper.
    audio::PortAudioBackend real;
    // Atomic because the capture callback raises it while the test thread polls it.
    std::atomic<std::size_t> input_blocks{0};

    // Called here and not left to the base destructor, because by then `real` and the overrides
    // below are already gone; members are destroyed after this body has run.
    ~CountingBackend() override { finish_calls(); }

protected:
    std::unique_ptr<audio::AudioStream> open_input_stream(const audio::InputStreamRequest& request,
                                                          audio::InputCallback callback) override {
        // The wrapping lambda holds `this`, so the backend has to outlive the stream it opens.
        // Only capture is wrapped; playback goes straight through.
        return real.open_input(
            request, [this, callback = std::move(callback)](const void* samples, std::size_t frames, unsigned status) {
                ++input_blocks;
                callback(samples, frames, status);
            });
    }
    std::unique_ptr<audio::AudioStream> open_output_stream(const audio::OutputStreamRequest& request,
                                                           audio::OutputCallback callback) override {
        return real.open_output(request, std::move(callback));
    }
    bool query_output_format(std::optional<int> device, int channels, double sample_rate) override {
        return real.output_format_supported(device, channels, sample_rate);
    }
    std::vector<audio::HostApiInfo> query_host_apis() override { return real.host_apis(); }
    std::vector<audio::DeviceInfo> query_devices() override { return real.devices(); }
    bool query_input_format(int device, std::optional<int> channels, double sample_rate, audio::SampleFormat format,
                            const std::optional<audio::RawInputSettings>& host_settings) override {
        return real.input_format_supported(device, channels, sample_rate, format, host_settings);
    }
    void restart_library() override { real.reinitialise(); }
};

TEST(PlayerOnPulse, PlaysATakeToItsEndAndMonitorsTheCapture) {
    // Locals are destroyed in reverse order, so the player declared last goes first, while the
    // backend, the leak guard and the server still exist.
    audio::testing::PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    audio::testing::LibraryLeaksIgnored library_leaks;
    auto backend = std::make_shared<CountingBackend>();
    library_leaks.cover(*backend);
    library_leaks.cover(backend->real);
    const std::optional<int> pulse = audio::testing::pulse_device(*backend);
    if (!pulse) GTEST_SKIP() << audio::testing::NO_PULSE_DEVICE;

    AmbisonicsPlayer player(backend, std::shared_ptr<ViewRenderer>(testing::pass_through_renderer(true)));
    player.set_output_device(*pulse);
    // 24000 frames are half a second at 48 kHz, so the ten-second limit below leaves ample room
    // for a slow sound server.
    player.load(testing::plane_wave(std::vector<double>(24000, 0.1), 0.5));
    ASSERT_TRUE(player.play()) << player.error().value_or("");
    EXPECT_TRUE(tarkel::testing::eventually([&] { return player.finished(); }, std::chrono::seconds(10)));
    // The position stays at the take's length after playback has run out, and is read before
    // close().
    EXPECT_EQ(player.position(), 24000);
    player.close();
    EXPECT_FALSE(player.is_playing());

    // The same player goes on to live input after close(), so closing must leave it usable and not
    // end its life.
    ASSERT_TRUE(player.start_live(InputChoice("pulse", *pulse, 2, {0, 1, 0, 1}))) << player.error().value_or("");
    EXPECT_TRUE(player.is_live());
    EXPECT_TRUE(player.is_playing());
    // Ten blocks show that capture keeps running; a single one could come from a stream that
    // stalls straight after opening.
    EXPECT_TRUE(
        tarkel::testing::eventually([&] { return backend->input_blocks.load() >= 10; }, std::chrono::seconds(10)));
    player.close();
    EXPECT_FALSE(player.is_live());
    EXPECT_FALSE(player.is_playing());
}

}  // namespace
}  // namespace tarkel::ambisonics
