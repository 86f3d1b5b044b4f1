#pragma once
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

// Chessboard views drawn through a known camera, for the tests of the camera calibration. The
// camera's model is written here apart from the vision library the calibration fits with: the
// fisheye (Kannala-Brandt) lens, whose ray at angle theta from the axis lands at radius
// theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8) of the normalised plane, or a
// pinhole, ideal or with Brown's radial terms (the ray at radius r of the normalised plane lands at
// r (1 + b1 r^2 + b2 r^4), barrel for b1 < 0), which no finite set of the fisheye terms is. Each
// pixel is the mean of 3 x 3 samples (or as many as the renderer is told), each where its ray
// meets the board's plane: a printed board of dark and light squares with a light margin of a
// square, on grey.
//
//     const TrueCamera camera = fisheye_camera();
//     const ViewRenderer renderer(camera);
//     const cv::Mat frame = renderer.render(board, *pose_towards(camera, board, {0, 0}, 0.3, tilt));
namespace tarkel::doa::testing {

/// The camera views are drawn through; pixels of the raw (unmirrored) frame.
struct TrueCamera {
    double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0;
    std::array<double, 4> k{};
    bool pinhole = false;
    /// A pinhole's radial terms b1, b2.
    std::array<double, 2> brown{};
    int width = 0, height = 0;

    [[nodiscard]] double theta_d(double theta) const {
        const double t2 = theta * theta;
        return theta * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
    }
    [[nodiscard]] double brown_r(double r) const {
        const double r2 = r * r;
        return r * (1 + r2 * (brown[0] + r2 * brown[1]));
    }
    /// The slope of brown_r at `r`.
    [[nodiscard]] double brown_slope(double r) const {
        const double r2 = r * r;
        return 1 + r2 * (3 * brown[0] + r2 * 5 * brown[1]);
    }
    /// Where the direction (x, y, z), z > 0, lands.
    [[nodiscard]] cv::Point2d project(const cv::Vec3d& d) const {
        const double a = d[0] / d[2], b = d[1] / d[2], r = std::hypot(a, b);
        const double s = r == 0.0 ? 1.0 : pinhole ? brown_r(r) / r : theta_d(std::atan(r)) / r;
        return {fx * s * a + cx, fy * s * b + cy};
    }
    /// The ray (x, y, 1) that lands on pixel (u, v); none for a fisheye pixel past 90 degrees or a
    /// Brown pixel past the radius where its terms turn back.
    [[nodiscard]] std::optional<cv::Vec3d> ray(double u, double v) const {
        const double xd = (u - cx) / fx, yd = (v - cy) / fy, rd = std::hypot(xd, yd);
        if (rd < 1e-12 || (pinhole && brown == std::array<double, 2>{})) return cv::Vec3d(xd, yd, 1.0);
        if (pinhole) {
            double r = rd;
            for (int i = 0; i < 50; ++i) {  // Newton's method on brown_r
                const double slope = brown_slope(r);
                if (!(slope > 0)) return std::nullopt;
                const double step = (brown_r(r) - rd) / slope;
                r -= step;
                if (std::abs(step) < 1e-15) break;
            }
            if (!(r > 0 && brown_slope(r) > 0 && std::abs(brown_r(r) - rd) < 1e-9)) return std::nullopt;
            return cv::Vec3d(xd / rd * r, yd / rd * r, 1.0);
        }
        double t = std::min(rd, 1.5);
        for (int i = 0; i < 50; ++i) {  // Newton's method on theta_d
            const double t2 = t * t;
            const double slope = 1 + t2 * (3 * k[0] + t2 * (5 * k[1] + t2 * (7 * k[2] + t2 * 9 * k[3])));
            const double step = (theta_d(t) - rd) / slope;
            t -= step;
            if (std::abs(step) < 1e-15) break;
        }
        if (!(t > 0 && t < std::numbers::pi / 2 - 0.01)) return std::nullopt;
        const double r = std::tan(t);
        return cv::Vec3d(xd / rd * r, yd / rd * r, 1.0);
    }
};

/// A fisheye lens with all four terms, 480 x 360, its centre a few pixels off the picture's.
inline TrueCamera fisheye_camera() {
    return {.fx = 230.0,
            .fy = 228.0,
            .cx = 243.0,
            .cy = 176.0,
            .k = {-0.03, 0.01, -0.004, 0.0005},
            .pinhole = false,
            .width = 480,
            .height = 360};
}
/// An ideal pinhole of about 72 x 57 degrees, 480 x 360, its centre off the picture's the other way.
inline TrueCamera pinhole_camera() {
    return {.fx = 330.0, .fy = 330.0, .cx = 236.0, .cy = 183.0, .k = {}, .pinhole = true, .width = 480, .height = 360};
}

/// A pinhole with barrel distortion, 1920 x 1080, its centre a little off the picture's.
inline TrueCamera barrel_camera() {
    return {.fx = 1450.0,
            .fy = 1446.0,
            .cx = 958.0,
            .cy = 545.0,
            .k = {},
            .pinhole = true,
            .brown = {-0.3, 0.05},
            .width = 1920,
            .height = 1080};
}

/// A pinhole with milder barrel distortion, 640 x 480 (about 63 x 49 degrees), its centre off the
/// picture's.
inline TrueCamera mild_barrel_camera() {
    return {.fx = 520.0,
            .fy = 517.0,
            .cx = 326.0,
            .cy = 233.0,
            .k = {},
            .pinhole = true,
            .brown = {-0.22, 0.05},
            .width = 640,
            .height = 480};
}

/// A printed board: inner corners along a row and a column, the side of a square.
struct Board {
    int cols = 9, rows = 6;
    double square_m = 0.02;

