/*
 * Drives the camera canvas core without a window: frames come from scripted captures, time from a
 * hand-set clock and background work from a task queue the test empties itself. A tick takes a
 * frame from the capture in the slot, mirrors it, stores it, hands it to an attached take writer
 * and then paints overlays on the caller's frame. The tests read back pixels, projected positions,
 * counters and the exact text on stderr. Order matters throughout: stderr is captured before the
 * step that writes to it, and a frame is read before a projection that depends on the frame size.
 * The last group reads a real video file, and a real camera if the machine has one.
 */
#include "doa/camera_canvas.h"

#include "doa/tests/camera_fakes.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

using testing::ManualClock;
using testing::QueuedCapture;
using testing::RecordingTakeWriter;

// A lens without distortion (fisheye r = f * theta), centred on the 640 x 480 frame: every
// direction ahead has a pixel and unproject_pixel inverts it anywhere, so tests can aim at any
// pixel, inside the frame or beyond its edges.
const Matrix3 MTX = testing::camera_matrix_of(300.0, 319.5, 239.5);

// The core is declared last, so it is destroyed before the clock and the directory it was built
// from. It is a pointer because it is made in the constructor's body, after the stderr capture is
// in place.
struct Calibrated {
    tarkel::testing::TempDir dir;
    ManualClock clock;
    std::unique_ptr<CameraCanvasCore> core;
    explicit Calibrated(FrameSize measured = {640, 480}, const Matrix3& mtx = MTX) {
        // A successful load writes a line to stderr; this swallows it, so it does not mix with
        // what a test captures later.
        tarkel::testing::CapturedStderr quiet;
        core = std::make_unique<CameraCanvasCore>(testing::write_full_calibration(dir / "cal.json", mtx, measured), 0,
                                                  clock.clock());
    }
    /// The direction whose projection is displayed pixel (px, py), checked.
    [[nodiscard]] Direction aim(double px, double py, Pixel expected) const {
        // Goes backward from pixel to direction and then forward again, so a test that aims at a
        // pixel cannot go on with a direction that lands elsewhere. It throws because gtest's
        // ASSERT macros work only in functions returning void.
        const std::optional<Direction> d = core->direction_at(px, py);
        if (!d) throw Error("no direction at the pixel");
        const Pixel got = core->_project(d->x, d->y, d->z);
        if (got != expected)
            throw Error("the direction at (" + std::to_string(px) + ", " + std::to_string(py) + ") projects to (" +
                        std::to_string(got.x) + ", " + std::to_string(got.y) + ")");
        return *d;
    }
};

// Energy is passed apart from the vector: energy decides whether and in which order a track is
// drawn, while the vector's length sets the size of its dot.
DoaTrack track(const Direction& d, float energy) {
    return {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z), energy};
}

// Returns the bytes in stored order, blue, green, red. Rows are found by the stride, which need
// not equal three times the width. There is no bounds check, so x and y must lie inside the frame.
std::array<std::uint8_t, 3> pixel(const DecodedFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride + x * 3;
    return {p[0], p[1], p[2]};
}

// Limits rather than one exact colour; the grey of the grid (90, 90, 90) and the cyan of the mark
// (255, 255, 0) both fail them.
bool is_green(const DecodedFrame& frame, int x, int y) {
    const auto p = pixel(frame, x, y);
    return p[1] > 200 && p[0] < 60 && p[2] < 60;
}

/// A tick's frame and overlays over a black frame.
DecodedFrame paint(CameraCanvasCore& core) {
    // The frame returned here is the caller's to paint on; the overlays must not reach the one the
    // core keeps for repeating.
    DecodedFrame frame = core.acquire_frame();
    core.draw_overlays(frame);
    return frame;
}

