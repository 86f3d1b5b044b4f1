#pragma once
#include "doa/camera_frame.h"       // FrameSize held
#include "doa/doa_overlay.h"        // the overlay drawn, dot_radius
#include "doa/doa_projection.h"     // Matrix3, Distortion and Direction held
#include "doa/orbeck_doa_engine.h"  // DoaTrack held
#include "doa/search_grids.h"       // SearchPoint held
#include "doa/take_frame_reader.h"  // DecodedFrame held and returned

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the live DoA camera picture shows, worked out without Qt: the camera behind its seam, the
// calibration, the track set the tracking worker publishes, and one paint tick's frame with its
// overlays drawn at frame scale (grid points, dots or edge arrows, the marked direction). The
// widget above only converts the frame for display and paints the readout and status texts:
//
//     CameraCanvasCore core(calibration_path);
//     core.capture_slot()->publish(capture);              // a camera-opening task
//     core.set_doa(tracks);                               // the tracking worker, any thread
//     DecodedFrame frame = core.acquire_frame();          // paint tick: read, mirror, hand off
//     core.draw_overlays(frame);                          // then draw; frame is BGR
//
// Threads: set_doa from any thread (the track set is swapped whole, atomically); the capture slot
// from any thread under its own lock; everything else on the painting thread only.
namespace tarkel::doa {

/// What a capture can be asked to set or report.
enum class CaptureProperty { frame_width, frame_height, fourcc, frame_rate };

/// An open camera: the vision library's capture in production, generated frames in tests.
/// One thread at a time (the slot hands out snapshots; a released capture reads nothing).
class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    [[nodiscard]] virtual bool opened() const = 0;
    /// Asks for a property; false when the device refuses.
    virtual bool set(CaptureProperty property, double value) = 0;
    /// The property as the device reports it now; 0 when it cannot say.
    [[nodiscard]] virtual double get(CaptureProperty property) const = 0;
    /// The next frame (8-bit BGR) into `frame`, reusing its storage; false for an empty read.
    virtual bool read(DecodedFrame& frame) = 0;
    virtual void release() = 0;
};

/// Opens the camera of a capture index (a device of the platform's backend in production).
/// May throw the vision library's errors.
using CaptureFactory = std::function<std::shared_ptr<CameraCapture>(int index)>;
/// Runs a body on a background task that never keeps the program alive.
using TaskRunner = std::function<void(std::function<void()> body)>;

/// The vision library's capture of camera `index` through `backend` (one of its API ids); check
/// opened(). May throw the library's errors.
[[nodiscard]] std::shared_ptr<CameraCapture> open_opencv_camera(int index, int backend);
/// Cameras through the running platform's capture backend (audio's opencv_capture_backend()):
/// any other backend floods standard error with its failures for a missing device.
[[nodiscard]] CaptureFactory platform_capture_factory();
/// A video file read as a camera through the library's file readers (cv_bridge's
/// open_video_capture: an MP4 or Matroska file as well as an AVI): a stand-in for a device.
[[nodiscard]] std::shared_ptr<CameraCapture> open_file_as_camera(const std::filesystem::path& video);

/// Where the canvas's open capture lives, shared with the tasks that open and release it, so a
/// task may outlive the canvas. Each open takes a generation; only the newest open may publish,
/// so an open that finishes after a close or a later open releases its own capture instead of
/// holding a camera nobody shows. Any thread.
class CaptureSlot {
public:
    /// The capture open now, or null.
    [[nodiscard]] std::shared_ptr<CameraCapture> snapshot() const;
    /// Makes `capture` the open one; returns the one it replaces (the caller releases it).
    std::shared_ptr<CameraCapture> publish(std::shared_ptr<CameraCapture> capture);
    /// Empties the slot and makes every open under way stale; returns what it held.
    std::shared_ptr<CameraCapture> take();
    /// The generation of an open starting now; every earlier open becomes stale.
    [[nodiscard]] std::uint64_t begin_open();
    /// Publishes `capture` (null: none) when `generation` is still the newest; false when stale.
    /// The replaced capture is released when its last holder lets go.
    bool publish_if_current(std::uint64_t generation, std::shared_ptr<CameraCapture> capture);
    /// Empties the slot and marks the open of `generation` as failed, when it is still the newest.
    void fail_if_current(std::uint64_t generation);
    /// Whether the newest open failed; the next open, publish or take forgets it.
    [[nodiscard]] bool open_failed() const;

private:
    mutable std::mutex mutex_;  // guards capture_, generation_ and failed_
    std::shared_ptr<CameraCapture> capture_;
    std::uint64_t generation_ = 0;
    bool failed_ = false;
};

