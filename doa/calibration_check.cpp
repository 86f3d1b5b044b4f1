#include "doa/calibration_check.h"

#include "doa/doa_projection.h"
#include "doa/opencv_bridge.h"
#include "foundation/text.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace tarkel::doa {

namespace {

using Points2 = std::vector<cv::Point2d>;
using Points3 = std::vector<cv::Point3d>;

// The columns of the vision library's fisheye Jacobian: fx, fy, cx, cy, k1..k4, then the
// rotation's three and the translation's three.
constexpr int POSE_COLUMNS = 8;

cv::Matx33d camera(const FisheyeFit& fit) {
    cv::Matx33d K;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) K(r, c) = fit.K[r][c];
    return K;
}

cv::Vec4d terms(const FisheyeFit& fit) { return {fit.D[0], fit.D[1], fit.D[2], fit.D[3]}; }

// Where `fit` poses a view: the pose from the corners' rays on the plane (the board's own), then
// Gauss-Newton steps on the pixels.
struct ViewPose {
    cv::Vec3d rvec, tvec;
};

ViewPose pose_view(const Points3& object, const Points2& image, const FisheyeFit& fit) {
    const cv::Matx33d K = camera(fit);
    const cv::Vec4d D = terms(fit);
    Points2 rays;
    cv::fisheye::undistortPoints(image, rays, K, D);
    ViewPose pose;
    cv::solvePnP(object, rays, cv::Matx33d::eye(), cv::noArray(), pose.rvec, pose.tvec, false, cv::SOLVEPNP_IPPE);
    Points2 projected;
    for (int step = 0; step < 10; ++step) {
        cv::Mat jacobian;
        cv::fisheye::projectPoints(object, projected, pose.rvec, pose.tvec, K, D, 0.0, jacobian);
        const cv::Mat pose_columns = jacobian.colRange(POSE_COLUMNS, POSE_COLUMNS + 6);
        cv::Mat miss(static_cast<int>(object.size()) * 2, 1, CV_64F);
        for (std::size_t i = 0; i < object.size(); ++i) {
            miss.at<double>(static_cast<int>(2 * i)) = image[i].x - projected[i].x;
            miss.at<double>(static_cast<int>(2 * i + 1)) = image[i].y - projected[i].y;
        }
        cv::Mat change;
        cv::solve(pose_columns, miss, change, cv::DECOMP_SVD);
        for (int k = 0; k < 3; ++k) {
            pose.rvec[k] += change.at<double>(k);
            pose.tvec[k] += change.at<double>(k + 3);
        }
    }
    return pose;
}

Points3 object_of(const ChessboardView& view) {
    Points3 object;
    for (const auto& p : view.object_points) object.emplace_back(p[0], p[1], p[2]);
    return object;
}

Points2 image_of(const ChessboardView& view) {
    Points2 image;
    for (const auto& p : view.image_points) image.emplace_back(p[0], p[1]);
    return image;
}

