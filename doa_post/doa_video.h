#pragma once
#include "doa/doa_projection.h"      // Matrix3, Distortion, FrameSize held by value
#include "doa/doa_score.h"           // Label held by value
#include "doa/doa_timeline.h"        // DoaTimeline taken by reference
#include "foundation/job_control.h"  // JobControl taken by reference

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace tarkel::doa {
struct DoaTake;
}

// The tracked directions of one timeline burned into a copy of a take's camera video, as the live
// DoA camera window shows them: a green dot for each drawn track inside the picture, a green arrow
// at the edge toward one outside it, held for DOT_HOLD_S of take time, and a cyan cross for each
// ground-truth label covering the frame's time.
//
//     const RenderedVideo video = render_doa_video(take, timeline, video_path_for(audio),
//                                                  {.mtx = calib.mtx, .dist = calib.dist, .soundtrack = track});
//
// The output lies on a constant-rate grid at the take's mean frame rate: with a soundtrack each
// slot takes the source frame captured nearest its time and its own slice of the sound, so picture,
// sound and dot share one clock, and the video ends where the sound ends; without, each source
// frame is used once, in order. The picture is laid out at the size the take's frames decode at,
// whatever its headers claim, and a frame that does not decode is shown as the one decoded before
// it (the first that decodes, before that), so every slot is written. Frames are drawn and encoded
// on a small pool of threads while one of them decodes the next few, and written in slot order by
// the caller's thread, which also makes every report; the file is the same on any number of
// threads.
namespace tarkel::doa_post {

inline constexpr double DOT_HOLD_S = 2.0;

struct RenderOptions {
    std::optional<doa::Matrix3> mtx{};
    std::optional<doa::Distortion> dist{};
    doa::FrameSize calib_size = doa::CALIB_NATIVE;
    /// Applied to the dots and arrows, never to the crosses.
    std::optional<doa::Matrix3> trim_rot{};
    /// The most tracks drawn per frame; below 1 counts as 1.
    int n_speakers = 1;
    /// Mono samples at the take's rate, sample 0 the take's first; none or empty: a silent video.
    std::optional<std::span<const float>> soundtrack{};
    /// Told, as the video is written, that the soundtrack's samples before the given one are in it,
    /// so that their owner may let them go (Soundtrack::let_go_before).
    std::function<void(std::size_t)> soundtrack_written{};
    std::optional<std::vector<doa::Label>> labels{};
    /// After a stop, remove the video cut short (an earlier file at the path stays) instead of
    /// finishing it with the slots written so far.
    bool abandon_on_cancel = false;
    /// Threads that decode, draw and encode, the caller's included; 0: the machine's cores, at
    /// most RENDER_THREADS.
    std::size_t threads = 0;
};
inline constexpr std::size_t RENDER_THREADS = 4;
/// The stage a render reports under.
inline constexpr std::string_view RENDER_STAGE = "render";

/// The slot grid of a render: the take's mean rate, the first frame's sample, samples per slot and
/// the slot count.
struct RenderGrid {
    double fps = 30.0;
    bool has_audio = false;
    int rate = 0;
    std::int64_t base = 0;
    double spf = 0.0;
    std::int64_t n_out = 0;
    /// The slot's sample: base + slot x spf to the nearest integer, a half to even.
    [[nodiscard]] std::int64_t sample(std::int64_t slot) const;
};
[[nodiscard]] RenderGrid render_grid(const doa::DoaTake& take, std::size_t soundtrack_length, bool has_audio);

/// What a render wrote.
struct RenderedVideo {
    /// The frames written.
    std::int64_t frames = 0;
    /// The frames of the take's video that the slots asked for and that did not decode (or decoded
    /// at another size than the first), each shown as the frame decoded before it.
    std::int64_t undecoded = 0;
    /// The frames the take's video holds.
    std::int64_t video_frames = 0;
    /// The size of the frames written: that of the video's first frame that decodes.
    doa::FrameSize frame_size{};
};

/// Writes the burned-in video to `out_path` (the AVI writer's ".part" sibling, renamed when
/// finished) and says what it wrote. The control reports (RENDER_STAGE, slot, slots) after every
/// tenth slot written and once (slots, slots) at the end; a stop, seen before each slot, finishes
/// the file with those written so far (or abandons it, see RenderOptions).
/// Throws MissingPairError "Couldn't read NAME: REASON" when the take's video does not open, and
/// "Couldn't render OUT: ..." when the grid holds more slots than the take's video has frames
/// (without a soundtrack) or than doa::most_rendered_frames of them (with one), and when slots
/// were to be written but none of the video's frames decodes, all before a file exists. Any error
/// while writing (the AVI writer's, the projection's, finishing the file) abandons the file as a
/// stop does, an earlier one at the path kept, and passes on without the final progress report.
RenderedVideo render_doa_video(const doa::DoaTake& take, const doa::DoaTimeline& timeline,
                               const std::filesystem::path& out_path, const RenderOptions& options,
                               const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

}  // namespace tarkel::doa_post
