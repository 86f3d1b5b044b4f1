#pragma once
#include "audio/sound_file.h"       // SoundFileInfo taken
#include "doa/camera_frame.h"       // FrameSize held
#include "doa/engine_spec.h"        // TakeEngineFields returned by value
#include "foundation/error.h"       // TakeError's base
#include "foundation/json_value.h"  // the engine block held

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One camera take beside a recording: three files with one stem in one folder, the recording
// `<stem>.wav`, the camera video `<stem>.avi` and the sidecar `<stem>.doatake.json` that holds the
// capture time of every video frame and of audio sample 0 on one monotonic clock, so that every
// frame can be placed on the recording's sample clock.
//
//     if (auto take = load_take("/rec/take.wav")) {
//         const std::size_t shown = take->frame_at_sample(sample);   // the frame nearest the sample
//         const std::int64_t at = take->sample_index_of_frame(shown);
//     }
//
// The loader reads the sidecar, or lays the bare recording and video on a uniform frame grid when
// there is none (or it is unreadable, of another version or has bad fields), and reports each
// fallback in one "[doa-take] " line on stderr. A take is a plain value: one thread at a time.
namespace tarkel::doa {

/// The name endings of a take's video and of its timing sidecar beside a recording.
inline constexpr std::string_view VIDEO_SUFFIX = ".avi";
inline constexpr std::string_view SIDECAR_SUFFIX = ".doatake.json";
/// The sidecar format version: the only one written and the only one read.
inline constexpr int SIDECAR_VERSION = 1;
/// The fastest camera a take's video is taken to come from, frames per second: a video with more
/// frames than its recording lasts at this rate is no take of it.
inline constexpr double MAX_TAKE_FPS = 1000.0;
/// How far, in seconds, a sidecar's frame times may lie outside its recording (before audio_t0 or
/// past the recording's end). The recorder moves audio_t0 past the echo calibration's sweep, gap
/// and measured latency that it trims from a take's start (2.3 s at most), so the first frames of
/// such a take come before audio sample 0, and the camera hands over its last frames a little
/// after the audio's last block; a frame further out belongs to no moment of the recording.
inline constexpr double FRAME_TIME_MARGIN_S = 5.0;
/// How far the mean rate of a sidecar's frame times may lie from its video's own rate: within
/// this factor either way. The take writer stamps the measured rate into the video whenever it
/// is more than 5 % off the rate it opened at, but when that restamp is skipped the header keeps
/// 30 fps beside the 18 fps a camera sharing its bus delivers (0.6 of it): such times are still
/// the real ones, while times a microsecond or a hundred seconds apart are no camera's.
inline constexpr double FRAME_RATE_FACTOR = 2.0;
/// The least share of its video's frame period by which a sidecar's frame times may follow each
/// other: the recorder stamps a frame once it has read, mirrored and encoded it, which takes
/// milliseconds, so times a microsecond apart (frames never shown) are no camera's.
inline constexpr double MIN_FRAME_STEP_SHARE = 0.01;

/// The most frames a render of a take may lay over its recording: FRAME_RATE_FACTOR times its
/// video's frames, the most a camera off its rate by that factor would make of them. The loader
/// sets aside a sidecar whose times would lay more; the render refuses a take that would.
[[nodiscard]] std::int64_t most_rendered_frames(std::int64_t video_frames);

struct DoaTake {
    /// The take video, beside the recording unless the sidecar named another file beside itself.
    std::filesystem::path video_path;
    /// The recording, as the caller named it.
    std::filesystem::path audio_path;
    /// The recording's sample rate, Hz; above 0 in every take the loader returns.
    int sample_rate = 0;
    /// Capture time of audio sample 0, seconds on the recording process's monotonic clock; 0.0 in
    /// an inferred take.
    double audio_t0 = 0.0;
    FrameSize frame_size;
    /// Capture time of each video frame in seconds, on the clock of audio_t0; ascending as written.
    std::vector<double> frame_times;
    /// The kit id the take was recorded with; empty when the sidecar names none.
    std::string kit;
    /// The ABI group name of the kit's family; empty when the sidecar names none.
    std::string doa_group;
    /// The DoA engine's input gain when recorded; 0.0 in an inferred take (not recorded).
    double doa_input_gain = 1.0;
    /// The camera calibration's frame convention when recorded ("unflipped", "legacy-mirrored"),
    /// empty when none applied.
    std::string frame_convention;
    /// The DoA engine block recorded with the take, handed on unchanged.
    foundation::Object engine;
    /// Whether the take was laid on a uniform grid from the bare recording and video.
    bool inferred = false;
    /// Why the recording's sidecar was set aside for this inferred take: one line for the user
    /// naming the sidecar and what in it does not hold ("take.doatake.json gives a sample rate of
    /// 44100 Hz, but take.wav is 48000 Hz"); empty when the take came from its sidecar or there was
    /// none.
    std::string sidecar_set_aside;

