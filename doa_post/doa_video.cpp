#include "doa_post/doa_video.h"

#include "doa/avi_writer.h"
#include "doa/doa_overlay.h"
#include "doa/doa_take.h"
#include "doa/take_frame_reader.h"
#include "doa_post/recording_pair.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>

namespace tarkel::doa_post {
namespace {

/// The nearest integer, an exact half to the even neighbour.
std::int64_t round_half_even(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

void draw_labels(doa::DecodedFrame& image, double t_s, const doa::DoaTake& take, const RenderOptions& options) {
    for (const doa::Label& label : *options.labels) {
        if (!(label.start <= t_s && t_s <= label.end) || label.ignore || !label.xyz) continue;
        const auto& [x, y, z] = *label.xyz;
        draw_direction_cross(
            image, doa::project_vector(options.mtx, options.dist, x, y, z, take.frame_size, options.calib_size),
            take.frame_size);
    }
}

}  // namespace

std::int64_t RenderGrid::sample(std::int64_t slot) const {
    return round_half_even(static_cast<double>(base) + static_cast<double>(slot) * spf);
}

RenderGrid render_grid(const doa::DoaTake& take, std::size_t soundtrack_length, bool has_audio) {
    RenderGrid grid;
    const auto n_frames = static_cast<std::int64_t>(take.n_frames());
    const double duration = take.duration_s();
    grid.fps = n_frames > 1 && duration > 0.0 ? static_cast<double>(n_frames - 1) / duration : 30.0;
    grid.has_audio = has_audio;
    grid.rate = take.sample_rate;
    grid.base = n_frames > 0 ? take.sample_index_of_frame(0) : 0;
    grid.spf = grid.rate / grid.fps;
    if (has_audio) {
        const double after = std::max(0.0, static_cast<double>(soundtrack_length) - static_cast<double>(grid.base));
        grid.n_out = static_cast<std::int64_t>(std::floor(after / grid.spf));
    } else {
        grid.n_out = n_frames;
    }
    if (grid.n_out <= 0) grid.n_out = std::min<std::int64_t>(n_frames, 1);
    return grid;
}

std::int64_t render_doa_video(const doa::DoaTake& take, const doa::DoaTimeline& timeline,
                              const std::filesystem::path& out_path, const RenderOptions& options) {
    doa::VideoFrameReader reader(take.video_path);
    if (!reader.ok())
        throw MissingPairError("Couldn't read " + take.video_path.filename().string() + ": " + reader.error());

    const std::span<const float> soundtrack = options.soundtrack.value_or(std::span<const float>{});
    const RenderGrid grid = render_grid(take, soundtrack.size(), !soundtrack.empty());
    const auto n_frames = static_cast<std::int64_t>(take.n_frames());
    if (grid.has_audio && grid.n_out != n_frames)
        foundation::write_err(
            "[doa-post] rendering " + std::to_string(grid.n_out) + " frames at " + foundation::format_fixed(grid.fps, 2) +
            " fps to match " +
            foundation::format_fixed((static_cast<double>(soundtrack.size()) - static_cast<double>(grid.base)) / grid.rate,
                                     2) +
            "s of audio (take has " + std::to_string(n_frames) + " frames spanning " +
            foundation::format_fixed(take.duration_s(), 2) + "s)\n");

    const doa::OverlayProjection projection{.mtx = options.mtx,
                                            .dist = options.dist,
                                            .frame = take.frame_size,
                                            .calib_size = options.calib_size,
                                            .trim_rot = options.trim_rot};
    const auto most_tracks = static_cast<std::size_t>(std::max(1, options.n_speakers));
    doa::AviWriter writer(out_path, take.frame_size, grid.fps,
                          {.audio_channels = grid.has_audio ? 1 : 0, .audio_rate = grid.rate});
    std::int64_t written = 0;
    bool cancelled = false;
    try {
        for (std::int64_t oi = 0; oi < grid.n_out; ++oi) {
            if (options.cancel && options.cancel()) {
                cancelled = true;
                break;
            }
            const std::int64_t sample = grid.sample(oi);
            const auto fi = grid.has_audio ? static_cast<std::int64_t>(take.frame_at_sample(sample)) : oi;
            const std::shared_ptr<const doa::DecodedFrame> frame = reader.frame(fi);
            if (!frame) continue;
            // The reader hands the same cached frame out again for a repeated index: draw on a copy.
            doa::DecodedFrame image = *frame;
            const std::vector<doa::DoaTrack> lit =
                doa::lit_tracks_at_sample(timeline, sample, take.sample_rate, DOT_HOLD_S);
            doa::draw_track_marks(image, std::span(lit).first(std::min(lit.size(), most_tracks)), projection);
            if (options.labels && !options.labels->empty())
                draw_labels(image, static_cast<double>(sample) / grid.rate, take, options);

            std::optional<doa::AudioSlice> audio;
            if (grid.has_audio) {
                const auto length = static_cast<std::int64_t>(soundtrack.size());
                const std::int64_t start = std::clamp<std::int64_t>(sample, 0, length);
                const std::int64_t end = std::clamp<std::int64_t>(grid.sample(oi + 1), start, length);
                audio = doa::AudioSlice{soundtrack.subspan(static_cast<std::size_t>(start),
                                                           static_cast<std::size_t>(end - start)),
                                        1};
            }
            writer.add_frame(image.view(), audio);
            ++written;
            if (options.progress && oi % 10 == 0) options.progress(oi, grid.n_out);
        }
    } catch (...) {
        writer.close();
        reader.close();
        throw;
    }
    if (cancelled && options.abandon_on_cancel)
        writer.abandon();
    else
        writer.close();
    reader.close();
    if (options.progress) options.progress(grid.n_out, grid.n_out);
    return written;
}

}  // namespace tarkel::doa_post
