#pragma once
#include "audio/audio_backend.h"  // base of PortAudioBackend

#include <memory>
#include <optional>
#include <vector>

namespace tarkel::audio {

/// The AudioBackend of the program: PortAudio. Keeps the library initialised for its lifetime
/// (PortAudio counts initialisations, so several backends may live at once). The library's
/// headers stay inside this binding.
///
/// A stream handle used after the library terminated reads freed state, so the backend keeps a
/// locked registry of the streams it opened: reinitialise() ends each of them before it terminates
/// and initialises the library, and every open, query and stream call takes the same lock.
class PortAudioBackend : public AudioBackend {
public:
    /// Initialises PortAudio; throws AudioDeviceError when it cannot.
    PortAudioBackend();
    ~PortAudioBackend() override;
    PortAudioBackend(const PortAudioBackend&) = delete;
    PortAudioBackend& operator=(const PortAudioBackend&) = delete;

    struct Registry;

protected:
    [[nodiscard]] std::unique_ptr<AudioStream> open_input_stream(const InputStreamRequest& request,
                                                                 InputCallback callback) override;
    [[nodiscard]] std::unique_ptr<AudioStream> open_output_stream(const OutputStreamRequest& request,
                                                                  OutputCallback callback) override;
    [[nodiscard]] bool query_output_format(std::optional<int> device, int channels, double sample_rate) override;
    [[nodiscard]] std::vector<HostApiInfo> query_host_apis() override;
    [[nodiscard]] std::vector<DeviceInfo> query_devices() override;
    /// At the device's default high input latency, as query_output_format asks for output.
    [[nodiscard]] bool query_input_format(int device, std::optional<int> channels, double sample_rate,
                                          SampleFormat format,
                                          const std::optional<RawInputSettings>& host_settings) override;
    void restart_library() override;

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace tarkel::audio