// The squared misses of a view's corners once `fit` has posed it.
std::vector<double> posed_misses(const ChessboardView& view, const FisheyeFit& fit) {
    const Points3 object = object_of(view);
    const Points2 image = image_of(view);
    const ViewPose pose = pose_view(object, image, fit);
    Points2 projected;
    cv::fisheye::projectPoints(object, projected, pose.rvec, pose.tvec, camera(fit), terms(fit));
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

// The pixels of the picture's grid that the views' boards covered.
Points2 covered_pixels(const std::vector<ChessboardView>& views, std::pair<int, int> board_size, FrameSize size) {
    const cv::Mat covered = covered_mask(views, board_size, size);
    Points2 pixels;
    for (const cv::Point2d& pixel : picture_grid(size))
        if (inside(covered, pixel)) pixels.push_back(pixel);
    return pixels;
}

// Each pixel's ray in the camera's frame: (x, y, 1) through the point of the normalised plane the
// lens draws it from.
Points3 rays_of(const Points2& pixels, const cv::Matx33d& K, const cv::Vec4d& D) {
    Points2 normalised;
    cv::fisheye::undistortPoints(pixels, normalised, K, D);
    Points3 rays;
    for (const cv::Point2d& p : normalised) rays.emplace_back(p.x, p.y, 1.0);
    return rays;
}

// The fisheye Jacobian's columns of the lens terms `model` fits.
std::vector<int> free_columns(LensModel model) {
    switch (model) {
        case LensModel::k1_only:
            return {0, 1, 2, 3, 4};
        case LensModel::fixed_centre:
            return {0, 1, 4, 5, 6, 7};
        case LensModel::all_terms:
            break;
    }
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

// A figure in whole pixels; one no camera could have in the shortest form that says it ("1e+308").
std::string px_text(double value) {
    return std::abs(value) < 1e7 ? foundation::format_fixed(value, 0) : foundation::repr_real(value);
}

std::string size_text(FrameSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// Where the fisheye map theta (1 + k1 theta^2 + ... + k4 theta^8) of `k` reaches a radius of the
// normalised plane, searched a hundredth of a degree at a time out to 90 degrees: the angle it
// reaches it at, in radians, while it still grows; else the angle where it turns back (none for a
// map that passes 90 degrees first).
struct Reach {
    std::optional<double> at_rad;
    std::optional<double> turned_rad;
};

Reach map_reach(const Distortion& k, double radius) {
    constexpr int STEPS = 9000;
    for (int i = 0; i <= STEPS; ++i) {
        const double t = std::numbers::pi / 2 * i / STEPS, t2 = t * t;
        if (t * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3])))) >= radius) return {t, std::nullopt};
        // On the axis the slope is 1 whatever the terms (the product below would be 0 times inf
        // for a term of 1e308).
        if (i > 0 && !(1 + t2 * (3 * k[0] + t2 * (5 * k[1] + t2 * (7 * k[2] + t2 * 9 * k[3]))) > 0))
            return {std::nullopt, t};
    }
    return {};
}

std::string degrees_text(double rad, int decimals) {
    return foundation::format_fixed(rad * 180 / std::numbers::pi, decimals);
}

// Why a map that does not reach `what` is refused.
std::string unreached(const Reach& reach, const std::string& what) {
    if (reach.turned_rad)
        return "its distortion turns back at " + degrees_text(*reach.turned_rad, 0) +
               " degrees from the axis, before " + what;
    return "its lens would put " + what + " past 90 degrees from the axis";
}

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
    const Points3 rays = rays_of(pixels, camera(fit), terms(fit));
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

