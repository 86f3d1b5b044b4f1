// calibrate_camera: measures a DoA kit's camera calibration from views of a printed chessboard,
// from a camera or a video file, and writes it where the kit's DoA camera window reads it. Run
// through calibrate_camera.sh beside the programs:
//
//     calibrate_camera.sh --camera 0
//     calibrate_camera.sh --video board.avi --cols 9 --rows 6 --square 0.025 --output cal.json
//
// Every frame is searched for the board; a view is banked at most every half second of the
// source's time (a video's own clock), and the fit runs once RECOMMENDED_VIEWS are banked or the
// source ends. With a display a preview shows the frames with the corners found; closing it
// cancels. Exit status: 0 when the file is written; 1 when there is no calibration to write (no
// board, too few views, a failed fit, a cancel, an unwritable file); 2 for a command-line error
// or a camera or video that cannot be opened.
#include "doa/camera_canvas.h"
#include "doa/doa_calibration.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/tool_usage.h"
#include "kits/plugin_sidecars.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace doa = tarkel::doa;
using tarkel::foundation::write_err;
using tarkel::foundation::write_out;

constexpr std::string_view USAGE =
    "usage: calibrate_camera.sh (--camera N | --video FILE) [--cols N] [--rows N] [--square METRES]\n"
    "                           [--kit GROUP] [--output FILE]\n"
    "  --camera N      the camera at capture index N\n"
    "  --video FILE    a video of the board (AVI, MP4, MKV, ...) instead of a camera\n"
    "  --cols, --rows  the board's inner corners along a row and a column (9 and 6)\n"
    "  --square        the side of one square in metres (0.025)\n"
    "  --kit GROUP     the kit whose DoA folder receives the file (Sound Tracking (Wadrel))\n"
    "  --output FILE   write the calibration here instead\n";
// The kit of the bundled module with a DoA camera.
constexpr std::string_view DEFAULT_KIT = "Sound Tracking (Wadrel)";
// A camera that delivers nothing for this many reads in a row has gone.
constexpr int MAX_CAMERA_MISSES = 300;

struct Options {
    std::optional<int> camera;
    std::optional<fs::path> video;
    int cols = doa::DEFAULT_BOARD_COLS;
    int rows = doa::DEFAULT_BOARD_ROWS;
    double square_m = doa::DEFAULT_SQUARE_SIZE_M;
    std::string kit{DEFAULT_KIT};
    std::optional<fs::path> output;
};

class UsageError : public std::exception {
public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

template <class T>
T number(std::string_view option, std::string_view text, T least) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= least))
        throw UsageError(std::string(option) + " takes a number of at least " + std::to_string(least) + ", not '" +
                         std::string(text) + "'");
    return value;
}

Options parse(const std::vector<std::string_view>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        // An option this tool does not take is named as such, even as the last word.
        constexpr std::array<std::string_view, 7> known{"--camera", "--video", "--cols",  "--rows",
                                                        "--square", "--kit",   "--output"};
        if (std::find(known.begin(), known.end(), option) == known.end())
            throw UsageError(
                (tarkel::foundation::ToolUsage::is_option(option) ? "unknown option " : "unexpected argument ") +
                std::string(option));
        if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
        const std::string_view value = args[++i];
        if (option == "--camera")
            o.camera = number<int>(option, value, 0);
        else if (option == "--video")
            o.video = fs::path(std::string(value));
        else if (option == "--cols")
            o.cols = number<int>(option, value, 2);
        else if (option == "--rows")
            o.rows = number<int>(option, value, 2);
        else if (option == "--square")
            o.square_m = number<double>(option, value, 1e-6);
        else if (option == "--kit")
            o.kit = std::string(value);
        else
            o.output = fs::path(std::string(value));
    }
    if (o.camera.has_value() == o.video.has_value()) throw UsageError("give one of --camera and --video");
    if (o.kit.empty() || o.kit.find('/') != std::string::npos || o.kit == "." || o.kit == "..")
        throw UsageError("--kit takes a kit's group name, not '" + o.kit + "'");
    return o;
}

