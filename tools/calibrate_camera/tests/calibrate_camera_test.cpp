// calibrate_camera.sh as a user runs it: on a chessboard clip drawn here under known fisheye
// intrinsics (the file it writes holds them, and the DoA camera window loads it) in an AVI, an MP4
// and a Matroska file, on a clip without a board, on a file that is no video, without a camera and
// with a bad command line.
#include "doa/doa_calibration.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "views/doa_camera_widget.h"
#include "views/doa_camera_window.h"
#include "views/tests/doa_camera_window_probe.h"
#include "views/tests/qt_test_support.h"

#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarkel::testing::TempDir;

constexpr int WIDTH = 640, HEIGHT = 480;
constexpr int COLS = 9, ROWS = 6;  // inner corners, the collector's default board
constexpr double SQUARE_M = 0.025;
// The camera the clip is drawn with.
const cv::Matx33d K_TRUE(310.0, 0.0, 322.0, 0.0, 306.0, 236.0, 0.0, 0.0, 1.0);
const cv::Vec4d D_TRUE(-0.03, 0.01, -0.004, 0.0005);

// One view of the board (with a white margin of one square) at rotation `rvec` and translation
// `tvec` (metres, camera frame), drawn by casting every pixel's ray through the fisheye model onto
// the board's plane, 3 x 3 samples a pixel; grey around the board.
cv::Mat board_view(const cv::Vec3d& rvec, const cv::Vec3d& tvec) {
    constexpr int SS = 3;
    std::vector<cv::Point2d> pixels;
    pixels.reserve(static_cast<std::size_t>(WIDTH * HEIGHT * SS * SS));
    for (int v = 0; v < HEIGHT; ++v)
        for (int u = 0; u < WIDTH; ++u)
            for (int j = 0; j < SS; ++j)
                for (int i = 0; i < SS; ++i) pixels.emplace_back(u + (i + 0.5) / SS - 0.5, v + (j + 0.5) / SS - 0.5);
    std::vector<cv::Point2d> rays;
    cv::fisheye::undistortPoints(pixels, rays, K_TRUE, D_TRUE);
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    // Board point (X, Y, 0) seen along the ray (x, y, 1) at depth s: X R0 + Y R1 - s d = -t.
    cv::Mat image(HEIGHT, WIDTH, CV_8UC3);
    for (int v = 0; v < HEIGHT; ++v)
        for (int u = 0; u < WIDTH; ++u) {
            double sum = 0.0;
            for (int k = 0; k < SS * SS; ++k) {
                const cv::Point2d& d = rays[static_cast<std::size_t>((v * WIDTH + u) * SS * SS + k)];
                const cv::Matx33d A(R(0, 0), R(0, 1), -d.x, R(1, 0), R(1, 1), -d.y, R(2, 0), R(2, 1), -1.0);
                const cv::Vec3d xys = A.solve(-tvec, cv::DECOMP_LU);
                const double X = xys[0] / SQUARE_M, Y = xys[1] / SQUARE_M;
                double level = 128.0;
                if (xys[2] > 0.0 && X >= -2.0 && X < COLS + 1.0 && Y >= -2.0 && Y < ROWS + 1.0) {
                    const bool inside = X >= -1.0 && X < COLS && Y >= -1.0 && Y < ROWS;
                    const bool dark =
                        inside && (static_cast<int>(std::floor(X)) + static_cast<int>(std::floor(Y))) % 2 == 0;
                    level = dark ? 20.0 : 235.0;
                }
                sum += level;
            }
            const auto g = static_cast<unsigned char>(std::lround(sum / (SS * SS)));
            image.at<cv::Vec3b>(v, u) = cv::Vec3b(g, g, g);
        }
    return image;
}

