#pragma once
#include "doa/camera_frame.h"  // FrameSize taken by value
#include "foundation/error.h"  // ProjectionError's base

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The arithmetic between a DoA direction and the camera picture, and the text people read or paste
// of a direction. The live camera overlay and the offline video renderer both call these
// functions and nothing else, so a replay draws exactly what was drawn live.
//
// Three frames meet here:
// - the array frame of every DoA direction: +x right, +y up, +z ahead (toward the scene), origin
//   at the array centre, any length (only the orientation counts);
// - the camera frame of the fisheye model: +X right, +Y down, +Z forward; (x, y, z) of the array
//   frame is (x, -y, z) there;
// - the displayed frame: the picture as the camera delivers it, mirrored horizontally (displayed
//   column c shows column w - 1 - c). Pixels handed in and out are displayed-frame pixels, and
//   NO_PIXEL (-1, -1) means none.
//
// The user's angular trim is a rotation of camera-frame vectors (applied from the left), built
// from two angles whose signs follow what the user sees: a positive azimuth moves the drawn dot
// right, a positive elevation moves it up.
//
//     const std::optional<Matrix3> trim = angle_trim_rotation(2.5, -1.0);
//     const Pixel dot = project_vector(mtx, dist, x, y, z, frame, calib, trim);
//     if (dot == NO_PIXEL) { if (auto arrow = edge_arrow_points(x, y, z, frame, 20, 25, trim)) ... }
//
// Pure functions: any thread may call them at any time. Qt-free.
namespace tarkel::doa {

/// A direction in the array frame, of any length.
struct Direction {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Direction&, const Direction&) = default;
};

/// A direction's angles in degrees, unrounded.
struct DirectionAngles {
    double azimuth_deg = 0.0;    ///< -180 to 180; 0 straight ahead, +90 toward +x
    double elevation_deg = 0.0;  ///< -90 (straight down) to 90 (straight up)
    friend bool operator==(const DirectionAngles&, const DirectionAngles&) = default;
};

/// A 3 x 3 matrix of doubles, m[row][column]: a camera matrix or a trim rotation.
using Matrix3 = std::array<std::array<double, 3>, 3>;
/// The fisheye distortion coefficients k1 to k4; dimensionless, never rescaled.
using Distortion = std::array<double, 4>;

