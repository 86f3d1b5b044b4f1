#pragma once
#include "doa/camera_frame.h"       // FrameSize held
#include "doa/doa_projection.h"     // Matrix3, Distortion and Pixel held and taken
#include "doa/orbeck_doa_engine.h"  // DoaTrack drawn
#include "doa/take_frame_reader.h"  // DecodedFrame drawn on

#include <array>
#include <optional>
#include <span>

// The DoA overlay as the live camera picture and the burned-in video both draw it, so the two
// pictures agree: each track a filled dot where its direction lands in the frame (its radius from
// the direction's length), else an arrow at the frame's edge pointing towards it; a known
// direction (the mark, a label's ground truth) a cross while it lies near the frame:
//
//     const OverlayProjection at{.mtx = mtx, .dist = dist, .frame = frame.size, .trim_rot = trim};
//     draw_track_marks(frame, tracks, at);
//     draw_direction_cross(frame, at.project(x, y, z, false));
//
// The calling thread only; the frame is BGR.
namespace tarkel::doa {

/// The tracks' colour, (blue, green, red); the crosses take GT_MARKER_COLOR.
inline constexpr std::array<int, 3> TRACK_COLOR{0, 255, 0};

/// The dot's radius for a direction of length `conf`: 20 px at 1 or more, in proportion below,
/// never under 3.
[[nodiscard]] int dot_radius(double conf);

/// Where the overlay's directions land in a frame of `frame`: the calibration (none:
/// uncalibrated), the size it was made at and the trim rotation, which turns the tracks only.
struct OverlayProjection {
    std::optional<Matrix3> mtx;
    std::optional<Distortion> dist;
    FrameSize frame;
    FrameSize calib_size = CALIB_NATIVE;
    std::optional<Matrix3> trim_rot;

    /// The frame pixel of (x, y, z), or NO_PIXEL; `trim` false leaves the trim out.
    [[nodiscard]] Pixel project(double x, double y, double z, bool trim) const;
};

/// Draws every track of `tracks` onto `frame`: a dot (dot_radius of the direction's length) where
/// its trimmed direction lands inside the frame, else an edge arrow where one points to it.
void draw_track_marks(DecodedFrame& frame, std::span<const DoaTrack> tracks, const OverlayProjection& projection);

/// Draws the cross of a direction projected to `at` when it lies within GT_EDGE_MARGIN of the
/// frame of `frame_size`; nothing for NO_PIXEL.
void draw_direction_cross(DecodedFrame& frame, Pixel at, FrameSize frame_size);

}  // namespace tarkel::doa