FitUncertainty fit_uncertainty(const std::vector<ChessboardView>& views, std::pair<int, int> board_size,
                               FrameSize image_size, LensModel model, const FisheyeFit& fit,
                               const std::optional<std::array<double, 2>>& free_centre) {
    cv_bridge::quiet();
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    const FitUncertainty none{.covered_px = unbounded, .worst_covered_px = unbounded};
    if (model == LensModel::fixed_centre && !free_centre) return none;
    const std::vector<int> columns = free_columns(model);
    const int p = static_cast<int>(columns.size());
    const cv::Matx33d K = camera(fit);
    const cv::Vec4d D = terms(fit);

    // The normal equations of every corner's miss in the intrinsics and each view's pose, the
    // poses eliminated (each view's 6 x 6 block folded into the intrinsics' block: its Schur
    // complement), so that what a pose can take up of a change of the lens is not counted as known.
    cv::Mat reduced = cv::Mat::zeros(p, p, CV_64F);
    double missed2 = 0.0;
    std::size_t misses = 0;
    try {
        for (const ChessboardView& view : views) {
            const Points3 object = object_of(view);
            const Points2 image = image_of(view);
            const ViewPose pose = pose_view(object, image, fit);
            Points2 projected;
            cv::Mat jacobian;
            cv::fisheye::projectPoints(object, projected, pose.rvec, pose.tvec, K, D, 0.0, jacobian);
            cv::Mat lens(jacobian.rows, p, CV_64F);
            for (int c = 0; c < p; ++c) jacobian.col(columns[static_cast<std::size_t>(c)]).copyTo(lens.col(c));
            const cv::Mat placing = jacobian.colRange(POSE_COLUMNS, POSE_COLUMNS + 6);
            const cv::Mat cross = lens.t() * placing;
            cv::Mat own_inverse;
            if (cv::invert(placing.t() * placing, own_inverse, cv::DECOMP_CHOLESKY) == 0) return none;
            reduced += lens.t() * lens - cross * own_inverse * cross.t();
            for (std::size_t i = 0; i < image.size(); ++i) {
                const cv::Point2d d = image[i] - projected[i];
                missed2 += d.dot(d);
            }
            misses += 2 * image.size();
        }
    } catch (const cv::Exception&) {
        return none;
    }
    const double freedom = static_cast<double>(misses) - p - 6.0 * static_cast<double>(views.size());
    if (!(freedom > 0) || !std::isfinite(missed2)) return none;
    // The corners' own noise, as the fit's misses tell it.
    const double noise2 = missed2 / freedom;

    // Scaled to a unit diagonal, so that a focal length of hundreds of pixels and a term of
    // tenths weigh alike: a direction the views leave unknown is then an eigenvalue near 0.
    cv::Mat scale(p, 1, CV_64F);
    for (int i = 0; i < p; ++i) {
        const double d = reduced.at<double>(i, i);
        if (!(d > 0) || !std::isfinite(d)) return none;
        scale.at<double>(i) = 1.0 / std::sqrt(d);
    }
    const cv::Mat unit = reduced.mul(scale * scale.t());
    cv::Mat eigenvalues;
    cv::eigen(unit, eigenvalues);
    double least = 0.0, most = 0.0;
    cv::minMaxLoc(eigenvalues, &least, &most);
    if (!(least > UNKNOWN_DIRECTION_SHARE * most)) return none;
    cv::Mat unit_inverse;
    cv::invert(unit, unit_inverse, cv::DECOMP_EIG);
    const cv::Mat covariance = noise2 * unit_inverse.mul(scale * scale.t());

    // Each covered pixel's ray, held in the camera's frame (the array's directions are), drawn
    // through lenses the covariance allows: the spread of where it lands.
    const Points2 pixels = covered_pixels(views, board_size, image_size);
    if (pixels.empty()) return {};
    Points2 landed;
    cv::Mat jacobian;
    try {
        cv::fisheye::projectPoints(rays_of(pixels, K, D), landed, cv::Vec3d(), cv::Vec3d(), K, D, 0.0, jacobian);
    } catch (const cv::Exception&) {
        return none;
    }
    // A pinned centre is known only as well as where a fit that frees it puts it: every pixel
    // moves with it.
    double pinned2 = 0.0;
    if (model == LensModel::fixed_centre)
        pinned2 = std::pow((*free_centre)[0] - fit.K[0][2], 2) + std::pow((*free_centre)[1] - fit.K[1][2], 2);
    const double radius2 = ERROR_RADIUS_DEVIATIONS * ERROR_RADIUS_DEVIATIONS;
    double sum2 = 0.0, worst2 = 0.0;
    std::vector<double> g(static_cast<std::size_t>(p));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        double spread2 = 0.0;
        for (int row = 0; row < 2; ++row) {
            const double* derivatives = jacobian.ptr<double>(static_cast<int>(2 * i) + row);
            for (int c = 0; c < p; ++c)
                g[static_cast<std::size_t>(c)] = derivatives[columns[static_cast<std::size_t>(c)]];
            for (int a = 0; a < p; ++a) {
                const double* cov_row = covariance.ptr<double>(a);
                double along = 0.0;
                for (int b = 0; b < p; ++b) along += cov_row[b] * g[static_cast<std::size_t>(b)];
                spread2 += g[static_cast<std::size_t>(a)] * along;
            }
        }
        const double error2 = radius2 * spread2 + pinned2;
        if (!std::isfinite(error2)) return none;
        sum2 += error2;
        worst2 = std::max(worst2, error2);
    }
    return {.covered_px = std::sqrt(sum2 / static_cast<double>(pixels.size())), .worst_covered_px = std::sqrt(worst2)};
}

double covered_share(const std::vector<ChessboardView>& views, std::pair<int, int> board_size, FrameSize image_size) {
    if (image_size.width <= 0 || image_size.height <= 0) return 0.0;
    const cv::Mat covered = covered_mask(views, board_size, image_size);
    return static_cast<double>(cv::countNonZero(covered)) / static_cast<double>(covered.total());
}