/// A pixel of the displayed frame: x grows to the right, y downward; not clipped to the frame.
struct Pixel {
    int x = -1;
    int y = -1;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
/// The answer of project_vector when a direction has no pixel.
inline constexpr Pixel NO_PIXEL{-1, -1};

/// The arrow at the picture's edge that points at a source off the picture; the head is at `tip`.
struct EdgeArrow {
    Pixel base;
    Pixel tip;
    friend bool operator==(const EdgeArrow&, const EdgeArrow&) = default;
};

/// The size a camera calibration is taken to be measured at when its file records none.
inline constexpr FrameSize CALIB_NATIVE{640, 480};
/// The ground-truth marker callers draw: its colour as (blue, green, red), cyan; its size and line
/// thickness in pixels; and how far outside the frame its point may lie and still be drawn.
inline constexpr std::array<int, 3> GT_MARKER_COLOR{255, 255, 0};
inline constexpr int GT_MARKER_SIZE = 20;
inline constexpr int GT_MARKER_THICKNESS = 2;
inline constexpr int GT_EDGE_MARGIN = 50;

/// A calibration size with a zero side to rescale from.
class ProjectionError : public tarkel::Error {
public:
    using Error::Error;
};

/// The angles of (x, y, z): azimuth atan2(x, z), or 0 when x and z are both zero (of either sign),
/// elevation atan2(y, hypot(x, z)). So (0, 0, 1) gives (0, 0) and (1, 1, 0) gives (90, 45).
[[nodiscard]] DirectionAngles azimuth_elevation(double x, double y, double z);

/// The trim rotation of the angles in degrees (no range is enforced), or none when both are 0.
/// It turns camera-frame vectors about the camera's Y axis by the negated azimuth (the display is
/// mirrored), then about its X axis by the elevation: Rx(el) * Ry(-az).
[[nodiscard]] std::optional<Matrix3> angle_trim_rotation(double az_deg, double el_deg);

/// The angles a trim rotation was built from, each rounded to four decimals: the inverse of
/// angle_trim_rotation for an azimuth in -180..180 and an elevation in -90..90 (190 comes back as
/// -170, an elevation of 100 as 80). (0, 0) for none. The elevation's sine is clamped to -1..1.
[[nodiscard]] DirectionAngles trim_angles(const std::optional<Matrix3>& trim_rot);

/// The direction with the trim applied, in the array frame and of the same length; unchanged for
/// no trim.
[[nodiscard]] Direction trimmed_direction(double x, double y, double z, const std::optional<Matrix3>& trim_rot);

/// The direction text "(0.1234, -0.0500, 0.9910)": each number with exactly four decimals
/// (foundation::format_fixed: "-0.0000" keeps its sign, nan, inf and -inf as words).
[[nodiscard]] std::string format_direction(double x, double y, double z);

/// The direction a text writes, or none when it is not exactly three numbers. The text may stand
/// between blanks, and between any number and mix of ( ) [ ] at either end; the numbers are
/// separated by commas, white space or both, and read as foundation::parse_real reads a number
/// (so "nan" and "inf" are numbers). Never throws for a text.
[[nodiscard]] std::optional<Direction> parse_direction(std::string_view text);

/// The camera matrix for drawing on `frame_size` when it was measured at `calib_size`: `mtx`
/// unchanged when the sizes are equal, else fx and cx scaled by the width ratio and fy and cy by
/// the height ratio (no half-pixel correction; skew and row 2 as they were). Throws
/// ProjectionError for a calibration size with a zero side when the sizes differ.
[[nodiscard]] Matrix3 scale_intrinsics(const Matrix3& mtx, FrameSize calib_size, FrameSize frame_size);

/// The displayed-frame pixel a direction projects to through the fisheye calibration, rescaled
/// from `calib_size` to `frame_size`, after the trim when one is given; NO_PIXEL without a
/// calibration, for a direction in or behind the image plane (after the trim), or when the
/// projection fails, and for a result that is no pixel: a coordinate that is not a finite number an
/// int holds (a direction of NaN, a calibration of 1e308). Each coordinate is rounded (+0.5, then
/// cut toward zero) before the mirror. Throws ProjectionError only for a zero calibration side (see
/// scale_intrinsics).
[[nodiscard]] Pixel project_vector(const std::optional<Matrix3>& mtx, const std::optional<Distortion>& dist, double x,
                                   double y, double z, FrameSize frame_size, FrameSize calib_size,
                                   const std::optional<Matrix3>& trim_rot = std::nullopt);

/// The unit direction (array frame) whose projection is the displayed-frame pixel (px, py): the
/// steps of project_vector undone in reverse, so projecting the answer gives the pixel back. None
/// without a calibration, when the undistortion fails or does not land back within 1 px of the
/// pixel (the fisheye inverse does not say when it fails to converge, which the wide corners of a
/// strongly distorted lens do), or when the ray has no usable length. Throws as scale_intrinsics.
[[nodiscard]] std::optional<Direction> unproject_pixel(const std::optional<Matrix3>& mtx,
                                                       const std::optional<Distortion>& dist, double px, double py,
                                                       FrameSize frame_size, FrameSize calib_size,
                                                       const std::optional<Matrix3>& trim_rot = std::nullopt);

/// The arrow from inside the picture toward a direction it does not show: on the ray from the
/// frame's centre along the direction's bearing on the displayed picture, the tip where the ray
/// meets the frame inset by `margin` pixels, the base `arrow_len` pixels back. The bearing comes
/// from the trimmed direction itself, without a calibration, so a source behind the camera gets
/// its mirror image's arrow. None for a direction shorter than 1e-9, within about 0.057 degrees
/// of the camera axis, or not finite. Never throws.
[[nodiscard]] std::optional<EdgeArrow> edge_arrow_points(double x, double y, double z, FrameSize frame_size,
                                                         int margin = 20, int arrow_len = 25,
                                                         const std::optional<Matrix3>& trim_rot = std::nullopt);

}  // namespace tarkel::doa
