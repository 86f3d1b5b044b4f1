/*
 * Brings audio of varying channel count and rate to the model's 16 kHz mono input, and joins
 * decoded segment texts. Blocks go through push() in order, then finish() once for the tail;
 * to_16k() runs a whole buffer through that same path unless it is already mono at the target
 * rate.
 */
#include "transcription/speech_input.h"

#include "foundation/text.h"
#include "transcription/transcription.h"

#include <cmath>

namespace tarkel::transcription {
namespace {

[[noreturn]] void refuse_no_channels(std::size_t frames) {
    throw TranscriptionError("expected mono or (N, C) audio, got shape (" + std::to_string(frames) + ", 0)");
}

}  // namespace

SpeechInputStream::SpeechInputStream(double sample_rate) : resampler_(sample_rate, WHISPER_SR) {}

signal::AudioBuffer SpeechInputStream::push(signal::AudioView block) {
    fed_ = true;
    const std::size_t channels = block.channels();
    if (channels == 0) refuse_no_channels(block.frames());
    if (channels == 1) return resampler_.process(signal::AudioView::vector(block.samples()));
    // Every channel counts, so the whole output of a multi-channel track is transcribed.
    mean_.resize(block.frames());
    // Summed and divided in float: a stereo frame of 0.5 and -0.25 becomes 0.125.
    for (std::size_t f = 0; f < mean_.size(); ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += block(f, c);
        mean_[f] = sum / static_cast<float>(channels);
    }
    return resampler_.process(signal::AudioView::vector(mean_));
}

signal::AudioBuffer SpeechInputStream::finish() {
    // A recording without a frame still goes through the filter once, as a whole empty one does.
    if (!fed_) (void)push(signal::AudioView());
    return resampler_.flush();
}

signal::AudioBuffer to_16k(const signal::AudioBuffer& buffer, double sample_rate) {
    if (!buffer.is_vector() && buffer.channels() == 0) refuse_no_channels(buffer.frames());
    const bool mono = buffer.is_vector() || buffer.channels() == 1;
    // Truncated, so 16000.7 Hz also skips the resampler, while 15999.9 Hz does not.
    if (mono && std::trunc(sample_rate) == WHISPER_SR) {
        const signal::AudioBuffer channel = buffer.is_vector() ? buffer : buffer.column(0);
        // A column may be strided inside a multi-channel layout, and the result has to be one
        // unbroken run of samples.
        return channel.is_contiguous() ? channel : channel.copy();
    }
    const signal::AudioBuffer contiguous = buffer.is_contiguous() ? buffer : buffer.copy();
    SpeechInputStream stream(sample_rate);
    const signal::AudioBuffer processed = stream.push(contiguous.view());
    // Taken after the push, since the tail is what the filter still holds once all input is in.
    const signal::AudioBuffer tail = stream.finish();
    std::vector<float> out(processed.samples().begin(), processed.samples().end());
    out.insert(out.end(), tail.samples().begin(), tail.samples().end());
    return signal::AudioBuffer::vector(std::move(out));
}

std::string join_segment_texts(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        const std::string_view trimmed = foundation::strip_unicode(text);
        if (trimmed.empty()) continue;
        // Tests the result, not the position, so dropped texts leave no stray space: " ", " Hi",
        // "there " give "Hi there".
        if (!joined.empty()) joined += ' ';
        joined += trimmed;
    }
    return joined;
}

}  // namespace tarkel::transcription
