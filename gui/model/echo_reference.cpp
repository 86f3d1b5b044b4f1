#include "gui/model/echo_reference.h"

#include "audio/echo_calibration.h"
#include "audio/reference_player.h"
#include "audio/sound_file.h"
#include "signal/resampler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarkel::gui {

namespace {

/// Frames read and mixed at a time.
constexpr std::size_t BLOCK_FRAMES = std::size_t{1} << 16;
/// Source frames resampled between two looks at a stop.
constexpr std::size_t RESAMPLE_CHUNK_FRAMES = std::size_t{1} << 20;
constexpr int UNKEPT_RATE_TO = 48000;

}  // namespace

bool keeps_echo_rate(int rate) { return rate == 16000 || rate == 32000 || rate == 48000; }

EchoReferenceSource read_echo_reference(const std::filesystem::path& path, const foundation::JobControl& control) {
    audio::SoundFileReader reader = audio::naming_the_file(path, [&] { return audio::SoundFileReader(path); });
    // The source is sized by what the file holds: a file whose header cannot say is counted first.
    audio::naming_the_file(path, [&] { reader.count_frames(); });
    const audio::SoundFileInfo info = reader.info();
    const auto frames = static_cast<std::size_t>(info.frames);
    const auto channels = static_cast<std::size_t>(info.channels);
    const bool kept = keeps_echo_rate(info.sample_rate);
    EchoReferenceSource source;
    source.length_note = audio::length_note(path, info);
    source.sample_rate = kept ? info.sample_rate : UNKEPT_RATE_TO;
    const std::size_t out_frames = kept ? frames : signal::oneshot_frames(frames, info.sample_rate, UNKEPT_RATE_TO);
    source.mono = signal::AudioBuffer::vector(out_frames);
    std::optional<signal::OneshotResampler> resampler;
    if (!kept) resampler.emplace(info.sample_rate, UNKEPT_RATE_TO, frames, 1, source.mono.samples());

    std::vector<float> block(std::min(frames, BLOCK_FRAMES) * channels);
    std::vector<float> mixed(std::min(frames, BLOCK_FRAMES));
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min(BLOCK_FRAMES, frames - at);
        audio::naming_the_file(path, [&] {
            if (reader.read(std::span<float>(block.data(), n * channels)) != static_cast<std::int64_t>(n))
                throw audio::SoundFileError(std::string(audio::FILE_ENDS_EARLY));
        });
        // Kept at its rate, the mix goes straight to its place in the source.
        float* mono = kept ? source.mono.data() + at : mixed.data();
        for (std::size_t f = 0; f < n; ++f) {
            double sum = 0.0;
            for (std::size_t c = 0; c < channels; ++c) sum += block[f * channels + c];
            mono[f] = static_cast<float>(sum / static_cast<double>(channels));
        }
        if (resampler) resampler->process(signal::AudioView::vector(std::span<const float>(mixed.data(), n)));
        at += n;
        control.progress(ECHO_READ_STAGE, static_cast<std::int64_t>(at), static_cast<std::int64_t>(frames));
        control.throw_if_stopped();
    }
    if (resampler) resampler->finish();
    source.summary.extend({source.mono.data(), out_frames, 1, 1}, static_cast<std::int64_t>(out_frames));
    return source;
}

TakeEchoReference take_echo_reference(const signal::AudioBuffer& source, int source_rate, int take_rate,
                                      const foundation::JobControl& control) {
    TakeEchoReference take;
    take.reference = source_rate == take_rate
                         ? source
                         : signal::resample_oneshot(signal::AudioView::vector(source.samples()), source_rate, take_rate,
                                                    RESAMPLE_CHUNK_FRAMES, control);
    control.throw_if_stopped();
    take.played = audio::playback_pieces(take.reference, take_rate);
    control.throw_if_stopped();
    take.speaker = audio::ReferencePlayer::speaker_signal(take.played, take_rate);
    control.throw_if_stopped();
    const std::size_t frames = take.reference.frames();
    take.summary.extend({take.reference.data(), frames, 1, 1}, static_cast<std::int64_t>(frames));
    return take;
}

}  // namespace tarkel::gui
