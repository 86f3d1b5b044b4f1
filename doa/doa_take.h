#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One loaded camera take beside a recording: the video's frame capture times and what the take's
// sidecar recorded about the kit it was made with. Only the members other modules already read are
// here; the take loader fills them. An immutable value once loaded: any thread may read it.
namespace tarkel::doa {

struct DoaTake {
    /// The kit label recorded in the sidecar; empty when the sidecar names none.
    std::string kit;
    /// The ABI group name of the kit's family recorded in the sidecar; empty when it names none.
    std::string doa_group;
    /// Capture time of each video frame in seconds, on the recording process's monotonic clock.
    std::vector<double> frame_times;

    /// The number of frames (frame capture times).
    [[nodiscard]] std::size_t n_frames() const { return frame_times.size(); }
    /// The video span in seconds: the last frame time minus the first; 0.0 for fewer than two frames.
    [[nodiscard]] double duration_s() const {
        return frame_times.size() < 2 ? 0.0 : frame_times.back() - frame_times.front();
    }
};

/// The name endings of a take's video and of its timing sidecar beside a recording.
inline constexpr std::string_view VIDEO_SUFFIX = ".avi";
inline constexpr std::string_view SIDECAR_SUFFIX = ".doatake.json";

/// The take files of the recording `audio_path`: in its folder, named by its stem (everything
/// before the last dot of its file name) followed by VIDEO_SUFFIX, respectively SIDECAR_SUFFIX.
[[nodiscard]] std::filesystem::path video_path_for(const std::filesystem::path& audio_path);
[[nodiscard]] std::filesystem::path sidecar_path_for(const std::filesystem::path& audio_path);

/// The camera take beside the recording `audio_path` (a video with the recording's stem), or null
/// when none lies there. Any thread.
[[nodiscard]] std::shared_ptr<const DoaTake> load_take(const std::filesystem::path& audio_path);

}  // namespace tarkel::doa
