// How a camera calibration is judged: which banked views show one pose of the board, drawn through
// a known lens, and which cameras the check refuses, each for its own reason.
#include "doa/calibration_check.h"

#include "doa/tests/rendered_chessboard.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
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
        // theta (1 - 0.5 theta^2) stops growing at 47 degrees, short of the 0.74 the views' farthest
        // corner lies at.
        {"a map that turns back", camera(230, 228, 243, 176, {-0.5, 0, 0, 0}),
         "its distortion turns back at 47 degrees from the axis, before the views' farthest corner"},
        // At 70 px the farthest corner lies 2.4 out on the plane: past any angle before 90 degrees.
        {"a lens too short for the views", camera(70, 70, 243, 176, {}),
         "its lens would put the views' farthest corner past 90 degrees from the axis"},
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

}  // namespace
}  // namespace tarkel::doa
