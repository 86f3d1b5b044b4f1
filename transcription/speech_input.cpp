#include "transcription/speech_input.h"

#include "foundation/text.h"
#include "signal/resampler.h"
#include "transcription/transcription.h"

#include <cmath>

namespace tarkel::transcription {

signal::AudioBuffer to_16k(const signal::AudioBuffer& buffer, double sample_rate) {
    signal::AudioBuffer mono;
    if (buffer.is_vector()) {
        mono = buffer;
    } else if (buffer.channels() == 1) {
        mono = buffer.column(0);
    } else if (buffer.channels() == 0) {
        throw TranscriptionError("expected mono or (N, C) audio, got shape (" + std::to_string(buffer.frames()) +
                                 ", 0)");
    } else {
        // Every channel counts, so the whole output of a multi-channel track is transcribed.
        const std::size_t channels = buffer.channels();
        std::vector<float> mean(buffer.frames());
        for (std::size_t f = 0; f < mean.size(); ++f) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) sum += buffer(f, c);
            mean[f] = sum / static_cast<float>(channels);
        }
        mono = signal::AudioBuffer::vector(std::move(mean));
    }
    if (std::trunc(sample_rate) == WHISPER_SR) return mono.is_contiguous() ? mono : mono.copy();

    signal::StreamResampler resampler(sample_rate, WHISPER_SR);
    const signal::AudioBuffer contiguous = mono.is_contiguous() ? mono : mono.copy();
    const signal::AudioBuffer processed = resampler.process(contiguous.view());
    const signal::AudioBuffer tail = resampler.flush();
    std::vector<float> out(processed.samples().begin(), processed.samples().end());
    out.insert(out.end(), tail.samples().begin(), tail.samples().end());
    return signal::AudioBuffer::vector(std::move(out));
}

std::string join_segment_texts(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        const std::string_view trimmed = foundation::strip_unicode(text);
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += trimmed;
    }
    return joined;
}

}  // namespace tarkel::transcription
