#include "doa/calibration_check.h"

#include "doa/doa_projection.h"
#include "doa/opencv_bridge.h"
#include "foundation/text.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarkel::doa {

namespace {

using Points2 = std::vector<cv::Point2d>;
using Points3 = std::vector<cv::Point3d>;

cv::Matx33d camera(const FisheyeFit& fit) {
    cv::Matx33d K;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) K(r, c) = fit.K[r][c];
    return K;
}

cv::Vec4d terms(const FisheyeFit& fit) { return {fit.D[0], fit.D[1], fit.D[2], fit.D[3]}; }

// The squared misses of a view's corners once `fit` has posed it: the pose from the corners'
// rays on the plane (the board's own), then Gauss-Newton steps on the pixels.
std::vector<double> posed_misses(const ChessboardView& view, const FisheyeFit& fit) {
    Points3 object;
    for (const auto& p : view.object_points) object.emplace_back(p[0], p[1], p[2]);
    Points2 image;
    for (const auto& p : view.image_points) image.emplace_back(p[0], p[1]);
    const cv::Matx33d K = camera(fit);
    const cv::Vec4d D = terms(fit);
    Points2 rays;
    cv::fisheye::undistortPoints(image, rays, K, D);
    cv::Vec3d rvec, tvec;
    cv::solvePnP(object, rays, cv::Matx33d::eye(), cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE);
    Points2 projected;
    for (int step = 0; step < 10; ++step) {
        cv::Mat jacobian;
        cv::fisheye::projectPoints(object, projected, rvec, tvec, K, D, 0.0, jacobian);
        // Columns 8..13 of the library's Jacobian: the rotation's three and the translation's.
        const cv::Mat pose_columns = jacobian.colRange(8, 14);
        cv::Mat miss(static_cast<int>(object.size()) * 2, 1, CV_64F);
        for (std::size_t i = 0; i < object.size(); ++i) {
            miss.at<double>(static_cast<int>(2 * i)) = image[i].x - projected[i].x;
            miss.at<double>(static_cast<int>(2 * i + 1)) = image[i].y - projected[i].y;
        }
        cv::Mat change;
        cv::solve(pose_columns, miss, change, cv::DECOMP_SVD);
        for (int k = 0; k < 3; ++k) {
            rvec[k] += change.at<double>(k);
            tvec[k] += change.at<double>(k + 3);
        }
    }
    cv::fisheye::projectPoints(object, projected, rvec, tvec, K, D);
    std::vector<double> misses;
    for (std::size_t i = 0; i < object.size(); ++i) {
        const cv::Point2d d = image[i] - projected[i];
        misses.push_back(d.dot(d));
    }
    return misses;
}

// The pixels inside each view's outermost corners; a view of another corner count than the
// board's covers nothing.
cv::Mat covered_mask(const std::vector<ChessboardView>& views, std::pair<int, int> board_size, FrameSize size) {
    const int cols = board_size.first;
    const int rows = board_size.second;
    cv::Mat mask = cv::Mat::zeros(size.height, size.width, CV_8U);
    for (const ChessboardView& view : views) {
        if (view.image_points.size() != static_cast<std::size_t>(cols * rows)) continue;
        std::vector<cv::Point> outline;
        const auto at = [&](int col, int row) {
            const auto& p = view.image_points[static_cast<std::size_t>(row * cols + col)];
            outline.emplace_back(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])));
        };
        for (int col = 0; col < cols; ++col) at(col, 0);
        for (int row = 1; row < rows; ++row) at(cols - 1, row);
        for (int col = cols - 2; col >= 0; --col) at(col, rows - 1);
        for (int row = rows - 2; row > 0; --row) at(0, row);
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
    }
    return mask;
}

// The pixels of a grid of about 160 points across the picture's longer side.
Points2 picture_grid(FrameSize size) {
    const int step = std::max(1, std::max(size.width, size.height) / 160);
    Points2 pixels;
    for (int y = 0; y < size.height; y += step)
        for (int x = 0; x < size.width; x += step) pixels.emplace_back(x, y);
    return pixels;
}

bool inside(const cv::Mat& mask, const cv::Point2d& pixel) {
    return mask.at<unsigned char>(static_cast<int>(pixel.y), static_cast<int>(pixel.x)) != 0;
}

std::string px_text(double value) { return foundation::format_fixed(value, 0); }