// Three outcomes are told apart: no file, which is silent; a file that cannot be read as a
// calibration, which logs a load failure; and a readable camera that the check refuses, which logs
// its reason and also keeps it as the refusal.
TEST(CanvasCalibration, LoadLineAndUncalibratedCases) {
    tarkel::testing::TempDir dir;
    // The calibration tool's legacy output: matrix and coefficients only.
    const auto legacy = dir.write("legacy.json", R"({"mtx": {"type_id": "opencv-matrix", "rows": 3, "cols": 3,
        "dt": "d", "data": [300.0, 0.0, 320.25, 0.0, 300.0, 240.0, 0.0, 0.0, 1.0]},
        "dist": {"type_id": "opencv-matrix", "rows": 4, "cols": 1, "dt": "d", "data": [0.0, 0.0, 0.0, 0.0]}})");
    // Six numbers match 2 x 3, so the data agree with their own header and only the shape is
    // wrong.
    const auto wrong_shape = dir.write("shape.json", R"({"mtx": {"type_id": "opencv-matrix", "rows": 2, "cols": 3,
        "dt": "d", "data": [300.0, 0.0, 320.0, 0.0, 300.0, 240.0]},
        "dist": {"type_id": "opencv-matrix", "rows": 4, "cols": 1, "dt": "d", "data": [0.0, 0.0, 0.0, 0.0]}})");
    // The values have more digits than the log prints, so the row also pins the rounding: 612.34
    // prints as 612.3 and 355.55 as 355.6.
    const auto full = testing::write_full_calibration(dir / "doa_camera_calibration.json",
                                                      testing::camera_matrix_of(612.34, 640.06, 355.55), {1280, 720});
    // The limits follow the file's own picture size: 1920 x 1080 has a diagonal of 2202.9 px, and
    // a tenth and ten times that give the 220 and 22029 in the expected reason.
    const auto held = testing::write_held_board_calibration(dir / "held.json");
    const auto nan_file =
        testing::write_full_calibration(dir / "nan.json", testing::camera_matrix_of(NAN, 320, 240), {640, 480});
    const auto huge_term = testing::write_full_calibration(dir / "huge.json", testing::camera_matrix_of(520, 320, 240),
                                                           {640, 480}, {1e308, 0.0, 0.0, 0.0});
    const auto zero_fx =
        testing::write_full_calibration(dir / "zero.json", testing::camera_matrix_of(0, 320, 240), {640, 480});
    const auto off_centre =
        testing::write_full_calibration(dir / "off.json", testing::camera_matrix_of(520, 700, 240), {640, 480});
    // The log names the file without its directory, so the expected text does not depend on where
    // the temporary directory is.
    const auto refused = [](const char* file, const char* reason) {
        return "[doa-cam] calibration " + std::string(file) + " can't be used: " + reason + "\n";
    };
    // An unused calibration leaves calib_size at 640 x 480, even when the file names another size,
    // as the held board's 1920 x 1080 does.
    struct Row {
        const char* name;
        std::optional<std::filesystem::path> path;
        std::string log;
        bool calibrated;
        FrameSize calib_size;
    };
    // The legacy cx of 320.25 is exact in binary and lies halfway between two printed values; it
    // rounds to the even digit and prints as 320.2. That file has no size of its own, hence the
    // assumed 640 x 480.
    const std::vector<Row> rows = {
        {"no path", std::nullopt, "", false, {640, 480}},
        {"empty path", std::filesystem::path(), "", false, {640, 480}},
        {"missing file", dir / "none.json", "", false, {640, 480}},
        {"full file",
         full,
         "[doa-cam] calibration loaded from doa_camera_calibration.json: fx=612.3 cx=640.1 cy=355.6 rms=0.432 "
         "measured_at=1280x720 convention=unflipped\n",
         true,
         {1280, 720}},
        {"legacy file",
         legacy,
         "[doa-cam] calibration loaded from legacy.json: fx=300.0 cx=320.2 cy=240.0 rms=? measured_at=640x480 "
         "(assumed) convention=unrecorded (legacy)\n",
         true,
         {640, 480}},
        {"matrix of another shape",
         wrong_shape,
         "[doa-cam] calibration load failed: CalibrationError: the camera calibration's mtx is 2 x 3, not 3 x 3\n",
         false,
         {640, 480}},
        // The camera check of the calibration tool: a refused camera is no calibration.
        {"the earlier tool's held board",
         held,
         refused("held.json", "fx is -106982 px, not 220 to 22029 px for a 1920 x 1080 picture"),
         false,
         {640, 480}},
        {"a NaN focal length", nan_file, refused("nan.json", "its camera matrix holds nan"), false, {640, 480}},
        {"a term of 1e308",
         huge_term,
         refused("huge.json",
                 "its distortion puts the picture's nearest edge 0.01 degrees from the axis, nearer than any camera's"),
         false,
         {640, 480}},
        {"fx 0",
         zero_fx,
         refused("zero.json", "fx is 0 px, not 80 to 8000 px for a 640 x 480 picture"),
         false,
         {640, 480}},
        {"the centre off the picture",
         off_centre,
         refused("off.json", "its principal point (700, 240) lies outside the 640 x 480 picture"),
         false,
         {640, 480}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Must come before the core, which writes its line while it is being constructed.
        tarkel::testing::CapturedStderr err;
        CameraCanvasCore core(row.path);
        EXPECT_EQ(err.text(), row.log);
        EXPECT_EQ(core.calibrated(), row.calibrated);
        EXPECT_EQ(core.calib_size(), row.calib_size);
        // Ties the refusal to the log line: the matrix of another shape fails to load and so has
        // no refusal, although it is just as uncalibrated.
        EXPECT_EQ(core.calibration_refusal().has_value(), row.log.find(" can't be used: ") != std::string::npos);
        if (!row.calibrated) {
            // Straight ahead would land near the middle of the picture for a usual lens, so
            // NO_PIXEL here comes from the missing calibration and not from the direction.
            EXPECT_EQ(core._project(0.0, 0.0, 1.0), NO_PIXEL);
        }
    }
}

TEST(CanvasProjection, ScalesTheCalibrationToTheFramesAndTrimsOnlyTracks) {
    // Measured at 1280 x 720, shown on 640 x 360 frames: fx, fy, cx and cy halve.
    Calibrated canvas({1280, 720}, testing::camera_matrix_of(600.0, 641.0, 359.0));
    // The scale is taken from the size of the frames, so one frame has to be read before the
    // projections below mean anything.
    canvas.core->capture_slot()->publish(std::make_shared<QueuedCapture>(
        std::deque<std::optional<DecodedFrame>>{testing::solid_frame({640, 360}, 0, 0, 0)}));
    (void)canvas.core->acquire_frame();
    ASSERT_EQ(canvas.core->frame_size(), (FrameSize{640, 360}));
    // The optical centre: px = (640 - 1) - trunc(320.5 + 0.5), py = trunc(179.5 + 0.5).
    EXPECT_EQ(canvas.core->_project(0.0, 0.0, 1.0), (Pixel{318, 180}));
    // A direction behind the camera has no pixel.
    EXPECT_EQ(canvas.core->_project(0.0, 0.0, -1.0), NO_PIXEL);
    // The same projection with the halving done by hand: 600 becomes 300, 641 becomes 320.5 and
    // 359 becomes 179.5. Both sizes are 640 x 360, so project_vector has nothing left to scale.
    const Pixel halved = project_vector(testing::camera_matrix_of(300.0, 320.5, 179.5), Distortion{}, 0.3, 0.2, 1.0,
                                        {640, 360}, {640, 360});
    EXPECT_EQ(canvas.core->_project(0.3, 0.2, 1.0), halved);

    // A trim of zero is kept as no rotation at all, not as an identity matrix.
    canvas.core->set_angle_trim(0.0, 0.0);
    EXPECT_FALSE(canvas.core->trim_rot().has_value());
    // With fx at 300 px and r = f * theta, 5 degrees is about 26 px, far more than rounding could
    // account for.
    canvas.core->set_angle_trim(5.0, 0.0);
    EXPECT_EQ(canvas.core->angle_trim(), (std::pair{5.0, 0.0}));
    // A positive azimuth trim moves a dot right; the untrimmed grid projection stays.
    EXPECT_GT(canvas.core->_project(0.0, 0.0, 1.0).x, 318);
    // The last argument turns the trim off, so the result has to equal the one from before the
    // trim was set.
    EXPECT_EQ(canvas.core->_project(0.0, 0.0, 1.0, false), (Pixel{318, 180}));
}

