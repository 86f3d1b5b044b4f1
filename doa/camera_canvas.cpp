/*
 * Turns camera reads into mirrored frames with direction overlays, and keeps camera opens that
 * finish late from disturbing newer ones. Opening tasks put a capture into a shared slot, where a
 * generation number decides whether their result still counts. Each paint tick takes a snapshot of
 * that slot, reads and mirrors a frame, gives the clean pixels to the take writer and keeps a copy
 * for empty reads. Overlay drawing then picks the tracks and records them, so the readout text
 * must be asked for after it. Projection, its inverse and the readout share one calibration and
 * one trim rotation.
 */
#include "doa/camera_canvas.h"

#include "doa/calibration_check.h"
#include "doa/doa_take_writer.h"
#include "doa/opencv_bridge.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace tarkel::doa {

namespace {

// The matrix refers to the frame's own pixels, which is how draw_overlays' circles land in the
// frame. It must not outlive the frame or a resize of its pixels.
cv::Mat mat_of(DecodedFrame& frame) { return cv_bridge::frame_mat(frame.view()); }

// The frame mirrored left to right into storage of its own.
DecodedFrame mirrored_copy(const cv::Mat& image) {
    DecodedFrame frame;
    frame.size = {image.cols, image.rows};
    // Rows are packed with no padding, 3 bytes a pixel: a 640 pixel wide frame has a stride of
    // 1920.
    frame.stride = static_cast<std::size_t>(image.cols) * 3;
    frame.pixels.resize(frame.stride * static_cast<std::size_t>(image.rows));
    // The target wraps the new frame's storage. Its size and type already match what the flip
    // produces, so OpenCV writes into it instead of allocating a buffer of its own.
    cv::Mat target(image.rows, image.cols, CV_8UC3, frame.pixels.data(), frame.stride);
    cv::flip(image, target, 1);
    return frame;
}

DecodedFrame black_frame(FrameSize size) {
    DecodedFrame frame;
    frame.size = size;
    frame.stride = static_cast<std::size_t>(size.width) * 3;
    frame.pixels.assign(frame.stride * static_cast<std::size_t>(size.height), 0);
    return frame;
}

// Right and bottom bounds are exclusive: in a 640 x 480 frame (639, 479) is inside and (640, 479)
// is not.
bool in_frame(Pixel p, FrameSize frame) { return p.x >= 0 && p.x < frame.width && p.y >= 0 && p.y < frame.height; }

}  // namespace

// ---- any thread ----

std::shared_ptr<CameraCapture> CaptureSlot::snapshot() const {
    // The returned pointer shares ownership, so a reader's capture object stays alive after the
    // slot is emptied or refilled.
    std::lock_guard lock(mutex_);
    return capture_;
}

// Leaves the generation as it is, so an open already under way is still the newest and may replace
// this capture when it finishes.
std::shared_ptr<CameraCapture> CaptureSlot::publish(std::shared_ptr<CameraCapture> capture) {
    std::lock_guard lock(mutex_);
    failed_ = false;
    return std::exchange(capture_, std::move(capture));
}

// Advancing the generation under the same lock that empties the slot leaves no moment in which an
// older open could refill it.
std::shared_ptr<CameraCapture> CaptureSlot::take() {
    std::lock_guard lock(mutex_);
    ++generation_;
    failed_ = false;
    return std::exchange(capture_, nullptr);
}

// If one open gets generation 1 and a second gets 2 before the first finishes, the first finds 1
// != 2 and is turned away whichever ends first. The capture now in the slot stays until the new
// open succeeds or fails.
std::uint64_t CaptureSlot::begin_open() {
    std::lock_guard lock(mutex_);
    failed_ = false;
    return ++generation_;
}

bool CaptureSlot::publish_if_current(std::uint64_t generation, std::shared_ptr<CameraCapture> capture) {
    std::shared_ptr<CameraCapture> replaced;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return false;
        failed_ = false;
        replaced = std::exchange(capture_, std::move(capture));
    }
    return true;  // `replaced` is let go outside the lock: its release may take a while
}

