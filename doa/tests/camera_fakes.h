#pragma once
#include "doa/camera_canvas.h"    // CameraCapture implemented
#include "doa/doa_calibration.h"  // calibration files written
#include "doa/doa_take_writer.h"  // DoaTakeWriter implemented
#include "foundation/error.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Stand-ins for a camera and a take writer, for the canvas's tests and pictures: a capture that
// serves queued generated frames (an empty entry is an empty read), a writer that keeps copies of
// what it is handed, a settable clock, and calibration files written as the calibration tool does.
namespace tarkel::doa::testing {

/// A w x h BGR frame of one colour.
inline DecodedFrame solid_frame(FrameSize size, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    DecodedFrame frame{.size = size, .pixels = {}, .stride = static_cast<std::size_t>(size.width) * 3};
    frame.pixels.resize(frame.stride * static_cast<std::size_t>(size.height));
    for (std::size_t i = 0; i < frame.pixels.size(); i += 3) {
        frame.pixels[i] = b;
        frame.pixels[i + 1] = g;
        frame.pixels[i + 2] = r;
    }
    return frame;
}

/// Fills the rectangle [x0, x1) x [y0, y1) of `frame` with one colour.
inline void fill(DecodedFrame& frame, int x0, int y0, int x1, int y1, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride + x * 3;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

/// A mid-grey frame with a white "L" near its left edge: its stem at x 40..60, its foot along the
/// bottom to x 120, rows 100..300. On the mirrored picture the glyph stands at the right.
inline DecodedFrame l_glyph_frame(FrameSize size = {640, 480}) {
    DecodedFrame frame = solid_frame(size, 60, 60, 60);
    fill(frame, 40, 100, 60, 300, 255, 255, 255);
    fill(frame, 40, 280, 120, 300, 255, 255, 255);
    return frame;
}

/// Serves `frames` in order, then empty reads (or the last frame again when `repeat_last`);
/// records the property requests and reports what `reported` says (0 for the rest).
class QueuedCapture : public CameraCapture {
public:
    explicit QueuedCapture(std::deque<std::optional<DecodedFrame>> frames, bool repeat_last = false)
        : frames_(std::move(frames)), repeat_last_(repeat_last) {}
    bool opened() const override { return opens && !released; }
    bool set(CaptureProperty property, double value) override {
        requests.emplace_back(property, value);
        return true;
    }
    double get(CaptureProperty property) const override {
        const auto found = reported.find(property);
        return found == reported.end() ? 0.0 : found->second;
    }
    bool read(DecodedFrame& frame) override {
        ++reads;
        if (released || frames_.empty()) return false;
        std::optional<DecodedFrame> next = frames_.front();
        if (!repeat_last_ || frames_.size() > 1) frames_.pop_front();
        if (!next) return false;
        frame = *next;
        return true;
    }
    void release() override { released = true; }

    int reads = 0;
    bool released = false;
    bool opens = true;
    std::vector<std::pair<CaptureProperty, double>> requests;
    std::map<CaptureProperty, double> reported;

private:
    std::deque<std::optional<DecodedFrame>> frames_;
    bool repeat_last_;
};

/// Keeps a copy of every frame it is handed; active until closed.
class RecordingTakeWriter : public DoaTakeWriter {
public:
    std::string video_path() const override { return {}; }
    std::string sidecar_path() const override { return {}; }
    const std::vector<double>& frame_times() const override { return times; }
    std::int64_t bytes_written() const override { return 0; }
    std::string error() const override { return {}; }
    bool active() const override { return !closed; }
    int dropped_frames() const override { return 0; }
    double measured_fps() const override { return 30.0; }
    double audio_t0() const override { return 0.0; }
    void set_audio_t0(double) override {}
    void write(const BgrFrame& frame, double t_monotonic) override {
        DecodedFrame copy{.size = frame.size, .pixels = {}, .stride = static_cast<std::size_t>(frame.size.width) * 3};
        for (int y = 0; y < frame.size.height; ++y) {
            const std::uint8_t* row = frame.pixels + static_cast<std::size_t>(y) * frame.stride;
            copy.pixels.insert(copy.pixels.end(), row, row + copy.stride);
        }
        frames.push_back(std::move(copy));
        times.push_back(t_monotonic);
    }
    void close() override { closed = true; }
    foundation::Object sidecar_dict(const std::string&, const std::string&) const override { return {}; }

    std::vector<DecodedFrame> frames;
    std::vector<double> times;
    bool closed = false;
};

/// Keeps the background tasks it is handed; the test runs them when it chooses. Any thread.
struct ManualTasks {
    std::shared_ptr<std::deque<std::function<void()>>> kept = std::make_shared<std::deque<std::function<void()>>>();
    [[nodiscard]] TaskRunner runner() const {
        return [kept = kept](std::function<void()> body) { kept->push_back(std::move(body)); };
    }
    /// Runs the oldest kept task; false when none is kept.
    bool run_next() const {
        if (kept->empty()) return false;
        std::function<void()> body = std::move(kept->front());
        kept->pop_front();
        body();
        return true;
    }
    void run_all() const {
        while (run_next()) {
        }
    }
};

/// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<double> now = std::make_shared<double>(100.0);
    [[nodiscard]] CameraCanvasCore::Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(double seconds) const { *now += seconds; }
};

/// A camera matrix of focal length `f` with its centre at (cx, cy).
inline Matrix3 camera_matrix_of(double f, double cx, double cy) {
    return {{{f, 0.0, cx}, {0.0, f, cy}, {0.0, 0.0, 1.0}}};
}

/// A full calibration file (rms, convention, measured size) at `path`.
inline std::filesystem::path write_full_calibration(const std::filesystem::path& path, const Matrix3& mtx,
                                                    FrameSize measured, Distortion dist = {0.0, 0.0, 0.0, 0.0}) {
    CalibrationResult result{.mtx = mtx, .dist = dist, .rms = 0.4321, .n_views = 15, .image_size = measured};
    if (!write_calibration(path, result)) throw Error("couldn't write the test calibration");
    return path;
}

/// What an earlier calibration tool wrote for a board held still at three places, at `path`: fx
/// -106982 px, fy -44889 px and k1 108 for a 1920 x 1080 picture, a camera the check refuses
/// ("fx is -106982 px, not 220 to 22029 px for a 1920 x 1080 picture"). Drawn through, it put every
/// talker at the picture's left edge.
inline std::filesystem::path write_held_board_calibration(const std::filesystem::path& path) {
    return write_full_calibration(path, {{{-106982.0, 0.0, 954.0}, {0.0, -44889.0, 540.0}, {0.0, 0.0, 1.0}}},
                                  {1920, 1080}, {108.0, 0.0, 0.0, 0.0});
}

}  // namespace tarkel::doa::testing