std::string size_text(FrameSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

}  // namespace

std::vector<int> board_poses(const std::vector<ChessboardView>& views) {
    std::vector<std::size_t> firsts;  // each pose's first view
    std::vector<int> poses;
    for (std::size_t v = 0; v < views.size(); ++v) {
        const Corners& corners = views[v].image_points;
        const auto same = [&](std::size_t first) {
            const Corners& other = views[first].image_points;
            if (other.size() != corners.size() || other.empty()) return false;
            const double diagonal = std::hypot(other.back()[0] - other.front()[0], other.back()[1] - other.front()[1]);
            for (std::size_t i = 0; i < corners.size(); ++i)
                if (!(std::hypot(corners[i][0] - other[i][0], corners[i][1] - other[i][1]) <=
                      SAME_POSE_SHARE * diagonal))
                    return false;
            return true;
        };
        if (const auto found = std::find_if(firsts.begin(), firsts.end(), same); found != firsts.end()) {
            poses.push_back(static_cast<int>(found - firsts.begin()));
            continue;
        }
        poses.push_back(static_cast<int>(firsts.size()));
        firsts.push_back(v);
    }
    return poses;
}

int distinct_poses(const std::vector<int>& poses) {
    return poses.empty() ? 0 : *std::max_element(poses.begin(), poses.end()) + 1;
}

std::optional<HeldOutError> held_out_error(const std::vector<ChessboardView>& views, const std::vector<int>& poses,
                                           std::pair<int, int> board_size, FrameSize image_size, LensModel model,
                                           const FisheyeFit& fit) {
    cv_bridge::quiet();
    const int n_poses = distinct_poses(poses);
    if (n_poses < 2 || poses.size() != views.size()) return std::nullopt;
    const int folds = std::min(n_poses, MAX_HELD_OUT_FOLDS);

    std::vector<FisheyeFit> without;
    double missed = 0.0;
    std::size_t corners = 0;
    try {
        for (int fold = 0; fold < folds; ++fold) {
            std::vector<ChessboardView> kept;
            for (std::size_t i = 0; i < views.size(); ++i)
                if (poses[i] % folds != fold) kept.push_back(views[i]);
            without.push_back(fit_fisheye(kept, image_size, false, fit, model));
            for (std::size_t i = 0; i < views.size(); ++i)
                if (poses[i] % folds == fold)
                    for (const double miss : posed_misses(views[i], without.back())) {
                        missed += miss;
                        ++corners;
                    }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (corners == 0 || !std::isfinite(missed)) return std::nullopt;
    // The left-out corners' misses whole: the corners' noise is part of what a fit cannot
    // foresee, and taking the fit's own RMS from them left nothing of a fit that every fold
    // shared, however far off it was.
    const double unforeseen2 = missed / static_cast<double>(corners);

    const Points2 pixels = picture_grid(image_size);
    Points2 normalised;
    cv::fisheye::undistortPoints(pixels, normalised, camera(fit), terms(fit));
    Points3 rays;
    for (const cv::Point2d& p : normalised) rays.emplace_back(p.x, p.y, 1.0);
    const double diagonal2 = static_cast<double>(image_size.width) * image_size.width +
                             static_cast<double>(image_size.height) * image_size.height;
    std::vector<double> spread2(pixels.size(), 0.0);
    for (const FisheyeFit& other : without) {
        Points2 moved;
        cv::fisheye::projectPoints(rays, moved, cv::Vec3d(), cv::Vec3d(), camera(other), terms(other));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const cv::Point2d d = moved[i] - pixels[i];
            const double d2 = d.dot(d);
            spread2[i] += std::isfinite(d2) ? std::min(d2, diagonal2) : diagonal2;
        }
    }

    const cv::Mat covered = covered_mask(views, board_size, image_size);
    const double jackknife = (folds - 1.0) / folds;
    double covered_sum = 0.0, whole_sum = 0.0, worst2 = 0.0;
    std::size_t covered_count = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double expected2 = std::min(jackknife * spread2[i] + unforeseen2, diagonal2);
        whole_sum += expected2;
        if (inside(covered, pixels[i])) {
            covered_sum += expected2;
            ++covered_count;
            worst2 = std::max(worst2, expected2);
        }
    }
    HeldOutError held_out;
    held_out.folds = folds;
    held_out.whole_px = std::sqrt(whole_sum / static_cast<double>(pixels.size()));
    held_out.covered_px = covered_count > 0 ? std::sqrt(covered_sum / static_cast<double>(covered_count)) : 0.0;
    held_out.worst_covered_px = std::sqrt(worst2);
    return held_out;
}