// The board's 18 poses, each half a second on from the last: tilts about both axes, turns in the
// plane, and distances from 0.3 m to 0.45 m, the board about centred and kept inside the picture,
// within about 25 degrees of its axis. Drawn once for every clip of the run.
const std::vector<cv::Mat>& centred_poses() {
    static const std::vector<cv::Mat> poses = [] {
        const double tilts[][3] = {{0.0, 0.0, 0.0},     {0.35, 0.0, 0.05},  {-0.35, 0.0, -0.05}, {0.0, 0.35, 0.1},
                                   {0.0, -0.35, -0.1},  {0.3, 0.3, 0.2},    {-0.3, 0.3, -0.2},   {0.3, -0.3, 0.3},
                                   {-0.3, -0.3, -0.3},  {0.45, 0.1, 0.0},   {-0.1, 0.45, 0.15},  {0.15, -0.45, -0.15},
                                   {-0.45, -0.15, 0.1}, {0.2, 0.2, -0.4},   {-0.2, 0.1, 0.4},    {0.1, -0.2, 0.25},
                                   {0.25, 0.05, -0.25}, {-0.05, 0.25, 0.05}};
        std::vector<cv::Mat> frames;
        for (const auto& t : tilts) {
            const int n = static_cast<int>(frames.size());
            const double depth = 0.3 + 0.15 * (n % 4) / 3.0;
            const cv::Vec3d rvec(t[0], t[1], t[2]);
            cv::Matx33d R;
            cv::Rodrigues(rvec, R);
            // The board's centre on the optical axis at `depth`.
            const cv::Vec3d centre((COLS - 1) * SQUARE_M / 2.0, (ROWS - 1) * SQUARE_M / 2.0, 0.0);
            const cv::Vec3d tvec = cv::Vec3d(0.01 * (n % 3 - 1), 0.01 * (n % 2), depth) - R * centre;
            frames.push_back(board_view(rvec, tvec));
        }
        return frames;
    }();
    return poses;
}

// The ray of the camera the clips are drawn with that meets raw pixel (u, v), of unit length.
cv::Vec3d true_ray(double u, double v) {
    std::vector<cv::Point2d> normalised;
    cv::fisheye::undistortPoints(std::vector<cv::Point2d>{{u, v}}, normalised, K_TRUE, D_TRUE);
    return cv::normalize(cv::Vec3d(normalised[0].x, normalised[0].y, 1.0));
}

// 18 poses that take the board out to the picture's corners and edges: its centre seen at each
// pixel below, 0.35 m away, facing the camera, turned and tilted a little differently each time;
// the corners first, so that they are among the 15 views banked.
const std::vector<cv::Mat>& reaching_poses() {
    static const std::vector<cv::Mat> poses = [] {
        const double centres[][2] = {{140, 105}, {504, 105}, {140, 367}, {504, 367}, {140, 236}, {504, 236},
                                     {322, 105}, {322, 367}, {322, 236}, {231, 170}, {413, 170}, {231, 302},
                                     {413, 302}, {322, 236}, {322, 236}, {200, 236}, {444, 236}, {322, 150}};
        std::vector<cv::Mat> frames;
        for (const auto& [u, v] : centres) {
            const int n = static_cast<int>(frames.size());
            const cv::Vec3d ray = true_ray(u, v);
            // The turn that brings the board's normal (0, 0, 1) onto the ray, after a turn in its
            // plane and a tilt.
            const cv::Vec3d axis = cv::Vec3d(0.0, 0.0, 1.0).cross(ray);
            const double angle = std::asin(std::min(1.0, cv::norm(axis)));
            cv::Matx33d facing = cv::Matx33d::eye(), own;
            if (angle > 1e-9) cv::Rodrigues(axis * (angle / cv::norm(axis)), facing);
            cv::Rodrigues(cv::Vec3d(0.2 * (n % 3 - 1), 0.2 * ((n / 3) % 3 - 1), 0.15 * (n % 5 - 2)), own);
            const cv::Matx33d R = facing * own;
            cv::Vec3d rvec;
            cv::Rodrigues(R, rvec);
            const cv::Vec3d centre((COLS - 1) * SQUARE_M / 2.0, (ROWS - 1) * SQUARE_M / 2.0, 0.0);
            frames.push_back(board_view(rvec, 0.35 * ray - R * centre));
        }
        return frames;
    }();
    return poses;
}

// How a clip is written: its file name, the vision library's writer, the codec and the writer's
// settings (the FFmpeg writer refuses any it does not know).
struct Container {
    const char* file;
    int backend;
    int fourcc;
    std::vector<int> settings;
};
// The take videos' own form, at the best JPEG quality.
const Container MJPG_AVI{"board.avi",
                         cv::CAP_OPENCV_MJPEG,
                         cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         {cv::VIDEOWRITER_PROP_QUALITY, 100}};

// A clip at 2 frames a second of the board's centred poses (or `poses`), or of as many grey frames
// without it.
fs::path board_clip(const TempDir& dir, bool with_board, const Container& container = MJPG_AVI,
                    const std::vector<cv::Mat>& poses = centred_poses()) {
    const fs::path path = dir / (with_board ? container.file : "grey.avi");
    cv::VideoWriter writer(path.string(), container.backend, container.fourcc, 2.0, cv::Size(WIDTH, HEIGHT),
                           container.settings);
    EXPECT_TRUE(writer.isOpened()) << path;
    for (const cv::Mat& pose : poses)
        writer.write(with_board ? pose : cv::Mat(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(128, 128, 128)));
    return path;
}

struct ScriptRun {
    int status = -1;
    std::string out, err;
};

