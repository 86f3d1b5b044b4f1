/*
 * Tests the camera canvas by the pixels it paints, the directions it emits on clicks and the
 * moments its paint timer and captures start and stop. Most tests use ShownCanvas, where a capture
 * is put straight into the core's slot and the test calls _tick() itself, so each picture appears
 * exactly when asked for. Clicks count once a picture has been drawn, so a tick comes before them.
 * The tests that open cameras hold background work in ManualTasks and let it go with run_all(),
 * which makes the states before and after an open visible.
 */
#include "views/doa_camera_widget.h"

#include "doa/tests/camera_fakes.h"
#include "foundation/tests/test_support.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QTimer>
#include <QtGui/QPixmap>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarkel::views {
namespace {

using doa::testing::QueuedCapture;

// The lens of the canvas tests: no distortion, centred on 640 x 480, so any pixel can be aimed at.
const doa::Matrix3 MTX = doa::testing::camera_matrix_of(300.0, 319.5, 239.5);

// A canvas shown at exactly its frame size (the picture unscaled, no bars), its timer stopped so
// the test runs each tick, over a camera repeating the "L" frame.
struct ShownCanvas {
    tarkel::testing::TempDir dir;
    doa::testing::ManualClock clock;
    // Declared last and so destroyed first, before the clock it was handed.
    std::unique_ptr<DoaCameraWidget> canvas;
    explicit ShownCanvas(bool calibrated = true) {
        testing::test_application();
        tarkel::testing::CapturedStderr quiet;
        std::optional<std::filesystem::path> calibration;
        if (calibrated) calibration = doa::testing::write_full_calibration(dir / "cal.json", MTX, {640, 480});
        canvas = std::make_unique<DoaCameraWidget>(calibration, 0, nullptr, clock.clock());
        canvas->resize(640, 480);
        canvas->show();
        testing::pump_for(std::chrono::milliseconds(20));
        // Stopped before the capture is published, so no stray tick draws a frame; the click test
        // relies on starting without a picture.
        canvas->paint_timer()->stop();
        canvas->core().capture_slot()->publish(std::make_shared<QueuedCapture>(
            std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true));
    }
    QImage tick_and_grab() {
        canvas->_tick();
        return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Dereferenced unchecked: only for a calibrated canvas and a pixel that has a direction.
    doa::Direction aim(double px, double py) const { return *canvas->core().direction_at(px, py); }
};

bool green(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

int count(const QImage& image, const QRect& area, const std::function<bool(QColor)>& is) {
    int n = 0;
    // QRect's right() and bottom() are the last column and row inside it, hence <=: a rect from
    // 420 with width 80 runs to 499. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += is(image.pixelColor(x, y));
    return n;
}

TEST(DoaCameraWidget, PaintsTheMirroredPictureAndItsOverlays) {
    ShownCanvas shown;
    DoaCameraWidget& canvas = *shown.canvas;
    EXPECT_FALSE(canvas.paint_timer()->isActive());
    EXPECT_EQ(canvas.paint_timer()->interval(), 33);
    const doa::Direction ahead = shown.aim(200.0, 240.0);
    canvas.set_doa({{static_cast<float>(ahead.x), static_cast<float>(ahead.y), static_cast<float>(ahead.z), 1.0f},
                    {0.0f, -0.9f, -0.3f, 0.5f}});
    canvas.set_n_speakers(2);
    canvas.set_show_grid(true);
    const QImage image = shown.tick_and_grab();

    // The "L" stood at x 40..60 of the camera frame: mirrored, its stem is at the right.
    EXPECT_EQ(image.pixelColor(639 - 50, 200), QColor(255, 255, 255));
    EXPECT_NE(image.pixelColor(50, 200), QColor(255, 255, 255));
    // The dot where the projection puts the track, and no green at its mirror image.
    const doa::Pixel dot = canvas.core()._project(ahead.x, ahead.y, ahead.z);
    EXPECT_EQ(dot, (doa::Pixel{200, 240}));
    EXPECT_TRUE(green(image, 200, 240));
    EXPECT_TRUE(green(image, 212, 240));
    // 639 - 200 = 439 lies in this area, so a dot flipped along with the picture would be found.
    EXPECT_EQ(count(image, QRect(420, 200, 80, 80), [](QColor c) { return c.green() > 200 && c.red() < 60; }), 0);
    // The track behind and below: an arrow at the bottom edge.
    const auto arrow = doa::edge_arrow_points(0.0, -0.9, -0.3, {640, 480});
    ASSERT_TRUE(arrow.has_value());
    EXPECT_TRUE(green(image, (arrow->base.x + arrow->tip.x) / 2, (arrow->base.y + arrow->tip.y) / 2));
    // Grid points in grey (the readout covers the top left).
    EXPECT_GT(count(image, QRect(0, 240, 640, 200), [](QColor c) { return c == QColor(90, 90, 90); }), 100);
    // The readout box: darker than the grey picture at the top left, the picture beside it.
    const QColor in_box = image.pixelColor(6, 6);
    // The picture's grey is 60, so anything under 35 has been darkened by the box.
    EXPECT_LT(in_box.red(), 35);
    EXPECT_EQ(image.pixelColor(6, 470), QColor(60, 60, 60));
    EXPECT_GT(count(image, QRect(10, 8, 200, 30), [](QColor c) { return c.red() > 200; }), 20) << "white text";
}

TEST(DoaCameraWidget, MarkIsCyanOverTheDotAndStatusTextIsWhite) {
    ShownCanvas shown;
    DoaCameraWidget& canvas = *shown.canvas;
    const doa::Direction centre = shown.aim(320.0, 240.0);
    canvas.set_doa({{static_cast<float>(centre.x), static_cast<float>(centre.y), static_cast<float>(centre.z), 1.0f}});
    canvas.core().set_marked_direction(centre);
    QImage image = shown.tick_and_grab();
    // Mark and track share this pixel; cyan here means the mark is painted after the dot.
    EXPECT_EQ(image.pixelColor(320, 240), QColor(0, 255, 255));
    // 10 left and 8 up is about 12.8 px from the centre, outside the mark but still on the dot.
    EXPECT_TRUE(green(image, 310, 232));

    canvas.set_doa({});
    // Without a hold time the last dot goes at once rather than staying under the text.
    canvas.set_dot_hold_seconds(0.0);
    canvas.clear_mark();
    canvas.set_status_text(QStringLiteral("Starting Camera…"));
    image = shown.tick_and_grab();
    EXPECT_GT(count(image, QRect(200, 210, 240, 60), [](QColor c) { return c == QColor(255, 255, 255); }), 50);
    // Nothing white in the left 150 columns: the text is centred, and with the grid off no white
    // readout stands there.
    EXPECT_EQ(count(image, QRect(0, 0, 150, 480), [](QColor c) { return c == QColor(255, 255, 255); }), 0);
    canvas.set_status_text(QString());
    image = shown.tick_and_grab();
    EXPECT_EQ(count(image, QRect(200, 210, 240, 60), [](QColor c) { return c == QColor(255, 255, 255); }), 0);
}

TEST(DoaCameraWidget, ClicksMarkClearAndPassOn) {
    ShownCanvas shown;
    DoaCameraWidget& canvas = *shown.canvas;
    std::vector<std::optional<doa::Direction>> emitted;
    QObject::connect(&canvas, &DoaCameraWidget::markedDirectionChanged,
                     [&](std::optional<doa::Direction> d) { emitted.push_back(d); });
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(emitted.empty()) << "no picture yet";

    (void)shown.tick_and_grab();
    QTest::mouseClick(&canvas, Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_TRUE(emitted.empty()) << "nothing to clear";
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
    // The same spot again gives the same direction and is still emitted.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(emitted.size(), 2u);
    ASSERT_TRUE(emitted[0].has_value());
    EXPECT_EQ(emitted[0], emitted[1]);
    EXPECT_EQ(canvas.core()._project(emitted[0]->x, emitted[0]->y, emitted[0]->z), (doa::Pixel{100, 100}));
    QTest::mouseClick(&canvas, Qt::MiddleButton, {}, QPoint(300, 300));
    EXPECT_EQ(emitted.size(), 2u);
    EXPECT_EQ(canvas.marked_direction(), emitted[0]);
    // A right click clears from anywhere, here far from the mark at (100, 100).
    QTest::mouseClick(&canvas, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_FALSE(emitted[2].has_value());
    EXPECT_FALSE(canvas.marked_direction().has_value());

    // Letterboxed: a click on the bar of a wide canvas marks nothing.
    canvas.resize(1000, 480);
    (void)shown.tick_and_grab();
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(100, 240));
    EXPECT_EQ(emitted.size(), 3u);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(500, 240));
    EXPECT_EQ(emitted.size(), 4u);
}

TEST(DoaCameraWidget, UncalibratedIgnoresLeftClicksAndReadsOutNoSource) {
    ShownCanvas shown(false);
    DoaCameraWidget& canvas = *shown.canvas;
    int emitted = 0;
    QObject::connect(&canvas, &DoaCameraWidget::markedDirectionChanged, [&] { ++emitted; });
    (void)shown.tick_and_grab();
    // Without a lens calibration a pixel has no direction, so there is nothing to mark.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(320, 240));
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(canvas.readout_lines(), (std::vector<QString>{QStringLiteral("No tracked source")}));
}

TEST(DoaCameraWidget, ZeroSizeShowsTheFrameSizeAndATickErrorKeepsThePicture) {
    ShownCanvas shown;
    DoaCameraWidget& canvas = *shown.canvas;
    // resize() does not go below the minimum size, so that is lifted first.
    canvas.setMinimumSize(0, 0);
    canvas.resize(0, 0);
    canvas._tick();
    EXPECT_EQ(canvas.pixmap().size(), QSize(640, 480));

    struct FailingCapture : QueuedCapture {
        FailingCapture() : QueuedCapture({}) {}
        bool read(doa::DecodedFrame&) override { throw std::runtime_error("the device went away"); }
    };
    // The key changes when the pixmap is replaced or altered, so an equal key means the old
    // picture is still there.
    const qint64 before = canvas.pixmap().cacheKey();
    canvas.core().capture_slot()->publish(std::make_shared<FailingCapture>());
    tarkel::testing::CapturedStderr err;
    // Thirty ticks a second: one report, then a count, where every tick wrote a crash report.
    for (int i = 0; i < 90; ++i) canvas._tick();
    EXPECT_EQ(canvas.pixmap().cacheKey(), before);
    const std::string text = err.text();
    EXPECT_EQ(text.find("!!! CRASH unhandled exception"), text.rfind("!!! CRASH unhandled exception")) << text;
    EXPECT_NE(text.find("the device went away"), std::string::npos) << text;
    canvas.core().capture_slot()->publish(std::make_shared<QueuedCapture>(
        std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true));
    // The first good tick after the failures writes the held count, 90 - 1 = 89.
    canvas._tick();
    EXPECT_TRUE(err.text().ends_with(
        "[doa-cam] the camera picture's paint tick failed 89 more times: std::runtime_error: the device went away\n"))
        << err.text();
    EXPECT_NE(canvas.pixmap().cacheKey(), before) << "painting again";
}

TEST(DoaCameraWidget, ReadoutFontAndBoxFollowThePicture) {
    ShownCanvas shown;
    DoaCameraWidget& canvas = *shown.canvas;
    canvas.set_show_grid(true);
    QPixmap small(320, 240);
    small.fill(Qt::gray);
    // Painted straight onto a small pixmap, so font and box size come from it and not from the 640
    // x 480 canvas.
    canvas._paint_readout(small);
    const QImage image = small.toImage();
    // "No tracked source" at 10 px: a dark box from (4, 4), 6 px beyond the text on every side.
    EXPECT_LT(image.pixelColor(5, 5).red(), 80);
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::gray));
    // One 10 px line with 6 px above and below, starting at y 4, ends well before y 60.
    EXPECT_EQ(image.pixelColor(5, 60), QColor(Qt::gray));
}

TEST(DoaCameraWidget, TheTimerFollowsStartStopAndSwitchesAndACloseStops) {
    testing::test_application();
    tarkel::testing::CapturedStderr quiet;
    doa::testing::ManualTasks tasks;
    std::vector<std::shared_ptr<QueuedCapture>> made;
    // Declared after tasks and made, which its callbacks refer to, so it is destroyed before them.
    DoaCameraWidget canvas(
        std::nullopt, 0, nullptr, doa::monotonic_now,
        [&](int) {
            made.push_back(std::make_shared<QueuedCapture>(
                std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}));
            return made.back();
        },
        tasks.runner());
    canvas.start_paint_only();
    EXPECT_TRUE(canvas.paint_timer()->isActive());
    EXPECT_TRUE(made.empty());
    canvas.stop();
    EXPECT_FALSE(canvas.paint_timer()->isActive());
    EXPECT_TRUE(tasks.kept->empty()) << "no capture, no release task";