double covered_share(const std::vector<ChessboardView>& views, std::pair<int, int> board_size, FrameSize image_size) {
    if (image_size.width <= 0 || image_size.height <= 0) return 0.0;
    const cv::Mat covered = covered_mask(views, board_size, image_size);
    return static_cast<double>(cv::countNonZero(covered)) / static_cast<double>(covered.total());
}

std::optional<std::string> camera_refusal(const CalibrationResult& camera_result,
                                          const std::vector<ChessboardView>& views, std::pair<int, int> board_size) {
    cv_bridge::quiet();
    const FrameSize size = camera_result.image_size;
    const double fx = camera_result.mtx[0][0], fy = camera_result.mtx[1][1];
    const double cx = camera_result.mtx[0][2], cy = camera_result.mtx[1][2];
    const double diagonal = std::hypot(size.width, size.height);
    const double least = FOCAL_LEAST_DIAGONALS * diagonal, most = FOCAL_MOST_DIAGONALS * diagonal;
    for (const auto& [name, f] : {std::pair{"fx", fx}, std::pair{"fy", fy}})
        if (!(f >= least && f <= most))
            return std::string(name) + " is " + px_text(f) + " px, not " + px_text(least) + " to " + px_text(most) +
                   " px for a " + size_text(size) + " picture";
    if (!(cx >= 0 && cx <= size.width - 1.0 && cy >= 0 && cy <= size.height - 1.0))
        return "its principal point (" + px_text(cx) + ", " + px_text(cy) + ") lies outside the " + size_text(size) +
               " picture";

    // The angle the views' farthest corner needs: the radius of the normalised plane it lies at,
    // reached while the map still grows. No pixel of a board lies farther out than its farthest
    // corner: the radius is convex over the picture, so over a board it is largest at a corner.
    double farthest = 0.0;
    for (const ChessboardView& view : views)
        for (const auto& p : view.image_points)
            farthest = std::max(farthest, std::hypot((p[0] - cx) / fx, (p[1] - cy) / fy));
    const Distortion& k = camera_result.dist;
    const auto radius = [&](double t) {
        const double t2 = t * t;
        return t * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
    };
    const auto slope = [&](double t) {
        const double t2 = t * t;
        return 1 + t2 * (3 * k[0] + t2 * (5 * k[1] + t2 * (7 * k[2] + t2 * 9 * k[3])));
    };
    constexpr int STEPS = 9000;  // a hundredth of a degree each
    constexpr double RIGHT_ANGLE = std::numbers::pi / 2;
    for (int i = 0;; ++i) {
        const double t = RIGHT_ANGLE * i / STEPS;
        if (radius(t) >= farthest) break;
        if (i == STEPS)
            return std::string("its lens would put the views' farthest corner past 90 degrees from the axis");
        if (!(slope(t) > 0))
            return "its distortion turns back at " + foundation::format_fixed(t * 180 / std::numbers::pi, 0) +
                   " degrees from the axis, before the views' farthest corner";
    }

    // Each pixel the boards covered through the camera window's own arithmetic: its direction,
    // and that direction drawn again, in the displayed (mirrored) frame the window shows.
    const cv::Mat covered = covered_mask(views, board_size, size);
    for (const cv::Point2d& pixel : picture_grid(size)) {
        if (!inside(covered, pixel)) continue;
        const double shown_x = size.width - 1 - pixel.x;
        const std::optional<Direction> ray =
            unproject_pixel(camera_result.mtx, camera_result.dist, shown_x, pixel.y, size, size);
        const Pixel back =
            ray ? project_vector(camera_result.mtx, camera_result.dist, ray->x, ray->y, ray->z, size, size) : NO_PIXEL;
        if (back == NO_PIXEL || back.x < 0 || back.x >= size.width || back.y < 0 || back.y >= size.height)
            return "pixel (" + px_text(pixel.x) + ", " + px_text(pixel.y) +
                   "), which the views covered, has no direction that lands back inside the picture";
    }
    return std::nullopt;
}

}  // namespace tarkel::doa