    /// The number of frames (frame capture times).
    [[nodiscard]] std::size_t n_frames() const { return frame_times.size(); }
    /// The video span in seconds: the last frame time minus the first; 0.0 for fewer than two frames.
    [[nodiscard]] double duration_s() const {
        return frame_times.size() < 2 ? 0.0 : frame_times.back() - frame_times.front();
    }
    /// The audio sample at which frame `frame_idx` (clamped into the frames) was captured: its
    /// offset from audio_t0 times the sample rate, rounded half to even, never below 0; 0 without
    /// frames.
    [[nodiscard]] std::int64_t sample_index_of_frame(std::int64_t frame_idx) const;
    /// The frame captured nearest to audio sample `sample_idx`; a tie goes to the earlier frame, a
    /// time before the first frame to frame 0 and one after the last to the last. 0 without frames.
    /// A binary search over frame_times, which sees frames appended since the last call.
    [[nodiscard]] std::size_t frame_at_sample(std::int64_t sample_idx) const;
    /// What EngineSpec::for_take reads of the take.
    [[nodiscard]] TakeEngineFields engine_fields() const { return {engine, kit}; }

    friend bool operator==(const DoaTake&, const DoaTake&) = default;
};

/// A sidecar that leads outside its own folder, or an input gain that is no number: the loader
/// refuses the take instead of falling back.
class TakeError : public tarkel::Error {
public:
    using Error::Error;
};

/// The take files of the recording `audio_path`: in its folder, named by its stem (everything
/// before the last dot of its file name) followed by VIDEO_SUFFIX, respectively SIDECAR_SUFFIX.
/// The disk is not looked at.
[[nodiscard]] std::filesystem::path video_path_for(const std::filesystem::path& audio_path);
[[nodiscard]] std::filesystem::path sidecar_path_for(const std::filesystem::path& audio_path);

/// The camera take of the recording `audio_path`: from its sidecar when that is present and sound
/// (`inferred` false), else infer_take(audio_path); null when there is no usable video. Throws
/// TakeError for a sidecar whose "video" is not a bare file name or whose "doa_input_gain" is no
/// number. Reads small files and walks the video's structure (probe_avi); a video that fails the
/// walk is named in a "[doa-take] " line and the take is null. A sidecar is sound only when it
/// agrees with the recording and the video read beside it: one frame time for each of the video's
/// frames and no more than the recording lasts at MAX_TAKE_FPS, the recording's sample rate, every
/// frame time within FRAME_TIME_MARGIN_S of the recording, each time after the one before by at
/// least MIN_FRAME_STEP_SHARE of the video's frame period, their mean rate within FRAME_RATE_FACTOR
/// of the video's, no more frames laid over the recording at that rate than
/// most_rendered_frames, and the video's frame size (a recording that cannot be read is not
/// compared). One
/// larger on disk than its times take (about 40 bytes each, with 256 KiB for the rest) is set
/// aside before it is parsed. A sidecar set aside with a line gives the inferred take that line's
/// words in `sidecar_set_aside`. Writes nothing.
[[nodiscard]] std::shared_ptr<const DoaTake> load_take(const std::filesystem::path& audio_path);
/// load_take for a caller that has read the recording already: `recording` is what
/// audio::sound_file_info found, so the recording is not opened, nor a FLAC decoded, once more.
[[nodiscard]] std::shared_ptr<const DoaTake> load_take_with(const std::filesystem::path& audio_path,
                                                            const audio::SoundFileInfo& recording);

/// The take of a recording and a video (video_path_for(audio_path) when none is given) without a
/// sidecar: frame 0 at audio sample 0 and the frames evenly spaced at the video header's rate (30
/// when it says 0), or at frames / audio duration when that differs from it by more than 5 %. The
/// size, rate and frame count come from our own walk of the video (probe_avi), never from the
/// vision library. Null, silently, for a missing or empty video or one without frames; null with a
/// "[doa-take] " line naming the video for one that fails the walk or holds more frames than the
/// recording lasts at MAX_TAKE_FPS; the "[doa-take] no sidecar for ..." line otherwise. Never throws.
[[nodiscard]] std::shared_ptr<const DoaTake> infer_take(const std::filesystem::path& audio_path,
                                                        const std::optional<std::filesystem::path>& video_path = {});

}  // namespace tarkel::doa
