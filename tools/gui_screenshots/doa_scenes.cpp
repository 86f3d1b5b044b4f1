// The DoA camera canvas's and window's pictures: the live picture with every overlay, drawn from
// generated frames and a calibration written for the picture, never a camera.
#include "tools/gui_screenshots/scenes.h"

#include "audio/tests/fake_backend.h"
#include "doa/tests/camera_fakes.h"
#include "foundation/console.h"
#include "foundation/tests/test_support.h"
#include "streaming/tests/pellow_capsule_waves.h"
#include "views/doa_camera_widget.h"
#include "views/doa_camera_window.h"
#include "views/doa_sphere_window.h"
#include "views/tests/doa_camera_window_probe.h"
#include "views/tests/doa_sphere_window_probe.h"
#include "vmblock/tarkels/tests/doa_fixtures.h"

#include <sndfile.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QLayout>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

namespace tarkel::tools {

namespace {

// A canvas on a camera repeating the "L" frame, calibrated with a centred lens of 300 px focal
// length, at its frame size, its paint timer stopped so the picture shows exactly one tick.
QImage doa_camera_canvas() {
    QTemporaryDir dir;
    const auto calibration = doa::testing::write_full_calibration(
        std::filesystem::path(dir.path().toStdString()) / "doa_camera_calibration.json",
        doa::testing::camera_matrix_of(300.0, 319.5, 239.5), {640, 480});
    views::DoaCameraWidget canvas(calibration);
    canvas.resize(640, 480);
    canvas.show();
    views::testing::pump_for(std::chrono::milliseconds(20));
    canvas.paint_timer()->stop();
    canvas.core().capture_slot()->publish(std::make_shared<doa::testing::QueuedCapture>(
        std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true));
    // A talker ahead and a little right of the picture's centre, one behind to the left.
    const doa::Direction ahead = *canvas.core().direction_at(400.0, 260.0);
    canvas.set_doa({{static_cast<float>(ahead.x), static_cast<float>(ahead.y), static_cast<float>(ahead.z), 0.8f},
                    {-0.7f, 0.2f, -0.6f, 0.4f}});
    canvas.set_n_speakers(2);
    canvas.set_show_grid(true);
    canvas.core().set_marked_direction(*canvas.core().direction_at(250.0, 200.0));
    canvas.reset_first_frame_probe();
    canvas._tick();
    return canvas.grab().toImage();
}

// A shown canvas whose camera opens but never delivers a frame: the black fallback picture at
// the default size under the starting message, the paint timer running.
QImage doa_camera_canvas_no_camera() {
    views::DoaCameraWidget canvas(std::nullopt, 0, nullptr, doa::monotonic_now, [](int) {
        return std::make_shared<doa::testing::QueuedCapture>(std::deque<std::optional<doa::DecodedFrame>>{});
    });
    canvas.resize(640, 480);
    canvas.set_status_text(QStringLiteral("Starting Camera…"));
    canvas.show();
    canvas.open_camera_async();
    views::testing::pump_until([&] { return canvas.core().read_misses() >= 3; });
    canvas.paint_timer()->stop();
    return canvas.grab().toImage();
}

// A shown canvas whose camera does not open: the black fallback picture at the default size with
// "No camera" in place of the starting message.
QImage doa_camera_canvas_camera_missing() {
    auto missing = std::make_shared<doa::testing::QueuedCapture>(std::deque<std::optional<doa::DecodedFrame>>{});
    missing->opens = false;
    views::DoaCameraWidget canvas(std::nullopt, 0, nullptr, doa::monotonic_now, [missing](int) { return missing; });
    canvas.resize(640, 480);
    canvas.set_status_text(QStringLiteral("Starting Camera…"));
    canvas.show();
    canvas.open_camera_async();
    views::testing::pump_until([&] { return canvas.core().camera_failed(); });
    views::testing::pump_for(std::chrono::milliseconds(50));
    canvas.paint_timer()->stop();
    return canvas.grab().toImage();
}

// A camera window for a kit without a calibration, on a module without the ring search, built and
// never shown, so nothing opens: only what construction sets up.
QImage doa_camera_window() {
    views::DoaCameraWindowSeams seams;
    seams.ring_search_available = [] { return false; };
    seams.hold_available = [] { return true; };
    views::DoaCameraWindow window(
        nullptr, [](const views::DoaCameraWindow::DeviceAnswer& answer) { answer({}); }, std::nullopt, {},
        std::move(seams));
    return window.grab().toImage();
}

// A camera window for a kit whose calibration file holds a camera the check refuses (what an
// earlier calibration tool wrote for a board held still), built and never shown, Show Grid on and
// one talker ahead and to the right, painted once.
QImage doa_camera_window_refused_calibration() {
    QTemporaryDir dir;
    const auto calibration = doa::testing::write_held_board_calibration(
        std::filesystem::path(dir.path().toStdString()) / "doa_camera_calibration.json");
    views::DoaCameraWindowSeams seams;
    seams.ring_search_available = [] { return false; };
    seams.hold_available = [] { return true; };
    foundation::Object settings;
    settings.set("show_grid", true);
    views::DoaCameraWindowOptions options;
    options.view_settings = settings;
    const tarkel::testing::CapturedStderr quiet;
    views::DoaCameraWindow window(
        nullptr, [](const views::DoaCameraWindow::DeviceAnswer& answer) { answer({}); }, calibration,
        std::move(options), std::move(seams));
    // Laid out as shown, so the picture is painted at the canvas's size.
    window.layout()->activate();
    window.camera_canvas().set_doa({{0.6f, 0.1f, 0.8f, 1.0f}});
    window.camera_canvas()._tick();
    return window.grab().toImage();
}

// A camera window on the fake audio backend (the Velmora Raw board as device 2) with the shipped
// nominal calibration, shown with no camera looked for.
struct ShownCameraWindow {
    audio::testing::FakeBackend backend;
    audio::InputBroker broker{backend};
    tarkel::testing::CapturedStderr quiet;
    std::unique_ptr<views::DoaCameraWindow> window;