/// The four-character code of MJPG, M in the lowest byte.
inline constexpr int FOURCC_MJPG = 'M' | ('J' << 8) | ('P' << 16) | ('G' << 24);
/// A four-character code as text, its lowest byte first; "?" for 0.
[[nodiscard]] std::string fourcc_text(int code);

/// Opens camera `index` through `factory`, asks it for `want` and MJPG (errors ignored), logs what
/// it negotiated and publishes it into `slot` for the open of `generation`. False, after "failed to
/// open camera N" (the slot's open failed), when it does not open, and when the open went stale
/// (the capture released).
/// Errors of the factory and of opened() propagate. Any thread.
bool open_camera_into(CaptureSlot& slot, std::uint64_t generation, const CaptureFactory& factory, int index,
                      FrameSize want);

/// Whether camera `index` delivers a frame within two reads; the capture is always released, also
/// when opened() or read() throws (the error then propagates). Any thread.
[[nodiscard]] bool _camera_delivers_frames(int index, const CaptureFactory& factory);

/// Seconds on the monotonic clock the take files and the audio use.
[[nodiscard]] double monotonic_now();

/// A picture-area point mapped to the displayed (still mirrored) frame, in real frame pixels:
/// (x, y) in a canvas of `canvas_w` x `canvas_h` showing a `picture_w` x `picture_h` picture
/// centred, of a frame of `frame`. None on a bar, outside, or without a picture. The picture's
/// left and top edges belong to it, its right and bottom edges do not.
[[nodiscard]] std::optional<std::pair<double, double>> frame_pixel_at(double x, double y, double canvas_w,
                                                                      double canvas_h, int picture_w, int picture_h,
                                                                      FrameSize frame);

/// The status text's pixel size over a picture `picture_h` pixels high (at least 20).
[[nodiscard]] int status_pixel_size(int picture_h);

/// The readout's font size over a `picture_w` x `picture_h` picture: from max(10, 3 % of the
/// height) down, the first size whose widest line (`widest_at(size)`, pixels) is at most half the
/// width; 9 when none fits.
[[nodiscard]] int readout_pixel_size(int picture_w, int picture_h, const std::function<int(int)>& widest_at);

/// The readout's dark box: at (4, 4), 6 px around the text block of `lines` lines.
struct ReadoutBox {
    int x = 4, y = 4, width = 0, height = 0;
    friend bool operator==(const ReadoutBox&, const ReadoutBox&) = default;
};
[[nodiscard]] ReadoutBox readout_box(int widest_advance, int line_height, int lines);

class DoaTakeWriter;

class CameraCanvasCore {
public:
    using Clock = std::function<double()>;
    using Tracks = std::vector<DoaTrack>;

    static constexpr int REFRESH_HZ = 30;
    static constexpr double DOA_DOT_HOLD_S = 0.5;
    static constexpr FrameSize DEFAULT_CAM_SIZE{640, 480};
    static constexpr FrameSize _CALIB_NATIVE = CALIB_NATIVE;
    /// The grid points' colour, (blue, green, red); the tracks and the mark are drawn as the
    /// burned-in video draws them (doa_overlay.h).
    static constexpr std::array<int, 3> _COLOR_GRID{90, 90, 90};

    static constexpr double _RATE_LOG_PERIOD_S = 5.0;
    static constexpr double _SLOW_RATE_FPS = 15.0;

