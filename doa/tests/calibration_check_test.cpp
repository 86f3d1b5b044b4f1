// How a camera calibration is judged: which banked views show one pose of the board, drawn through
// a known lens, and which cameras the check refuses, each for its own reason.
#include "doa/calibration_check.h"

#include "doa/tests/rendered_chessboard.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

const testing::Board BOARD{.cols = 9, .rows = 6, .square_m = 0.025};
const double DIAGONAL_M = std::hypot(8 * 0.025, 5 * 0.025);

// The view of the board at `pose` through `camera`, its corners exactly where the lens puts them.
ChessboardView view_at(const testing::TrueCamera& camera, const testing::BoardPose& pose) {
    ChessboardView view;
    for (const cv::Vec3d& p : BOARD.corners()) view.object_points.push_back({p[0], p[1], p[2]});
    for (const cv::Point2d& p : testing::true_corners(camera, BOARD, pose)) view.image_points.push_back({p.x, p.y});
    return view;
}

// The board facing the camera 0.3 m ahead, its middle moved by `offset_m` and turned by `rvec`.
testing::BoardPose placed(const cv::Vec3d& offset_m, const cv::Vec3d& rvec = {0.1, -0.15, 0.05}) {
    return testing::BoardPose::turned(BOARD, rvec, cv::Vec3d(0.0, 0.0, 0.3) + offset_m);
}

