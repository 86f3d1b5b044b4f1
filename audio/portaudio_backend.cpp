#include "audio/portaudio_backend.h"

#include "foundation/logging_setup.h"
#include "foundation/text.h"

#include <portaudio.h>
#if defined(__APPLE__)
#include <pa_mac_core.h>
#endif
#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tarkel::audio {

namespace {

[[noreturn]] void fail(std::string_view what, PaError code) {
    std::string text(what);
    text += ": ";
    text += Pa_GetErrorText(code);
    if (code == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host != nullptr && host->errorText != nullptr) {
            text += " (";
            text += host->errorText;
            text += ")";
        }
    }
    text += " [PaErrorCode " + std::to_string(code) + "]";
    throw AudioDeviceError(text);
}

void check(std::string_view what, PaError code) {
    if (code < 0) fail(what, code);
}

// The host-API-specific stream info of a request, kept alive as long as the parameters that point
// at it. Only Core Audio has any (platform_support.h RawInputSettings).
class HostStreamInfo {
public:
    void* point_at(const std::optional<RawInputSettings>& settings) {
#if defined(__APPLE__)
        if (settings) {
            unsigned long flags = 0;
            if (settings->change_device_parameters) flags |= paMacCoreChangeDeviceParameters;
            if (settings->fail_if_conversion_required) flags |= paMacCoreFailIfConversionRequired;
            PaMacCore_SetupStreamInfo(&mac_, flags);
            return &mac_;
        }
#else
        (void)settings;
#endif
        return nullptr;
    }

private:
#if defined(__APPLE__)
    PaMacCoreStreamInfo mac_{};
#endif
};

#if defined(__linux__)
// ALSA tells standard error, a line each, about every device its configuration names that it
// cannot open while PortAudio lists the devices: some ninety "ALSA lib ..." lines at each start on
// a machine without a sound card. A user has no use for them on screen; they go to the log, at
// debug level, in ALSA's own form less its prefix. Called on whichever thread is in the library.
__attribute__((format(printf, 5, 6))) void alsa_diagnostic(const char* file, int line, const char* function, int error,
                                                           const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message =
        std::string(file ? file : "?") + ":" + std::to_string(line) + ":(" + (function ? function : "?") + ") " + text;
    if (error != 0) message += std::string(": ") + snd_strerror(error);
    foundation::log_debug("alsa", message);
}

// So does JACK, whose client PortAudio's JACK host opens at every initialisation: some fifteen
// lines about the server that does not run on a machine without one.
void jack_diagnostic(const char* text) { foundation::log_debug("jack", text ? text : ""); }
#endif

// Before every initialisation of the library, which is when ALSA and JACK are first asked.
void route_host_diagnostics() {
#if defined(__linux__)
    snd_lib_error_set_handler(&alsa_diagnostic);
    jack_set_error_function(&jack_diagnostic);
    jack_set_info_function(&jack_diagnostic);
#endif
}

PaSampleFormat sample_format(SampleFormat format) { return format == SampleFormat::int32 ? paInt32 : paFloat32; }

std::string library_text(const char* text) { return text != nullptr ? foundation::utf8_replace(text) : std::string(); }

struct CallbackContext {
    InputCallback input;
    OutputCallback output;
    std::size_t output_channels = 0;
};

// ---- audio thread: nothing may escape into the library ----

int input_trampoline(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags flags, void* user) noexcept {
    try {
        static_cast<CallbackContext*>(user)->input(input, frames, static_cast<unsigned>(flags));
    } catch (...) {
        // The callback's owner reports its own failures; the stream runs on.
    }
    return paContinue;
}

int output_trampoline(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags flags, void* user) noexcept {
    auto* context = static_cast<CallbackContext*>(user);
    auto* out = static_cast<float*>(output);
    try {
        return context->output(out, frames, static_cast<unsigned>(flags)) == CallbackResult::complete ? paComplete
                                                                                                      : paContinue;
    } catch (...) {
        std::memset(out, 0, frames * context->output_channels * sizeof(float));
        return paContinue;
    }
}

PaDeviceIndex output_device(std::optional<int> device) {
    const PaDeviceIndex index = device ? static_cast<PaDeviceIndex>(*device) : Pa_GetDefaultOutputDevice();
    if (index == paNoDevice) fail("No default output device", paDeviceUnavailable);
    return index;
}

}  // namespace

class PortAudioStream;

