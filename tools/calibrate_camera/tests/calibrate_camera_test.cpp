// calibrate_camera.sh as a user runs it, on chessboard clips rendered here through a known camera
// (a fisheye lens with all four terms, an ideal pinhole and a pinhole with barrel distortion; the
// board moved about the centre, along one edge, and out to every corner and edge, or held still at
// a few places), each judged by where the file it writes puts every pixel's true ray and by
// whether the camera window could use that file at all; the file read back and loaded in the DoA
// camera window; the same clip in an MP4 and a Matroska file; a camera no check would pass, a
// clip without a board, a file that is no video, a folder, no camera and a bad command line.
#include "doa/doa_calibration.h"
#include "doa/tests/rendered_chessboard.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "views/doa_camera_widget.h"
#include "views/doa_camera_window.h"
#include "views/tests/doa_camera_window_probe.h"
#include "views/tests/qt_test_support.h"

#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarkel::doa::testing::Board;
using tarkel::doa::testing::BoardPose;
using tarkel::doa::testing::TrueCamera;
using tarkel::testing::TempDir;

const Board BOARD{};  // the tool's default 9 x 6 inner corners; the squares 2 cm

enum class Placement { centred, one_edge, everywhere };

// A clip: frames 0.5 s apart, each a view the board is found in.
struct Clip {
    TrueCamera camera;
    std::vector<cv::Mat> frames;
    /// Where the views' boards were: inside their outermost inner corners.
    cv::Mat covered;
};