// A stale failure returns early, so it neither marks a newer open as failed nor drops the capture
// that one published.
void CaptureSlot::fail_if_current(std::uint64_t generation) {
    std::shared_ptr<CameraCapture> replaced;  // let go after the lock, declared before it
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    failed_ = true;
    replaced = std::exchange(capture_, nullptr);
}

bool CaptureSlot::open_failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string fourcc_text(int code) {
    if (code == 0) return "?";
    std::string text;
    // For FOURCC_MJPG the shifts by 0, 8, 16 and 24 bits give M, J, P, G in turn. The mask keeps
    // one byte, also when a negative code shifts in sign bits.
    for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 255);
    return text;
}

bool open_camera_into(CaptureSlot& slot, std::uint64_t generation, const CaptureFactory& factory, int index,
                      FrameSize want) {
    // The result is used without a null check: a factory reports a camera that won't open through
    // opened() or by throwing, not by returning null.
    std::shared_ptr<CameraCapture> capture = factory(index);
    if (!capture->opened()) {
        foundation::write_err_line("[doa-cam]", "failed to open camera " + std::to_string(index));
        capture->release();
        slot.fail_if_current(generation);
        return false;
    }
    try {
        capture->set(CaptureProperty::frame_width, want.width);
        capture->set(CaptureProperty::frame_height, want.height);
        capture->set(CaptureProperty::fourcc, FOURCC_MJPG);
    } catch (const std::exception&) {
        // A camera that refuses a request opens as it is; the line below shows what it took.
    }
    // Has a try of its own, so a property that can't be read costs the log line but not the
    // camera, which is still published below.
    try {
        const int got = static_cast<int>(capture->get(CaptureProperty::fourcc));
        foundation::write_err_line(
            "[doa-cam]", "camera opened idx=" + std::to_string(index) + " " +
                             std::to_string(static_cast<int>(capture->get(CaptureProperty::frame_width))) + "x" +
                             std::to_string(static_cast<int>(capture->get(CaptureProperty::frame_height))) +
                             " fourcc=" + foundation::quoted(fourcc_text(got)) + " (asked MJPG " +
                             std::to_string(want.width) + "x" + std::to_string(want.height) + ")");
    } catch (const std::exception&) {
        // Only the report is lost.
    }
    // Published only after the requests above, so no reader of the slot gets this capture while it
    // is still being configured. The slot is given a copy of the pointer, which leaves this one
    // valid for the release when the open is stale.
    if (!slot.publish_if_current(generation, capture)) {
        capture->release();
        return false;
    }
    return true;
}

bool _camera_delivers_frames(int index, const CaptureFactory& factory) {
    const std::shared_ptr<CameraCapture> capture = factory(index);
    struct ReleaseOnExit {
        CameraCapture& capture;
        ~ReleaseOnExit() {
            // Destructors are noexcept by default, so an exception escaping from release() here
            // would end the program; guard_cleanup stands between.
            foundation::guard_cleanup("camera probe", [&] { capture.release(); });
        }
    } release{*capture};
    if (!capture->opened()) return false;
    DecodedFrame frame;
    for (int attempt = 0; attempt < 2; ++attempt)
        if (capture->read(frame) && !frame.pixels.empty()) return true;
    return false;
}

double monotonic_now() {
    // The clock's zero point is arbitrary, so only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::pair<double, double>> frame_pixel_at(double x, double y, double canvas_w, double canvas_h,
                                                        int picture_w, int picture_h, FrameSize frame) {
    // Also keeps the divisions at the end from dividing by zero.
    if (picture_w <= 0 || picture_h <= 0) return std::nullopt;
    const double lx = x - (canvas_w - picture_w) / 2.0;
    const double ly = y - (canvas_h - picture_h) / 2.0;
    // Written as a negated conjunction so that a NaN coordinate is refused too. Example: an 800 x
    // 450 picture in an 800 x 600 canvas has bars of 75, so canvas point (400, 300) becomes (400,
    // 225) in the picture and (960, 540) in a 1920 x 1080 frame.
    if (!(lx >= 0.0 && lx < picture_w && ly >= 0.0 && ly < picture_h)) return std::nullopt;
    return std::pair{lx * frame.width / picture_w, ly * frame.height / picture_h};
}