// calibrate_camera.sh from the program folder; `env` goes before it (display variables).
ScriptRun run_script(const TempDir& dir, const std::string& args,
                     const std::string& env = "env -u DISPLAY -u WAYLAND_DISPLAY") {
    const fs::path out = dir / "out.txt", err = dir / "err.txt";
    const std::string command = env + " '" TARKEL_TEST_BIN_DIR "/calibrate_camera.sh' " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ScriptRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = tarkel::foundation::read_file(out);
    run.err = tarkel::foundation::read_file(err);
    return run;
}

// The written calibration holds the camera the clip was drawn with. 2 %: the corners are found on
// compressed frames (JPEG, H.264, MPEG-4) drawn at three samples a pixel.
void expect_the_clips_camera(const tarkel::doa::CalibrationFile& file) {
    ASSERT_TRUE(file.mtx && file.rms);
    const tarkel::doa::Matrix3 k = tarkel::doa::camera_matrix(*file.mtx);
    EXPECT_NEAR(k[0][0], K_TRUE(0, 0), 0.02 * K_TRUE(0, 0));
    EXPECT_NEAR(k[1][1], K_TRUE(1, 1), 0.02 * K_TRUE(1, 1));
    EXPECT_NEAR(k[0][2], K_TRUE(0, 2), 5.0);
    EXPECT_NEAR(k[1][2], K_TRUE(1, 2), 5.0);
    EXPECT_LT(*file.rms, 1.0);
}

// Where the written calibration puts the directions that the clip's camera shows at the
// picture's four corners, against those corners, in pixels; a direction it puts behind the
// camera counts as infinitely far.
std::vector<double> corner_misses(const tarkel::doa::CalibrationFile& file) {
    const tarkel::doa::Matrix3 k = tarkel::doa::camera_matrix(*file.mtx);
    const tarkel::doa::Distortion d = tarkel::doa::distortion_coefficients(*file.dist);
    const cv::Matx33d K(k[0][0], k[0][1], k[0][2], k[1][0], k[1][1], k[1][2], k[2][0], k[2][1], k[2][2]);
    std::vector<double> misses;
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(WIDTH - 1, 0), cv::Point2d(0, HEIGHT - 1),
                                     cv::Point2d(WIDTH - 1, HEIGHT - 1)}) {
        std::vector<cv::Point2d> projected;
        cv::fisheye::projectPoints(std::vector<cv::Point3d>{cv::Point3d(true_ray(corner.x, corner.y))}, projected,
                                   cv::Vec3d(), cv::Vec3d(), K, cv::Vec4d(d[0], d[1], d[2], d[3]));
        misses.push_back(cv::norm(projected[0] - corner));
    }
    return misses;
}

TEST(CalibrateCamera, AChessboardClipGivesItsCameraBackAndTheWindowLoadsIt) {
    TempDir dir;
    const fs::path clip = board_clip(dir, true);
    const fs::path written = dir / "kit" / "doa_camera_calibration.json";
    // With a display the preview runs (offscreen here) and changes nothing of the result.
    const ScriptRun run = run_script(dir, "--video '" + clip.string() + "' --output '" + written.string() + "'",
                                     "env DISPLAY=:0 QT_QPA_PLATFORM=offscreen");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("view 15/15\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Calibrated from "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" views — reprojection error "), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("wrote " + written.string() + "\n")) << run.out;

    const tarkel::doa::CalibrationFile file = tarkel::doa::read_calibration(written);
    expect_the_clips_camera(file);
    // The board stayed in the middle: the result says which parts of the picture no view reached,
    // and the lens written keeps the picture's corners near where the clip's camera has them.
    EXPECT_NE(run.out.find(" px. No view reached the picture's top-left corner, top-right corner, bottom-left corner, "
                           "bottom-right corner"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\ncoverage: corners seen in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("written with k1 alone\n"), std::string::npos) << run.out;
    for (const double miss : corner_misses(file)) EXPECT_LT(miss, 20.0);
    EXPECT_EQ(file.frame_convention, "unflipped");
    EXPECT_EQ(tarkel::doa::read_calibration_size(written), (tarkel::doa::FrameSize{WIDTH, HEIGHT}));

    tarkel::views::testing::test_application();
    tarkel::views::DoaCameraWindow window(
        nullptr, [](const tarkel::views::DoaCameraWindow::DeviceAnswer& answer) { answer({}); }, written);
    EXPECT_TRUE(window.camera_canvas().core().calibrated());
    EXPECT_TRUE(tarkel::views::testing::DoaCameraWindowProbe(window).status_label().isHidden())
        << "no line asking for a calibration";
}

