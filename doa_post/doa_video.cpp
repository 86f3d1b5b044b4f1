#include "doa_post/doa_video.h"

#include "doa/avi_writer.h"
#include "doa/doa_take.h"
#include "doa/take_frame_reader.h"
#include "doa_post/recording_pair.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tarkel::doa_post {
namespace {

const cv::Scalar COLOR_TRACKED(0, 255, 0);
const cv::Scalar COLOR_GROUND_TRUTH(doa::GT_MARKER_COLOR[0], doa::GT_MARKER_COLOR[1], doa::GT_MARKER_COLOR[2]);

/// The nearest integer, an exact half to the even neighbour.
std::int64_t round_half_even(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

void draw_tracks(cv::Mat& image, const std::vector<doa::DoaTrack>& tracks, const doa::DoaTake& take,
                 const RenderOptions& options) {
    const doa::FrameSize size = take.frame_size;
    const std::size_t drawn = std::min(tracks.size(), static_cast<std::size_t>(std::max(1, options.n_speakers)));
    for (std::size_t i = 0; i < drawn; ++i) {
        const doa::DoaTrack& t = tracks[i];
        const doa::Pixel px =
            doa::project_vector(options.mtx, options.dist, t.x, t.y, t.z, size, options.calib_size, options.trim_rot);
        if (px.x >= 0 && px.x < size.width && px.y >= 0 && px.y < size.height) {
            const double length = std::sqrt(double{t.x} * t.x + double{t.y} * t.y + double{t.z} * t.z);
            const int radius = std::max(3, static_cast<int>(std::min(length, 1.0) * 20));
            cv::circle(image, {px.x, px.y}, radius, COLOR_TRACKED, -1, cv::LINE_AA);
            continue;
        }
        if (auto arrow = doa::edge_arrow_points(t.x, t.y, t.z, size, 20, 25, options.trim_rot))
            cv::arrowedLine(image, {arrow->base.x, arrow->base.y}, {arrow->tip.x, arrow->tip.y}, COLOR_TRACKED, 2,
                            cv::LINE_AA, 0, 0.35);
    }
}

void draw_labels(cv::Mat& image, double t_s, const doa::DoaTake& take, const RenderOptions& options) {
    const doa::FrameSize size = take.frame_size;
    for (const doa::Label& label : *options.labels) {
        if (!(label.start <= t_s && t_s <= label.end) || label.ignore || !label.xyz) continue;
        const auto& [x, y, z] = *label.xyz;
        const doa::Pixel g = doa::project_vector(options.mtx, options.dist, x, y, z, size, options.calib_size);
        if (g == doa::NO_PIXEL) continue;
        if (g.x < -doa::GT_EDGE_MARGIN || g.x >= size.width + doa::GT_EDGE_MARGIN || g.y < -doa::GT_EDGE_MARGIN ||
            g.y >= size.height + doa::GT_EDGE_MARGIN)
            continue;
        cv::drawMarker(image, {g.x, g.y}, COLOR_GROUND_TRUTH, cv::MARKER_CROSS, doa::GT_MARKER_SIZE,
                       doa::GT_MARKER_THICKNESS, cv::LINE_AA);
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
            cv::Mat image = cv::Mat(frame->size.height, frame->size.width, CV_8UC3,
                                    const_cast<std::uint8_t*>(frame->pixels.data()), frame->stride)
                                .clone();
            draw_tracks(image, doa::lit_tracks_at_sample(timeline, sample, take.sample_rate, DOT_HOLD_S), take, options);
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
            writer.add_frame({{image.cols, image.rows}, image.data, image.step[0]}, audio);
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