    explicit ShownCameraWindow(bool device_gone = false) {
        backend.table = audio::testing::linux_device_table();
        backend.table.devices[2].faults.open = device_gone;
        views::DoaCameraWindowSeams seams;
        seams.camera_attached = [](const std::string&) { return true; };
        std::optional<views::testing::ScopedVariable> no_camera(std::in_place, "VMR_DOA_NO_CAMERA", "1");
        window = std::make_unique<views::DoaCameraWindow>(
            nullptr,
            [](const views::DoaCameraWindow::DeviceAnswer& answer) {
                answer({2, "Velmora Raw"});
            },
            std::filesystem::path(DOA_NOMINAL_CALIBRATION), views::DoaCameraWindowOptions{.input_broker = &broker},
            std::move(seams));
        window->show();
        no_camera.reset();
        views::testing::DoaCameraWindowProbe(*window).settle();
    }
    ~ShownCameraWindow() { window->close(); }
};

// A live camera window whose capture device has gone (it refuses to open): the red line says why
// and that the window waits for the device, wrapped inside the window's width.
QImage doa_camera_window_waiting_for_device() {
    const ShownCameraWindow shown(true);
    views::testing::pump_for(std::chrono::milliseconds(50));
    return shown.window->grab().toImage();
}

}  // namespace

Picture doa_camera_window_live(const std::function<void(views::DoaCameraWindow&)>& inspect) {
    // The plane-wave recording's talker at azimuth 35, elevation 10, from 1.0 s to its end at 1.75 s.
    const doa_fixtures::Recording rec = doa_fixtures::load(DOA_FIXTURES, "doa_halfsphere");
    ShownCameraWindow shown;
    views::DoaCameraWindow& window = *shown.window;
    // No camera is looked for: the canvas draws its black picture, as the program does.
    const views::testing::DoaCameraWindowProbe probe(window);
    std::vector<float> block(128 * 12, 0.0f);
    for (std::size_t start = 48000; start + 128 <= static_cast<std::size_t>(1.75 * 48000); start += 128) {
        for (std::size_t f = 0; f < 128; ++f)
            for (std::size_t k = 0; k < 4; ++k) block[f * 12 + 1 + 2 * k] = rec.audio[(start + f) * 4 + k];
        // The worker keeps up with a real stream; here the blocks come as fast as they can.
        while (probe.queued() > 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        shown.backend.streams.back()->deliver(block);
    }
    views::testing::pump_until([&] { return probe.queued() == 0; });
    views::testing::pump_for(std::chrono::milliseconds(100));
    window.camera_canvas().paint_timer()->stop();
    window.camera_canvas()._tick();
    if (inspect) inspect(window);
    return grabbed(window);
}

Picture doa_sphere_window(const std::function<void(views::DoaWindow&)>& inspect, bool stalled) {
    // The raw capsules of a plane wave from azimuth 45 on the horizon, as the capture delivers them.
    const std::vector<pellow_capsule_waves::Wave> planes = pellow_capsule_waves::load_waves(PELLOW_FIXTURES);
    const auto wave = std::find_if(planes.begin(), planes.end(), [](const pellow_capsule_waves::Wave& w) {
        return w.azimuth_deg == 45.0 && w.elevation_up_deg == 0.0;
    });
    if (wave == planes.end()) throw Error("no plane wave from azimuth 45 in " PELLOW_FIXTURES);
    const std::vector<float> wlrz =
        pellow_capsule_waves::recording({*wave}, pellow_capsule_waves::source(PELLOW_FIXTURES));

    audio::testing::FakeBackend backend;
    backend.table = audio::testing::linux_device_table();
    // The broker's clock stands still while the blocks come, however long they take here, and
    // moves on when the stream is to have stalled.
    auto now_s = std::make_shared<std::atomic<double>>(100.0);
    audio::InputBroker broker(backend, [now_s] { return now_s->load(); });
    tarkel::testing::CapturedStderr quiet;
    foundation::Object stored;
    stored.set("algorithm", "standard");
    stored.set("three_d", true);
    views::DoaWindow window(
        nullptr,
        [](const views::DoaWindow::DeviceAnswer& answer) {
            answer({2, "Velmora Raw"});
        },
        0, 1, 2, 3, foundation::Value(), &broker, stored);
    window.show();
    const views::testing::DoaWindowProbe probe(window);
    probe.settle();
    std::vector<float> block(128 * 12, 0.0f);
    for (std::size_t start = 0; start + 128 <= wlrz.size() / 4; start += 128) {
        for (std::size_t f = 0; f < 128; ++f)
            for (std::size_t k = 0; k < 4; ++k) block[f * 12 + k] = wlrz[(start + f) * 4 + k];
        while (probe.queued() > 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        backend.streams.back()->deliver(block);
    }
    views::testing::pump_until([&] { return probe.queued() == 0; });
    views::testing::pump_for(std::chrono::milliseconds(100));
    probe.timer().stop();
    if (stalled) now_s->store(102.0);  // two seconds since the last block
    probe.tick();
    views::testing::pump_for(std::chrono::milliseconds(20));
    if (inspect) inspect(window);
    Picture picture = grabbed(window);
    window.close();
    return picture;
}

std::vector<PictureScene> doa_scenes() {
    return {
        // The canvas over a generated frame: its "L" mirrored to the right, the grey search grid,
        // a green dot ahead, a green arrow at the edge toward a talker behind, the cyan mark and
        // the readout box at the top left.
        {"doa_camera_canvas", doa_camera_canvas},
        // A camera that never delivers: black at 640 x 480 with "Starting Camera…" in white.
        {"doa_camera_canvas_no_camera", doa_camera_canvas_no_camera},
        // A camera that does not open: black at 640 x 480 with "No camera" in white.
        {"doa_camera_canvas_camera_missing", doa_camera_canvas_camera_missing},
        // The camera window as built: the red no-calibration line, the controls row with Azimuth
        // greyed, the black canvas and the empty mark row.
        {"doa_camera_window", doa_camera_window},
        // The camera window of a kit whose calibration the check refuses: the red line naming the
        // file and why (fx of -106982 px), and, with Show Grid on, no grid and no dot: the talker
        // ahead and to the right drawn as the green arrow at the picture's left edge.
        {"doa_camera_window_refused_calibration", doa_camera_window_refused_calibration},
        // The camera window live on the fake audio backend: the shipped nominal calibration, the
        // camera switched off (the black picture) and a plane-wave recording through the capture
        // broker: the green dot where the calibration puts the plane wave's direction (azimuth 35,
        // elevation 10), above the picture's middle, no status line.
        {"doa_camera_window_live", [] { return doa_camera_window_live(); }},
        // The live camera window whose capture device refuses to open: the red line with the
        // broker's reason and "waiting for the device to come back…", wrapped over two lines.
        {"doa_camera_window_waiting_for_device", doa_camera_window_waiting_for_device},
        // The Pellow kit's sphere window live on the fake audio backend over the raw capsules of a
        // plane wave from azimuth 45 on the horizon, Standard and Azimuth+Elevation: the red line
        // and dot left of the ellipse's front, the readout below.
        {"doa_sphere_window", [] { return doa_sphere_window(); }},
        // The same window once the stream has delivered nothing for two seconds: the red line
        // saying that the device stopped delivering and the window waits for it, wrapped over the
        // top of the sphere, the controls, the dot and the readout where they were.
        {"doa_sphere_window_stalled", [] { return doa_sphere_window({}, true); }},
    };
}

}  // namespace tarkel::tools
