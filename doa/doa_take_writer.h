#pragma once
#include "doa/camera_frame.h"       // FrameSize held, BgrFrame taken
#include "foundation/json_value.h"  // the engine block held

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The writer a recorder slot's take hands its camera frames to: an MJPG video in the capture
// scratch folder and, once closed, the timing sidecar beside it. Only the GUI thread uses one (the
// camera canvas writes from its paint tick), so it needs no lock. The recorder and its tests see
// a writer only through this interface; open_take_writer makes the real one.
//
// The video is opened at `fps_hint` long before the camera's real rate is known; close() stamps
// the rate actually captured into the file's headers when it is more than 5 % off (in place: the
// frames are not touched), so media players and a reader without the sidecar play it at its speed.
// The sidecar's per-frame times place every frame on the audio either way.
namespace tarkel::doa {

/// What a take writer is opened with.
struct DoaTakeWriterArgs {
    std::filesystem::path video_path{};
    std::filesystem::path sidecar_path{};
    FrameSize frame_size{};
    int sample_rate = 0;
    /// The capture time of the take's first audio sample, seconds on the frames' monotonic clock.
    double audio_t0 = 0.0;
    std::string kit{};
    std::string doa_group{};
    double doa_input_gain = 1.0;
    /// The kit's camera calibration's frame convention ("unflipped", "legacy-mirrored"), or "".
    std::string frame_convention{};
    /// The engine description's sidecar block (EngineSpec::to_sidecar); none writes no
    /// `doa_engine` block.
    std::optional<foundation::Object> engine{};
    double fps_hint = 30.0;
};

class DoaTakeWriter;
/// Opens a writer at once, creating the video's folder; a video that cannot be opened leaves the
/// writer's `error` set (and logged by the writer), never an exception.
using DoaTakeWriterFactory = std::function<std::shared_ptr<DoaTakeWriter>(const DoaTakeWriterArgs&)>;

class DoaTakeWriter {
public:
    virtual ~DoaTakeWriter() = default;

    /// The paths the writer was created with.
    [[nodiscard]] virtual std::string video_path() const = 0;
    [[nodiscard]] virtual std::string sidecar_path() const = 0;
    /// The capture time of each frame written, one per frame, in seconds on the monotonic clock.
    [[nodiscard]] virtual const std::vector<double>& frame_times() const = 0;
    /// The video file's current size in bytes; 0 when it cannot be read.
    [[nodiscard]] virtual std::int64_t bytes_written() const = 0;
    /// Empty, or the latest failure: the video did not open, a frame write stopped the capture,
    /// or the sidecar could not be written.
    [[nodiscard]] virtual std::string error() const = 0;
    /// Whether frames are still taken: the video is open and the writer not closed.
    [[nodiscard]] virtual bool active() const = 0;
    /// Frames refused for their size.
    [[nodiscard]] virtual int dropped_frames() const = 0;
    /// The rate actually captured: (frames - 1) / (last time - first time); the hint for fewer
    /// than two frames or no time between them.
    [[nodiscard]] virtual double measured_fps() const = 0;
    /// The capture time of the take's first audio sample on the frames' clock, recorded in the
    /// sidecar; moved when the take's start is trimmed.
    [[nodiscard]] virtual double audio_t0() const = 0;
    virtual void set_audio_t0(double seconds) = 0;
    /// Appends a frame captured at `t_monotonic` seconds; a frame of another size than the video's
    /// is dropped and counted. Ignored once closed or failed.
    virtual void write(const BgrFrame& frame, double t_monotonic) = 0;
    /// Finishes the video and writes the sidecar (a writer without frames deletes its video and
    /// writes none); may be called more than once.
    virtual void close() = 0;
    /// The sidecar record, `video` and `wav` naming the given files (empty: the writer's own).
    [[nodiscard]] virtual foundation::Object sidecar_dict(const std::string& video_name = {},
                                                          const std::string& audio_name = {}) const = 0;
};

/// The sidecar document as the writer and the take export store it: two blanks of indent, one
/// member or item per line, non-ASCII as \u escapes, the platform's line ends and no line break
/// after the closing brace.
[[nodiscard]] std::string sidecar_text(const foundation::Object& sidecar);

/// The take writer on the vision library's video writer (MJPG in AVI at the args' `fps_hint`, 30
/// when it is not above 0). Never throws: a video that cannot be opened leaves `error` set.
[[nodiscard]] std::shared_ptr<DoaTakeWriter> open_take_writer(const DoaTakeWriterArgs& args);

/// Stamps `fps` into the closed AVI file at `path` in place: the main header's microseconds per
/// frame and the video stream's scale and rate (1000, fps x 1000 rounded). The frames and every
/// length (lengths count frames) stay. True when stamped; false, with "[doa-take] restamp read
/// ..." on stderr, when the index holds another number of video frames than `n_frames`. Throws
/// tarkel::Error for a file that is no AVI with a video stream and an index.
bool _restamp_avi_frame_rate(const std::filesystem::path& path, double fps, std::size_t n_frames);

}  // namespace tarkel::doa
