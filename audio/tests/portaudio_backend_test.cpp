#include "audio/portaudio_backend.h"

#include "audio/audio_player.h"
#include "audio/tests/fake_backend.h"
#include "audio/tests/library_leaks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarkel::audio {
namespace {

// The binding's refusals, which need no sound card: the library's own checks answer them.
TEST(PortAudioBackend, RefusalsBecomeAudioDeviceErrorsWithTheLibrarysCode) {
    testing::LibraryLeaksIgnored library_leaks;
    std::unique_ptr<PortAudioBackend> backend;
    try {
        backend = std::make_unique<PortAudioBackend>();
    } catch (const AudioDeviceError& error) {
        GTEST_SKIP() << "PortAudio cannot initialise here: " << error.what();
    }
    InputStreamRequest request;
    request.device = 100000;
    request.channels = 1;
    request.sample_rate = 48000;
    request.frames_per_buffer = 128;
    try {
        (void)backend->open_input(request, [](const void*, std::size_t, unsigned) {});
        FAIL() << "a device that does not exist opened";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(std::string(error.what()), "Error opening InputStream: Invalid device [PaErrorCode -9996]");
    }
    EXPECT_THROW((void)backend->output_format_supported(100000, 2, 96000), AudioDeviceError);

    // The pane player treats a device it cannot ask as one without the high rate.
    testing::CapturedConsole out(testing::CapturedConsole::Which::out);
    AudioPlayer player(*backend);
    player.set_device(100000);
    player.load_mono(signal::AudioBuffer::vector(10), 96000);
    EXPECT_EQ(player.stream_rate(), 48000);
    EXPECT_TRUE(out.text().starts_with("[AudioPlayer] Failed to open stream: Error opening OutputStream: Invalid device"))
        << out.text();
    EXPECT_TRUE(player.has_source());
}

}  // namespace
}  // namespace tarkel::audio