TEST(CanvasSetters, ClampAndCacheTheGrid) {
    CameraCanvasCore core(std::nullopt);
    // The number of speakers is held to 1 to 3: 0 becomes 1 and 7 becomes 3.
    core.set_n_speakers(0);
    EXPECT_EQ(core.n_speakers(), 1);
    core.set_n_speakers(7);
    EXPECT_EQ(core.n_speakers(), 3);
    core.set_dot_hold_seconds(-1.0);
    EXPECT_EQ(core.dot_hold_seconds(), 0.0);
    // An empty text means no status, so a reader has to test for a value and not for an empty
    // string.
    core.set_status_text(std::string());
    EXPECT_FALSE(core.status_text().has_value());

    EXPECT_EQ(core._grid_points().size(), 1000u);
    // The address tells a kept grid from one rebuilt with equal points, which comparing the
    // contents could not. It is only compared, not read through, since a later change of grid may
    // free the points.
    const SearchPoint* first = core._grid_points().data();
    core.set_search_grid("halfsphere");
    EXPECT_EQ(core._grid_points().data(), first) << "the same grid again keeps its points";
    core.set_search_grid("ring", 72);
    EXPECT_EQ(core._grid_points().size(), 72u) << "the searched count, not the default";
    // Both an empty name and an unknown one fall back to the half sphere, and the count goes back
    // to 1000 instead of staying at the ring's 72.
    core.set_search_grid("");
    EXPECT_EQ(core.grid_mode(), "halfsphere");
    core.set_search_grid("spiral");
    EXPECT_EQ(core.grid_mode(), "halfsphere");
    EXPECT_EQ(core._grid_points().size(), 1000u);
}

