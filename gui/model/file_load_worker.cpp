#include "gui/model/file_load_worker.h"

#include "audio/sound_file.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "gui/model/gui_constants.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "plot/envelope.h"
#include "samples/wav_metadata.h"
#include "signal/growing_audio_buffer.h"
#include "signal/out_of_memory.h"
#include "signal/page_populator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

// The memory assumed where the system does not say how much it has, as the most a file's growing
// room may take.
constexpr std::uint64_t UNKNOWN_MEMORY_BYTES = std::uint64_t{64} << 30;

// Folds `frames` interleaved rows into each column's largest absolute sample and whether it held a
// NaN, kept apart and without a branch so the compiler vectorises the pass.
void fold_column_peaks(const float* rows, std::int64_t frames, std::span<float> highest,
                       std::span<std::int32_t> nan_seen) {
    const std::size_t channels = highest.size();
    for (std::int64_t f = 0; f < frames; ++f, rows += channels)
        for (std::size_t c = 0; c < channels; ++c) {
            const float v = rows[c];
            highest[c] = std::max(highest[c], std::fabs(v));  // a NaN leaves it as it was
            nan_seen[c] |= static_cast<std::int32_t>(v != v);
        }
}

// Folds each column's stretch into its largest absolute sample and whether it held a NaN: a
// block's largest magnitude is that of its lowest or its highest sample, and NaN marks a block
// holding one. A pass over the blocks, not the samples, which the summary pass has read already.
void fold_stretch_peaks(const std::vector<plot::EnvelopeSummary::Stretch>& stretches, std::span<float> highest,
                        std::span<std::int32_t> nan_seen) {
    for (std::size_t c = 0; c < stretches.size(); ++c)
        for (std::size_t b = 0; b < stretches[c].lo.size(); ++b) {
            const float lo = stretches[c].lo[b];
            if (lo != lo) {
                nan_seen[c] = 1;
                continue;
            }
            highest[c] = std::max({highest[c], std::fabs(lo), std::fabs(stretches[c].hi[b])});
        }
}

// The most frames a file whose length only reading tells may bring: never more than the machine
// could hold. What its header claims bounds nothing: a FLAC file's STREAMINFO may state fewer
// frames than it holds. Only address space: what the room backs as it grows is weighed against
// what is free at each step.
std::size_t most_frames_to_hold(const audio::SoundFileInfo& info) {
    const auto channels = static_cast<std::size_t>(std::max(info.channels, 1));
    const std::uint64_t memory = foundation::physical_memory_bytes().value_or(UNKNOWN_MEMORY_BYTES);
    const std::uint64_t most = memory / (channels * sizeof(float));
    return static_cast<std::size_t>(std::min(most, std::uint64_t{std::numeric_limits<std::size_t>::max()}));
}

}  // namespace

signal::AudioBuffer first_load_buffer(const audio::SoundFileInfo& info, std::string_view what) {
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t frames = info.length_known ? static_cast<std::size_t>(info.frames) : 0;
    return signal::AudioBuffer::matrix(frames, channels, what);
}

OpenedRecording open_recording(const std::string& path) {
    OpenedRecording opened{.path = path};
    const std::string name = foundation::final_component(path);
    try {
        opened.info = audio::sound_file_header(path);
        opened.audio = first_load_buffer(opened.info, name);
    } catch (const Error& error) {
        opened.failure = error.what();
        return opened;
    }
    std::string refused;
    opened.channel_names = samples::read_channel_names(path, &refused);
    if (!refused.empty()) foundation::write_err("[channels] " + path + ": " + refused + "; no channel names read\n");
    return opened;
}

