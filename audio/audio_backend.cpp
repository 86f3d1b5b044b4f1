#include "audio/audio_backend.h"

#include "foundation/job_control.h"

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