    /// The inner corners on the board, metres, along a row first (the detector's order).
    [[nodiscard]] std::vector<cv::Vec3d> corners() const {
        std::vector<cv::Vec3d> points;
        for (int k = 0; k < cols * rows; ++k) points.emplace_back((k % cols) * square_m, (k / cols) * square_m, 0.0);
        return points;
    }
    [[nodiscard]] cv::Vec3d middle() const { return {(cols - 1) * square_m / 2, (rows - 1) * square_m / 2, 0.0}; }
};

/// Where a board stands: a board point p is at R p + t in the camera's frame, metres.
struct BoardPose {
    cv::Matx33d R = cv::Matx33d::eye();
    cv::Vec3d t;

    /// Turned by `rvec` about its middle, the middle at `middle_m`.
    static BoardPose turned(const Board& board, const cv::Vec3d& rvec, const cv::Vec3d& middle_m) {
        BoardPose pose;
        cv::Rodrigues(rvec, pose.R);
        pose.t = middle_m - pose.R * board.middle();
        return pose;
    }
    [[nodiscard]] cv::Vec3d at(const cv::Vec3d& board_point) const { return R * board_point + t; }
    /// As a hand holding the board still moves it: turned about its middle by up to `turn_rad`
    /// and moved by up to `move_m` along each axis, drawn from `random`.
    [[nodiscard]] BoardPose shaken(const Board& board, cv::RNG& random, double turn_rad, double move_m) const {
        const cv::Vec3d rvec(random.uniform(-turn_rad, turn_rad), random.uniform(-turn_rad, turn_rad),
                             random.uniform(-turn_rad, turn_rad));
        cv::Matx33d turn;
        cv::Rodrigues(rvec, turn);
        const cv::Vec3d middle = at(board.middle());
        BoardPose pose;
        pose.R = turn * R;
        pose.t = middle +
                 cv::Vec3d(random.uniform(-move_m, move_m), random.uniform(-move_m, move_m),
                           random.uniform(-move_m, move_m)) -
                 pose.R * board.middle();
        return pose;
    }
};

/// Where the camera shows the board's inner corners.
inline std::vector<cv::Point2d> true_corners(const TrueCamera& camera, const Board& board, const BoardPose& pose) {
    std::vector<cv::Point2d> pixels;
    for (const cv::Vec3d& p : board.corners()) pixels.push_back(camera.project(pose.at(p)));
    return pixels;
}

/// The pose nearest to showing the board's middle at pixel `target` (which may lie outside the
/// picture) that keeps the board out to `margin_squares` beyond its inner corners inside the
/// picture: facing the camera along that pixel's ray at `distance_m`, then turned by `tilt`
/// about its middle. None when no pixel does.
inline std::optional<BoardPose> pose_towards(const TrueCamera& camera, const Board& board, cv::Point2d target,
                                             double distance_m, const cv::Vec3d& tilt, double margin_squares = 2.0) {
    cv::Matx33d own;
    cv::Rodrigues(tilt, own);
    const auto place = [&](double u, double v) -> std::optional<BoardPose> {
        const std::optional<cv::Vec3d> ray = camera.ray(u, v);
        if (!ray) return std::nullopt;
        const cv::Vec3d axis = cv::normalize(*ray);
        const cv::Vec3d turn = cv::Vec3d(0, 0, 1).cross(axis);
        cv::Matx33d facing = cv::Matx33d::eye();
        if (const double sine = cv::norm(turn); sine > 1e-9)
            cv::Rodrigues(turn * (std::asin(std::min(1.0, sine)) / sine), facing);
        BoardPose pose;
        pose.R = facing * own;
        pose.t = distance_m * axis - pose.R * board.middle();
        // The outline `margin_squares` out from the inner corners, 40 points a side.
        const double m = margin_squares, x1 = board.cols - 1 + m, y1 = board.rows - 1 + m;
        for (int i = 0; i <= 40; ++i) {
            const double x = -m + (x1 + m) * i / 40.0, y = -m + (y1 + m) * i / 40.0;
            for (const auto& [bx, by] : {std::pair{x, -m}, std::pair{x, y1}, std::pair{-m, y}, std::pair{x1, y}}) {
                const cv::Vec3d p = pose.at({bx * board.square_m, by * board.square_m, 0.0});
                if (p[2] <= 0) return std::nullopt;
                const cv::Point2d px = camera.project(p);
                if (!(px.x >= 3 && px.x <= camera.width - 4 && px.y >= 3 && px.y <= camera.height - 4))
                    return std::nullopt;
            }
        }
        return pose;
    };
    // Every 16 pixels, then every 2 around the nearest that fits.
    std::optional<BoardPose> best;
    double best_distance = HUGE_VAL;
    cv::Point2d at(camera.cx, camera.cy);
    for (const auto& [step, span] : {std::pair{16.0, 1e9}, std::pair{2.0, 16.0}}) {
        const double u0 = std::max(0.0, at.x - span), u1 = std::min(camera.width - 1.0, at.x + span);
        const double v0 = std::max(0.0, at.y - span), v1 = std::min(camera.height - 1.0, at.y + span);
        for (double v = v0; v <= v1; v += step)
            for (double u = u0; u <= u1; u += step)
                if (const double d = std::hypot(u - target.x, v - target.y); d < best_distance)
                    if (std::optional<BoardPose> pose = place(u, v)) {
                        best = pose;
                        best_distance = d;
                        at = {u, v};
                    }
    }
    return best;
}

/// Draws boards through one camera; the rays of its samples are found once, as floats (a ray
/// meets a board a third of a metre off within a tenth of a micrometre), z = 0 for none. Each
/// pixel is the mean of `samples` x `samples` (3 unless told: a large picture may take fewer, at
/// the cost of stair-stepped edges that move its corners by tenths of a pixel).
class ViewRenderer {
public:
    explicit ViewRenderer(const TrueCamera& camera, int samples = 3)
        : width_(camera.width), height_(camera.height), samples_(samples) {
        rays_.reserve(static_cast<std::size_t>(width_ * height_ * samples_ * samples_));
        for (int v = 0; v < height_ * samples_; ++v)
            for (int u = 0; u < width_ * samples_; ++u) {
                const std::optional<cv::Vec3d> ray = camera.ray((u + 0.5) / samples_ - 0.5, (v + 0.5) / samples_ - 0.5);
                rays_.push_back(ray ? cv::Vec3f(*ray) : cv::Vec3f());
            }
    }