int status_pixel_size(int picture_h) { return std::max(20, static_cast<int>(picture_h * 0.06)); }

// Steps down one pixel at a time and returns the last size it measured. A 1280 x 720 picture
// starts at 21 and takes the first size whose widest line is at most 640 pixels; the loop stops on
// reaching 8, so 9 is the last one tried.
int readout_pixel_size(int picture_w, int picture_h, const std::function<int(int)>& widest_at) {
    int size = std::max(10, static_cast<int>(picture_h * 0.03));
    int last_set = size;
    while (size > 8) {
        last_set = size;
        if (widest_at(size) <= picture_w * 0.5) break;
        --size;
    }
    return last_set;
}

ReadoutBox readout_box(int widest_advance, int line_height, int lines) {
    return {.width = widest_advance + 12, .height = line_height * lines + 12};
}

// The track set starts as an empty one, not null, because tracks_to_draw dereferences it
// unchecked. The calibration is loaded last, once the members it writes have been initialised.
CameraCanvasCore::CameraCanvasCore(std::optional<std::filesystem::path> calibration_path, int camera_index, Clock clock,
                                   CaptureFactory factory, TaskRunner run_task)
    : cam_index_(camera_index),
      calibration_path_(std::move(calibration_path)),
      latest_doa_(std::make_shared<const Tracks>()),
      clock_(std::move(clock)),
      factory_(factory ? std::move(factory) : CaptureFactory([](int) -> std::shared_ptr<CameraCapture> {
          throw Error("this canvas has no camera");
      })),
      run_task_(run_task ? std::move(run_task) : TaskRunner([](const std::function<void()>& body) { body(); })) {
    _load_calibration();
}

// Builds a new set and swaps the pointer, so a tick that has already loaded the old set goes on
// reading it unchanged.
void CameraCanvasCore::set_doa(Tracks tracks) { latest_doa_.store(std::make_shared<const Tracks>(std::move(tracks))); }

// ---- the painting thread ----

void CameraCanvasCore::_load_calibration() {
    if (!calibration_path_ || calibration_path_->empty()) return;
    const std::filesystem::path& path = *calibration_path_;
    try {
        CalibrationLoad load = load_camera_calibration(path);
        if (load.refusal) {
            // Drawn through, such a camera would put every talker at the picture's edge, or
            // nowhere: no calibration at all is the honest picture.
            calibration_refusal_ = std::move(load.refusal);
            foundation::write_err_line(
                "[doa-cam]", "calibration " + path.filename().string() + " can't be used: " + *calibration_refusal_);
            return;
        }
        if (!load.calibration) return;
        const CameraCalibration& c = *load.calibration;
        mtx_ = c.mtx;
        dist_ = c.dist;
        // Besides scaling projections, this is the size later opens ask the camera for.
        calib_size_ = c.calib_size;
        const Matrix3& m = *mtx_;
        foundation::write_err_line(
            "[doa-cam]",
            "calibration loaded from " + path.filename().string() + ": fx=" + foundation::format_fixed(m[0][0], 1) +
                " cx=" + foundation::format_fixed(m[0][2], 1) + " cy=" + foundation::format_fixed(m[1][2], 1) +
                " rms=" + (c.rms ? foundation::format_fixed(*c.rms, 3) : std::string("?")) +
                " measured_at=" + std::to_string(calib_size_.width) + "x" + std::to_string(calib_size_.height) +
                (c.size_recorded ? "" : " (assumed)") + " convention=" +
                (c.frame_convention.empty() ? std::string("unrecorded (legacy)") : c.frame_convention));
    } catch (const std::exception& error) {
        // The error may come after the matrix was stored, for instance while the log line is
        // built, so both parts are cleared to leave the canvas plainly uncalibrated.
        foundation::write_err_line("[doa-cam]", "calibration load failed: " + cv_bridge::describe(error));
        mtx_.reset();
        dist_.reset();
    }
}