    /// Loads the calibration at `calibration_path` (none or empty: uncalibrated, silently)
    /// through load_camera_calibration; "[doa-cam] calibration loaded from ...", "[doa-cam]
    /// calibration <file> can't be used: <reason>" (uncalibrated: the check refused its camera) or
    /// "[doa-cam] calibration load failed: ..." on stderr. `clock` reads monotonic seconds (the dot hold, the first-frame delay, frame times,
    /// the rate log); `factory` opens cameras and `run_task` runs opens and releases (none: no
    /// camera opens, a release runs at once).
    explicit CameraCanvasCore(std::optional<std::filesystem::path> calibration_path, int camera_index = 0,
                              Clock clock = monotonic_now, CaptureFactory factory = {}, TaskRunner run_task = {});

    // ---- the camera, on the painting thread ----
    /// Opens camera cam_index() on this thread; true when it was published.
    bool _open_camera();
    /// Starts a background open of camera cam_index(); an error in it is logged as "[doa-cam]
    /// async camera open failed: ..." and fails the open (camera_failed()).
    void open_camera_async();
    /// Empties the slot (a later-finishing open then releases its own capture), forgets the last
    /// frame and the rate window, and releases the capture on a background task.
    void _close_camera();
    /// switch_camera: the index, a close, then an open on this thread.
    bool switch_camera(int new_index);
    /// switch_camera_async: the index, a close, the first frame forgotten, a background open.
    void switch_camera_async(int new_index);
    /// Logs slow windows of the delivered rate and the one recovery line while a camera is open;
    /// run by every tick.
    void _log_camera_rate();

    // ---- the tracking worker, any thread ----
    /// Publishes a copy of `tracks` as the newest set; empty means no overlay.
    void set_doa(Tracks tracks);

    // ---- the painting thread ----
    void set_show_grid(bool on) { show_grid_ = on; }
    [[nodiscard]] bool show_grid() const { return show_grid_; }
    /// None or empty removes the text.
    void set_status_text(std::optional<std::string> text);
    [[nodiscard]] const std::optional<std::string>& status_text() const { return status_text_; }
    /// Clamped to 1..3.
    void set_n_speakers(int n);
    [[nodiscard]] int n_speakers() const { return n_speakers_; }
    /// Raised to 0 when negative; 0 turns the hold off.
    void set_dot_hold_seconds(double seconds);
    [[nodiscard]] double dot_hold_seconds() const { return dot_hold_s_; }
    /// The grid drawn: "ring", or "halfsphere" for any other name; `num_points` as the searched
    /// grid has them (none: the grid's default). The points are rebuilt only when either changes.
    void set_search_grid(std::string_view search_grid, std::optional<int> num_points = std::nullopt);
    [[nodiscard]] const std::string& grid_mode() const { return grid_mode_; }
    /// Stores the angles unbounded and rebuilds the trim rotation.
    void set_angle_trim(double az_deg, double el_deg);
    [[nodiscard]] std::pair<double, double> angle_trim() const { return {trim_az_deg_, trim_el_deg_}; }
    [[nodiscard]] FrameSize frame_size() const { return {frame_w_, frame_h_}; }
    void start_capture(std::shared_ptr<DoaTakeWriter> writer) { take_writer_ = std::move(writer); }
    /// Detaches the writer without closing it; null when none.
    std::shared_ptr<DoaTakeWriter> stop_capture() { return std::exchange(take_writer_, nullptr); }
    [[nodiscard]] bool capture_active() const;
    /// Arms the first-frame probe: its line is written again on the next real frame.
    void reset_first_frame_probe();
    [[nodiscard]] bool first_frame_ready() const { return first_real_frame_; }
    [[nodiscard]] std::optional<double> first_frame_dt_ms() const { return first_frame_dt_ms_; }
    [[nodiscard]] const std::optional<Direction>& marked_direction() const { return marked_dir_; }
    /// Removes the mark; true when there was one (the caller announces it).
    bool clear_mark() { return std::exchange(marked_dir_, std::nullopt).has_value(); }
    /// The direction under displayed-frame pixel (fx, fy), or none (no calibration, a failed
    /// undistortion).
    [[nodiscard]] std::optional<Direction> direction_at(double fx, double fy) const;
    void set_marked_direction(const Direction& direction) { marked_dir_ = direction; }