std::optional<std::string> camera_refusal(const Matrix3& mtx, const Distortion& dist, FrameSize size) {
    if (!(size.width > 0 && size.height > 0))
        return "its picture is " + size_text(size) + " pixels, which has no pixel at all";
    static constexpr const char* TERMS[] = {"k1", "k2", "k3", "k4"};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(mtx[r][c])) return "its camera matrix holds " + foundation::repr_real(mtx[r][c]);
    for (std::size_t k = 0; k < 4; ++k)
        if (!std::isfinite(dist[k]))
            return "its distortion " + std::string(TERMS[k]) + " is " + foundation::repr_real(dist[k]);
    const double fx = mtx[0][0], fy = mtx[1][1];
    const double cx = mtx[0][2], cy = mtx[1][2];
    const double diagonal = std::hypot(size.width, size.height);
    const double least = FOCAL_LEAST_DIAGONALS * diagonal, most = FOCAL_MOST_DIAGONALS * diagonal;
    for (const auto& [name, f] : {std::pair{"fx", fx}, std::pair{"fy", fy}})
        if (!(f >= least && f <= most))
            return std::string(name) + " is " + px_text(f) + " px, not " + px_text(least) + " to " + px_text(most) +
                   " px for a " + size_text(size) + " picture";
    if (!(cx >= 0 && cx <= size.width - 1.0 && cy >= 0 && cy <= size.height - 1.0))
        return "its principal point (" + px_text(cx) + ", " + px_text(cy) + ") lies outside the " + size_text(size) +
               " picture";
    // Every camera shows its picture out to the nearest edge: the map must reach it growing, and
    // no nearer the axis than a lens FOCAL_MOST_DIAGONALS long would put it.
    const std::pair<double, double> edges[] = {{cx / fx, cx},
                                               {(size.width - 1 - cx) / fx, size.width - 1 - cx},
                                               {cy / fy, cy},
                                               {(size.height - 1 - cy) / fy, size.height - 1 - cy}};
    const auto nearest = *std::min_element(std::begin(edges), std::end(edges));
    const Reach edge = map_reach(dist, nearest.first);
    if (!edge.at_rad) return unreached(edge, "the picture's nearest edge");
    if (*edge.at_rad > 0 && nearest.second / *edge.at_rad > most)
        return "its distortion puts the picture's nearest edge " + degrees_text(*edge.at_rad, 2) +
               " degrees from the axis, nearer than any camera's";
    return std::nullopt;
}

std::optional<std::string> camera_refusal(const CalibrationResult& camera_result) {
    return camera_refusal(camera_result.mtx, camera_result.dist, camera_result.image_size);
}

std::optional<std::string> camera_refusal(const CalibrationResult& camera_result,
                                          const std::vector<ChessboardView>& views, std::pair<int, int> board_size) {
    cv_bridge::quiet();
    if (std::optional<std::string> refusal = camera_refusal(camera_result)) return refusal;
    const FrameSize size = camera_result.image_size;
    const double fx = camera_result.mtx[0][0], fy = camera_result.mtx[1][1];
    const double cx = camera_result.mtx[0][2], cy = camera_result.mtx[1][2];

    // The angle the views' farthest corner needs: the radius of the normalised plane it lies at,
    // reached while the map still grows. No pixel of a board lies farther out than its farthest
    // corner: the radius is convex over the picture, so over a board it is largest at a corner.
    double farthest = 0.0;
    for (const ChessboardView& view : views)
        for (const auto& p : view.image_points)
            farthest = std::max(farthest, std::hypot((p[0] - cx) / fx, (p[1] - cy) / fy));
    if (const Reach corner = map_reach(camera_result.dist, farthest); !corner.at_rad)
        return unreached(corner, "the views' farthest corner");

    // Each pixel the boards covered through the camera window's own arithmetic: its direction,
    // and that direction drawn again, in the displayed (mirrored) frame the window shows.
    for (const cv::Point2d& pixel : covered_pixels(views, board_size, size)) {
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

CalibrationLoad load_camera_calibration(const std::filesystem::path& path) {
    const CalibrationFile file = read_calibration(path);
    if (!file.mtx || !file.dist) return {};
    CameraCalibration calibration{.mtx = camera_matrix(*file.mtx),
                                  .dist = distortion_coefficients(*file.dist),
                                  .calib_size = file.size.value_or(CALIB_NATIVE),
                                  .size_recorded = file.size.has_value(),
                                  .rms = file.rms,
                                  .frame_convention = file.frame_convention};
    if (std::optional<std::string> refusal = camera_refusal(calibration.mtx, calibration.dist, calibration.calib_size))
        return {std::nullopt, std::move(refusal)};
    return {std::move(calibration), std::nullopt};
}

}  // namespace tarkel::doa
