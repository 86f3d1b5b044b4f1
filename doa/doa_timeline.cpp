/*
 * Feeds a whole recording to one tracker engine hop by hop and answers position queries from the
 * list that results. A buffer in memory is first wrapped as a block source, so both sweeps run the
 * same loop: load a block, measure each hop's RMS, process the hops that are not silent, append
 * one entry for each of those. Entries are appended in hop order, and the lookups rely on that
 * order for their binary search and backward walk.
 */
#include "doa/doa_timeline.h"

#include "foundation/error.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tarkel::doa {

namespace {

constexpr std::int64_t REPORT_EVERY = 500;  // hops between progress reports

}  // namespace

FrameBlocks frame_blocks(const signal::AudioView& audio) {
    return {.frames = static_cast<std::int64_t>(audio.frames()),
            .channels = audio.channels(),
            .is_vector = audio.is_vector(),
            .read = [audio, at = std::size_t{0}](std::span<float> into) mutable {
                // `at` counts frames and lives in the closure, so a copy of the function continues
                // from its own position. Once it reaches the end, `n` is 0, which read_frames
                // takes as the end of the recording.
                const std::size_t channels = audio.channels();
                const std::size_t n = std::min(into.size() / channels, audio.frames() - at);
                std::copy_n(audio.data() + at * channels, n * channels, into.data());
                at += n;
                return static_cast<std::int64_t>(n);
            }};
}