void CameraCanvasCore::set_status_text(std::optional<std::string> text) {
    if (text && text->empty()) text.reset();
    status_text_ = std::move(text);
}

void CameraCanvasCore::set_n_speakers(int n) { n_speakers_ = std::clamp(n, 1, 3); }

void CameraCanvasCore::set_dot_hold_seconds(double seconds) { dot_hold_s_ = seconds < 0.0 ? 0.0 : seconds; }

void CameraCanvasCore::set_search_grid(std::string_view search_grid, std::optional<int> num_points) {
    // Only the two grids the tracker searches can be drawn; any other name shows the default one.
    const std::string mode(search_grid == "ring" ? "ring" : DEFAULT_SEARCH_GRID);
    // An unchanged request keeps the cached points. A changed one only drops them, and
    // _grid_points rebuilds them when they are next needed.
    if (mode == grid_mode_ && num_points == grid_num_points_) return;
    grid_mode_ = mode;
    grid_num_points_ = num_points;
    grid_points_cache_.reset();
}

void CameraCanvasCore::set_angle_trim(double az_deg, double el_deg) {
    trim_az_deg_ = az_deg;
    trim_el_deg_ = el_deg;
    trim_rot_ = _build_trim_rotation();
}

bool CameraCanvasCore::capture_active() const { return take_writer_ && take_writer_->active(); }

void CameraCanvasCore::reset_first_frame_probe() {
    first_frame_logged_ = false;
    first_real_frame_ = false;
    first_frame_dt_ms_.reset();
    first_frame_t0_ = clock_();
}

std::optional<Direction> CameraCanvasCore::direction_at(double fx, double fy) const {
    return unproject_pixel(mtx_, dist_, fx, fy, frame_size(), calib_size_, trim_rot_);
}

// The reference points into the cache, so it holds only until set_search_grid changes the grid.
const std::vector<SearchPoint>& CameraCanvasCore::_grid_points() {
    if (!grid_points_cache_) {
        grid_points_cache_ =
            search_points(grid_mode_, grid_num_points_ ? std::optional<double>(*grid_num_points_) : std::nullopt);
    }
    return *grid_points_cache_;
}

std::optional<Matrix3> CameraCanvasCore::_build_trim_rotation() const {
    return angle_trim_rotation(trim_az_deg_, trim_el_deg_);
}

Pixel CameraCanvasCore::_project(double x, double y, double z, bool trim) const {
    return project_vector(mtx_, dist_, x, y, z, frame_size(), calib_size_, trim ? trim_rot_ : std::nullopt);
}

// The read comes first so that this tick's frame is counted in the rate window it may close.
DecodedFrame CameraCanvasCore::acquire_frame() {
    DecodedFrame frame = read_frame();
    _log_camera_rate();
    return frame;
}

DecodedFrame CameraCanvasCore::read_frame() {
    const std::shared_ptr<CameraCapture> capture = cap_->snapshot();
    const bool ok = capture && capture->read(read_buffer_) && !read_buffer_.pixels.empty();
    if (!ok) {
        ++read_misses_;
        // Returns a copy, so overlays drawn on a repeated frame don't pile up in the stored one
        // from tick to tick.
        return last_frame_ ? *last_frame_ : black_frame(frame_size());
    }
    DecodedFrame frame = mirrored_copy(mat_of(read_buffer_));
    // The size follows what the camera really delivers, not what was asked of it; projection,
    // direction lookup and the black frame all use it.
    frame_h_ = frame.size.height;
    frame_w_ = frame.size.width;
    first_real_frame_ = true;
    if (!first_frame_logged_) {
        first_frame_logged_ = true;
        const double dt = (clock_() - first_frame_t0_) * 1000.0;
        first_frame_dt_ms_ = dt;
        foundation::write_err_line("[doa-cam]", "first camera frame (" + foundation::format_fixed(dt, 0) +
                                                    " ms after showEvent, " + std::to_string(frame_w_) + "x" +
                                                    std::to_string(frame_h_) + ")");
    }
    // The writer has encoded the frame when write returns: the overlays go onto the same pixels.
    if (take_writer_) take_writer_->write(frame.view(), clock_());
    // Copied before the caller draws overlays, so the stored frame stays clean.
    last_frame_ = frame;
    ++frames_read_;
    return frame;
}