    /// The board at `pose`, 8-bit BGR.
    [[nodiscard]] cv::Mat render(const Board& board, const BoardPose& pose) const {
        const cv::Vec3d normal(pose.R(0, 2), pose.R(1, 2), pose.R(2, 2));
        const double reach = normal.dot(pose.t);
        const cv::Matx33d back = pose.R.t();
        cv::Mat image(height_, width_, CV_8UC3);
        for (int v = 0; v < height_; ++v)
            for (int u = 0; u < width_; ++u) {
                double sum = 0.0;
                for (int j = 0; j < samples_; ++j)
                    for (int i = 0; i < samples_; ++i)
                        sum += level(
                            board,
                            rays_[static_cast<std::size_t>((v * samples_ + j) * width_ * samples_ + u * samples_ + i)],
                            normal, reach, back, pose.t);
                const auto g = static_cast<unsigned char>(std::lround(sum / (samples_ * samples_)));
                image.at<cv::Vec3b>(v, u) = cv::Vec3b(g, g, g);
            }
        return image;
    }

private:
    // The grey level a sample's ray sees: the board's plane where it meets it, else the grey.
    static double level(const Board& board, const std::optional<cv::Vec3d>& ray, const cv::Vec3d& normal, double reach,
                        const cv::Matx33d& back, const cv::Vec3d& t) {
        constexpr double GREY = 128.0, DARK = 20.0, LIGHT = 235.0;
        if (!ray) return GREY;
        const double facing = normal.dot(*ray);
        if (std::abs(facing) < 1e-12 || reach / facing <= 0) return GREY;
        const cv::Vec3d q = back * (*ray * (reach / facing) - t);
        const double x = q[0] / board.square_m, y = q[1] / board.square_m;
        if (!(x >= -2 && x < board.cols + 1 && y >= -2 && y < board.rows + 1)) return GREY;
        const bool printed = x >= -1 && x < board.cols && y >= -1 && y < board.rows;
        const bool dark = printed && (static_cast<int>(std::floor(x)) + static_cast<int>(std::floor(y))) % 2 == 0;
        return dark ? DARK : LIGHT;
    }

    int width_, height_, samples_;
    std::vector<cv::Vec3f> rays_;
};

}  // namespace tarkel::doa::testing
