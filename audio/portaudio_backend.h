#pragma once
#include "audio/audio_backend.h"  // base of PortAudioBackend

#include <memory>
#include <optional>

namespace tarkel::audio {

/// The AudioBackend of the program: PortAudio. Keeps the library initialised for its lifetime
/// (PortAudio counts initialisations, so several backends may live at once). The library's
/// headers stay inside this binding.
class PortAudioBackend : public AudioBackend {
public:
    /// Initialises PortAudio; throws AudioDeviceError when it cannot.
    PortAudioBackend();
    ~PortAudioBackend() override;
    PortAudioBackend(const PortAudioBackend&) = delete;
    PortAudioBackend& operator=(const PortAudioBackend&) = delete;

    [[nodiscard]] std::unique_ptr<AudioStream> open_input(const InputStreamRequest& request,
                                                          InputCallback callback) override;
    [[nodiscard]] std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request,
                                                           OutputCallback callback) override;
    [[nodiscard]] bool output_format_supported(std::optional<int> device, int channels, double sample_rate) override;
};

}  // namespace tarkel::audio