bool CameraCanvasCore::_open_camera() {
    return open_camera_into(*cap_, cap_->begin_open(), factory_, cam_index_, calib_size_);
}

// The generation is taken here, when the lambda is built, not when the task runs. A close or
// another open made before the task even starts therefore already makes it stale.
void CameraCanvasCore::open_camera_async() {
    // The task holds the slot, never the canvas: a canvas destroyed during the open is safe.
    run_task_(
        [slot = cap_, generation = cap_->begin_open(), factory = factory_, index = cam_index_, want = calib_size_] {
            try {
                open_camera_into(*slot, generation, factory, index, want);
            } catch (const std::exception& error) {
                foundation::write_err_line("[doa-cam]", "async camera open failed: " + cv_bridge::describe(error));
                slot->fail_if_current(generation);
            }
        });
}

void CameraCanvasCore::_close_camera() {
    // Taking the capture comes first, as it also turns away opens still running. The frame size is
    // kept, so the black frame shown meanwhile has the old camera's dimensions.
    std::shared_ptr<CameraCapture> capture = cap_->take();
    last_frame_.reset();
    rate_window_t0_ = 0.0;
    slow_rate_logged_ = false;
    if (capture) run_task_([capture = std::move(capture)] { capture->release(); });
}

bool CameraCanvasCore::switch_camera(int new_index) {
    cam_index_ = new_index;
    _close_camera();
    return _open_camera();
}

void CameraCanvasCore::switch_camera_async(int new_index) {
    cam_index_ = new_index;
    _close_camera();
    // Makes first_frame_ready() false until the new camera delivers. The first-frame log line is
    // not armed again; reset_first_frame_probe does that.
    first_real_frame_ = false;
    open_camera_async();
}

void CameraCanvasCore::_log_camera_rate() {
    // Without an open camera there is no rate to report: the ticks paint the stand-in frame.
    if (!cap_->snapshot()) {
        // Zero stands for "no window running"; the next tick with an open camera starts a fresh
        // one.
        rate_window_t0_ = 0.0;
        slow_rate_logged_ = false;
        return;
    }
    const double now = clock_();
    if (rate_window_t0_ == 0.0) {
        rate_window_t0_ = now;
        rate_window_frames_ = frames_read_;
        return;
    }
    const double elapsed = now - rate_window_t0_;
    if (elapsed < _RATE_LOG_PERIOD_S) return;
    // The elapsed time is a double, so the fraction survives: 62 frames in 5.0 s give 12.4 fps,
    // which counts as slow.
    const double fps = (frames_read_ - rate_window_frames_) / elapsed;
    rate_window_t0_ = now;
    rate_window_frames_ = frames_read_;
    if (fps >= _SLOW_RATE_FPS) {
        if (slow_rate_logged_) {
            slow_rate_logged_ = false;
            foundation::write_err_line("[doa-cam]", "camera back up to " + foundation::format_fixed(fps, 1) + " fps");
        }
        return;
    }
    // Every slow window logs its line, while the flag lets the recovery line above appear once per
    // slow spell.
    slow_rate_logged_ = true;
    foundation::write_err_line("[doa-cam]", "camera delivering only " + foundation::format_fixed(fps, 1) + " fps (" +
                                                std::to_string(frames_read_) + " frames, " +
                                                std::to_string(read_misses_) +
                                                " empty reads) — holding the last frame; the picture will look frozen");
}

