#pragma once
#include "foundation/json_value.h"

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
// camera canvas writes from its paint tick), so it needs no lock. The video encoder is a later
// module's; the recorder and its tests see a writer only through this interface.
namespace tarkel::doa {

/// Width and height of camera frames, in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// One camera frame as the canvas shows it: rows of 8-bit blue, green, red pixels, `stride` bytes
/// apart. A view: the canvas owns the pixels for the duration of the call.
struct BgrFrame {
    FrameSize size;
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
};

/// What a take writer is opened with.
struct DoaTakeWriterArgs {
    std::filesystem::path video_path;
    std::filesystem::path sidecar_path;
    FrameSize frame_size;
    int sample_rate = 0;
    /// The capture time of the take's first audio sample, seconds on the frames' monotonic clock.
    double audio_t0 = 0.0;
    std::string kit;
    std::string doa_group;
    double doa_input_gain = 1.0;
    /// The kit's camera calibration's frame convention ("unflipped", "legacy-mirrored"), or "".
    std::string frame_convention;
    /// The engine description's sidecar block (EngineSpec::to_sidecar); none writes no
    /// `doa_engine` block.
    std::optional<foundation::Object> engine;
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
    /// Empty, or the one-line reason the video could not be opened.
    [[nodiscard]] virtual std::string error() const = 0;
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

}  // namespace tarkel::doa
