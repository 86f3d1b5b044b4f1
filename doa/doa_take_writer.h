#pragma once
#include "foundation/json_value.h"

#include <cstdint>
#include <string>
#include <vector>

// The writer a recorder slot's take hands its camera frames to: an MJPG video in the capture
// scratch folder and, once closed, the timing sidecar beside it. Only the GUI thread uses one (the
// camera canvas writes from its paint tick), so it needs no lock. The video encoder is a later
// module's; the recorder and its tests see a writer only through this interface.
namespace tarkel::doa {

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
    /// Finishes the video and writes the sidecar (a writer without frames deletes its video and
    /// writes none); may be called more than once.
    virtual void close() = 0;
    /// The sidecar record, `video` and `wav` naming the given files (empty: the writer's own).
    [[nodiscard]] virtual foundation::Object sidecar_dict(const std::string& video_name = {},
                                                          const std::string& audio_name = {}) const = 0;
};

}  // namespace tarkel::doa