TEST(BoardPoses, CopiesOfAPoseAreOneAndANewPlaceOrTurnIsAnother) {
    const testing::TrueCamera camera = testing::fisheye_camera();
    cv::RNG random(11);
    // A hand's shake: a fifth of a degree and a millimetre, under 1 % of the board.
    const auto shaken = [&](const testing::BoardPose& pose) { return pose.shaken(BOARD, random, 0.004, 0.001); };
    const testing::BoardPose a = placed({0, 0, 0}), b = placed({0.06, 0.02, 0.05}), c = placed({-0.05, 0.03, 0});
    // Turned about an axis through its middle by 7.5 degrees: in its own plane its corners, 12 cm
    // out, move 6.5 % of its diagonal; about its upright the picture hardly changes.
    const auto turned = [&](const cv::Vec3d& axis) {
        testing::BoardPose pose = a;
        cv::Matx33d turn;
        cv::Rodrigues(axis * 0.13, turn);
        pose.R = a.R * turn;
        pose.t = a.at(BOARD.middle()) - pose.R * BOARD.middle();
        return pose;
    };
    const auto drifted = [&](int i) { return placed({0.02 * DIAGONAL_M * i, 0, 0}); };
    ChessboardView cut = view_at(camera, a);
    cut.image_points.resize(10);  // fewer corners than the board has

    struct Case {
        const char* name;
        std::vector<ChessboardView> views;
        std::vector<int> poses;
    };
    const std::vector<Case> cases{
        {"one place, shaken",
         {view_at(camera, shaken(a)), view_at(camera, shaken(a)), view_at(camera, shaken(a))},
         {0, 0, 0}},
        {"three places, the first come back to",
         {view_at(camera, shaken(a)), view_at(camera, shaken(a)), view_at(camera, shaken(b)),
          view_at(camera, shaken(b)), view_at(camera, shaken(a)), view_at(camera, shaken(c))},
         {0, 0, 1, 1, 0, 2}},
        {"turned in its plane", {view_at(camera, a), view_at(camera, turned({0, 0, 1}))}, {0, 1}},
        {"turned about its upright", {view_at(camera, a), view_at(camera, turned({0, 1, 0}))}, {0, 0}},
        // Each pose is judged by its first view: a slow drift of 2 % a view starts a new pose
        // every third view rather than chaining into one.
        {"a slow drift",
         {view_at(camera, drifted(0)), view_at(camera, drifted(1)), view_at(camera, drifted(2)),
          view_at(camera, drifted(3)), view_at(camera, drifted(4)), view_at(camera, drifted(5)),
          view_at(camera, drifted(6))},
         {0, 0, 0, 1, 1, 1, 2}},
        {"a view of fewer corners", {view_at(camera, a), cut, view_at(camera, shaken(a))}, {0, 1, 0}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<int> poses = board_poses(row.views);
        EXPECT_EQ(poses, row.poses);
        EXPECT_EQ(distinct_poses(poses), *std::max_element(row.poses.begin(), row.poses.end()) + 1);
    }
}

TEST(CameraRefusal, RefusesWhatTheWindowCouldNotDrawAndNothingElse) {
    const testing::TrueCamera lens = testing::fisheye_camera();  // 480 x 360, fx 230, centre (243, 176)
    const std::vector<ChessboardView> views{view_at(lens, placed({-0.07, -0.04, 0}, {0.3, 0.2, 0.1})),
                                            view_at(lens, placed({0.08, 0.05, 0.02}, {-0.2, 0.3, -0.1}))};
    const auto camera = [&](double fx, double fy, double cx, double cy, Distortion dist) {
        return CalibrationResult{.mtx = {{{fx, 0.0, cx}, {0.0, fy, cy}, {0.0, 0.0, 1.0}}},
                                 .dist = dist,
                                 .rms = 0.1,
                                 .n_views = 2,
                                 .image_size = {480, 360}};
    };
    const Distortion true_terms{lens.k[0], lens.k[1], lens.k[2], lens.k[3]};
    struct Case {
        const char* name;
        CalibrationResult camera;
        std::optional<std::string> refusal;
    };
    // The picture's diagonal is 600 px: fx and fy from 60 to 6000 px.
    const std::vector<Case> cases{
        {"the lens itself", camera(230, 228, 243, 176, true_terms), std::nullopt},
        {"fy at ten diagonals", camera(230, 6000, 243, 176, true_terms), std::nullopt},
        {"a mirrored fx", camera(-230, 228, 243, 176, true_terms),
         "fx is -230 px, not 60 to 6000 px for a 480 x 360 picture"},
        {"fy past ten diagonals", camera(230, 6001, 243, 176, true_terms),
         "fy is 6001 px, not 60 to 6000 px for a 480 x 360 picture"},
        {"the centre off the picture", camera(230, 228, 480, 176, true_terms),
         "its principal point (480, 176) lies outside the 480 x 360 picture"},
        {"the centre above it", camera(230, 228, 243, -1, true_terms),
         "its principal point (243, -1) lies outside the 480 x 360 picture"},
        // With the centre 60 px from the top, theta (1 - 0.5 theta^2) reaches the picture's nearest
        // edge, 0.26 out on the plane, but stops growing at 47 degrees, short of the views' farthest
        // corner.
        {"a map that turns back", camera(230, 228, 243, 60, {-0.5, 0, 0, 0}),
         "its distortion turns back at 47 degrees from the axis, before the views' farthest corner"},
        // At 70 px the farthest corner lies 4 out on the plane: past any angle before 90 degrees.
        {"a lens too short for the views", camera(70, 70, 243, 60, {}),
         "its lens would put the views' farthest corner past 90 degrees from the axis"},
        // What no picture can have comes first (the table below).
        {"a lens too short for the picture", camera(70, 70, 243, 176, {}),
         "its lens would put the picture's nearest edge past 90 degrees from the axis"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(camera_refusal(row.camera, views, {9, 6}), row.refusal);
    }
    // theta (1 + 0.5 theta^2) grows out to the farthest corner, at 67 degrees, but the boards'
    // outer pixels lie more than 90 degrees' radius out on the plane, where the fisheye inverse
    // gives up: the window could draw no direction there.
    const std::optional<std::string> refusal = camera_refusal(camera(80, 80, 243, 176, {0.5, 0, 0, 0}), views, {9, 6});
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->starts_with("pixel (")) << *refusal;
    EXPECT_TRUE(refusal->ends_with("), which the views covered, has no direction that lands back inside the picture"))
        << *refusal;
}

// The fit's own uncertainty against the spread of the fits themselves: the same ten varied views,
// their corners found again and again with fresh noise of 0.15 px, each fitted; where those fits
// put each corner's true ray (the test's own model of the lens) spreads as the propagated
// covariance says (within 0.6 to 1.6 times, the Monte Carlo of 40 fits being good to about a
// tenth). Views square to the camera leave the focal length unknown; a pinned centre is known
// only as well as a free fit puts it.
TEST(FitUncertainty, SpreadsAsTheFitsDoAndSeesWhatTheViewsLeaveUnknown) {
    const testing::TrueCamera lens = testing::fisheye_camera();
    const std::vector<testing::BoardPose> poses{
        placed({-0.07, -0.04, 0}, {0.3, 0.2, 0.1}),      placed({0.08, 0.05, 0.02}, {-0.2, 0.3, -0.1}),
        placed({0.0, 0.0, 0.05}, {0.25, -0.3, 0.4}),     placed({-0.09, 0.05, 0.0}, {-0.3, -0.2, 0.2}),
        placed({0.09, -0.05, 0.03}, {0.2, 0.35, -0.3}),  placed({0.03, 0.06, -0.02}, {-0.35, 0.1, 0.0}),
        placed({-0.04, -0.07, 0.04}, {0.1, -0.35, 0.3}), placed({0.06, 0.0, -0.03}, {0.35, 0.25, -0.2}),
        placed({-0.08, 0.0, 0.02}, {-0.15, 0.3, 0.5}),   placed({0.0, -0.06, 0.0}, {0.3, -0.1, -0.4})};
    cv::RNG random(5);
    const auto noisy_views = [&](const std::vector<testing::BoardPose>& at) {
        std::vector<ChessboardView> views;
        for (const testing::BoardPose& pose : at) {
            ChessboardView view = view_at(lens, pose);
            for (auto& p : view.image_points) {
                p[0] += random.gaussian(0.15);
                p[1] += random.gaussian(0.15);
            }
            views.push_back(std::move(view));
        }
        return views;
    };
    const FrameSize size{lens.width, lens.height};
    const std::vector<ChessboardView> views = noisy_views(poses);
    const FisheyeFit fit = fit_fisheye(views, size, false);
    const FitUncertainty propagated = fit_uncertainty(views, {9, 6}, size, LensModel::all_terms, fit);
    ASSERT_TRUE(std::isfinite(propagated.worst_covered_px));

    // Where each fit draws the true rays of the corners of the views.
    std::vector<cv::Point2d> pixels;
    for (const testing::BoardPose& pose : poses)
        for (const auto& p : view_at(lens, pose).image_points) pixels.emplace_back(p[0], p[1]);
    std::vector<cv::Point3d> rays;
    for (const cv::Point2d& q : pixels) {
        const cv::Vec3d ray = *lens.ray(q.x, q.y);
        rays.emplace_back(ray[0], ray[1], ray[2]);
    }
    constexpr int FITS = 40;
    std::vector<std::vector<cv::Point2d>> landed;
    for (int m = 0; m < FITS; ++m) {
        const FisheyeFit again = fit_fisheye(noisy_views(poses), size, false);
        cv::Matx33d K;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) K(r, c) = again.K[r][c];
        std::vector<cv::Point2d> drawn;
        cv::fisheye::projectPoints(rays, drawn, cv::Vec3d(), cv::Vec3d(), K,
                                   cv::Vec4d(again.D[0], again.D[1], again.D[2], again.D[3]));
        landed.push_back(std::move(drawn));
    }
    double worst2 = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        cv::Point2d mean;
        for (const auto& drawn : landed) mean += drawn[i] * (1.0 / FITS);
        double spread2 = 0.0;
        for (const auto& drawn : landed) spread2 += (drawn[i] - mean).dot(drawn[i] - mean) / (FITS - 1);
        worst2 = std::max(worst2, spread2);
    }
    const double measured = ERROR_RADIUS_DEVIATIONS * std::sqrt(worst2);
    EXPECT_GE(propagated.worst_covered_px, 0.6 * measured) << measured;
    EXPECT_LE(propagated.worst_covered_px, 1.6 * measured) << measured;

    // The board square to the camera, turned only in its own plane: the same pictures come of a
    // longer lens and a farther board.
    std::vector<testing::BoardPose> square;
    for (int i = 0; i < 10; ++i)
        square.push_back(testing::BoardPose::turned(BOARD, {0.0, 0.0, 0.35 * i},
                                                    {0.04 * std::sin(1.9 * i), 0.03 * std::cos(1.3 * i), 0.3}));
    const std::vector<ChessboardView> square_views = noisy_views(square);
    const FitUncertainty square_on =
        fit_uncertainty(square_views, {9, 6}, size, LensModel::all_terms, fit_fisheye(square_views, size, false));
    EXPECT_GT(square_on.worst_covered_px, 20 * propagated.worst_covered_px);

    // A centre pinned 8 px from where the free fit puts it moves every pixel at least that far;
    // with no free fit to hold it against, nothing tells where the centre is.
    FisheyeFit pinned = fit_fisheye(views, size, false, fit, LensModel::fixed_centre);
    const std::array<double, 2> free_centre{pinned.K[0][2] + 8.0, pinned.K[1][2]};
    const FitUncertainty held = fit_uncertainty(views, {9, 6}, size, LensModel::fixed_centre, pinned, free_centre);
    EXPECT_GE(held.worst_covered_px, 8.0);
    EXPECT_LT(held.worst_covered_px, 8.0 + 2 * propagated.worst_covered_px);
    EXPECT_TRUE(std::isinf(fit_uncertainty(views, {9, 6}, size, LensModel::fixed_centre, pinned).worst_covered_px));
}

