#include "audio/portaudio_backend.h"

#include "audio/audio_player.h"
#include "audio/tests/fake_backend.h"
#include "audio/tests/library_leaks.h"
#include "audio/tests/pulse_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    library_leaks.cover(*backend);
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
    for (int device : {-1, 100000}) {
        SCOPED_TRACE(device);
        EXPECT_FALSE(backend->input_format_supported(device, std::nullopt, 48000, SampleFormat::float32, std::nullopt))
            << "an index that names no input device answers no";
    }

    // The pane player treats a device it cannot ask as one without the high rate.
    testing::CapturedConsole out(testing::CapturedConsole::Which::out);
    AudioPlayer player(*backend);
    player.set_device(100000);
    player.load_mono(signal::AudioBuffer::vector(10), 96000);
    backend->owner().drain();  // the player asks and opens on the owner
    EXPECT_EQ(player.stream_rate(), 48000);
    EXPECT_TRUE(
        out.text().starts_with("[AudioPlayer] Failed to open stream: Error opening OutputStream: Invalid device"))
        << out.text();
    EXPECT_TRUE(player.has_source());
}

// The device queries on a real sound path: ALSA's plug-layer devices, which a private PulseAudio
// server backs, are capture devices of the ALSA host API without being raw, and take float32 input
// at the pipeline's top rate.
TEST(PortAudioBackendOnPulse, ListsThePlugLayersDevicesOnAlsaAsCaptureDevicesThatAreNotRaw) {
    testing::PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    testing::LibraryLeaksIgnored library_leaks;
    PortAudioBackend backend;
    library_leaks.cover(backend);
    if (!testing::pulse_device(backend)) GTEST_SKIP() << testing::NO_PULSE_DEVICE;

    const std::vector<HostApiInfo> apis = backend.host_apis();
    const std::vector<DeviceInfo> devices = backend.devices();
    for (const HostApiInfo& api : apis) {
        SCOPED_TRACE(api.name);
        EXPECT_GE(api.default_input_device, -1);
        EXPECT_LT(api.default_input_device, static_cast<int>(devices.size()));
    }
    for (const std::string name : {"pulse", "default"}) {
        SCOPED_TRACE(name);
        int index = -1;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].name == name) index = static_cast<int>(i);
        ASSERT_GE(index, 0) << "not listed";
        const DeviceInfo& device = devices[static_cast<std::size_t>(index)];
        ASSERT_GE(device.hostapi, 0);
        ASSERT_LT(device.hostapi, static_cast<int>(apis.size()));
        const std::string& hostapi = apis[static_cast<std::size_t>(device.hostapi)].name;
        EXPECT_EQ(hostapi, "ALSA");
        EXPECT_GT(device.max_input_channels, 0);
        EXPECT_GT(device.default_sample_rate, 0.0);
        EXPECT_GT(device.default_low_input_latency_s, 0.0);
        EXPECT_FALSE(is_raw_capture_device(device.name, hostapi));
        EXPECT_TRUE(backend.input_format_supported(index, std::nullopt, 48000, SampleFormat::float32,
                                                   raw_input_extra_settings()));
        EXPECT_TRUE(backend.input_format_supported(index, 1, 48000, SampleFormat::float32, std::nullopt));
    }
}

// A restart ends the streams it finds: an ended stream no longer runs, its stop and close do
// nothing and its start says why; a second holder of the library makes the restart refuse, since
// the lists would stay the old ones.
TEST(PortAudioBackendOnPulse, AReinitialiseEndsEveryOpenStreamAndRefusesWhileAnotherHolderRemains) {
    testing::PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    testing::LibraryLeaksIgnored library_leaks;
    PortAudioBackend backend;
    library_leaks.cover(backend);
    const std::optional<int> pulse = testing::pulse_device(backend);
    if (!pulse) GTEST_SKIP() << testing::NO_PULSE_DEVICE;

    InputStreamRequest request;
    request.device = *pulse;
    request.channels = 2;
    request.sample_rate = 48000;
    request.frames_per_buffer = 128;
    std::unique_ptr<AudioStream> stream = backend.open_input(request, [](const void*, std::size_t, unsigned) {});
    stream->start();
    std::unique_ptr<AudioStream> closed = backend.open_input(request, [](const void*, std::size_t, unsigned) {});
    closed->close();
    backend.reinitialise();
    EXPECT_TRUE(stream->ended());
    EXPECT_FALSE(closed->ended()) << "closed by its owner before";
    EXPECT_NO_THROW(stream->stop());
    EXPECT_NO_THROW(stream->close());
    try {
        stream->start();
        FAIL() << "an ended stream started";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(std::string(error.what()), "the audio devices were rescanned");
    }
    EXPECT_TRUE(testing::pulse_device(backend).has_value()) << "the lists are read afresh";
    stream.reset();

    {
        PortAudioBackend other;
        library_leaks.cover(other);
        EXPECT_THROW(backend.reinitialise(), AudioDeviceError);
        EXPECT_FALSE(backend.devices().empty()) << "still initialised for this backend";
    }
    EXPECT_NO_THROW(backend.reinitialise());
}

}  // namespace
}  // namespace tarkel::audio