CameraCanvasCore::Tracks CameraCanvasCore::tracks_to_draw() {
    const std::shared_ptr<const Tracks> latest = latest_doa_.load();
    Tracks lit;
    std::copy_if(latest->begin(), latest->end(), std::back_inserter(lit), [](const DoaTrack& t) { return t.lit(); });
    // The strongest come first, so the cut to n_speakers_ below drops the weakest; equal energies
    // keep the order they were published in.
    std::stable_sort(lit.begin(), lit.end(), [](const DoaTrack& a, const DoaTrack& b) { return a.energy > b.energy; });
    Tracks draw;
    if (dot_hold_s_ <= 0.0) {
        draw = std::move(lit);
    } else {
        const double now = clock_();
        // Only a set with a lit track renews the hold. With a hold of 0.5 s, tracks last lit at
        // 10.0 are still drawn at 10.4 and gone at 10.6.
        if (!lit.empty()) {
            held_tracks_ = std::move(lit);
            held_t_ = now;
        }
        if (!held_tracks_.empty() && now - held_t_ <= dot_hold_s_) draw = held_tracks_;
    }
    // The cut comes after the hold, which keeps the full set, so a raised speaker count takes
    // effect on held tracks too.
    if (draw.size() > static_cast<std::size_t>(n_speakers_)) draw.resize(static_cast<std::size_t>(n_speakers_));
    return draw;
}

void CameraCanvasCore::draw_overlays(DecodedFrame& frame) {
    const FrameSize size = frame_size();
    if (show_grid_ && mtx_) {
        cv::Mat image = mat_of(frame);
        for (const SearchPoint& p : _grid_points()) {
            // The grid is projected without the trim, so it stays put when the trim angles change
            // while tracks and mark move.
            const Pixel px = _project(p[0], p[1], p[2], false);
            if (in_frame(px, size)) cv::circle(image, {px.x, px.y}, 1, cv_bridge::bgr_scalar(_COLOR_GRID), -1);
        }
    }
    // Stored before drawing, so the marks and readout_lines work from the same tracks.
    readout_tracks_ = tracks_to_draw();
    const OverlayProjection projection{
        .mtx = mtx_, .dist = dist_, .frame = size, .calib_size = calib_size_, .trim_rot = trim_rot_};
    draw_track_marks(frame, readout_tracks_, projection);
    if (marked_dir_) draw_direction_cross(frame, _project(marked_dir_->x, marked_dir_->y, marked_dir_->z), size);
}

std::vector<std::string> CameraCanvasCore::readout_lines(const std::string& no_track_text) const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < readout_tracks_.size(); ++i) {
        const DoaTrack& t = readout_tracks_[i];
        // Applies the trim that the drawn marks use, so the numbers describe the direction shown
        // in the picture.
        const Direction d = trimmed_direction(t.x, t.y, t.z, trim_rot_);
        const DirectionAngles angles = azimuth_elevation(d.x, d.y, d.z);
        // The number is the track's rank by energy in this tick, 0 being the strongest, so it can
        // pass from one talker to another.
        if (readout_tracks_.size() > 1) lines.push_back("track " + std::to_string(i));
        lines.push_back("x " + foundation::format_fixed(d.x, 4, true) + "  y " +
                        foundation::format_fixed(d.y, 4, true) + "  z " + foundation::format_fixed(d.z, 4, true) +
                        "  energy " + foundation::format_fixed(t.energy, 5));
        lines.push_back("azimuth_deg " + foundation::format_fixed(angles.azimuth_deg, 2, true) + "  elevation_deg " +
                        foundation::format_fixed(angles.elevation_deg, 2, true));
    }
    if (lines.empty()) lines.push_back(no_track_text);
    return lines;
}

}  // namespace tarkel::doa
