#include "doa/doa_timeline.h"

#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tarkel::doa {

namespace {

constexpr std::int64_t REPORT_EVERY = 500;  // hops between progress reports

}  // namespace

DoaTimeline track_timeline(const signal::AudioView& audio, const SweepOptions& options,
                           const foundation::JobControl& control) {
    const EngineSpec& spec = options.spec ? *options.spec : DEFAULT_SPEC;
    const int need = spec.min_channels();
    const std::size_t channels = audio.is_vector() ? 0 : audio.channels();
    if (audio.is_vector() || channels < static_cast<std::size_t>(need))
        throw signal::InvalidArgument("DoA replay needs at least " + std::to_string(need) + " channels, got " +
                                      std::to_string(channels));
    const auto total_hops = static_cast<std::int64_t>(audio.frames() / HOP_SIZE);
    if (total_hops == 0) return {};

    // One channel-major copy of the columns taken, and every hop's RMS, made before the loop; a
    // hop is then only a view. Every column taken counts toward the RMS, also one the spec does
    // not read.
    const std::size_t n_cols = std::max<std::size_t>(need, std::min<std::size_t>(channels, N_INPUT_CHANNELS));
    const auto length = static_cast<std::size_t>(total_hops) * HOP_SIZE;
    std::vector<float> chans(n_cols * length);
    for (std::size_t f = 0; f < length; ++f)
        for (std::size_t c = 0; c < n_cols; ++c) chans[c * length + f] = audio(f, c);
    std::vector<double> hop_rms(static_cast<std::size_t>(total_hops));
    for (std::int64_t h = 0; h < total_hops; ++h) {
        double sum = 0.0;
        for (std::size_t c = 0; c < n_cols; ++c) {
            const float* row = chans.data() + c * length + static_cast<std::size_t>(h) * HOP_SIZE;
            for (int s = 0; s < HOP_SIZE; ++s) sum += static_cast<double>(row[s]) * row[s];
        }
        hop_rms[static_cast<std::size_t>(h)] = std::sqrt(sum / static_cast<double>(n_cols * HOP_SIZE));
    }

    DoaTimeline timeline;
    {
        OrbeckDoaEngine engine(options.vad, spec,
                               options.open_module ? options.open_module : OrbeckDoaEngine::shipped_module());
        for (std::int64_t h = 0; h < total_hops; ++h) {
            if (control.stop_requested()) break;
            const std::int64_t start = h * HOP_SIZE;
            // A NaN sample makes the RMS NaN, which is not at or above the threshold: silent.
            if (hop_rms[static_cast<std::size_t>(h)] >= SILENCE_THRESHOLD) {
                const HopView hop = HopView::matrix(chans.data() + start, n_cols, HOP_SIZE, length);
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
    const std::int64_t max_gap =
        gap < 9.0e18 ? static_cast<std::int64_t>(gap) : std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = *found + 1; i-- > 0;) {
        const DoaTimelineEntry& entry = timeline[i];
        if (sample_idx - entry.sample_index > max_gap) return {};
        std::vector<DoaTrack> lit;
        for (const DoaTrack& track : entry.tracks)
            if (track.lit()) lit.push_back(track);
        if (lit.empty()) continue;
        std::stable_sort(lit.begin(), lit.end(),
                         [](const DoaTrack& a, const DoaTrack& b) { return a.energy > b.energy; });
        return lit;
    }
    return {};
}

}  // namespace tarkel::doa