    [[nodiscard]] int cam_index() const { return cam_index_; }
    void set_cam_index(int index) { cam_index_ = index; }
    [[nodiscard]] const std::shared_ptr<CaptureSlot>& capture_slot() const { return cap_; }
    [[nodiscard]] bool calibrated() const { return mtx_.has_value() && dist_.has_value(); }
    /// Why the calibration file's camera is not drawn through (camera_refusal's reason); none when
    /// it is, or when there is no file.
    [[nodiscard]] const std::optional<std::string>& calibration_refusal() const { return calibration_refusal_; }
    /// Whether the newest camera open failed: the camera did not open, or its open threw.
    [[nodiscard]] bool camera_failed() const { return cap_->open_failed(); }
    [[nodiscard]] FrameSize calib_size() const { return calib_size_; }
    [[nodiscard]] int frames_read() const { return frames_read_; }
    [[nodiscard]] int read_misses() const { return read_misses_; }
    [[nodiscard]] const Tracks& readout_tracks() const { return readout_tracks_; }
    [[nodiscard]] const std::optional<Matrix3>& trim_rot() const { return trim_rot_; }

    /// A tick's frame: one read of the capture open now, mirrored, its size recorded, the
    /// first-frame probe run and the clean frame handed to an armed take writer; on an empty read
    /// the last frame again (else black at the frame size) and a counted miss. Then the rate log.
    [[nodiscard]] DecodedFrame acquire_frame();
    /// Draws the grid (calibrated, grid on), the strongest lit tracks after the hold as dots or
    /// edge arrows, and the mark onto `frame` (BGR, the frame size); records the readout tracks.
    void draw_overlays(DecodedFrame& frame);
    /// The readout of the tracks the last tick drew, or `no_track_text` alone.
    [[nodiscard]] std::vector<std::string> readout_lines(const std::string& no_track_text) const;

    /// The current grid's directions, built on first use per mode.
    [[nodiscard]] const std::vector<SearchPoint>& _grid_points();
    [[nodiscard]] std::optional<Matrix3> _build_trim_rotation() const;
    /// The displayed-frame pixel of (x, y, z), or NO_PIXEL; `trim` false leaves the trim out.
    [[nodiscard]] Pixel _project(double x, double y, double z, bool trim = true) const;

private:
    void _load_calibration();
    [[nodiscard]] DecodedFrame read_frame();
    [[nodiscard]] Tracks tracks_to_draw();

    std::optional<Direction> marked_dir_;
    std::shared_ptr<CaptureSlot> cap_ = std::make_shared<CaptureSlot>();
    int cam_index_;
    std::optional<std::filesystem::path> calibration_path_;
    std::optional<Matrix3> mtx_;
    std::optional<Distortion> dist_;
    std::optional<std::string> calibration_refusal_;
    FrameSize calib_size_ = _CALIB_NATIVE;
    // Written by the tracking worker, read once per tick: a published set is never edited.
    std::atomic<std::shared_ptr<const Tracks>> latest_doa_;
    Tracks held_tracks_;
    double held_t_ = 0.0;
    double dot_hold_s_ = DOA_DOT_HOLD_S;
    bool show_grid_ = false;
    Tracks readout_tracks_;
    std::string grid_mode_{DEFAULT_SEARCH_GRID};
    std::optional<int> grid_num_points_;
    std::optional<std::vector<SearchPoint>> grid_points_cache_;
    std::optional<std::string> status_text_;
    int n_speakers_ = 1;
    int frame_w_ = DEFAULT_CAM_SIZE.width;
    int frame_h_ = DEFAULT_CAM_SIZE.height;
    bool first_frame_logged_ = false;
    double first_frame_t0_ = 0.0;
    bool first_real_frame_ = false;
    std::optional<double> first_frame_dt_ms_;
    std::optional<DecodedFrame> last_frame_;
    DecodedFrame read_buffer_;
    int frames_read_ = 0;
    int read_misses_ = 0;
    double trim_az_deg_ = 0.0;
    double trim_el_deg_ = 0.0;
    std::optional<Matrix3> trim_rot_;
    double rate_window_t0_ = 0.0;
    int rate_window_frames_ = 0;
    bool slow_rate_logged_ = false;
    std::shared_ptr<DoaTakeWriter> take_writer_;
    Clock clock_;
    CaptureFactory factory_;
    TaskRunner run_task_;
};

}  // namespace tarkel::doa