    // The timer starts at once, while the open itself waits as a task.
    canvas.open_camera_async();
    EXPECT_TRUE(canvas.paint_timer()->isActive());
    tasks.run_all();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(canvas.core().capture_slot()->snapshot(), made[0]);
    canvas.stop();
    canvas.switch_camera_async(3);
    EXPECT_TRUE(canvas.paint_timer()->isActive()) << "a switch on a stopped canvas runs the timer";
    // Runs the release left by stop() as well as the open for camera 3.
    tasks.run_all();
    EXPECT_TRUE(made[0]->released);
    canvas.paint_timer()->stop();
    // Opens within the call, with no task to run.
    EXPECT_TRUE(canvas.switch_camera(4));
    EXPECT_FALSE(canvas.paint_timer()->isActive()) << "the synchronous switch leaves the timer";
    canvas.start();
    // Opened so far: the first camera, 3 and 4; start() adds none.
    EXPECT_EQ(made.size(), 3u) << "start opens only without a capture";
    canvas.show();
    canvas.close();
    EXPECT_FALSE(canvas.paint_timer()->isActive());
    // close() empties the slot right away, but the capture is released by a task.
    EXPECT_EQ(canvas.core().capture_slot()->snapshot(), nullptr);
    tasks.run_all();
    EXPECT_TRUE(made[2]->released);
}