// What a phone records, H.264 in MP4, and a Matroska file: the FFmpeg reader opens them as it
// opens an AVI, and the board's camera comes back from them as from the AVI.
TEST(CalibrateCamera, AVideoInAnotherContainerCalibratesAsTheAviDoes) {
    TempDir dir;
    for (const Container& container :
         {Container{"board.mp4", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {}},
          Container{"board.mkv", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), {}}}) {
        SCOPED_TRACE(container.file);
        const fs::path clip = board_clip(dir, true, container);
        const fs::path written = dir / (std::string(container.file) + ".json");
        const ScriptRun run = run_script(dir, "--video '" + clip.string() + "' --output '" + written.string() + "'");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("view 15/15\n"), std::string::npos) << run.out;
        expect_the_clips_camera(tarkel::doa::read_calibration(written));
    }
}

// Views that reach the picture's corners and edges measure the lens out there: all its terms
// are written, and the focal lengths come back within half a percent.
TEST(CalibrateCamera, ViewsThatReachTheCornersGiveTheWholeLens) {
    TempDir dir;
    const fs::path clip = board_clip(dir, true, MJPG_AVI, reaching_poses());
    const fs::path written = dir / "cal.json";
    const ScriptRun run = run_script(dir, "--video '" + clip.string() + "' --output '" + written.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("No view reached"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("distortion:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\ncoverage: corners seen in "), std::string::npos) << run.out;
    const tarkel::doa::CalibrationFile file = tarkel::doa::read_calibration(written);
    ASSERT_TRUE(file.mtx && file.dist);
    const tarkel::doa::Matrix3 k = tarkel::doa::camera_matrix(*file.mtx);
    EXPECT_NEAR(k[0][0], K_TRUE(0, 0), 0.005 * K_TRUE(0, 0));
    EXPECT_NEAR(k[1][1], K_TRUE(1, 1), 0.005 * K_TRUE(1, 1));
    for (const double miss : corner_misses(file)) EXPECT_LT(miss, 5.0);
}

TEST(CalibrateCamera, WhatItCannotUseIsSaidInOneLineAndNothingIsWritten) {
    TempDir dir;
    const fs::path grey = board_clip(dir, false);
    const fs::path written = dir / "cal.json";
    // Text under a video's name: no reader takes it (the AVI walk once refused it with exit 1).
    const fs::path notes = dir / "notes.mp4";
    tarkel::foundation::write_file_atomically(notes, "these are notes, not a video\n");
    struct Case {
        std::string args;
        int status;
        std::string first_line;
    };
    for (const Case& c :
         {Case{"--video '" + grey.string() + "' --output '" + written.string() + "'", 1,
               "calibrate_camera: no chessboard found in 18 frames\n"},
          Case{"--camera 97 --output '" + written.string() + "'", 2, "calibrate_camera: no camera at index 97\n"},
          Case{"--video '" + (dir / "none.avi").string() + "'", 2,
               "calibrate_camera: " + (dir / "none.avi").string() + ": No such file or directory\n"},
          Case{"--video '" + notes.string() + "'", 2,
               "calibrate_camera: " + notes.string() + ": not a video the camera reader can open\n"},
          Case{"--camera 0 --video '" + grey.string() + "'", 2, "calibrate_camera: give one of --camera and --video\n"},
          Case{"--video '" + grey.string() + "' --square 0", 2,
               "calibrate_camera: --square takes a number of at least 0.000001, not '0'\n"},
          Case{"--video '" + grey.string() + "' --bogus", 2, "calibrate_camera: unknown option --bogus\n"},
          Case{"--video '" + grey.string() + "' stray", 2, "calibrate_camera: unexpected argument stray\n"},
          Case{"--video '" + grey.string() + "' --square", 2, "calibrate_camera: --square needs a value\n"},
          // A folder no kit reads: refused before the video is looked at.
          Case{"--video '" + grey.string() + "' --kit 'No Such Kit'", 1,
               "calibrate_camera: unknown kit 'No Such Kit'; the kits with a DoA camera: Sound Tracking (Wadrel)\n"},
          Case{"--video '" + grey.string() + "' --kit 'No Such Kit' --output '" + written.string() + "'", 1,
               "calibrate_camera: unknown kit 'No Such Kit'; the kits with a DoA camera: Sound Tracking (Wadrel)\n"}}) {
        SCOPED_TRACE(c.args);
        const ScriptRun run = run_script(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.starts_with(c.first_line)) << run.err;
        EXPECT_FALSE(fs::exists(written));
    }
    EXPECT_FALSE(fs::exists(fs::path(TARKEL_TEST_BIN_DIR) / "assets" / "doa" / "No Such Kit"));
}

}  // namespace