TEST(CanvasFrames, MirrorHandOffFallbackAndFirstFrameLine) {
    ManualClock clock;
    CameraCanvasCore core(std::nullopt, 0, clock.clock());
    // No capture: black at the default size, a miss, nothing else.
    {
        // This first tick has no capture to read. It still counts as a miss, and it writes no
        // first-frame line, because black filler is not a camera frame.
        tarkel::testing::CapturedStderr err;
        const DecodedFrame black = core.acquire_frame();
        EXPECT_EQ(black.size, (FrameSize{640, 480}));
        EXPECT_EQ(pixel(black, 10, 10), (std::array<std::uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(core.read_misses(), 1);
        EXPECT_EQ(err.text(), "");
    }
    const DecodedFrame source = testing::l_glyph_frame({1280, 720});
    // The script of reads for the ticks below: a frame, an empty read, a frame, an empty read.
    // Together with the tick before there was a capture, the first empty read brings the misses to
    // 2.
    auto capture = std::make_shared<QueuedCapture>(
        std::deque<std::optional<DecodedFrame>>{source, std::nullopt, source, std::nullopt});
    core.capture_slot()->publish(capture);
    auto writer = std::make_shared<RecordingTakeWriter>();
    core.start_capture(writer);
    core.set_doa({{0.0f, 0.0f, 1.0f, 1.0f}});  // uncalibrated: an edge arrow, never in the handed frame
    // Armed before the clock moves, so the 0.25 s that follow are the 250 ms in the line. The
    // clock starts at 100, which is why the writer's time stamp is 100.25.
    core.reset_first_frame_probe();
    clock.advance(0.25);

    // Lives to the end of the test and gathers text, so finding the same single line again further
    // down proves that no second one was written.
    tarkel::testing::CapturedStderr err;
    DecodedFrame shown = paint(core);
    EXPECT_EQ(err.text(), "[doa-cam] first camera frame (250 ms after showEvent, 1280x720)\n");
    EXPECT_EQ(core.frame_size(), (FrameSize{1280, 720}));
    ASSERT_EQ(writer->frames.size(), 1u);
    // The handed frame is the source mirrored and clean: column c shows column w - 1 - c.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{45, 150}, std::pair{100, 290}, std::pair{700, 400}})
        EXPECT_EQ(pixel(writer->frames[0], 1279 - x, y), pixel(source, x, y)) << x << "," << y;
    EXPECT_EQ(writer->times, (std::vector<double>{100.25}));

    // An empty read: the last frame again with fresh overlays, nothing handed over.
    const DecodedFrame repeated = core.acquire_frame();
    // The arrow was painted on the frame returned by the tick before; had it reached the stored
    // copy, the repeated frame would differ from the clean one the writer got.
    EXPECT_EQ(repeated.pixels, writer->frames[0].pixels) << "the stored frame carries no overlay";
    EXPECT_EQ(writer->frames.size(), 1u);
    EXPECT_EQ(core.read_misses(), 2);

    // The probe writes its line once per arming.
    (void)core.acquire_frame();
    EXPECT_EQ(core.frames_read(), 2);
    EXPECT_EQ(err.text(), "[doa-cam] first camera frame (250 ms after showEvent, 1280x720)\n");
    // Arming again clears the first result. The capture is then released so that the next read
    // comes back empty and the probe stays open.
    core.reset_first_frame_probe();
    EXPECT_FALSE(core.first_frame_ready());
    capture->release();
    (void)core.acquire_frame();
    EXPECT_FALSE(core.first_frame_dt_ms().has_value()) << "an empty read settles no probe";

    // Detaching gives the writer back to the caller, who then has to finish it; a second call
    // finds nothing attached.
    EXPECT_EQ(core.stop_capture(), writer);
    EXPECT_EQ(core.stop_capture(), nullptr);
    EXPECT_TRUE(writer->active()) << "detaching never closes the writer";
}

TEST(CanvasTracks, HoldSpeakersAndEnergyOrder) {
    ManualClock clock;
    CameraCanvasCore core(std::nullopt, 0, clock.clock());
    // The two equal energies of 0.5 test the order of ties; zero and negative energy both count as
    // dark.
    const DoaTrack a{0.1f, 0.0f, 0.9f, 0.5f}, b{-0.5f, 0.0f, 0.8f, 0.9f}, c{0.0f, 0.4f, 0.9f, 0.5f},
        dark{0.0f, 0.0f, 1.0f, 0.0f}, negative{0.0f, 0.0f, 1.0f, -1.0f};
    // Draws before reading, so the tracks returned are the ones this tick showed, with the speaker
    // limit and the hold applied.
    auto drawn = [&] {
        DecodedFrame frame = core.acquire_frame();
        core.draw_overlays(frame);
        return core.readout_tracks();
    };
    core.set_n_speakers(3);
    core.set_doa({a, dark, b, negative, c});
    EXPECT_EQ(drawn(), (CameraCanvasCore::Tracks{b, a, c})) << "strongest first, ties in their order, dark left out";
    core.set_n_speakers(1);
    EXPECT_EQ(drawn(), (CameraCanvasCore::Tracks{b}));

    // The hold: drawn up to and including 0.5 s after the last lit set, then gone.
    core.set_n_speakers(3);
    // A dark set does not replace the lit one, it only lets it age. The clock has not moved since
    // the lit set, so the hold runs from there: still drawn at 0.5 s, gone at 0.501 s.
    core.set_doa({dark});
    clock.advance(0.5);
    EXPECT_EQ(drawn().size(), 3u);
    clock.advance(0.001);
    EXPECT_TRUE(drawn().empty());
    // A lit set of one replaces a held set of three at once.
    core.set_doa({a, b, c});
    (void)drawn();
    // The new set is not merged with the old one, although the old one is still well within its
    // hold.
    core.set_doa({c});
    EXPECT_EQ(drawn(), (CameraCanvasCore::Tracks{c}));
    // No hold: gone on the first dark set.
    core.set_dot_hold_seconds(0.0);
    // No time has passed since the lit set, so the rule that the last instant still counts would
    // keep it at an age of 0. A hold of zero therefore has to drop it regardless of age.
    core.set_doa({dark});
    EXPECT_TRUE(drawn().empty());
}

TEST(CanvasOverlay, DotsArrowsGridAndMark) {
    Calibrated canvas;
    CameraCanvasCore& core = *canvas.core;
    // A dot at px = 0 is inside; at px = 640 (one past the last column) it becomes an edge arrow.
    const Direction left_edge = canvas.aim(0.0, 240.0, {0, 240});
    // The dot is centred on column 0, so half of it is cut off by the frame. Columns 15 and 25 lie
    // on either side of its radius of 20.
    core.set_doa({track(left_edge, 1.0f)});
    DecodedFrame frame = paint(core);
    EXPECT_TRUE(is_green(frame, 0, 240));
    EXPECT_TRUE(is_green(frame, 15, 240)) << "radius 20 for a unit direction";
    EXPECT_FALSE(is_green(frame, 25, 240));

    // Undoing the mirror gives 639 - 640.9 = -1.9; adding 0.5 and truncating toward zero gives -1,
    // and mirroring back gives 639 + 1 = 640, the first column outside.
    const Direction past_right = canvas.aim(640.9, 240.0, {640, 240});
    core.set_doa({track(past_right, 1.0f)});
    frame = paint(core);
    const std::optional<EdgeArrow> arrow = edge_arrow_points(past_right.x, past_right.y, past_right.z, {640, 480});
    ASSERT_TRUE(arrow.has_value());
    // Halfway between base and tip is inside the arrow's body, away from edges where drawing could
    // differ by a pixel.
    EXPECT_TRUE(is_green(frame, (arrow->base.x + arrow->tip.x) / 2, (arrow->base.y + arrow->tip.y) / 2));
    EXPECT_FALSE(is_green(frame, 639, 240)) << "no dot at the edge";

    // The grid, grey, only while shown; the mark cyan over a dot.
    core.set_doa({});
    // The last set was lit, so without this the empty set would leave its arrow held over the
    // grid.
    core.set_dot_hold_seconds(0.0);
    core.set_show_grid(true);
    frame = paint(core);
    int grey = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); i += 3)
        grey += frame.pixels[i] == 90 && frame.pixels[i + 1] == 90 && frame.pixels[i + 2] == 90;
    EXPECT_GT(grey, 1000);
    core.set_show_grid(false);

    const Direction centre = canvas.aim(319.0, 240.0, {319, 240});
    core.set_doa({track(centre, 1.0f)});
    // The mark gets the same direction as the dot, so the cyan at the centre shows that the mark
    // is drawn on top.
    core.set_marked_direction(centre);
    frame = paint(core);
    EXPECT_EQ(pixel(frame, 319, 240), (std::array<std::uint8_t, 3>{255, 255, 0}));
    // This pixel is 11 across and 8 up from the centre, about 13.6 px away: inside the dot's
    // radius of 20 but clear of both arms of the cross.
    EXPECT_TRUE(is_green(frame, 308, 232)) << "the dot stays around the cross";

    // A mark a little off the picture shows its arm; one projecting to (-1, -1) is not drawn.
    core.set_doa({});
    // The centre is 5 px left of the picture, so column 2 is 7 px along the horizontal arm. A mark
    // is not dropped just because its centre is outside.
    core.set_marked_direction(canvas.aim(-5.0, 100.0, {-5, 100}));
    frame = paint(core);
    EXPECT_EQ(pixel(frame, 2, 100), (std::array<std::uint8_t, 3>{255, 255, 0}));
    // The row works out as trunc(-1.9 + 0.5) = -1 and the column as -1, which is the very value of
    // NO_PIXEL. Such a direction cannot be told from one without a pixel.
    core.set_marked_direction(canvas.aim(-1.0, -1.9, NO_PIXEL));
    frame = paint(core);
    EXPECT_EQ(pixel(frame, 4, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// The grid and the mark need a projection, so they are asked for here and must have no effect; an
// edge arrow is worked out from the direction and the frame size alone.
TEST(CanvasOverlay, UncalibratedDrawsArrowsOnly) {
    CameraCanvasCore core(std::nullopt);
    core.set_show_grid(true);
    core.set_doa({{0.8f, 0.0f, 0.6f, 1.0f}});
    core.set_marked_direction({0.0, 0.0, 1.0});
    DecodedFrame frame = paint(core);
    const std::optional<EdgeArrow> arrow = edge_arrow_points(0.8, 0.0, 0.6, {640, 480});
    ASSERT_TRUE(arrow.has_value());
    EXPECT_TRUE(is_green(frame, (arrow->base.x + arrow->tip.x) / 2, arrow->tip.y));
    int lit = 0;
    // Counts bytes that are not zero, not pixels; one grey grid pixel would add three.
    for (std::uint8_t v : frame.pixels) lit += v != 0;
    EXPECT_LT(lit, 600) << "no grid, no mark: the arrow alone";
    EXPECT_FALSE(core.direction_at(320.0, 240.0).has_value());
}

TEST(CanvasGeometry, DotRadiiStatusSizesAndClickMapping) {
    for (const auto& [length, radius] : {std::pair{1.5, 20}, {1.0, 20}, {0.5, 10}, {0.2, 4}, {0.1, 3}, {0.0, 3}})
        EXPECT_EQ(dot_radius(length), radius) << length;
    for (const auto& [h, size] : {std::pair{240, 20}, {349, 20}, {350, 21}, {480, 28}, {720, 43}})
        EXPECT_EQ(status_pixel_size(h), size) << h;

    struct Click {
        const char* name;
        double x, y, canvas_w;
        std::optional<std::pair<double, double>> expected;
    };
    // A 640 x 480 frame shown 666 x 500 in a 1000 x 500 canvas: bars of 167 px.
    const std::vector<Click> clicks = {
        {"centre", 500, 250, 1000, std::pair{320.0, 240.0}},
        {"top-left corner", 167, 0, 1000, std::pair{0.0, 0.0}},
        {"left bar", 166, 250, 1000, std::nullopt},
        {"right edge", 833, 250, 1000, std::nullopt},
        {"bottom edge", 500, 500, 1000, std::nullopt},
        {"half-pixel inset", 167, 250, 1001, std::nullopt},
        {"after the half-pixel inset", 167.5, 0, 1001, std::pair{0.0, 0.0}},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        // For the centre, (500 - 167) * 640 / 666 = 320 and 250 * 480 / 500 = 240. The picture
        // includes its left and top edges but not its right and bottom ones: 167 + 666 = 833 is
        // already outside. A canvas of 1001 makes the bars 167.5, so 167 falls in the bar.
        EXPECT_EQ(frame_pixel_at(c.x, c.y, c.canvas_w, 500, 666, 500, {640, 480}), c.expected);
    }
    // A picture shown at no size has no scale to divide by, so no click can hit it.
    EXPECT_EQ(frame_pixel_at(10, 10, 100, 100, 0, 0, {640, 480}), std::nullopt);
}

TEST(CanvasReadout, LinesFontStepsAndBox) {
    Calibrated canvas;
    CameraCanvasCore& core = *canvas.core;
    // Sets every option it relies on at each call; the hold of zero keeps the tracks of one call
    // from showing in the next when that one passes an empty set.
    auto lines_for = [&](CameraCanvasCore::Tracks tracks) {
        core.set_n_speakers(3);
        core.set_dot_hold_seconds(0.0);
        core.set_doa(std::move(tracks));
        DecodedFrame frame = core.acquire_frame();
        core.draw_overlays(frame);
        return core.readout_lines("(none)");
    };
    EXPECT_EQ(lines_for({}), (std::vector<std::string>{"(none)"}));
    // One track gets two lines and no heading. The vector is printed at its own length, 0.5, not
    // scaled to a unit.
    EXPECT_EQ(lines_for({{0.0f, 0.0f, 0.5f, 0.5f}}),
              (std::vector<std::string>{"x +0.0000  y +0.0000  z +0.5000  energy 0.50000",
                                        "azimuth_deg +0.00  elevation_deg +0.00"}));
    EXPECT_EQ(lines_for({{0.0f, 0.3f, 0.0f, 0.3f}})[1], "azimuth_deg +0.00  elevation_deg +90.00");
    // The energies already fall, so drawing order equals input order. Each track takes three
    // lines, a heading, the vector and the angles, which puts the headings at 0, 3 and 6.
    const std::vector<std::string> three =
        lines_for({{0.0f, 0.0f, 0.5f, 0.9f}, {-0.25f, 0.0f, 0.5f, 0.5f}, {0.0f, -0.5f, 0.5f, 0.25f}});
    ASSERT_EQ(three.size(), 9u);
    EXPECT_EQ(three[0], "track 0");
    EXPECT_EQ(three[3], "track 1");
    EXPECT_EQ(three[4], "x -0.2500  y +0.0000  z +0.5000  energy 0.50000");
    EXPECT_EQ(three[6], "track 2");
    EXPECT_EQ(three[8], "azimuth_deg +0.00  elevation_deg -45.00");
    // A trim prints the trimmed vector and its angles.
    core.set_angle_trim(10.0, 0.0);
    const std::vector<std::string> trimmed = lines_for({{0.0f, 0.0f, 1.0f, 1.0f}});
    const Direction d = trimmed_direction(0.0, 0.0, 1.0, core.trim_rot());
    EXPECT_EQ(trimmed[0], "x " + foundation::format_fixed(d.x, 4, true) + "  y +0.0000  z " +
                              foundation::format_fixed(d.z, 4, true) + "  energy 1.00000");
    const DirectionAngles angles = azimuth_elevation(d.x, d.y, d.z);
    // Only the size of the angle is checked here; its sign is compared through the full text of
    // the next line.
    EXPECT_NEAR(std::abs(angles.azimuth_deg), 10.0, 1e-9);
    EXPECT_EQ(trimmed[1],
              "azimuth_deg " + foundation::format_fixed(angles.azimuth_deg, 2, true) + "  elevation_deg +0.00");

    // The font: from max(10, 3 % of the height) down to 9, the first whose widest line fits half
    // the width; a line of 20 px per pixel of size fits 320 px at 16.
    const auto widest = [](int size) { return size * 20; };
    // The widths have to fit half the canvas: 21 px gives 420, which fits 1000 but not 320, and 16
    // px gives exactly 320, which still fits. For a canvas of 100 even 9 px needs 180 against 50.
    EXPECT_EQ(readout_pixel_size(2000, 240, widest), 10) << "7.2 is below the floor";
    EXPECT_EQ(readout_pixel_size(2000, 720, widest), 21);
    EXPECT_EQ(readout_pixel_size(640, 720, widest), 16);
    EXPECT_EQ(readout_pixel_size(100, 720, widest), 9) << "nothing fits: the last size tried";
    // The box starts at (4, 4) and is 12 px larger than its text each way: 300 + 12 = 312 and 2 *
    // 17 + 12 = 46.
    EXPECT_EQ(readout_box(300, 17, 2), (ReadoutBox{4, 4, 312, 46}));
}

}  // namespace
}  // namespace tarkel::doa

namespace tarkel::doa {
namespace {

using testing::ManualTasks;

// A canvas over a factory of counting fakes, opened and released on tasks the test runs.
struct Lifecycle {
    // The core comes last because its initialiser uses the clock and the tasks, and its factory
    // reaches the other members through this. For the same reason a Lifecycle must not be copied
    // or moved.
    ManualClock clock;
    ManualTasks tasks;
    std::vector<std::shared_ptr<QueuedCapture>> made;
    // Runs on each new capture before the core sees it. Changing it affects only captures made
    // afterwards.
    std::function<void(QueuedCapture&)> configure = [](QueuedCapture&) {};
    CameraCanvasCore core{std::nullopt, 0, clock.clock(),
                          [this](int) {
                              // One queued frame has to serve any number of reads, since the rate
                              // test takes hundreds of ticks from a single capture.
                              auto capture = std::make_shared<QueuedCapture>(
                                  std::deque<std::optional<DecodedFrame>>{testing::solid_frame({640, 480}, 1, 2, 3)},
                                  true);
                              configure(*capture);
                              // Keeps a share of each capture in the order of the factory calls,
                              // so a test can still look at one the core has let go.
                              made.push_back(capture);
                              return capture;
                          },
                          tasks.runner()};
};

TEST(CanvasCamera, OpenAsksSizeThenFormatAndLogsWhatWasNegotiated) {
    Lifecycle life;
    life.configure = [](QueuedCapture& c) {
        c.reported = {{CaptureProperty::frame_width, 640.0},
                      {CaptureProperty::frame_height, 480.0},
                      {CaptureProperty::fourcc, static_cast<double>(FOURCC_MJPG)}};
    };
    tarkel::testing::CapturedStderr err;
    EXPECT_TRUE(life.core._open_camera());
    ASSERT_EQ(life.made.size(), 1u);
    using P = CaptureProperty;
    // The comparison is of an ordered list, so it fails if the format is asked for before the size
    // as well as if a request is missing.
    EXPECT_EQ(life.made[0]->requests,
              (std::vector<std::pair<P, double>>{
                  {P::frame_width, 640.0}, {P::frame_height, 480.0}, {P::fourcc, static_cast<double>(FOURCC_MJPG)}}));
    EXPECT_EQ(life.core.capture_slot()->snapshot(), life.made[0]);
    EXPECT_EQ(err.text(), "[doa-cam] camera opened idx=0 640x480 fourcc='MJPG' (asked MJPG 640x480)\n");
    EXPECT_EQ(fourcc_text(0), "?");

    life.configure = [](QueuedCapture& c) { c.opens = false; };
    // A failed switch does not fall back to the camera that worked: the slot is left empty.
    EXPECT_FALSE(life.core.switch_camera(2));
    EXPECT_EQ(life.core.capture_slot()->snapshot(), nullptr);
    EXPECT_TRUE(life.made[2 - 1]->released) << "the refused capture is released";
    // The refused capture is released within the call, but the old one only by a queued task, so
    // it can be checked only after the queue has run.
    life.tasks.run_all();
    EXPECT_TRUE(life.made[0]->released) << "the old one on its release task";
    EXPECT_NE(err.text().find("[doa-cam] failed to open camera 2\n"), std::string::npos);
}

TEST(CanvasCamera, AStopOrASecondOpenMakesALateOpenReleaseItsCapture) {
    tarkel::testing::CapturedStderr quiet;
    Lifecycle life;
    // This only queues the open; the factory is not called until run_all.
    life.core.open_camera_async();
    life.core._close_camera();  // stop while the open is under way
    life.tasks.run_all();
    // The stop does not cancel the queued open. The camera is still opened, and the task then
    // finds itself out of date and releases it instead of publishing it.
    ASSERT_EQ(life.made.size(), 1u);
    EXPECT_EQ(life.core.capture_slot()->snapshot(), nullptr);
    EXPECT_TRUE(life.made[0]->released);

    // Two opens are now queued, and the count of 3 shows that both run. The later request wins,
    // whatever the older one has opened.
    life.core.open_camera_async();
    life.core.switch_camera_async(1);
    life.tasks.run_all();
    ASSERT_EQ(life.made.size(), 3u);
    EXPECT_TRUE(life.made[1]->released) << "the older open lost to the switch";
    EXPECT_EQ(life.core.capture_slot()->snapshot(), life.made[2]);
    EXPECT_FALSE(life.made[2]->released);
    EXPECT_EQ(life.core.cam_index(), 1);

    // A failing factory on the background path: one line, the slot as it was.
    tarkel::testing::CapturedStderr err;
    // The factory's exception must end inside the task as one log line; if it escaped, run_all
    // would throw and fail the test.
    CameraCanvasCore failing(
        std::nullopt, 0, monotonic_now, [](int) -> std::shared_ptr<CameraCapture> { throw Error("no such device"); },
        life.tasks.runner());
    failing.open_camera_async();
    life.tasks.run_all();
    EXPECT_EQ(err.text(), "[doa-cam] async camera open failed: Error: no such device\n");
}

TEST(CanvasCamera, ADestroyedCanvasLeavesItsOpenSafe) {
    tarkel::testing::CapturedStderr quiet;
    ManualTasks tasks;
    auto capture = std::make_shared<QueuedCapture>(std::deque<std::optional<DecodedFrame>>{});
    {
        CameraCanvasCore core(
            std::nullopt, 0, monotonic_now, [capture](int) { return capture; }, tasks.runner());
        // The task is still queued when the core is destroyed at the end of this block, so it may
        // use only what it holds itself.
        core.open_camera_async();
    }
    tasks.run_all();  // publishes into the slot the task holds, which then goes away with it
    // Only the local variable is left: the factory's copy, the slot's and the task's own are all
    // gone, so the late open has leaked nothing.
    EXPECT_EQ(capture.use_count(), 1);
}

TEST(CanvasCamera, RateLogSlowWindowsOneRecoveryNothingWithoutACameraAndForgottenAfterAClose) {
    Lifecycle life;
    life.core._open_camera();
    // One rate window of `ticks` ticks spread evenly over `seconds`, its last exactly at the end.
    double window_start = *life.clock.now;
    // Each time is worked out from the start of the window instead of adding up steps, so rounding
    // does not gather and the last tick lands exactly on the end. The 15 fps case depends on that.
    auto window = [&](int ticks, double seconds) {
        for (int i = 1; i <= ticks; ++i) {
            *life.clock.now = window_start + seconds * i / ticks;
            (void)life.core.acquire_frame();
        }
        window_start = *life.clock.now;
    };
    (void)life.core.acquire_frame();  // opens the window (and writes the first-frame line)
    // Reads the core's counters as they stand, so it has to be called after the window whose line
    // it predicts.
    auto slow_line = [&](const char* fps) {
        return std::string("[doa-cam] camera delivering only ") + fps + " fps (" +
               std::to_string(life.core.frames_read()) + " frames, " + std::to_string(life.core.read_misses()) +
               " empty reads) — holding the last frame; the picture will look frozen\n";
    };
    tarkel::testing::CapturedStderr err;
    window(4, 4.0);
    EXPECT_EQ(err.text(), "") << "less than 5 s into the window";
    // The fifth frame arrives exactly 5 s into the window, which closes it: 5 frames / 5 s = 1.0
    // fps.
    window(1, 1.0);  // 5 frames in 5 s
    std::string expected = slow_line("1.0");
    EXPECT_EQ(err.text(), expected);
    window(5, 5.0);
    expected += slow_line("1.0");
    EXPECT_EQ(err.text(), expected) << "every slow window";
    // 75 frames / 5 s = 15.0 fps, the lowest rate that does not count as slow.
    window(75, 5.0);  // exactly 15 fps keeps up
    expected += "[doa-cam] camera back up to 15.0 fps\n";
    EXPECT_EQ(err.text(), expected);
    window(75, 5.0);
    EXPECT_EQ(err.text(), expected) << "one recovery line";

    // No camera: the ticks count their empty reads, and no window says the picture is frozen.
    window(10, 5.0);
    life.core._close_camera();
    const int misses = life.core.read_misses();
    tarkel::testing::CapturedStderr closed;
    // With no camera these ticks deliver no frame for two whole windows, which would be the
    // slowest rate possible; the silence shows that the log asks for a camera first.
    window(150, 5.0);
    window(150, 5.0);
    EXPECT_EQ(life.core.read_misses() - misses, 300);
    EXPECT_EQ(closed.text(), "");
    // Closed and reopened, a camera that keeps up writes no recovery line for the slow state.
    life.core._close_camera();
    life.core._open_camera();
    tarkel::testing::CapturedStderr after;
    window(150, 5.0);
    window(150, 5.0);
    EXPECT_EQ(after.text().find("back up"), std::string::npos);
}

// The probe stops at the first frame and gives up after two reads. One empty first read is
// therefore forgiven, and a node that opens but has no pictures is still told apart.
TEST(CanvasCamera, ProbeReadsTwiceAndAlwaysReleases) {
    struct Row {
        const char* name;
        std::deque<std::optional<DecodedFrame>> frames;
        bool opens;
        bool delivers;
        int reads;
    };
    const DecodedFrame f = testing::solid_frame({8, 8}, 1, 1, 1);
    const std::vector<Row> rows = {
        {"does not open", {}, false, false, 0},
        {"metadata node", {}, true, false, 2},
        {"second read delivers", {std::nullopt, f}, true, true, 2},
        {"first read delivers", {f}, true, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto capture = std::make_shared<QueuedCapture>(row.frames);
        capture->opens = row.opens;
        EXPECT_EQ(_camera_delivers_frames(3, [&](int) { return capture; }), row.delivers);
        EXPECT_EQ(capture->reads, row.reads);
        // Holds for the capture that did not open as well.
        EXPECT_TRUE(capture->released);
    }
    struct Throwing : QueuedCapture {
        Throwing() : QueuedCapture({}) {}
        bool read(DecodedFrame&) override { throw Error("read failed"); }
    };
    auto throwing = std::make_shared<Throwing>();
    // The error is passed on to the caller and not turned into a "no", yet the capture has to be
    // released on the way out.
    EXPECT_THROW((void)_camera_delivers_frames(0, [&](int) { return throwing; }), Error);
    EXPECT_TRUE(throwing->released);
}

}  // namespace
}  // namespace tarkel::doa

namespace tarkel::doa {
namespace {

TEST(CanvasOpenCvCapture, AClipStandsInForACameraAndAnEmptyClipNeverDelivers) {
    tarkel::testing::TempDir dir;
    const std::string clip = (dir / "bar.avi").string();
    const std::string empty = (dir / "empty.avi").string();
    {
        // Both writers live only in this block; their destructors finish the files, which must
        // happen before anything opens them for reading.
        cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, {320, 240});
        ASSERT_TRUE(writer.isOpened());
        cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(40, 40, 40));
        frame(cv::Rect(0, 0, 80, 240)).setTo(cv::Scalar(255, 0, 0));  // a blue bar at the left
        for (int i = 0; i < 5; ++i) writer.write(frame);
        // Opened and closed without a write, which leaves a clip with no frames.
        cv::VideoWriter none(empty, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, {320, 240});
        ASSERT_TRUE(none.isOpened());
    }
    tarkel::testing::CapturedStderr quiet;
    // The factory ignores the camera index and gives the clip, so the core runs its usual open and
    // read path on real decoded frames.
    CameraCanvasCore core(std::nullopt, 0, monotonic_now, [&](int) { return open_file_as_camera(clip); });
    ASSERT_TRUE(core._open_camera());
    const DecodedFrame frame = core.acquire_frame();
    ASSERT_EQ(frame.size, (FrameSize{320, 240}));
    // Mirrored: the bar is at the right. MJPG moves colours a little.
    const auto right = pixel(frame, 300, 120), left = pixel(frame, 20, 120);
    // Shown column 300 is source column 319 - 300 = 19, inside the bar of 80, and shown column 20
    // is source column 299, in the grey of 40. The wide limits leave room for the lossy coding.
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[2], 50);
    EXPECT_LT(left[0], 80);

    // A clip without frames opens but delivers nothing, like a camera's metadata node.
    auto silent = open_file_as_camera(empty);
    EXPECT_TRUE(silent->opened());
    EXPECT_FALSE(_camera_delivers_frames(0, [&](int) { return silent; }));
}

TEST(CanvasOpenCvCapture, TheMachinesFirstCameraOpensReadsAndReleases) {
    std::optional<int> index;
    // Takes the lowest number present from 0 to 63, so gaps in the numbering do not matter.
    for (int n = 0; n < 64 && !index; ++n)
        if (std::filesystem::exists("/dev/video" + std::to_string(n))) index = n;
    if (!index) GTEST_SKIP() << "no /dev/video device on this machine";
    const std::shared_ptr<CameraCapture> capture = open_opencv_camera(*index, cv::CAP_V4L2);
    // A device file may exist and still not open, which says nothing about the code, so the test
    // is skipped and not failed.
    if (!capture->opened()) GTEST_SKIP() << "/dev/video" << *index << " does not open (busy or a metadata node)";
    // Whether a frame arrives is left unchecked, since a first read may come back empty; the test
    // holds only that reading and releasing work and that the capture is closed afterwards.
    DecodedFrame frame;
    (void)capture->read(frame);
    capture->release();
    EXPECT_FALSE(capture->opened());
}

}  // namespace
}  // namespace tarkel::doa