// The rules a camera is held to wherever it is loaded, from its numbers alone: the file the
// earlier tool wrote for a held board, what a hand-edited or damaged file may hold, and the
// cameras that pass.
TEST(CameraRefusal, RefusesACameraNoPictureCouldHaveFromItsNumbersAlone) {
    const auto camera = [](double fx, double fy, double cx, double cy, Distortion dist, FrameSize size = {640, 480}) {
        return CalibrationResult{.mtx = {{{fx, 0.0, cx}, {0.0, fy, cy}, {0.0, 0.0, 1.0}}},
                                 .dist = dist,
                                 .rms = 0.0,
                                 .n_views = 0,
                                 .image_size = size};
    };
    struct Case {
        const char* name;
        CalibrationResult camera;
        std::optional<std::string> refusal;
    };
    // The picture's diagonal is 800 px: fx and fy from 80 to 8000 px.
    const std::vector<Case> cases{
        {"a usual lens", camera(520, 517, 326, 233, {-0.03, 0.01, 0, 0}), std::nullopt},
        {"a wide equidistant lens", camera(200, 200, 320, 240, {}), std::nullopt},
        {"the longest lens", camera(8000, 8000, 319.5, 239.5, {}), std::nullopt},
        {"the earlier tool's held board", camera(-106982, -44889, 954, 540, {108, 0, 0, 0}, {1920, 1080}),
         "fx is -106982 px, not 220 to 22029 px for a 1920 x 1080 picture"},
        {"fx 0", camera(0, 517, 326, 233, {}), "fx is 0 px, not 80 to 8000 px for a 640 x 480 picture"},
        {"fx of 1e308", camera(1e308, 517, 326, 233, {}), "fx is 1e+308 px, not 80 to 8000 px for a 640 x 480 picture"},
        {"a NaN focal length", camera(NAN, 517, 326, 233, {}), "its camera matrix holds nan"},
        {"an infinite centre", camera(520, 517, HUGE_VAL, 233, {}), "its camera matrix holds inf"},
        {"a NaN term", camera(520, 517, 326, 233, {0, NAN, 0, 0}), "its distortion k2 is nan"},
        {"the centre right of the picture", camera(520, 517, 700, 233, {}),
         "its principal point (700, 233) lies outside the 640 x 480 picture"},
        {"the centre below it", camera(520, 517, 326, 480, {}),
         "its principal point (326, 480) lies outside the 640 x 480 picture"},
        // theta (1 + 1e308 theta^2) puts every pixel within a hundredth of a degree of the axis.
        {"a term of 1e308", camera(520, 517, 326, 233, {1e308, 0, 0, 0}),
         "its distortion puts the picture's nearest edge 0.01 degrees from the axis, nearer than any camera's"},
        // theta (1 - 2 theta^2) stops growing at 23 degrees, 0.27 out, short of the top edge at 0.45.
        {"a map that turns back", camera(520, 517, 326, 233, {-2, 0, 0, 0}),
         "its distortion turns back at 23 degrees from the axis, before the picture's nearest edge"},
        {"no picture", camera(520, 517, 0, 0, {}, {0, 480}),
         "its picture is 0 x 480 pixels, which has no pixel at all"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(camera_refusal(row.camera), row.refusal);
    }
}

}  // namespace
}  // namespace tarkel::doa