void read_frames(const FrameBlocks& audio, std::span<float> into, std::int64_t at) {
    const std::size_t length = into.size() / audio.channels;
    std::size_t got = 0;
    while (got < length) {
        const std::int64_t n = audio.read(into.subspan(got * audio.channels));
        // A source may deliver less than asked, so the loop keeps asking; a count of 0 or below
        // must end it, or an exhausted source would be asked forever.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < length)
        throw InternalError("a recording of " + std::to_string(audio.frames) + " frames ended after " +
                            std::to_string(at + static_cast<std::int64_t>(got)));
}

DoaTimeline track_timeline(const signal::AudioView& audio, const SweepOptions& options,
                           const foundation::JobControl& control) {
    return track_timeline(frame_blocks(audio), options, control);
}

DoaTimeline track_timeline(const FrameBlocks& audio, const SweepOptions& options,
                           const foundation::JobControl& control) {
    const EngineSpec& spec = options.spec ? *options.spec : DEFAULT_SPEC;
    const int need = spec.min_channels();
    const std::size_t channels = audio.is_vector ? 0 : audio.channels;
    if (audio.is_vector || channels < static_cast<std::size_t>(need))
        throw signal::InvalidArgument("DoA replay needs at least " + std::to_string(need) + " channels, got " +
                                      std::to_string(channels));
    // Integer division drops a trailing part of a hop. A recording shorter than one hop returns
    // here, before an engine is opened and without a progress report.
    const std::int64_t total_hops = audio.frames / HOP_SIZE;
    if (total_hops <= 0) return {};

    // A block of hops as read, its channel-major copy of the columns taken and its hops' RMS; a
    // hop is then only a view. Every column taken counts toward the RMS, also one the spec does
    // not read.
    const std::size_t n_cols = std::max<std::size_t>(need, std::min<std::size_t>(channels, N_INPUT_CHANNELS));
    const auto block_hops = static_cast<std::size_t>(std::min(SWEEP_BLOCK_HOPS, total_hops));
    const std::size_t stride = block_hops * HOP_SIZE;
    std::vector<float> frames(stride * channels);
    std::vector<float> chans(n_cols * stride);
    std::vector<double> hop_rms(block_hops);
    auto load = [&](std::int64_t first_hop) {
        // The last block may be short: 700 hops load as 512 and then 188. `stride` keeps the full
        // block length even then, so each column starts at the same offset in `chans`.
        const std::size_t hops = std::min<std::size_t>(block_hops, static_cast<std::size_t>(total_hops - first_hop));
        const std::size_t length = hops * HOP_SIZE;
        read_frames(audio, std::span<float>(frames.data(), length * channels), first_hop * HOP_SIZE);
        for (std::size_t f = 0; f < length; ++f)
            for (std::size_t c = 0; c < n_cols; ++c) chans[c * stride + f] = frames[f * channels + c];
        for (std::size_t h = 0; h < hops; ++h) {
            double sum = 0.0;
            for (std::size_t c = 0; c < n_cols; ++c) {
                const float* row = chans.data() + c * stride + h * HOP_SIZE;
                for (int s = 0; s < HOP_SIZE; ++s) sum += static_cast<double>(row[s]) * row[s];
            }
            // One RMS over all the columns taken together, not one per channel: a signal in one
            // column of four gives half that column's own RMS.
            hop_rms[h] = std::sqrt(sum / static_cast<double>(n_cols * HOP_SIZE));
        }
    };

    DoaTimeline timeline;
    {
        OrbeckDoaEngine engine(options.vad, spec,
                               options.open_module ? options.open_module : OrbeckDoaEngine::shipped_module());
        for (std::int64_t h = 0; h < total_hops; ++h) {
            if (control.stop_requested()) break;
            const auto in_block = static_cast<std::size_t>(h) % block_hops;
            if (in_block == 0) load(h);
            const std::int64_t start = h * HOP_SIZE;
            // A NaN sample makes the RMS NaN, which is not at or above the threshold: silent.
            if (hop_rms[in_block] >= SILENCE_THRESHOLD) {
                // The view starts at the hop's first sample in column 0 and finds the next column
                // `stride` floats on. It points into `chans`, which the next load overwrites.
                const HopView hop = HopView::matrix(chans.data() + in_block * HOP_SIZE, n_cols, HOP_SIZE, stride);
                timeline.push_back({start, engine.process_hop(hop, options.gain)});
            }
            if (h % REPORT_EVERY == 0) control.progress(SWEEP_STAGE, h, total_hops);
        }
        engine.close();
    }
    control.progress(SWEEP_STAGE, total_hops, total_hops);
    return timeline;
}

std::optional<std::size_t> _index_at_sample(const DoaTimeline& timeline, std::int64_t sample_idx) {
    if (timeline.empty() || sample_idx < timeline.front().sample_index) return std::nullopt;
    std::size_t lo = 0, hi = timeline.size() - 1;
    while (lo < hi) {
        // Rounding down would loop forever: with lo = 3 and hi = 4 it gives 3, and `lo = mid`
        // changes nothing. Entries at 0, 480 and 1440 asked for 1000 try 1 (taken), then 2 (too
        // late), and return 1.
        const std::size_t mid = (lo + hi + 1) / 2;  // the upper middle
        if (timeline[mid].sample_index <= sample_idx)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

const std::vector<DoaTrack>& tracks_at_sample(const DoaTimeline& timeline, std::int64_t sample_idx) {
    static const std::vector<DoaTrack> none;
    const std::optional<std::size_t> index = _index_at_sample(timeline, sample_idx);
    return index ? timeline[*index].tracks : none;
}

std::vector<DoaTrack> lit_tracks_at_sample(const DoaTimeline& timeline, std::int64_t sample_idx, double sample_rate,
                                           double hold_s) {
    const std::optional<std::size_t> found = _index_at_sample(timeline, sample_idx);
    if (!found) return {};
    // A hold that is not above 0, not-a-number included, is 0; one beyond any recording is endless.
    const double gap = std::max(0.0, hold_s) * sample_rate;
    // Converting a double beyond the 64-bit range is undefined, hence the test first. A hold of 2
    // s at 48000 gives 96000 samples.
    const std::int64_t max_gap =
        gap < 9.0e18 ? static_cast<std::int64_t>(gap) : std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = *found + 1; i-- > 0;) {
        const DoaTimelineEntry& entry = timeline[i];
        // Entries only get older from here back, so the first one past the hold ends the search.
        // One exactly `max_gap` samples old still counts.
        if (sample_idx - entry.sample_index > max_gap) return {};
        std::vector<DoaTrack> lit;
        for (const DoaTrack& track : entry.tracks)
            if (track.lit()) lit.push_back(track);
        // An entry without lit tracks is passed over, not taken as an answer, which bridges short
        // dropouts. Tracks of different entries are never merged.
        if (lit.empty()) continue;
        std::stable_sort(lit.begin(), lit.end(),
                         [](const DoaTrack& a, const DoaTrack& b) { return a.energy > b.energy; });
        return lit;
    }
    return {};
}

}  // namespace tarkel::doa