// Why a video did not open: the system's reason when the file cannot be read at all, else that the
// reader takes no video from it.
std::string unreadable_video(const fs::path& path) {
    if (!std::ifstream(path, std::ios::binary)) return std::error_code(errno, std::generic_category()).message();
    return "not a video the camera reader can open";
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One pass over the source: frames read, searched and banked until the views are in or the
// source ends.
class CalibrationRun {
public:
    CalibrationRun(const Options& options, std::shared_ptr<doa::CameraCapture> capture)
        : options_(options), capture_(std::move(capture)), collector_(options.cols, options.rows, options.square_m) {
        if (options_.video) {
            const double fps = capture_->get(doa::CaptureProperty::frame_rate);
            frame_s_ = fps > 0.0 ? 1.0 / fps : 1.0 / 30.0;
        }
        t0_ = steady_seconds();
    }

    /// Reads and searches the next frame; false once the run is over.
    bool step() {
        if (over_) return false;
        if (!capture_->read(frame_)) {
            // A video ends; a camera may drop a read now and then.
            if (options_.video || ++misses_ > MAX_CAMERA_MISSES) over_ = true;
            return !over_;
        }
        misses_ = 0;
        const double now = options_.video ? static_cast<double>(frames_) * frame_s_ : steady_seconds() - t0_;
        ++frames_;
        corners_ = collector_.detect(frame_.view());
        if (collector_.maybe_auto_capture(corners_, now))
            write_out("view " + std::to_string(collector_.n_views()) + "/" + std::to_string(doa::RECOMMENDED_VIEWS) +
                      "\n");
        if (collector_.n_views() >= doa::RECOMMENDED_VIEWS) over_ = true;
        return !over_;
    }

    /// Solves and writes the file; the exit status.
    int finish() const {
        if (collector_.n_views() == 0) {
            write_err("calibrate_camera: no chessboard found in " + std::to_string(frames_) + " frames\n");
            return 1;
        }
        const auto [result, message] = collector_.solve();
        if (!result) {
            write_err("calibrate_camera: " + message + "\n");
            return 1;
        }
        const fs::path path = options_.output ? *options_.output
                                              : tarkel::kits::builtin_dir(options_.kit) /
                                                    std::string(tarkel::kits::CAMERA_CALIBRATION_FILENAME);
        if (!doa::write_calibration(path, *result)) {
            write_err("calibrate_camera: couldn't write " + path.string() + "\n");
            return 1;
        }
        write_out(message + "\nwrote " + path.string() + "\n");
        return 0;
    }

    [[nodiscard]] const doa::DecodedFrame& frame() const { return frame_; }
    [[nodiscard]] const std::optional<doa::Corners>& corners() const { return corners_; }
    [[nodiscard]] int n_views() const { return collector_.n_views(); }

private:
    const Options& options_;
    std::shared_ptr<doa::CameraCapture> capture_;
    doa::ChessboardCollector collector_;
    doa::DecodedFrame frame_;
    std::optional<doa::Corners> corners_;
    double frame_s_ = 0.0;
    double t0_ = 0.0;
    int frames_ = 0;
    int misses_ = 0;
    bool over_ = false;
};

bool display_available() {
#if defined(__linux__)
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
#else
    return true;
#endif
}

// The frames as they come, the corners found drawn on them, the view count below; closing the
// window cancels the run.
int run_with_preview(CalibrationRun& run, int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Camera calibration"));
    auto* layout = new QVBoxLayout(&window);
    auto* picture = new QLabel(&window);
    auto* status = new QLabel(&window);
    layout->addWidget(picture, 1);
    layout->addWidget(status);
    bool finished = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const bool more = run.step();
        const doa::DecodedFrame& frame = run.frame();
        if (!frame.pixels.empty()) {
            QImage image(frame.pixels.data(), frame.size.width, frame.size.height, static_cast<qsizetype>(frame.stride),
                         QImage::Format_BGR888);
            QImage shown = image.convertToFormat(QImage::Format_RGB32);
            if (run.corners()) {
                QPainter painter(&shown);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(Qt::green, 2));
                for (const auto& [x, y] : *run.corners()) painter.drawEllipse(QPointF(x, y), 4.0, 4.0);
            }
            picture->setPixmap(QPixmap::fromImage(shown));
        }
        status->setText(QStringLiteral("%1 of %2 views — hold the board still at a new angle")
                            .arg(run.n_views())
                            .arg(doa::RECOMMENDED_VIEWS));
        if (!more) {
            finished = true;
            app.quit();
        }
    });
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    timer.start(0);
    window.show();
    app.exec();
    if (!finished) {
        write_err("calibrate_camera: cancelled; nothing written\n");
        return 1;
    }
    return run.finish();
}

int run_main(int argc, char** argv) {
    // The FFmpeg reader prints its own complaint ("moov atom not found") about a file it cannot
    // open, beside the one line of ours. The vision library reads this level at every open; it is
    // set before any other thread runs, and a level the user set is kept.
#if defined(__unix__) || defined(__APPLE__)
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
#endif
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const tarkel::foundation::ToolUsage usage("calibrate_camera", std::string(USAGE));
    if (std::any_of(args.begin(), args.end(), tarkel::foundation::ToolUsage::asks_for_help)) return usage.help();
    Options options;
    try {
        options = parse(args);
    } catch (const UsageError& error) {
        return usage.refuse(error.what());
    }
    std::shared_ptr<doa::CameraCapture> capture;
    if (options.video) {
        capture = doa::open_file_as_camera(*options.video);
        if (!capture->opened()) {
            write_err("calibrate_camera: " + options.video->string() + ": " + unreadable_video(*options.video) + "\n");
            return 2;
        }
    } else {
        capture = doa::platform_capture_factory()(*options.camera);
        if (!capture->opened()) {
            write_err("calibrate_camera: no camera at index " + std::to_string(*options.camera) + "\n");
            return 2;
        }
    }
    CalibrationRun run(options, capture);
    const int status = display_available() ? run_with_preview(run, argc, argv) : [&] {
        while (run.step()) {
        }
        return run.finish();
    }();
    capture->release();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run_main(argc, argv);
    } catch (const std::exception& error) {
        write_err("calibrate_camera: " + tarkel::foundation::error_text(error) + "\n");
        return 1;
    }
}