struct PortAudioBackend::Registry {
    // Guards `streams` and `initialised`, and serialises every library call of this backend and of
    // its streams with reinitialise().
    std::mutex lock;
    std::set<PortAudioStream*> streams;
    bool initialised = false;
};

// ---- owner's thread ----

class PortAudioStream : public AudioStream {
public:
    PortAudioStream(PaStream* stream, std::unique_ptr<CallbackContext> context,
                    std::shared_ptr<PortAudioBackend::Registry> registry)
        : stream_(stream), context_(std::move(context)), registry_(std::move(registry)) {
        registry_->streams.insert(this);  // the opener holds the lock
    }
    ~PortAudioStream() override {
        const std::lock_guard guard(registry_->lock);
        registry_->streams.erase(this);
        if (stream_ != nullptr) Pa_CloseStream(stream_);
    }
    void start() override {
        const std::lock_guard guard(registry_->lock);
        if (stream_ == nullptr)
            throw AudioDeviceError(ended_ ? "the audio devices were rescanned" : "the stream is closed");
        check("Error starting stream", Pa_StartStream(stream_));
    }
    void stop() override {
        const std::lock_guard guard(registry_->lock);
        if (stream_ == nullptr) return;
        // An output is stopped by its holder once nobody listens (a pause, another device, the
        // end of a take): a stop would first play out what it buffered, up to the device's high
        // latency, and an abort drops it.
        const PaError code = context_->output ? Pa_AbortStream(stream_) : Pa_StopStream(stream_);
        // A stream that completed by itself is already stopped.
        if (code != paStreamIsStopped) check("Error stopping stream", code);
    }
    void close() override {
        const std::lock_guard guard(registry_->lock);
        registry_->streams.erase(this);
        PaStream* stream = std::exchange(stream_, nullptr);
        if (stream != nullptr) check("Error closing stream", Pa_CloseStream(stream));
    }
    double input_latency_s() const override {
        const std::lock_guard guard(registry_->lock);
        const PaStreamInfo* info = stream_ != nullptr ? Pa_GetStreamInfo(stream_) : nullptr;
        return info != nullptr ? info->inputLatency : 0.0;
    }
    bool ended() const override {
        const std::lock_guard guard(registry_->lock);
        return ended_;
    }

    /// Stops and closes the stream ahead of the library's terminate; the caller holds the lock
    /// and takes the stream out of the registry. An abort, not a stop: a stream whose sound server
    /// went away never drains, and a stop would wait for it for good.
    void end_locked() noexcept {
        if (PaStream* stream = std::exchange(stream_, nullptr)) {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
        }
        ended_ = true;
    }

private:
    PaStream* stream_;
    std::unique_ptr<CallbackContext> context_;
    std::shared_ptr<PortAudioBackend::Registry> registry_;
    bool ended_ = false;
};

PortAudioBackend::PortAudioBackend() : registry_(std::make_shared<Registry>()) {
    route_host_diagnostics();
    check("Error initialising PortAudio", Pa_Initialize());
    registry_->initialised = true;
}

// The terminate is a call into the library like any other: it runs on the owner, behind a call that
// hangs when one does, and the backend does not wait for it then.
PortAudioBackend::~PortAudioBackend() {
    finish_calls([registry = registry_] {
        const std::lock_guard guard(registry->lock);
        // A stream still held (by a call given up on) must not reach the library once it is gone.
        for (PortAudioStream* stream : registry->streams) stream->end_locked();
        registry->streams.clear();
        if (registry->initialised) Pa_Terminate();
    });
}

// Every call below reads the registry into a local first: a call given up on may return after the
// backend is gone, and then touches nothing of it.

void PortAudioBackend::restart_library() {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    for (PortAudioStream* stream : registry->streams) stream->end_locked();
    registry->streams.clear();
    if (registry->initialised) {
        registry->initialised = false;
        check("Error terminating PortAudio", Pa_Terminate());
        // PortAudio counts initialisations: with another holder left the library is still up and
        // its lists are the old ones. Our own count is restored, and the rescan reports it.
        if (Pa_GetHostApiCount() != paNotInitialized) {
            registry->initialised = Pa_Initialize() == paNoError;
            throw AudioDeviceError(
                "PortAudio is still in use elsewhere in this program, so its device list was not refreshed");
        }
    }
    check("Error initialising PortAudio", Pa_Initialize());
    registry->initialised = true;
}