void _file_load_worker(LoadedFile& lf, ResultQueue& queue, const TakeProbe& probe) {
    const std::int64_t chunk_samples =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(CHUNK_SECONDS * lf.sample_rate()));
    std::int64_t pos = 0;
    std::vector<float> peaks;
    std::optional<signal::AudioBuffer> grown;
    std::optional<std::string> length_note;
    try {
        audio::SoundFileReader reader(lf.path());
        signal::AudioBuffer audio = lf.audio();
        const std::size_t channels = audio.channels();
        // The buffer was shaped from the header read when the file was opened; a file replaced
        // since then would otherwise fill rows with the wrong number of columns.
        if (reader.info().channels != static_cast<int>(channels))
            throw Error(lf.path() + " changed since it was opened: " + std::to_string(reader.info().channels) +
                        " channels, expected " + std::to_string(channels));
        // A file whose header cannot say how long it is (or claims what nothing vouches for) is
        // read into room that grows with what it holds, never sized by the claim.
        const std::string name = foundation::final_component(lf.path());
        std::optional<signal::GrowingAudioBuffer> room;
        if (!reader.info().length_known) room.emplace(most_frames_to_hold(reader.info()), channels, name);
        const std::uint64_t frame_bytes = channels * sizeof(float);
        const auto n_frames = static_cast<std::int64_t>(room ? room->max_frames() : audio.frames());
        std::vector<float> highest(channels, 0.0f);
        std::vector<std::int32_t> nan_seen(channels, 0);
        // The buffer's fresh pages are faulted in beside the read instead of inside it, no further
        // ahead of it than a file shorter than its header may leave unused. They start once the
        // window has taken the first chunk, whose pages the worker faults in itself: their hold
        // on the address space would make every memory call of the worker and the window wait
        // while the first chunk is read and shown (about 30 ms of it, measured).
        std::optional<signal::PagePopulator> ahead;
        // The tracks' summaries too, while the rows are in cache: the GUI thread only appends.
        plot::EnvelopeSummary::Feed summaries(channels);
        // A chunk is read a piece at a time and each piece summarised at once, while it is still
        // in the core's cache: summarising a whole chunk after its read took it from memory again.
        const std::int64_t piece_frames =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(LOAD_PIECE_BYTES / (channels * sizeof(float))));
        bool ended = false;
        while (pos < n_frames && !ended) {
            if (lf.cancel()) return;
            // The rows still to be read are committed as they fill: they must fit into what is
            // free now, which other loads and programs take from while this one reads.
            if (!room)
                signal::require_memory(name, static_cast<std::uint64_t>(n_frames) * frame_bytes,
                                       static_cast<std::uint64_t>(pos) * frame_bytes);
            const std::int64_t chunk_end = std::min(pos + chunk_samples, n_frames);
            const std::int64_t chunk_start = pos;
            std::vector<plot::EnvelopeSummary::Stretch> stretches =
                summaries.next_stretches(static_cast<std::size_t>(chunk_end - pos));
            while (pos < chunk_end) {
                const std::int64_t n_to_read = std::min(piece_frames, chunk_end - pos);
                if (room) audio = room->rows(static_cast<std::size_t>(pos + n_to_read));
                const std::int64_t n_got = reader.read(audio.samples().subspan(
                    static_cast<std::size_t>(pos) * channels, static_cast<std::size_t>(n_to_read) * channels));
                summaries.feed({audio.data() + static_cast<std::size_t>(pos) * channels,
                                static_cast<std::size_t>(n_got), channels},
                               stretches);
                pos += n_got;
                ended = n_got < n_to_read;
                if (ended) break;
            }
            if (pos == chunk_start) break;
            // The peaks here, on the worker, from the summary's blocks: finding them on the GUI
            // thread once the load ends holds the window for a pass over the whole recording.
            fold_stretch_peaks(stretches, highest, nan_seen);
            // The first chunk is what the user waits for: it is not left for the window's next turn.
            LoadProgressMessage progress{lf.key(), pos, std::move(stretches)};
            if (room) {
                progress.grown = audio.rows(0, static_cast<std::size_t>(pos));
                progress.fraction_read = reader.fraction_read();
            }
            if (chunk_start == 0)
                queue.put_now(std::move(progress));
            else
                queue.put(std::move(progress));
            if (!room && !ahead && pos < n_frames && lf.loaded_samples() > 0)
                ahead.emplace(audio, LOAD_POPULATE_AHEAD_BYTES);
            if (ahead) ahead->reached(static_cast<std::size_t>(pos));
        }
        // Room that ran out before the file did: the file holds more than the machine can.
        if (room && !ended && pos == n_frames) {
            std::vector<float> one_more(channels);
            if (reader.read(one_more) > 0)
                throw signal::OutOfMemory("not enough memory for more than " + std::to_string(n_frames) +
                                          " frames \u00d7 " + std::to_string(channels) + " channels");
        }
        reader.close();
        if (room) grown = audio.rows(0, static_cast<std::size_t>(pos));
        length_note = audio::length_note(lf.path(), reader.info());
        // The rows after the last whole block, which no stretch holds.
        const std::int64_t tail = pos / plot::EnvelopeSummary::SUMMARY_BLOCK * plot::EnvelopeSummary::SUMMARY_BLOCK;
        fold_column_peaks(audio.data() + static_cast<std::size_t>(tail) * channels, pos - tail, highest, nan_seen);
        peaks.resize(channels);
        for (std::size_t c = 0; c < channels; ++c)
            peaks[c] = nan_seen[c] != 0 ? std::numeric_limits<float>::quiet_NaN() : highest[c];
    } catch (const std::exception& error) {
        queue.put(LoadErrorMessage{lf.key(), error.what()});
        return;
    }
    LoadDoneMessage done{lf.key(), pos, read_label_sections(lf.path(), lf.sample_rate()), std::move(peaks)};
    done.grown = std::move(grown);
    done.length_note = std::move(length_note);
    // Here, not on the GUI thread: a take video's walk reads its whole index, and a broken one
    // costs the file its take, never its load.
    if (probe) {
        done.take = nullptr;
        try {
            done.take = probe(lf.path());
        } catch (const std::exception& error) {
            foundation::write_err("[doa-take] load failed for " + lf.path() + ": " + foundation::error_text(error) +
                                  "\n");
        }
    }
    queue.put(std::move(done));
}

}  // namespace tarkel::gui