// A camera that does not open, or whose open throws, leaves the canvas saying "No camera" in the
// status text's white, in place of the waiting text; the next camera that opens takes it away.
TEST(DoaCameraWidget, ACameraThatFailsToOpenSaysNoCamera) {
    testing::test_application();
    const QRect middle(160, 200, 320, 80);
    const auto white = [](QColor c) { return c == QColor(255, 255, 255); };
    const auto drawn = [](DoaCameraWidget& canvas) {
        canvas._tick();
        return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The text as the canvas draws any status on the black stand-in frame.
    DoaCameraWidget reference(std::nullopt);
    reference.resize(640, 480);
    reference.show();
    reference.set_status_text(QStringLiteral("No camera"));
    const QImage no_camera = drawn(reference);
    // Otherwise two pictures without any text would be equal below.
    ASSERT_GT(count(no_camera, middle, white), 50);

    struct Case {
        const char* name;
        doa::CaptureFactory failing;
    };
    for (const Case& c : {Case{"does not open",
                               [](int) {
                                   auto capture =
                                       std::make_shared<QueuedCapture>(std::deque<std::optional<doa::DecodedFrame>>{});
                                   // Here the factory returns a capture that is not open; the
                                   // other case gives no capture at all.
                                   capture->opens = false;
                                   return capture;
                               }},
                          Case{"throws", [](int) -> std::shared_ptr<doa::CameraCapture> {
                                   throw std::runtime_error("no such device");
                               }}}) {
        SCOPED_TRACE(c.name);
        tarkel::testing::CapturedStderr quiet;
        doa::testing::ManualTasks tasks;
        // Captured by reference, so one canvas can meet a failing camera first and a working one
        // later.
        bool working = false;
        DoaCameraWidget canvas(
            std::nullopt, 0, nullptr, doa::monotonic_now,
            [&](int index) -> std::shared_ptr<doa::CameraCapture> {
                if (!working) return c.failing(index);
                return std::make_shared<QueuedCapture>(
                    std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true);
            },
            tasks.runner());
        canvas.resize(640, 480);
        canvas.show();
        canvas.set_status_text(QStringLiteral("Starting Camera…"));
        canvas.open_camera_async();
        // open_camera_async() started it; from here the test ticks by itself.
        canvas.paint_timer()->stop();
        EXPECT_FALSE(canvas.core().camera_failed()) << "not before the open has run";
        tasks.run_all();
        EXPECT_TRUE(canvas.core().camera_failed());
        // The whole image matches, so the waiting text is not painted although it is still stored.
        EXPECT_EQ(drawn(canvas), no_camera);
        EXPECT_EQ(canvas.core().status_text(), "Starting Camera…") << "the window's own text is kept";

        working = true;
        canvas.switch_camera_async(1);
        tasks.run_all();
        // With the failure gone the stored text would be painted again, so it is cleared before
        // the picture is checked for white.
        canvas.set_status_text(QString());
        EXPECT_FALSE(canvas.core().camera_failed());
        EXPECT_EQ(count(drawn(canvas), middle, white), 0) << "the camera's picture, no text";
        canvas.stop();
        // Runs the release before canvas and tasks go out of scope.
        tasks.run_all();
    }
}

TEST(DoaCameraWidget, AClipThroughTheFileCaptureShowsMirrored) {
    tarkel::testing::TempDir dir;
    // The clip as a take records it: MJPG frames with a red bar at the left.
    doa::DecodedFrame source = doa::testing::solid_frame({640, 480}, 40, 40, 40);
    // Channels come blue first, so 0, 0, 255 is red.
    doa::testing::fill(source, 0, 0, 100, 480, 0, 0, 255);
    const auto writer = doa::open_take_writer({.video_path = dir / "clip.avi",
                                               .sidecar_path = dir / "clip.json",
                                               .frame_size = {640, 480},
                                               .sample_rate = 48000});
    for (int i = 0; i < 3; ++i) writer->write(source.view(), i / 30.0);
    writer->close();
    ShownCanvas shown;
    shown.canvas->core().capture_slot()->publish(doa::open_file_as_camera(dir / "clip.avi"));
    const QImage image = shown.tick_and_grab();
    // The bar at 0 to 99 is mirrored to 540 to 639. The bounds are loose because MJPG is lossy,
    // and 255 and 40 need not come back exactly.
    EXPECT_GT(image.pixelColor(600, 240).red(), 200);
    EXPECT_LT(image.pixelColor(40, 240).red(), 80);
}

}  // namespace
}  // namespace tarkel::views
