#include "audio/audio_backend.h"

#include "audio/output_limiter.h"
#include "foundation/job_control.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tarkel::audio {

std::string_view format_name(SampleFormat format) { return format == SampleFormat::int32 ? "int32" : "float32"; }

std::string status_names(unsigned flags) {
    static constexpr std::pair<unsigned, std::string_view> names[] = {
        {INPUT_UNDERFLOW, "input underflow"},   {INPUT_OVERFLOW, "input overflow"},
        {OUTPUT_UNDERFLOW, "output underflow"}, {OUTPUT_OVERFLOW, "output overflow"},
        {PRIMING_OUTPUT, "priming output"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

AudioBackend::AudioBackend(OutputLimiting limiting, CallThread calls)
    : limiter_reporter_(limiting == OutputLimiting::on ? std::make_unique<LimiterReporter>() : nullptr),
      owner_(std::make_unique<AudioOwner>(calls)) {}

AudioBackend::~AudioBackend() = default;

void AudioBackend::finish_calls() noexcept { owner_.reset(); }

std::unique_ptr<AudioStream> AudioBackend::open_output(const OutputStreamRequest& request, OutputCallback callback) {
    if (!limiter_reporter_) return open_output_stream(request, std::move(callback));
    auto limiter = std::make_shared<OutputLimiter>(
        static_cast<std::size_t>(std::max(request.channels, 1)), request.sample_rate,
        request.device ? "output device " + std::to_string(*request.device) : std::string("the default output"));
    std::unique_ptr<AudioStream> stream = open_output_stream(
        request, [callback = std::move(callback), limiter](float* out, std::size_t frames, unsigned status) {
            const CallbackResult result = callback(out, frames, status);
            limiter->process(out, frames);
            return result;
        });
    limiter_reporter_->watch(std::move(limiter));
    return stream;
}

void AudioBackend::report_limiting() {
    if (limiter_reporter_) limiter_reporter_->report();
}

double monotonic_seconds() { return foundation::steady_seconds(); }

std::unique_ptr<AudioStream> start_or_close(std::unique_ptr<AudioStream> stream) {
    try {
        stream->start();
    } catch (...) {
        try {
            stream->close();
        } catch (const std::exception&) {
            // The start failure is the one worth reporting.
        }
        throw;
    }
    return stream;
}

void stop_and_close(std::unique_ptr<AudioStream>& stream) noexcept {
    if (!stream) return;
    try {
        stream->stop();
    } catch (const std::exception&) {
    }
    try {
        stream->close();
    } catch (const std::exception&) {
    }
    stream.reset();
}

}  // namespace tarkel::audio
