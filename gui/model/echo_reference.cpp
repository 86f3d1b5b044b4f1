#include "gui/model/echo_reference.h"

#include "audio/echo_calibration.h"
#include "audio/reference_player.h"
#include "audio/sound_file.h"
#include "signal/out_of_memory.h"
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
/// How far the source a count foresees may grow between two looks at what is free.
constexpr std::uint64_t COUNT_CHECK_BYTES = std::uint64_t{16} << 20;
/// Source frames resampled between two looks at a stop.
constexpr std::size_t RESAMPLE_CHUNK_FRAMES = std::size_t{1} << 20;
constexpr int UNKEPT_RATE_TO = 48000;

}  // namespace

bool keeps_echo_rate(int rate) { return rate == 16000 || rate == 32000 || rate == 48000; }

namespace {

/// The frames of the source made of `frames` frames of a file at `rate` Hz.
std::size_t source_frames(std::size_t frames, int rate) {
    return keeps_echo_rate(rate) ? frames : signal::oneshot_frames(frames, rate, UNKEPT_RATE_TO);
}

/// What the file `reader` reads holds, counted by reading it to its end (it then starts again at its
/// first frame), the source it would make weighed against what is free as the count grows: a file
/// that decodes to more than memory could hold is refused before the whole of it is read.
audio::SoundFileInfo counted(audio::SoundFileReader& reader, const std::filesystem::path& path, const std::string& name,
                             const foundation::JobControl& control) {
    std::uint64_t checked = 0;
    audio::naming_the_file(path, [&] {
        reader.count_frames([&](std::int64_t frames) {
            if (const std::uint64_t need =
                    source_frames(static_cast<std::size_t>(frames), reader.info().sample_rate) * sizeof(float);
                need >= checked + COUNT_CHECK_BYTES) {
                signal::require_memory(name, need, 0, signal::Need::so_far);
                checked = need;
            }
            control.throw_if_stopped();
        });
    });
    return reader.info();
}

}  // namespace

EchoReferenceSource read_echo_reference(const std::filesystem::path& path, const foundation::JobControl& control) {
    const std::string name = path.filename().string();
    std::optional<audio::SoundFileReader> reader;
    audio::naming_the_file(path, [&] { reader.emplace(path); });
    // The source is sized by what the file holds: a file whose header cannot say is counted first,
    // then read again from its start.
    audio::SoundFileInfo info = reader->info();
    if (!info.length_known) info = counted(*reader, path, name, control);
    const auto frames = static_cast<std::size_t>(info.frames);
    const auto channels = static_cast<std::size_t>(info.channels);
    const bool kept = keeps_echo_rate(info.sample_rate);
    EchoReferenceSource source;
    source.length_note = audio::length_note(path, info);
    source.sample_rate = kept ? info.sample_rate : UNKEPT_RATE_TO;
    const std::size_t out_frames = source_frames(frames, info.sample_rate);
    source.mono = signal::AudioBuffer::vector(out_frames, name);
    std::optional<signal::OneshotResampler> resampler;
    if (!kept) resampler.emplace(info.sample_rate, UNKEPT_RATE_TO, frames, 1, source.mono.samples());

    std::vector<float> block(std::min(frames, BLOCK_FRAMES) * channels);
    std::vector<float> mixed(std::min(frames, BLOCK_FRAMES));
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min(BLOCK_FRAMES, frames - at);
        audio::naming_the_file(path, [&] {
            if (reader->read(std::span<float>(block.data(), n * channels)) != static_cast<std::int64_t>(n))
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
