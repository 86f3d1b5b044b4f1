#include "doa/doa_projection.h"

#include "doa/opencv_bridge.h"
#include "foundation/text.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace tarkel::doa {
namespace {

constexpr double DEG_PER_RAD = 180.0 / std::numbers::pi;
constexpr double RAD_PER_DEG = std::numbers::pi / 180.0;

bool is_bracket(char32_t c) { return c == U'(' || c == U')' || c == U'[' || c == U']'; }

using Vector3 = std::array<double, 3>;

Vector3 times(const Matrix3& m, const Vector3& v) {
    Vector3 out{};
    for (std::size_t r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

Vector3 transposed_times(const Matrix3& m, const Vector3& v) {
    Vector3 out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = m[0][c] * v[0] + m[1][c] * v[1] + m[2][c] * v[2];
    return out;
}

// The nearest double to `value` rounded to four decimals from its exact binary value.
double round4(double value) {
    const std::string text = foundation::format_fixed(value, 4);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

// The integer a pixel coordinate is cut to (toward zero); none for a coordinate no int holds (not
// a number, or too large), whose conversion would be undefined.
std::optional<int> to_int(double coordinate) {
    const double cut = std::trunc(coordinate);
    if (!(cut >= std::numeric_limits<int>::min() && cut <= std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(cut);
}

cv::Matx33d as_matx(const Matrix3& m) {
    return {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
}

// Where a camera-frame vector lands in the unflipped image through the fisheye model, or none
// when the projection fails.
std::optional<std::pair<double, double>> image_point(const Matrix3& scaled, const Distortion& dist, const Vector3& v) {
    cv_bridge::quiet();
    try {
        const std::vector<cv::Point3f> object{
            {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])}};
        std::vector<cv::Point2f> image;
        cv::fisheye::projectPoints(object, image, cv::Vec3d(0.0, 0.0, 0.0), cv::Vec3d(0.0, 0.0, 0.0), as_matx(scaled),
                                   cv::Vec4d(dist[0], dist[1], dist[2], dist[3]));
        if (image.size() != 1) return std::nullopt;
        return std::pair<double, double>(image[0].x, image[0].y);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

DirectionAngles azimuth_elevation(double x, double y, double z) {
    // atan2(0, -0) is 180: a vertical direction's azimuth would depend on the sign of a zero.
    const double azimuth = (x == 0.0 && z == 0.0) ? 0.0 : std::atan2(x, z) * DEG_PER_RAD;
    return {azimuth, std::atan2(y, std::hypot(x, z)) * DEG_PER_RAD};
}

std::optional<Matrix3> angle_trim_rotation(double az_deg, double el_deg) {
    if (az_deg == 0.0 && el_deg == 0.0) return std::nullopt;
    // The azimuth is negated: on the mirrored display a move toward -X is a move to the right.
    // +Y is already down, so the elevation keeps its sign.
    const double a = -az_deg * RAD_PER_DEG;
    const double e = el_deg * RAD_PER_DEG;
    const double ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
    // Rx(e) * Ry(a), multiplied out.
    return Matrix3{{{ca, 0.0, sa}, {se * sa, ce, -se * ca}, {-ce * sa, se, ce * ca}}};
}

DirectionAngles trim_angles(const std::optional<Matrix3>& trim_rot) {
    if (!trim_rot) return {0.0, 0.0};
    const Matrix3& r = *trim_rot;
    const double e = std::asin(std::clamp(r[2][1], -1.0, 1.0));
    const double a = std::atan2(r[0][2], r[0][0]);
    return {round4(-a * DEG_PER_RAD), round4(e * DEG_PER_RAD)};
}

Direction trimmed_direction(double x, double y, double z, const std::optional<Matrix3>& trim_rot) {
    if (!trim_rot) return {x, y, z};
    const Vector3 v = times(*trim_rot, {x, -y, z});
    return {v[0], -v[1], v[2]};
}

std::string format_direction(double x, double y, double z) {
    return "(" + foundation::format_fixed(x, 4) + ", " + foundation::format_fixed(y, 4) + ", " +
           foundation::format_fixed(z, 4) + ")";
}

std::optional<Direction> parse_direction(std::string_view text) {
    std::u32string rest = foundation::code_points(foundation::strip_unicode(text));
    std::size_t begin = 0;
    std::size_t end = rest.size();
    while (begin < end && is_bracket(rest[begin])) ++begin;
    while (end > begin && is_bracket(rest[end - 1])) --end;

    std::vector<std::string> tokens;
    std::u32string token;
    const auto end_token = [&] {
        if (!token.empty()) tokens.push_back(foundation::encode_utf8(token));
        token.clear();
    };
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = rest[i];
        if (c == U',' || foundation::is_unicode_space(c)) {
            end_token();
        } else {
            token += c;
        }
    }
    end_token();
    if (tokens.size() != 3) return std::nullopt;

    double values[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::optional<double> value = foundation::parse_real(tokens[k]);
        if (!value) return std::nullopt;
        values[k] = *value;
    }
    return Direction{values[0], values[1], values[2]};
}

Matrix3 scale_intrinsics(const Matrix3& mtx, FrameSize calib_size, FrameSize frame_size) {
    if (frame_size == calib_size) return mtx;
    if (calib_size.width == 0 || calib_size.height == 0)
        throw ProjectionError("a camera calibration measured at " + std::to_string(calib_size.width) + "x" +
                              std::to_string(calib_size.height) + " pixels cannot be rescaled");
    const double sx = static_cast<double>(frame_size.width) / calib_size.width;
    const double sy = static_cast<double>(frame_size.height) / calib_size.height;
    Matrix3 scaled = mtx;
    // The principal point scales by the plain ratio, without a half-pixel correction.
    scaled[0][0] *= sx;
    scaled[0][2] *= sx;
    scaled[1][1] *= sy;
    scaled[1][2] *= sy;
    return scaled;
}

Pixel project_vector(const std::optional<Matrix3>& mtx, const std::optional<Distortion>& dist, double x, double y,
                     double z, FrameSize frame_size, FrameSize calib_size, const std::optional<Matrix3>& trim_rot) {
    if (!mtx || !dist) return NO_PIXEL;
    Vector3 v{x, -y, z};
    if (trim_rot) v = times(*trim_rot, v);
    // In or behind the image plane there is no pixel; the trim may move a direction there. (The
    // comparison is false for NaN, which then has no coordinate below.)
    if (v[2] <= 0.0) return NO_PIXEL;
    const Matrix3 scaled = scale_intrinsics(*mtx, calib_size, frame_size);
    const std::optional<std::pair<double, double>> uv = image_point(scaled, *dist, v);
    if (!uv) return NO_PIXEL;
    // Rounded before the mirror. A coordinate no pixel holds (a direction of NaN, or a camera that
    // throws it billions of pixels out) is no pixel: callers draw an edge arrow or nothing.
    const std::optional<int> u = to_int(uv->first + 0.5), row = to_int(uv->second + 0.5);
    const std::optional<int> column = u ? to_int((frame_size.width - 1.0) - *u) : std::nullopt;
    if (!column || !row) return NO_PIXEL;
    return {*column, *row};
}

std::optional<Direction> unproject_pixel(const std::optional<Matrix3>& mtx, const std::optional<Distortion>& dist,
                                         double px, double py, FrameSize frame_size, FrameSize calib_size,
                                         const std::optional<Matrix3>& trim_rot) {
    if (!mtx || !dist) return std::nullopt;
    const double ix = (frame_size.width - 1.0) - px;
    const double iy = py;
    const Matrix3 scaled = scale_intrinsics(*mtx, calib_size, frame_size);
    cv_bridge::quiet();
    Vector3 v{};
    try {
        const std::vector<cv::Point2d> distorted{{ix, iy}};
        std::vector<cv::Point2d> normalised;
        cv::fisheye::undistortPoints(distorted, normalised, as_matx(scaled),
                                     cv::Vec4d((*dist)[0], (*dist)[1], (*dist)[2], (*dist)[3]));
        if (normalised.size() != 1) return std::nullopt;
        v = {normalised[0].x, normalised[0].y, 1.0};
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    // The undistortion gives an answer also where its iteration did not converge, a ray far from
    // the pixel's: only one that projects back onto the pixel is the pixel's direction.
    const std::optional<std::pair<double, double>> back = image_point(scaled, *dist, v);
    if (!back || !(std::hypot(back->first - ix, back->second - iy) <= 1.0)) return std::nullopt;
    if (trim_rot) v = transposed_times(*trim_rot, v);
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(n > 0.0) || !std::isfinite(n)) return std::nullopt;
    return Direction{v[0] / n, -(v[1] / n), v[2] / n};
}

std::optional<EdgeArrow> edge_arrow_points(double x, double y, double z, FrameSize frame_size, int margin,
                                           int arrow_len, const std::optional<Matrix3>& trim_rot) {
    Direction d = trimmed_direction(x, y, z, trim_rot);
    const double norm = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (norm < 1e-9) return std::nullopt;
    d = {d.x / norm, d.y / norm, d.z / norm};

    const double w = frame_size.width;
    const double h = frame_size.height;
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    // x is mirrored to match the display, y turned into the picture's downward rows.
    double dx = -d.x;
    double dy = -d.y;
    const double length = std::hypot(dx, dy);
    if (length < 0.001) return std::nullopt;  // within about 0.057 degrees of the camera axis
    dx /= length;
    dy /= length;

    double scale = 1000000.0;  // no edge ahead of the centre yet
    if (std::abs(dx) > 0.001) {
        const double edge = dx > 0 ? w - margin : margin;
        if (const double t = (edge - cx) / dx; t > 0) scale = std::min(scale, t);
    }
    if (std::abs(dy) > 0.001) {
        const double edge = dy > 0 ? h - margin : margin;
        if (const double t = (edge - cy) / dy; t > 0) scale = std::min(scale, t);
    }
    const double ex = cx + dx * scale;
    const double ey = cy + dy * scale;
    const double bx = ex - dx * arrow_len;
    const double by = ey - dy * arrow_len;
    const std::optional<int> base_x = to_int(bx), base_y = to_int(by), tip_x = to_int(ex), tip_y = to_int(ey);
    if (!base_x || !base_y || !tip_x || !tip_y) return std::nullopt;
    return EdgeArrow{{*base_x, *base_y}, {*tip_x, *tip_y}};
}

}  // namespace tarkel::doa