std::unique_ptr<AudioStream> PortAudioBackend::open_input_stream(const InputStreamRequest& request,
                                                                 InputCallback callback) {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    PaStreamParameters params{};
    params.device = request.device;
    params.channelCount = request.channels;
    params.sampleFormat = sample_format(request.format);
    params.suggestedLatency = request.suggested_latency_s;
    HostStreamInfo host_info;
    params.hostApiSpecificStreamInfo = host_info.point_at(request.host_settings);
    if (request.device < 0 || request.device >= Pa_GetDeviceCount()) fail("Error opening InputStream", paInvalidDevice);
    auto context = std::make_unique<CallbackContext>();
    context->input = std::move(callback);
    PaStream* stream = nullptr;
    check("Error opening InputStream",
          Pa_OpenStream(&stream, &params, nullptr, request.sample_rate, request.frames_per_buffer, paNoFlag,
                        input_trampoline, context.get()));
    return std::make_unique<PortAudioStream>(stream, std::move(context), registry);
}

std::unique_ptr<AudioStream> PortAudioBackend::open_output_stream(const OutputStreamRequest& request,
                                                                  OutputCallback callback) {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    PaStreamParameters params{};
    params.device = output_device(request.device);
    if (params.device < 0 || params.device >= Pa_GetDeviceCount()) fail("Error opening OutputStream", paInvalidDevice);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(params.device);
    if (info == nullptr) fail("Error opening OutputStream", paInvalidDevice);
    params.channelCount = request.channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency =
        request.latency == LatencyHint::high ? info->defaultHighOutputLatency : info->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
    auto context = std::make_unique<CallbackContext>();
    context->output = std::move(callback);
    context->output_channels = static_cast<std::size_t>(request.channels);
    PaStream* stream = nullptr;
    check("Error opening OutputStream",
          Pa_OpenStream(&stream, nullptr, &params, request.sample_rate, request.frames_per_buffer, paNoFlag,
                        output_trampoline, context.get()));
    return std::make_unique<PortAudioStream>(stream, std::move(context), registry);
}

bool PortAudioBackend::query_output_format(std::optional<int> device, int channels, double sample_rate) {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    PaStreamParameters params{};
    params.device = output_device(device);
    if (params.device < 0 || params.device >= Pa_GetDeviceCount()) fail("Error querying device", paInvalidDevice);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(params.device);
    params.channelCount = channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info != nullptr ? info->defaultHighOutputLatency : 0.0;
    params.hostApiSpecificStreamInfo = nullptr;
    return Pa_IsFormatSupported(nullptr, &params, sample_rate) == paFormatIsSupported;
}

std::vector<HostApiInfo> PortAudioBackend::query_host_apis() {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    const PaHostApiIndex count = Pa_GetHostApiCount();
    check("Error querying host APIs", count);
    std::vector<HostApiInfo> apis;
    apis.reserve(static_cast<std::size_t>(count));
    for (PaHostApiIndex i = 0; i < count; ++i) {
        const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
        if (info == nullptr) fail("Error querying host APIs", paInternalError);
        apis.push_back({library_text(info->name), info->defaultInputDevice, info->defaultOutputDevice});
    }
    return apis;
}

std::vector<DeviceInfo> PortAudioBackend::query_devices() {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    check("Error querying devices", count);
    std::vector<DeviceInfo> list;
    list.reserve(static_cast<std::size_t>(count));
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr) fail("Error querying devices", paInternalError);
        list.push_back({library_text(info->name), info->hostApi, info->maxInputChannels, info->maxOutputChannels,
                        info->defaultSampleRate, info->defaultLowInputLatency});
    }
    return list;
}

bool PortAudioBackend::query_input_format(int device, std::optional<int> channels, double sample_rate,
                                          SampleFormat format, const std::optional<RawInputSettings>& host_settings) {
    const std::shared_ptr<Registry> registry = registry_;
    const std::lock_guard guard(registry->lock);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    check("Error querying device", count);
    if (device < 0 || device >= count) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxInputChannels <= 0) return false;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels.value_or(info->maxInputChannels);
    params.sampleFormat = sample_format(format);
    params.suggestedLatency = info->defaultHighInputLatency;
    HostStreamInfo host_info;
    params.hostApiSpecificStreamInfo = host_info.point_at(host_settings);
    const PaError code = Pa_IsFormatSupported(&params, nullptr, sample_rate);
    // A refusal of the format, the rate or the device is an answer; a library that cannot even
    // ask is a failure of the question.
    if (code == paNotInitialized || code == paInsufficientMemory) fail("Error querying device", code);
    return code == paFormatIsSupported;
}

}  // namespace tarkel::audio
