#pragma once
#include "doa/doa_take_writer.h"    // FrameSize returned by value
#include "doa/engine_spec.h"        // EngineSpec returned by value
#include "foundation/json_value.h"  // Value returned by value

#include <memory>
#include <optional>
#include <string>

// A live DoA window and its camera canvas as a recorder's take sees them: the take's video is
// recorded only from a camera window already open and visible on the recorder slot, with the
// camera that window is running. The windows are Qt widgets of a higher layer that implement these
// interfaces; the recorder reaches the widget open on a slot and asks it for this side. GUI thread.
namespace tarkel::doa {

/// The camera picture of a DoA camera window.
class DoaCaptureCanvas {
public:
    virtual ~DoaCaptureCanvas() = default;
    /// From now on every frame the canvas delivers, as displayed (mirrored) and before any overlay,
    /// goes to `writer->write(frame, t)` with the monotonic time of its paint tick; replaces any
    /// writer set before.
    virtual void start_capture(std::shared_ptr<DoaTakeWriter> writer) = 0;
    /// Detaches the writer and returns it (null when there was none); the caller closes it.
    virtual std::shared_ptr<DoaTakeWriter> stop_capture() = 0;
    /// The size of the frames the canvas handles now: the camera's default size until its first
    /// real frame, then the size the camera negotiated.
    [[nodiscard]] virtual FrameSize frame_size() const = 0;
};

/// A live DoA window open on a recording.
class DoaCaptureWindow {
public:
    virtual ~DoaCaptureWindow() = default;
    /// Its camera canvas; null for a window without a camera (the sphere window).
    [[nodiscard]] virtual DoaCaptureCanvas* canvas() = 0;
    /// The kit id the window was built for.
    [[nodiscard]] virtual std::string kit() const = 0;
    /// Its engine description with the window's search mode and hold applied, when it has one.
    [[nodiscard]] virtual std::optional<EngineSpec> _effective_spec() const = 0;
    /// The engine description it runs, when set.
    [[nodiscard]] virtual std::optional<EngineSpec> _engine_spec() const = 0;
    /// The analysis settings it shows now, a keyed record (an offline pass renders with them);
    /// may throw when the window cannot say.
    [[nodiscard]] virtual foundation::Value current_doa_settings() const = 0;
};

}  // namespace tarkel::doa