// Adds the board at `pose` to where the clip's boards were.
void cover(Clip& clip, const BoardPose& pose) {
    const std::vector<cv::Point2d> corners = tarkel::doa::testing::true_corners(clip.camera, BOARD, pose);
    std::vector<cv::Point> outline;
    const auto at = [&](int col, int row) {
        outline.emplace_back(cv::Point(corners[static_cast<std::size_t>(row * BOARD.cols + col)]));
    };
    for (int col = 0; col < BOARD.cols; ++col) at(col, 0);
    for (int row = 1; row < BOARD.rows; ++row) at(BOARD.cols - 1, row);
    for (int col = BOARD.cols - 2; col >= 0; --col) at(col, BOARD.rows - 1);
    for (int row = BOARD.rows - 2; row > 0; --row) at(0, row);
    cv::fillPoly(clip.covered, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
}

bool found(const cv::Mat& frame) {
    tarkel::doa::ChessboardCollector detector;
    return detector.detect({.size = {frame.cols, frame.rows}, .pixels = frame.data, .stride = frame.step[0]})
        .has_value();
}

// `views` poses of the board, each found by the collector's detector; tilted by up to `tilt_rad`
// about the board's axes and 17 degrees in its plane, 0.28 m to 0.40 m away. Centred: about the
// picture's middle. Along one edge: across the top. Everywhere: the four corners first, then the
// edges' middles and the middle.
Clip render_clip(const TrueCamera& camera, Placement placement, int views, double tilt_rad = 0.2) {
    const tarkel::doa::testing::ViewRenderer renderer(camera);
    Clip clip{camera, {}, cv::Mat::zeros(camera.height, camera.width, CV_8U)};
    const double w = camera.width, h = camera.height;
    for (int i = 0; static_cast<int>(clip.frames.size()) < views && i < 3 * views; ++i) {
        cv::Point2d target;
        double distance = 0.30 + 0.04 * (i % 2), margin = 2.0;
        switch (placement) {
            case Placement::centred:
                target = {camera.cx + 30 * std::sin(1.3 * i), camera.cy + 25 * std::cos(1.7 * i)};
                distance = 0.28 + 0.06 * (i % 3);
                break;
            case Placement::one_edge:
                target = {w * ((7 * i) % views) / (views - 1.0), -50.0};
                break;
            case Placement::everywhere: {
                constexpr int order[] = {0, 2, 6, 8, 1, 3, 5, 7, 4};  // cells of a 3 x 3 grid
                const int cell = order[i % 9];
                target = {(w - 1) * (cell % 3) / 2.0, (h - 1) * (cell / 3) / 2.0};
                margin = 1.25;
                break;
            }
        }
        const cv::Vec3d tilt(tilt_rad * std::sin(2.1 * i), tilt_rad * std::cos(1.3 * i), 0.3 * std::sin(0.7 * i));
        // As far again as the camera's focal length is longer, so the board shows as large in both.
        const std::optional<BoardPose> pose =
            tarkel::doa::testing::pose_towards(camera, BOARD, target, distance * camera.fx / 230.0, tilt, margin);
        if (!pose) continue;
        cv::Mat frame = renderer.render(BOARD, *pose);
        if (!found(frame)) continue;
        cover(clip, *pose);
        clip.frames.push_back(std::move(frame));
    }
    EXPECT_EQ(static_cast<int>(clip.frames.size()), views) << "views the detector finds";
    return clip;
}

// Where a board is held still: the pixel its middle shows at, how far away (as render_clip
// measures it) and how it is turned.
struct Place {
    cv::Point2d target;
    double distance;
    cv::Vec3d tilt;
};

// The board held still at each place in turn while `copies` views of each are banked, shaken a
// little between them as a hand shakes it (a fifth of a degree, a millimetre), through `camera`
// drawn with `samples` x `samples` samples a pixel. Every copy is one the detector finds.
Clip render_held_clip(const TrueCamera& camera, const std::vector<Place>& places, const std::vector<int>& copies,
                      int samples = 3, std::uint64_t shake_seed = 17) {
    const tarkel::doa::testing::ViewRenderer renderer(camera, samples);
    Clip clip{camera, {}, cv::Mat::zeros(camera.height, camera.width, CV_8U)};
    cv::RNG random(shake_seed);
    for (std::size_t p = 0; p < places.size(); ++p) {
        const Place& place = places[p];
        const std::optional<BoardPose> held = tarkel::doa::testing::pose_towards(
            camera, BOARD, place.target, place.distance * camera.fx / 230.0, place.tilt, 1.5);
        if (!held) {
            ADD_FAILURE() << "no pose shows place " << p << " whole";
            continue;
        }
        for (int c = 0; c < copies[p]; ++c) {
            const BoardPose pose = held->shaken(BOARD, random, 0.004, 0.001);
            cv::Mat frame = renderer.render(BOARD, pose);
            EXPECT_TRUE(found(frame)) << "copy " << c << " of place " << p;
            cover(clip, pose);
            clip.frames.push_back(std::move(frame));
        }
    }
    return clip;
}

// The board at each of `poses` through `camera`, every view one the detector finds.
Clip render_poses(const TrueCamera& camera, const std::vector<BoardPose>& poses) {
    const tarkel::doa::testing::ViewRenderer renderer(camera);
    Clip clip{camera, {}, cv::Mat::zeros(camera.height, camera.width, CV_8U)};
    for (const BoardPose& pose : poses) {
        cv::Mat frame = renderer.render(BOARD, pose);
        if (!found(frame)) continue;
        cover(clip, pose);
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

// Whether the board at `pose`, a square of margin round its inner corners, lies inside the
// picture of `camera`.
bool shows_whole(const TrueCamera& camera, const BoardPose& pose) {
    for (const double bx : {-1.5, BOARD.cols - 1 + 1.5})
        for (const double by : {-1.5, BOARD.rows - 1 + 1.5}) {
            const cv::Vec3d p = pose.at({bx * BOARD.square_m, by * BOARD.square_m, 0.0});
            if (p[2] <= 0) return false;
            const cv::Point2d px = camera.project(p);
            if (!(px.x >= 3 && px.x <= camera.width - 4 && px.y >= 3 && px.y <= camera.height - 4)) return false;
        }
    return true;
}

// Each clip the tests use, rendered once for the whole run.
const Clip& clip(const std::string& name) {
    static std::map<std::string, Clip> clips;
    if (const auto found = clips.find(name); found != clips.end()) return found->second;
    const bool fisheye = name.starts_with("fisheye");
    const TrueCamera camera = fisheye ? tarkel::doa::testing::fisheye_camera() : tarkel::doa::testing::pinhole_camera();
    const Placement placement = name.ends_with("centred") ? Placement::centred
                                : name.ends_with("edge")  ? Placement::one_edge
                                                          : Placement::everywhere;
    return clips.emplace(name, render_clip(camera, placement, 18)).first->second;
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

// The frames at 2 a second, so that each is banked.
fs::path write_clip(const fs::path& path, const std::vector<cv::Mat>& frames, const Container& container = MJPG_AVI) {
    cv::VideoWriter writer(path.string(), container.backend, container.fourcc, 2.0, frames.front().size(),
                           container.settings);
    EXPECT_TRUE(writer.isOpened()) << path;
    for (const cv::Mat& frame : frames) writer.write(frame);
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

ScriptRun calibrate(const TempDir& dir, const fs::path& clip, const fs::path& written) {
    return run_script(dir, "--video '" + clip.string() + "' --output '" + written.string() + "'");
}

// The line of `text` that starts with `prefix`, without it; empty when there is none.
std::string after(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.starts_with(prefix) ? 0 : text.find("\n" + prefix);
    if (at == std::string::npos) return {};
    const std::size_t from = at + (at == 0 ? 0 : 1) + prefix.size();
    return text.substr(from, text.find('\n', from) - from);
}

// The number `text` starts with; NaN when it starts with none.
double leading_number(const std::string& text) {
    double value = NAN;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The camera the written file describes, read as the fisheye model of the test's own.
TrueCamera written_camera(const fs::path& written) {
    const tarkel::doa::CalibrationFile file = tarkel::doa::read_calibration(written);
    EXPECT_TRUE(file.mtx && file.dist) << written;
    if (!file.mtx || !file.dist) return {};
    const tarkel::doa::Matrix3 k = tarkel::doa::camera_matrix(*file.mtx);
    const tarkel::doa::Distortion d = tarkel::doa::distortion_coefficients(*file.dist);
    const std::optional<tarkel::doa::FrameSize> size = tarkel::doa::read_calibration_size(written);
    return {.fx = k[0][0],
            .fy = k[1][1],
            .cx = k[0][2],
            .cy = k[1][2],
            .k = {d[0], d[1], d[2], d[3]},
            .pinhole = false,
            .width = size ? size->width : 0,
            .height = size ? size->height : 0};
}

// How far the written camera puts each pixel's true ray from that pixel.
struct TrueError {
    double covered_rms = 0.0, covered_max = 0.0;
    /// At the picture's four corners, the largest.
    double corner_max = 0.0;
};

TrueError true_error(const Clip& clip, const TrueCamera& written) {
    TrueError error;
    const auto miss = [&](double u, double v) {
        const std::optional<cv::Vec3d> ray = clip.camera.ray(u, v);
        return ray ? cv::norm(written.project(*ray) - cv::Point2d(u, v)) : HUGE_VAL;
    };
    double sum = 0.0;
    int count = 0;
    for (int v = 0; v < clip.camera.height; v += 2)
        for (int u = 0; u < clip.camera.width; u += 2)
            if (clip.covered.at<unsigned char>(v, u) != 0) {
                const double e = miss(u, v);
                sum += e * e;
                ++count;
                error.covered_max = std::max(error.covered_max, e);
            }
    error.covered_rms = std::sqrt(sum / count);
    const double right = clip.camera.width - 1.0, bottom = clip.camera.height - 1.0;
    for (const auto& [u, v] :
         {std::pair{0.0, 0.0}, std::pair{right, 0.0}, std::pair{0.0, bottom}, std::pair{right, bottom}})
        error.corner_max = std::max(error.corner_max, miss(u, v));
    return error;
}

// Why the camera window could not use the written camera where the clip's boards were, told
// with the test's own model of the lens; empty when it could. Its fx and fy lie from a tenth of
// the picture's diagonal to ten diagonals and its principal point inside the picture; every
// pixel of the boards has a ray of the written lens that lands back on it, the lens's
// angle-to-radius map growing out to the widest of those rays; and the pixel's true direction
// lands inside the picture.
std::string unusable(const Clip& clip, const TrueCamera& written) {
    const double w = clip.camera.width, h = clip.camera.height, diagonal = std::hypot(w, h);
    for (const double f : {written.fx, written.fy})
        if (!(f >= diagonal / 10 && f <= diagonal * 10)) return "focal length " + std::to_string(f);
    if (!(written.cx >= 0 && written.cx <= w - 1 && written.cy >= 0 && written.cy <= h - 1))
        return "principal point (" + std::to_string(written.cx) + ", " + std::to_string(written.cy) + ")";
    double widest = 0.0;
    for (int v = 0; v < clip.camera.height; v += 3)
        for (int u = 0; u < clip.camera.width; u += 3) {
            if (clip.covered.at<unsigned char>(v, u) == 0) continue;
            const std::string pixel = "pixel (" + std::to_string(u) + ", " + std::to_string(v) + ")";
            const std::optional<cv::Vec3d> ray = written.ray(u, v);
            if (!ray || cv::norm(written.project(*ray) - cv::Point2d(u, v)) > 1.0) return pixel + " has no ray";
            widest = std::max(widest, std::atan(std::hypot((*ray)[0], (*ray)[1])));
            const std::optional<cv::Vec3d> truth = clip.camera.ray(u, v);
            const cv::Point2d drawn = truth ? written.project(*truth) : cv::Point2d(-1, -1);
            if (!(drawn.x > -0.5 && drawn.x < w - 0.5 && drawn.y > -0.5 && drawn.y < h - 0.5))
                return pixel + "'s direction lands outside the picture";
        }
    for (double t = 0.0; t <= widest; t += 1e-3)
        if (!(written.theta_d(t + 1e-3) > written.theta_d(t))) return "a map that turns back at " + std::to_string(t);
    return {};
}

// The figures a run prints for the model it wrote: its held-out error where the views were and
// the largest error it says to expect there (NaN for a figure not printed).
struct Printed {
    std::string model;
    double held_out = NAN, expected = NAN;
    /// The largest the fit's own uncertainty moves a pixel there.
    double uncertainty = NAN;
};

Printed printed(const std::string& out) {
    Printed p;
    const std::string model = after(out, "model written: ");
    p.model = model.substr(0, model.find(", the "));
    p.held_out = leading_number(after(out, "held-out error with " + p.model + ": "));
    const std::string uncertainty = after(out, "fit uncertainty with " + p.model + ": ");
    if (const std::size_t at = uncertainty.find(" where the views were, "); at != std::string::npos)
        p.uncertainty = leading_number(uncertainty.substr(at + std::string(" where the views were, ").size()));
    const std::string within = after(out, "expected error: at most ");
    p.expected = leading_number(within.empty() ? after(out, "expected error: up to ") : within);
    return p;
}

// Every view of each clip is used, the corner-reaching clips too, which the fit's first start
// once refused, each view a pose of its own; the model written keeps the truth within 2 px where
// the boards were and, when they reached the picture's corners, within 10 px there, and the
// window can use it. A figure for the whole picture is told only where the boards reached every
// corner and edge; elsewhere the share they covered is said, and the rest called extrapolated.
//
// The held-out error estimates the error that fits of such views make, not the error of the one
// fit made: with the same camera and placement the true error of a fit varies several-fold from
// one set of views to the next (a centre that lands a fraction of a pixel off, or nearly on), as
// it does from one clip of a user's to the next. So the reported figures are held to the true
// ones over the six clips together, within a factor of two (rendered ten times over with other
// poses, the held-out error's ratio stayed within 0.85 to 1.53, the largest error's within 1.15 to
// 1.93: it is the larger of the held-out figure and the fit's own uncertainty, which on these
// clips is the two alike or the uncertainty somewhat above), and no clip's largest expected error
// may fall below half its true largest error, nor its held-out error below a quarter of its true
// RMS: the fault that matters, a figure that says all is well while the lens is pixels off, fails
// them.
TEST(CalibrateCamera, RenderedClipsCalibrateWithinTheHeldOutErrorTheyReport) {
    TempDir dir;
    double held_out2 = 0.0, true2 = 0.0, expected2 = 0.0, largest2 = 0.0;
    for (const char* name : {"fisheye centred", "fisheye edge", "fisheye everywhere", "pinhole centred", "pinhole edge",
                             "pinhole everywhere"}) {
        SCOPED_TRACE(name);
        const Clip& c = clip(name);
        const fs::path written = dir / (std::string(name) + ".json");
        const ScriptRun run = calibrate(dir, write_clip(dir / "clip.avi", c.frames), written);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Each model's fit said as it starts, after the views and before the result.
        EXPECT_NE(run.out.find("\nview 18\nfitting 18 views with all four terms (lens model 1 of "), std::string::npos)
            << run.out;
        const std::string models = after(run.out, "fitting 18 views with all four terms (lens model 1 of ");
        EXPECT_NE(run.out.find("\nfitting 18 views with k1 alone (lens model 2 of " + models + "\n" +
                               (models == "3)" ? "fitting 18 views with the centre fixed at the picture's middle (lens "
                                                 "model 3 of 3)\n"
                                               : "") +
                               "Calibrated from 18 views — reprojection error "),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\nthe 18 views show the board in 18 distinct poses\ncoverage: "), std::string::npos)
            << run.out;

        const Printed figures = printed(run.out);
        EXPECT_NE(run.out.find("model written: " + figures.model + ", the "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(" held-out error where the views were (10 folds of the 18 poses, each fitted again "
                               "without its fold)\n"),
                  std::string::npos)
            << run.out;
        const bool everywhere = std::string_view(name).ends_with("everywhere");
        EXPECT_EQ(run.out.find(" px over the whole picture") != std::string::npos, everywhere) << run.out;
        const std::string share = after(run.out, "the boards covered ");
        EXPECT_EQ(share.empty(), everywhere) << run.out;
        if (!everywhere) {
            EXPECT_TRUE(share.ends_with("% of the picture; the rest is extrapolated, and no error is told for it"))
                << run.out;
        }

        const TrueCamera camera = written_camera(written);
        EXPECT_EQ(unusable(c, camera), "");
        const TrueError truth = true_error(c, camera);
        const std::string summary =
            "rms " + after(run.out, "Calibrated from 18 views — reprojection error ").substr(0, 5) + " px, held-out " +
            std::to_string(figures.held_out) + " px, expected worst " + std::to_string(figures.expected) +
            " px, model " + figures.model + "; true RMS " + std::to_string(truth.covered_rms) + " px, largest " +
            std::to_string(truth.covered_max) + " px, at the corners " + std::to_string(truth.corner_max) + " px";
        RecordProperty(name, summary);
        EXPECT_LT(truth.covered_max, 2.0) << summary;
        if (everywhere) {
            EXPECT_EQ(run.out.find("No view reached"), std::string::npos) << run.out;
            EXPECT_LT(truth.corner_max, 10.0) << summary;
        }
        EXPECT_GE(figures.expected, truth.covered_max / 2) << summary << "\n" << run.out;
        EXPECT_GE(figures.held_out, truth.covered_rms / 4) << summary << "\n" << run.out;
        EXPECT_GE(figures.expected, figures.held_out) << "the largest is at least the RMS";
        EXPECT_GE(figures.expected, figures.uncertainty) << "the larger of the two figures";
        held_out2 += figures.held_out * figures.held_out;
        true2 += truth.covered_rms * truth.covered_rms;
        expected2 += figures.expected * figures.expected;
        largest2 += truth.covered_max * truth.covered_max;
    }
    const double ratio = std::sqrt(held_out2 / true2), largest_ratio = std::sqrt(expected2 / largest2);
    RecordProperty("over the six clips", "held-out against true RMS " + std::to_string(ratio) +
                                             ", expected worst against true largest " + std::to_string(largest_ratio));
    EXPECT_GE(ratio, 0.5);
    EXPECT_LE(ratio, 2.0);
    EXPECT_GE(largest_ratio, 0.5);
    EXPECT_LE(largest_ratio, 2.0);
}

// How a run that writes no camera ends: the result's lines on standard output ending in the
// one that says why, and one line of its own on standard error (after any the collector writes
// for a model it could not fit); the earlier calibration left as it was.
void expect_nothing_written(const ScriptRun& run, const fs::path& written, const std::string& why) {
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("\nexpected error: " + why + "\n")) << run.out;
    EXPECT_EQ(run.out.find("model written: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\nwrote "), std::string::npos) << run.out;
    const std::string last = "calibrate_camera: nothing written; " + written.string() + " is left as it was\n";
    EXPECT_TRUE(run.err.ends_with(last)) << run.err;
    for (std::size_t at = 0; at < run.err.size() - std::min(run.err.size(), last.size());
         at = run.err.find('\n', at) + 1)
        EXPECT_EQ(run.err.compare(at, 12, "[doa-calib] "), 0) << run.err;
    EXPECT_EQ(tarkel::foundation::read_file(written), "the earlier calibration\n");
}

const std::string SAME_TILT =
    "cannot be trusted: every view shows the board at nearly the same tilt; tilt it toward and away from the camera "
    "at each place";

// A board held still at a few places, as the preview asks ("hold the board still at a new
// angle"), banked again and again while it stays there: at two and three places through the
// fisheye and the pinhole. The copies of a place are one pose; with fewer poses than five no
// held-out error is told, so no camera is written (one had been, its figure unknown), and the
// result says why and what to do. Held at five places either a camera the window can use is
// written with a figure at least half its true largest error, or the result says it cannot be
// trusted and writes nothing.
TEST(CalibrateCamera, ABoardHeldStillAtAFewPlacesGetsNoCameraItCannotBack) {
    TempDir dir;
    const std::vector<Place> places{{{150, 150}, 0.30, {0.25, -0.2, 0.1}},
                                    {{330, 220}, 0.34, {-0.2, 0.25, -0.15}},
                                    {{250, 110}, 0.28, {0.1, 0.3, 0.2}},
                                    {{120, 260}, 0.32, {-0.3, -0.1, 0.0}},
                                    {{360, 100}, 0.30, {0.2, 0.15, -0.25}}};
    struct Case {
        const char* name;
        TrueCamera camera;
        std::vector<int> copies;  // of each place, in order
    };
    for (const Case& row : {Case{"fisheye, two places", tarkel::doa::testing::fisheye_camera(), {5, 4}},
                            Case{"fisheye, three places", tarkel::doa::testing::fisheye_camera(), {4, 6, 5}},
                            Case{"pinhole, two places", tarkel::doa::testing::pinhole_camera(), {4, 6}},
                            Case{"pinhole, three places", tarkel::doa::testing::pinhole_camera(), {6, 4, 5}},
                            Case{"fisheye, five places", tarkel::doa::testing::fisheye_camera(), {4, 5, 4, 6, 4}},
                            Case{"pinhole, five places", tarkel::doa::testing::pinhole_camera(), {5, 4, 6, 4, 4}}}) {
        SCOPED_TRACE(row.name);
        const std::size_t n_places = row.copies.size();
        const Clip c = render_held_clip(
            row.camera, {places.begin(), places.begin() + static_cast<std::ptrdiff_t>(n_places)}, row.copies);
        const fs::path written = dir / "cal.json";
        tarkel::foundation::write_file_atomically(written, "the earlier calibration\n");
        const ScriptRun run = calibrate(dir, write_clip(dir / "held.avi", c.frames), written);
        const std::string views = std::to_string(c.frames.size());
        EXPECT_NE(run.out.find("\nthe " + views + " views show the board in " + std::to_string(n_places) +
                               " distinct poses\n"),
                  std::string::npos)
            << run.out;
        if (n_places < 5) {
            expect_nothing_written(run, written,
                                   "cannot be trusted from " + std::to_string(n_places) +
                                       " distinct poses, fewer than 5: move the board to more places, a new angle "
                                       "and distance at each, and calibrate again");
            EXPECT_EQ(run.out.find("held-out error with"), std::string::npos) << run.out;
            continue;
        }
        if (run.status == 1) {
            expect_nothing_written(run, written, SAME_TILT);
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const TrueCamera camera = written_camera(written);
        EXPECT_EQ(unusable(c, camera), "") << run.out;
        const TrueError truth = true_error(c, camera);
        const Printed figures = printed(run.out);
        RecordProperty(row.name, "expected worst " + std::to_string(figures.expected) + " px, model " + figures.model +
                                     "; true largest " + std::to_string(truth.covered_max) + " px");
        EXPECT_GE(figures.expected, truth.covered_max / 2) << run.out;
    }
}

// A barrel lens at 1920 x 1080 (a pinhole with Brown's terms, which the fisheye model has not),
// the board held nearly square to it at three places some 2 m away, the picture a little soft:
// the fit with all four terms runs off where a far longer lens, mirrored, with a far stronger
// term explains such boards as well (fx -39005 px, k1 108; written before as the best model, its
// expected error "at most 0.00 px"). Its camera is refused, and with three poses no camera is
// written. The clip is drawn with one sample a pixel, which keeps its rays to 25 MB.
TEST(CalibrateCamera, AFitThatRunsOffIsRefusedAndNeverWritten) {
    TempDir dir;
    Clip c = render_held_clip(tarkel::doa::testing::barrel_camera(),
                              {{{854, 640}, 0.30, {-0.033, 0.023, 0.228}},
                               {{843, 474}, 0.35, {-0.025, 0.032, -0.101}},
                               {{1324, 561}, 0.28, {-0.027, 0.013, 0.193}}},
                              {4, 4, 5}, 1, 1026);
    for (cv::Mat& frame : c.frames) cv::GaussianBlur(frame, frame, cv::Size(0, 0), 0.7);
    const fs::path written = dir / "cal.json";
    tarkel::foundation::write_file_atomically(written, "the earlier calibration\n");
    const ScriptRun run = calibrate(dir, write_clip(dir / "held.avi", c.frames), written);
    EXPECT_NE(run.out.find("\nthe 13 views show the board in 3 distinct poses\n"), std::string::npos) << run.out;
    const std::string refused = after(run.out, "camera with all four terms refused: ");
    EXPECT_TRUE(refused.ends_with(" px, not 220 to 22029 px for a 1920 x 1080 picture")) << run.out;
    expect_nothing_written(run, written,
                           "cannot be trusted from 3 distinct poses, fewer than 5: move the board to more places, a "
                           "new angle and distance at each, and calibrate again");
}

// How a board is held whose views cannot fix the lens.
struct Holding {
    const char* name;
    enum { square_on, wobbled, one_tilt, one_corner } kind;
};

// `views` poses of the board held as `holding` says through `camera`, at a distance where it
// shows about as large as in render_clip: square-on to the camera (its plane the picture's, as on
// a stand or a monitor facing the lens), turned in that plane by 20 degrees a view and moved
// about the picture; the same wobbled by up to a degree out of its plane; slid across the picture
// at one tilt of 23 degrees; or tilted every which way by up to 20 degrees but kept in the
// picture's top-left corner.
std::vector<BoardPose> held_poses(const TrueCamera& camera, const Holding& holding, int views) {
    std::vector<BoardPose> poses;
    const double distance = 0.32 * camera.fx / 230.0;
    for (int i = 0; static_cast<int>(poses.size()) < views && i < 8 * views; ++i) {
        const double across = std::sin(1.9 * i), down = std::cos(1.3 * i);
        if (holding.kind == Holding::one_corner) {
            const cv::Vec3d tilt(0.35 * std::sin(2.1 * i), 0.35 * std::cos(1.3 * i), 0.3 * std::sin(0.7 * i));
            if (const std::optional<BoardPose> pose = tarkel::doa::testing::pose_towards(
                    camera, BOARD, {camera.width * (0.2 + 0.06 * across), camera.height * (0.22 + 0.06 * down)},
                    distance * (1.0 + 0.1 * std::sin(3.1 * i)), tilt, 1.25))
                poses.push_back(*pose);
            continue;
        }
        const double wobble = holding.kind == Holding::wobbled ? 0.0175 : 0.0;
        const cv::Vec3d rvec = holding.kind == Holding::one_tilt
                                   ? cv::Vec3d(0.35, 0.22, 0.0)
                                   : cv::Vec3d(wobble * std::sin(2.3 * i), wobble * std::cos(1.7 * i), 0.35 * i);
        const double reach = holding.kind == Holding::one_tilt ? 0.45 : 0.3;
        const BoardPose pose = BoardPose::turned(BOARD, rvec,
                                                 {reach * across * distance * camera.width / 2 / camera.fx,
                                                  reach * down * distance * camera.height / 2 / camera.fy, distance});
        if (shows_whole(camera, pose)) poses.push_back(pose);
    }
    return poses;
}

// Views that cannot fix the lens, where the held-out error cannot see it: every fold shares the
// blind spot (a focal length traded against the board's distance when every board faces the
// camera alike; a centre the views see from one side), and a fit of them held out to a tenth of
// a pixel was written with a figure a tenth of the truth. Through the pinhole and the 640 x 480
// barrel lens, square-on, wobbled by a degree, slid at one tilt and kept in one corner: either
// no camera is written (the earlier one stays) and the result says why, or the figure printed is
// at least half the true largest error where the views were. Each row ends as its column says.
TEST(CalibrateCamera, ViewsThatCannotFixTheLensWriteNoCameraOrATruthfulFigure) {
    TempDir dir;
    enum class Ends { written, untrusted, unusable };
    struct Case {
        const char* lens;
        TrueCamera camera;
        Holding holding;
        Ends ends;
    };
    const TrueCamera pinhole = tarkel::doa::testing::pinhole_camera();
    const TrueCamera barrel = tarkel::doa::testing::mild_barrel_camera();
    for (const Case& row : {Case{"pinhole", pinhole, {"square-on", Holding::square_on}, Ends::unusable},
                            Case{"pinhole", pinhole, {"wobbled", Holding::wobbled}, Ends::untrusted},
                            Case{"pinhole", pinhole, {"one tilt", Holding::one_tilt}, Ends::untrusted},
                            Case{"pinhole", pinhole, {"one corner", Holding::one_corner}, Ends::written},
                            Case{"barrel", barrel, {"square-on", Holding::square_on}, Ends::untrusted},
                            Case{"barrel", barrel, {"wobbled", Holding::wobbled}, Ends::untrusted},
                            Case{"barrel", barrel, {"one tilt", Holding::one_tilt}, Ends::untrusted},
                            Case{"barrel", barrel, {"one corner", Holding::one_corner}, Ends::written}}) {
        const std::string name = std::string(row.lens) + ", " + row.holding.name;
        SCOPED_TRACE(name);
        const Clip c = render_poses(row.camera, held_poses(row.camera, row.holding, 14));
        ASSERT_GE(c.frames.size(), 12u) << "views the detector finds";
        const fs::path written = dir / "cal.json";
        tarkel::foundation::write_file_atomically(written, "the earlier calibration\n");
        const ScriptRun run = calibrate(dir, write_clip(dir / "held.avi", c.frames), written);
        switch (row.ends) {
            case Ends::unusable:
                EXPECT_EQ(run.status, 1);
                EXPECT_TRUE(run.err.starts_with(
                    "calibrate_camera: nothing written: no lens model gave a camera the DoA window can use ("))
                    << run.err;
                EXPECT_EQ(tarkel::foundation::read_file(written), "the earlier calibration\n");
                break;
            case Ends::untrusted: {
                expect_nothing_written(run, written, SAME_TILT);
                const std::string fitted = after(run.out, "Calibrated from ");
                EXPECT_LT(leading_number(fitted.substr(fitted.find("reprojection error ") + 19)), 0.2)
                    << "the fit explains every view to a fifth of a pixel\n"
                    << run.out;
                // Every model with a held-out error is past the bound, whatever that error said.
                std::size_t held_out = 0, past = 0;
                for (std::size_t at = run.out.find("\nheld-out error with "); at != std::string::npos;
                     at = run.out.find("\nheld-out error with ", at + 1))
                    held_out += run.out.compare(run.out.find(": ", at) + 2, 6, "no fit") != 0;
                for (std::size_t at = run.out.find("\nfit uncertainty with "); at != std::string::npos;
                     at = run.out.find("\nfit uncertainty with ", at + 1)) {
                    const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
                    past += line.find(" a camera is written with") != std::string::npos ||
                            line.find(": unbounded: ") != std::string::npos;
                }
                EXPECT_GE(past, held_out) << run.out;
                EXPECT_GT(past, 0u) << run.out;
                break;
            }
            case Ends::written: {
                ASSERT_EQ(run.status, 0) << run.out << run.err;
                const TrueCamera camera = written_camera(written);
                EXPECT_EQ(unusable(c, camera), "") << run.out;
                const TrueError truth = true_error(c, camera);
                const Printed figures = printed(run.out);
                RecordProperty(name, "expected worst " + std::to_string(figures.expected) + " px, model " +
                                         figures.model + "; true largest " + std::to_string(truth.covered_max) + " px");
                EXPECT_GE(figures.expected, truth.covered_max / 2) << run.out;
                EXPECT_NE(figures.model, "the centre fixed at the picture's middle") << run.out;
                break;
            }
        }
    }
}

// A camera whose lens centre lies off its picture, as a picture cut from one side of a wider one
// has it: no model gives a camera the window can use (all four terms run off, k1 alone turns back
// short of the picture's far side), so nothing is written; one line says why for each, and a
// calibration already there is left as it was.
TEST(CalibrateCamera, WhenNoModelGivesAUsableCameraNothingIsWritten) {
    TempDir dir;
    const TrueCamera off_centre{
        .fx = 330.0, .fy = 330.0, .cx = -60.0, .cy = 183.0, .k = {}, .pinhole = true, .width = 480, .height = 360};
    const Clip c = render_clip(off_centre, Placement::everywhere, 12);
    const fs::path written = dir / "cal.json";
    tarkel::foundation::write_file_atomically(written, "the earlier calibration\n");
    const ScriptRun run = calibrate(dir, write_clip(dir / "clip.avi", c.frames), written);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(
        run.err.starts_with("calibrate_camera: nothing written: no lens model gave a camera the DoA window "
                            "can use (all four terms: "))
        << run.err;
    EXPECT_NE(run.err.find("; k1 alone: "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with(")\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(tarkel::foundation::read_file(written), "the earlier calibration\n");
    EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.out;
}

// The fisheye clip about the centre through the preview (offscreen), which changes nothing of
// the result: the result says which parts of the picture no view reached, and the file it writes
// is what the DoA camera window loads.
TEST(CalibrateCamera, AClipCalibratedThroughThePreviewIsWhatTheWindowLoads) {
    TempDir dir;
    const fs::path clip_path = write_clip(dir / "board.avi", clip("fisheye centred").frames);
    const fs::path written = dir / "kit" / "doa_camera_calibration.json";
    const ScriptRun run = run_script(dir, "--video '" + clip_path.string() + "' --output '" + written.string() + "'",
                                     "env DISPLAY=:0 QT_QPA_PLATFORM=offscreen");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(
        run.out.find(" px. No view reached the picture's top-left corner, top-right corner, bottom-left corner, "
                     "bottom-right corner, top edge, bottom edge, left edge and right edge: the lens there is "
                     "extrapolated.\nthe 18 views show the board in 18 distinct poses\ncoverage: corners seen in "),
        std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("wrote " + written.string() + "\n")) << run.out;
    const tarkel::doa::CalibrationFile file = tarkel::doa::read_calibration(written);
    EXPECT_EQ(file.frame_convention, "unflipped");
    EXPECT_EQ(tarkel::doa::read_calibration_size(written), (tarkel::doa::FrameSize{480, 360}));

    tarkel::views::testing::test_application();
    tarkel::views::DoaCameraWindow window(
        nullptr, [](const tarkel::views::DoaCameraWindow::DeviceAnswer& answer) { answer({}); }, written);
    EXPECT_TRUE(window.camera_canvas().core().calibrated());
    EXPECT_TRUE(tarkel::views::testing::DoaCameraWindowProbe(window).status_label().isHidden())
        << "no line asking for a calibration";
}

// What a phone records, H.264 in MP4, and a Matroska file: the FFmpeg reader opens them as it
// opens an AVI, and the lens comes back from them as from the AVI.
TEST(CalibrateCamera, AVideoInAnotherContainerCalibratesAsTheAviDoes) {
    TempDir dir;
    const Clip& c = clip("fisheye everywhere");
    for (const Container& container :
         {Container{"board.mp4", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {}},
          Container{"board.mkv", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), {}}}) {
        SCOPED_TRACE(container.file);
        const fs::path written = dir / (std::string(container.file) + ".json");
        const ScriptRun run = calibrate(dir, write_clip(dir / container.file, c.frames, container), written);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("\nview 18\n"), std::string::npos) << run.out;
        // The codecs' losses move the corners found: 2 px where the boards were, as from the AVI.
        EXPECT_LT(true_error(c, written_camera(written)).covered_max, 2.0) << run.out;
    }
}

// A calibration measured but not written: one line naming the file and the system's reason.
TEST(CalibrateCamera, AFileItCannotWriteIsNamedInOneLineWithTheReason) {
    TempDir dir;
    tarkel::foundation::write_file_atomically(dir / "plain", "a file where a folder should be\n");
    const fs::path written = dir / "plain" / "cal.json";
    const ScriptRun run = calibrate(dir, write_clip(dir / "board.avi", clip("fisheye centred").frames), written);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "calibrate_camera: couldn't write " + written.string() + ": Not a directory\n");
}

TEST(CalibrateCamera, WhatItCannotUseIsSaidInOneLineAndNothingIsWritten) {
    TempDir dir;
    const fs::path grey =
        write_clip(dir / "grey.avi", std::vector<cv::Mat>(18, cv::Mat(360, 480, CV_8UC3, cv::Scalar(128, 128, 128))));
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
               "calibrate_camera: no chessboard found in 18 frames; check that --cols and --rows give the board's "
               "inner corners (looked for 9 x 6)\n"},
          Case{"--camera 97 --output '" + written.string() + "'", 2, "calibrate_camera: no camera at index 97\n"},
          Case{"--video '" + (dir / "none.avi").string() + "'", 2,
               "calibrate_camera: " + (dir / "none.avi").string() + ": No such file or directory\n"},
          Case{"--video '" + notes.string() + "'", 2,
               "calibrate_camera: " + notes.string() + ": not a video the camera reader can open\n"},
          Case{"--video '" + dir.path().string() + "'", 2,
               "calibrate_camera: " + dir.path().string() + ": Is a directory\n"},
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
