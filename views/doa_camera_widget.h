#pragma once
#include "doa/camera_canvas.h"       // CameraCanvasCore held
#include "doa/doa_capture_window.h"  // DoaCaptureCanvas implemented
#include "views/slot_guard.h"        // RepeatingGuard held

#include <QtWidgets/QLabel>  // base

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QCloseEvent;
class QMouseEvent;
class QPixmap;
class QPointF;
class QTimer;

// The picture area of the DoA camera window: the live camera picture, mirrored, with the tracked
// directions drawn over it about 30 times a second, and the tool that marks a talker's direction
// with a click. What is drawn is decided in doa::CameraCanvasCore; this widget runs the paint
// timer, shows the frame scaled to its size and paints the readout and status texts at that scale.
//
//     DoaCameraWidget canvas(kit_calibration_path, 0, window);
//     connect(&canvas, &DoaCameraWidget::markedDirectionChanged, window, ...);
//     canvas.core().capture_slot()->publish(capture);   // then the paint timer runs _tick
//
// GUI thread, except set_doa (any thread).
namespace tarkel::views {

class DoaCameraWidget : public QLabel, public doa::DoaCaptureCanvas {
    Q_OBJECT

public:
    /// Loads the calibration (see CameraCanvasCore); opens no camera and starts no timer. Cameras
    /// open through `factory` (none: the platform's backend) on tasks of `run_task` (none:
    /// foundation's background tasks).
    explicit DoaCameraWidget(std::optional<std::filesystem::path> calibration_path, int camera_index = 0,
                             QWidget* parent = nullptr, doa::CameraCanvasCore::Clock clock = doa::monotonic_now,
                             doa::CaptureFactory factory = {}, doa::TaskRunner run_task = {});

    // ---- the camera's life ----
    /// Opens the camera on this thread when none is open, then (re)starts the paint timer.
    void start();
    /// (Re)starts the paint timer only: the fallback picture until a camera is published.
    void start_paint_only();
    /// (Re)starts the paint timer and opens the camera on a background task; returns at once.
    void open_camera_async();
    /// Stops the paint timer and closes the camera (released on a background task).
    void stop();
    /// Closes the camera and opens camera `new_index` on this thread; the timer stays as it was.
    bool switch_camera(int new_index) { return core_.switch_camera(new_index); }
    /// Closes the camera and opens camera `new_index` in the background, the timer running.
    void switch_camera_async(int new_index);

    [[nodiscard]] doa::CameraCanvasCore& core() { return core_; }
    [[nodiscard]] const doa::CameraCanvasCore& core() const { return core_; }
    /// The paint timer (33 ms); its timeout runs _tick.
    [[nodiscard]] QTimer* paint_timer() const { return timer_; }

    /// Any thread.
    void set_doa(doa::CameraCanvasCore::Tracks tracks) { core_.set_doa(std::move(tracks)); }
    void set_show_grid(bool on) { core_.set_show_grid(on); }
    void set_status_text(const QString& text);
    void set_n_speakers(int n) { core_.set_n_speakers(n); }
    void set_dot_hold_seconds(double seconds) { core_.set_dot_hold_seconds(seconds); }
    void set_search_grid(std::string_view search_grid, std::optional<int> num_points = std::nullopt) {
        core_.set_search_grid(search_grid, num_points);
    }
    void set_angle_trim(double az_deg, double el_deg) { core_.set_angle_trim(az_deg, el_deg); }
    [[nodiscard]] std::pair<double, double> angle_trim() const { return core_.angle_trim(); }
    void start_capture(std::shared_ptr<doa::DoaTakeWriter> writer) override { core_.start_capture(std::move(writer)); }
    std::shared_ptr<doa::DoaTakeWriter> stop_capture() override { return core_.stop_capture(); }
    [[nodiscard]] doa::FrameSize frame_size() const override { return core_.frame_size(); }
    [[nodiscard]] bool capture_active() const { return core_.capture_active(); }
    void reset_first_frame_probe() { core_.reset_first_frame_probe(); }
    [[nodiscard]] bool first_frame_ready() const { return core_.first_frame_ready(); }
    [[nodiscard]] std::optional<doa::Direction> marked_direction() const { return core_.marked_direction(); }
    /// Removes the mark and announces it; nothing without one.
    void clear_mark();

    /// The readout text: the drawn tracks' values, or the translated "No tracked source".
    [[nodiscard]] std::vector<QString> readout_lines() const;
    /// One paint: the frame, its overlays, the scaled picture, readout and status text (the
    /// translated "No camera" while the camera's open has failed). An error becomes a crash report,
    /// the same error on the ticks after it only counted (RepeatingGuard), and leaves the picture
    /// as it was.
    void _tick();
    /// The displayed-frame pixel under a canvas point, or none off the picture.
    [[nodiscard]] std::optional<std::pair<double, double>> _frame_pixel_at(const QPointF& pos) const;
    /// Paints the readout box into the top-left corner of `pixmap`.
    void _paint_readout(QPixmap& pixmap) const;

signals:
    /// The marked direction, or none when the mark was cleared.
    void markedDirectionChanged(std::optional<tarkel::doa::Direction> direction);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    /// stop(), then the base class's handling.
    void closeEvent(QCloseEvent* event) override;

private:
    void paint_frame();

    doa::CameraCanvasCore core_;
    QTimer* timer_;
    // A tick that fails fails 30 times a second: reported once, then counted.
    RepeatingGuard tick_guard_{"[doa-cam]", "the camera picture's paint tick"};
};

}  // namespace tarkel::views
