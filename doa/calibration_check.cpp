#include "doa/calibration_check.h"

#include "doa/opencv_bridge.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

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

}  // namespace

std::optional<HeldOutError> held_out_error(const std::vector<ChessboardView>& views, std::pair<int, int> board_size,
                                           FrameSize image_size, LensModel model, const FisheyeFit& fit) {
    cv_bridge::quiet();
    const int n = static_cast<int>(views.size());
    if (n < 2) return std::nullopt;
    const int folds = std::min(n, MAX_HELD_OUT_FOLDS);

    std::vector<FisheyeFit> without;
    double missed = 0.0;
    std::size_t corners = 0;
    try {
        for (int fold = 0; fold < folds; ++fold) {
            std::vector<ChessboardView> kept;
            for (int i = 0; i < n; ++i)
                if (i % folds != fold) kept.push_back(views[static_cast<std::size_t>(i)]);
            without.push_back(fit_fisheye(kept, image_size, false, fit, model));
            for (int i = fold; i < n; i += folds)
                for (const double miss : posed_misses(views[static_cast<std::size_t>(i)], without.back())) {
                    missed += miss;
                    ++corners;
                }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (corners == 0 || !std::isfinite(missed)) return std::nullopt;
    const double unforeseen2 = std::max(0.0, missed / static_cast<double>(corners) - fit.rms * fit.rms);

    // A grid of about 160 points across the picture's longer side.
    const int step = std::max(1, std::max(image_size.width, image_size.height) / 160);
    Points2 pixels;
    for (int y = 0; y < image_size.height; y += step)
        for (int x = 0; x < image_size.width; x += step) pixels.emplace_back(x, y);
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
        if (covered.at<unsigned char>(static_cast<int>(pixels[i].y), static_cast<int>(pixels[i].x)) != 0) {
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

}  // namespace tarkel::doa
