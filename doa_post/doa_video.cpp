#include "doa_post/doa_video.h"

#include "doa/avi_writer.h"
#include "doa/doa_overlay.h"
#include "doa/doa_take.h"
#include "doa/take_frame_reader.h"
#include "doa_post/recording_pair.h"
#include "foundation/console.h"
#include "foundation/index_workers.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace tarkel::doa_post {
namespace {

/// The nearest integer, an exact half to the even neighbour.
std::int64_t round_half_even(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

void draw_labels(doa::DecodedFrame& image, double t_s, doa::FrameSize layout, const RenderOptions& options) {
    for (const doa::Label& label : *options.labels) {
        if (!(label.start <= t_s && t_s <= label.end) || label.ignore || !label.xyz) continue;
        const auto& [x, y, z] = *label.xyz;
        draw_direction_cross(image, doa::project_vector(options.mtx, options.dist, x, y, z, layout, options.calib_size),
                             layout);
    }
}

std::string size_text(doa::FrameSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// Refuses, before a file exists, a grid of more slots than the take's video can fill: without a
// soundtrack each slot shows a frame of the video's own, and with one the slots cover the sound
// at the take's rate, which may make no more of the video than most_rendered_frames. The loader
// sets aside a sidecar that would ask for more; a take made elsewhere still cannot.
void check_slots(const RenderGrid& grid, const doa::DoaTake& take, const std::filesystem::path& out_path,
                 std::size_t soundtrack_length, std::int64_t video_frames) {
    const std::string refused = "Couldn't render " + out_path.filename().string() + ": ";
    const std::string video = take.video_path.filename().string();
    if (!grid.has_audio && grid.n_out > video_frames)
        throw MissingPairError(refused + "its take places " + std::to_string(grid.n_out) + " frames, but " + video +
                               " holds " + std::to_string(video_frames) + ".");
    if (!grid.has_audio) return;
    const double seconds =
        std::max(0.0, static_cast<double>(soundtrack_length) - static_cast<double>(grid.base)) / grid.rate;
    const std::int64_t most = doa::most_rendered_frames(video_frames);
    if (grid.n_out > most)
        throw MissingPairError(refused + "its take lays " + std::to_string(grid.n_out) + " frames at " +
                               foundation::format_fixed(grid.fps, 2) + " fps over " +
                               foundation::format_fixed(seconds, 2) + " s of audio, more than the " +
                               std::to_string(most) + " the " + std::to_string(video_frames) + " frames of " + video +
                               " allow.");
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

namespace {

/// One slot of a round: its source frame as decoded, then drawn on and encoded.
struct RenderedSlot {
    std::int64_t frame = 0;           ///< the source frame the slot shows
    doa::DecodedFrame image;          ///< the decode, drawn on in place
    std::optional<std::string> jpeg;  ///< the encoding, none where the encoder failed
    std::exception_ptr error;         ///< what drawing or encoding threw
};

/// The video's first frame that decodes, and how many before it do not; none when not one does
/// (or a stop came first).
struct FirstFrame {
    std::int64_t index = 0;
    doa::DecodedFrame image;
    std::int64_t undecoded = 0;
};
std::optional<FirstFrame> first_decoded_frame(doa::VideoFrameReader& reader, std::int64_t video_frames,
                                              const foundation::JobControl& control) {
    FirstFrame first;
    for (; first.index < video_frames && !control.stop_requested(); ++first.index, ++first.undecoded)
        if (reader.frame_into(first.index, first.image)) return first;
    return std::nullopt;
}

/// The render's work, shared by the pool's threads. The slots go in rounds: while the pool draws
/// and encodes one round, one of its threads decodes the next on the one reader, in slot order.
/// Frames decode in a row that way: the capture seeks by decoding up to 16 frames before the
/// target, which readers taking turns over the slots would pay at every turn.
class RenderJob {
public:
    RenderJob(const doa::DoaTake& take, const doa::DoaTimeline& timeline, const RenderOptions& options,
              const RenderGrid& grid, std::size_t most_tracks, const doa::AviWriter& writer,
              doa::VideoFrameReader& reader, FirstFrame first)
        : take_(take),
          timeline_(timeline),
          options_(options),
          grid_(grid),
          layout_(first.image.size),
          projection_{.mtx = options.mtx,
                      .dist = options.dist,
                      .frame = layout_,
                      .calib_size = options.calib_size,
                      .trim_rot = options.trim_rot},
          most_tracks_(most_tracks),
          writer_(writer),
          reader_(reader),
          good_(std::move(first.image)),
          good_index_(first.index),
          undecoded_(first.undecoded) {}

    /// Decodes the slots first .. first + slots.size() - 1 into `slots`. The frame decoded last is
    /// kept clean (a slot draws on its own copy): a slot showing it again, one showing a frame
    /// before it (before the first that decodes), and one whose frame does not decode at the
    /// layout's size each take a copy of it.
    void decode(std::int64_t first, std::span<RenderedSlot> slots) {
        for (std::size_t k = 0; k < slots.size(); ++k) {
            RenderedSlot& slot = slots[k];
            slot.frame = frame_of(first + static_cast<std::int64_t>(k));
            slot.jpeg.reset();
            slot.error = nullptr;
            if (slot.frame <= good_index_ || slot.frame == failed_index_) {
                slot.image = good_;
                continue;
            }
            const bool decoded = reader_.frame_into(slot.frame, slot.image);
            if (decoded && slot.image.size == layout_) {
                good_ = slot.image;
                good_index_ = slot.frame;
                continue;
            }
            if (decoded && !resized_logged_) {
                resized_logged_ = true;
                foundation::write_err("[doa-post] frame " + std::to_string(slot.frame) + " of " +
                                      take_.video_path.filename().string() + " decodes at " +
                                      size_text(slot.image.size) + ", not at the video's " + size_text(layout_) +
                                      ": the frame before it is shown in its place, as for a frame that does not "
                                      "decode\n");
            }
            ++undecoded_;
            failed_index_ = slot.frame;
            slot.image = good_;
        }
    }

    /// Draws the slot's marks on its frame and encodes it.
    void finish(std::int64_t slot_index, RenderedSlot& slot) const {
        try {
            const std::int64_t sample = grid_.sample(slot_index);
            const std::vector<doa::DoaTrack> lit =
                doa::lit_tracks_at_sample(timeline_, sample, take_.sample_rate, DOT_HOLD_S);
            doa::draw_track_marks(slot.image, std::span(lit).first(std::min(lit.size(), most_tracks_)), projection_);
            if (options_.labels && !options_.labels->empty())
                draw_labels(slot.image, static_cast<double>(sample) / grid_.rate, layout_, options_);
            slot.jpeg = writer_.encode(slot.image.view());
        } catch (...) {
            slot.error = std::current_exception();
        }
    }

    /// The video's frames the slots asked for that did not decode at the layout's size.
    [[nodiscard]] std::int64_t undecoded() const { return undecoded_; }

private:
    std::int64_t frame_of(std::int64_t slot) const {
        return grid_.has_audio ? static_cast<std::int64_t>(take_.frame_at_sample(grid_.sample(slot))) : slot;
    }

    const doa::DoaTake& take_;
    const doa::DoaTimeline& timeline_;
    const RenderOptions& options_;
    const RenderGrid& grid_;
    const doa::FrameSize layout_;
    const doa::OverlayProjection projection_;
    const std::size_t most_tracks_;
    const doa::AviWriter& writer_;
    doa::VideoFrameReader& reader_;
    // The frame decoded last, undrawn, and its index; the last frame that did not decode.
    doa::DecodedFrame good_;
    std::int64_t good_index_;
    std::optional<std::int64_t> failed_index_;
    std::int64_t undecoded_;
    bool resized_logged_ = false;
};

}  // namespace

RenderedVideo render_doa_video(const doa::DoaTake& take, const doa::DoaTimeline& timeline,
                               const std::filesystem::path& out_path, const RenderOptions& options,
                               const foundation::JobControl& control) {
    doa::VideoFrameReader reader(take.video_path);
    if (!reader.ok())
        throw MissingPairError("Couldn't read " + take.video_path.filename().string() + ": " + reader.error());
    const std::string video_name = take.video_path.filename().string();

    const std::span<const float> soundtrack = options.soundtrack.value_or(std::span<const float>{});
    const RenderGrid grid = render_grid(take, soundtrack.size(), !soundtrack.empty());
    const auto n_frames = static_cast<std::int64_t>(take.n_frames());
    if (grid.has_audio && grid.n_out != n_frames)
        foundation::write_err(
            "[doa-post] rendering " + std::to_string(grid.n_out) + " frames at " +
            foundation::format_fixed(grid.fps, 2) + " fps to match " +
            foundation::format_fixed(
                (static_cast<double>(soundtrack.size()) - static_cast<double>(grid.base)) / grid.rate, 2) +
            "s of audio (take has " + std::to_string(n_frames) + " frames spanning " +
            foundation::format_fixed(take.duration_s(), 2) + "s)\n");

    RenderedVideo result{.video_frames = reader.n_frames(), .frame_size = take.frame_size};
    check_slots(grid, take, out_path, soundtrack.size(), result.video_frames);

    // The picture is laid out as the video's frames decode: a header may claim any size (8000 x
    // 8000 around frames of 640 x 480 once sized the render and wrote a file that says so).
    std::optional<FirstFrame> first;
    if (grid.n_out > 0) {
        first = first_decoded_frame(reader, result.video_frames, control);
        if (!first && !control.stop_requested()) {
            reader.close();
            throw MissingPairError("Couldn't render " + out_path.filename().string() + ": none of the " +
                                   std::to_string(result.video_frames) + " frames of " + video_name +
                                   " could be decoded.");
        }
    }
    if (first) result.frame_size = first->image.size;
    if (first && result.frame_size != take.frame_size)
        foundation::write_err("[doa-post] " + video_name + " declares frames of " + size_text(take.frame_size) +
                              ", but they decode at " + size_text(result.frame_size) + ": the video is laid out at " +
                              size_text(result.frame_size) + "\n");

    const auto most_tracks = static_cast<std::size_t>(std::max(1, options.n_speakers));
    doa::AviWriter writer(out_path, result.frame_size, grid.fps,
                          {.audio_channels = grid.has_audio ? 1 : 0, .audio_rate = grid.rate});
    // Slots and no first frame only after a stop (a video that does not decode has thrown); a take
    // of no slots was not stopped.
    bool cancelled = grid.n_out > 0 && !first;
    try {
        const std::size_t threads =
            options.threads > 0 ? options.threads : std::min(RENDER_THREADS, foundation::machine_cores());
        foundation::IndexWorkers pool(threads, "doa-video");
        std::optional<RenderJob> job;
        if (first) job.emplace(take, timeline, options, grid, most_tracks, writer, reader, std::move(*first));
        // Rounds of a few slots per thread: two of them in memory, decoded frames included.
        const auto round_slots = static_cast<std::int64_t>(4 * threads);
        std::array<std::vector<RenderedSlot>, 2> rounds;
        for (auto& round : rounds) round.resize(static_cast<std::size_t>(round_slots));
        const auto slots_of = [&](std::int64_t start) {
            return std::min(round_slots, std::max<std::int64_t>(0, grid.n_out - start));
        };

        if (job) job->decode(0, std::span(rounds[0]).first(static_cast<std::size_t>(slots_of(0))));
        for (std::int64_t start = 0, r = 0; start < grid.n_out && !cancelled; start += round_slots, ++r) {
            std::vector<RenderedSlot>& round = rounds[static_cast<std::size_t>(r % 2)];
            std::vector<RenderedSlot>& next = rounds[static_cast<std::size_t>((r + 1) % 2)];
            const std::int64_t count = slots_of(start), next_count = slots_of(start + round_slots);
            // Task 0 decodes the next round (the longest task, taken first); the others draw and
            // encode a slot of this one each.
            pool.for_each(static_cast<std::size_t>(count) + 1, [&](std::size_t t) {
                if (t == 0) {
                    if (next_count > 0)
                        job->decode(start + round_slots, std::span(next).first(static_cast<std::size_t>(next_count)));
                } else {
                    job->finish(start + static_cast<std::int64_t>(t) - 1, round[t - 1]);
                }
            });
            for (std::int64_t k = 0; k < count; ++k) {
                const std::int64_t oi = start + k;
                if (control.stop_requested()) {
                    cancelled = true;
                    break;
                }
                RenderedSlot& slot = round[static_cast<std::size_t>(k)];
                if (slot.error) std::rethrow_exception(slot.error);
                std::optional<doa::AudioSlice> audio;
                if (grid.has_audio) {
                    const auto length = static_cast<std::int64_t>(soundtrack.size());
                    const std::int64_t begin = std::clamp<std::int64_t>(grid.sample(oi), 0, length);
                    const std::int64_t end = std::clamp<std::int64_t>(grid.sample(oi + 1), begin, length);
                    audio = doa::AudioSlice{
                        soundtrack.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)), 1};
                }
                writer.add_encoded_frame(slot.jpeg, audio);
                if (audio && options.soundtrack_written)
                    options.soundtrack_written(static_cast<std::size_t>(audio->samples.data() - soundtrack.data()) +
                                               audio->samples.size());
                ++result.frames;
                if (oi % 10 == 0) control.progress(RENDER_STAGE, oi, grid.n_out);
            }
        }
        if (job) result.undecoded = job->undecoded();
        if (cancelled && options.abandon_on_cancel)
            writer.abandon();
        else
            writer.finish();
    } catch (...) {
        // Never the slots so far over an earlier video: a failure is no video, as a stop is.
        writer.abandon();
        reader.close();
        throw;
    }
    reader.close();
    if (result.undecoded > 0)
        foundation::write_err("[doa-post] " + std::to_string(result.undecoded) + " of the " +
                              std::to_string(result.video_frames) + " frames of " + video_name +
                              " could not be decoded; the frame before each is shown in its place\n");
    control.progress(RENDER_STAGE, grid.n_out, grid.n_out);
    return result;
}

}  // namespace tarkel::doa_post
