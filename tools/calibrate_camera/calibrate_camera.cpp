// calibrate_camera: measures a DoA kit's camera calibration from views of a printed chessboard,
// from a camera or a video file, and writes it where the kit's DoA camera window reads it. Run
// through calibrate_camera.sh beside the programs:
//
//     calibrate_camera.sh --camera 0
//     calibrate_camera.sh --video board.avi --cols 9 --rows 6 --square 0.025 --output cal.json
//
// Every frame is searched for the board; a view is banked at most every half second of the
// source's time (a video's own clock), and the fit runs once the video ends (a camera: once
// RECOMMENDED_VIEWS are banked). The lens is fitted with all four fisheye terms, with k1 alone,
// and, when the views stayed on one side of the picture's centre, with the centre held at the
// picture's middle. A model whose camera the check refuses (doa/calibration_check.h: a focal
// length or centre no camera has, a lens that folds back or throws the views' own pixels off the
// picture) is never written. The banked views are told apart by the board's pose, copies of a
// board held still being one; with enough distinct poses each model's held-out error where the
// views were is told beside its fit's own uncertainty there (doa::fit_uncertainty), which sees
// what every fold shares and so no held-out error can (boards that all face the camera alike, a
// pinned centre the views put elsewhere). A model is written only with a held-out error and an
// uncertainty within UNCERTAINTY_BOUND_SHARE of the picture's diagonal: of those, the one with the
// fewest terms whose held-out error is within SIMPLER_MODEL_SHARE of the lowest, with the larger
// of its two figures as the error to expect where the views were. Where no model may be written
// (fewer poses, or none certain enough), nothing is written and the result says why and what to
// do. The result also says how much of the picture the banked corners covered; where they did not
// reach, the lens is extrapolated and no figure is told for it. Each model's fit is announced as
// it starts. With a display a preview shows the frames with the corners found; closing it cancels.
// Exit status: 0 when the file is written; 1 when there is no calibration to write (no board, too
// few views, a failed fit, no usable camera, none that can be trusted, a cancel, an unwritable
// file, an unknown kit); 2 for a command-line error or a camera or video that cannot be opened.
#include "doa/calibration_check.h"
#include "doa/camera_canvas.h"
#include "doa/doa_calibration.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/text.h"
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
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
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
// The grid of the picture the coverage is counted in.
constexpr int CELL_COLS = 8;
constexpr int CELL_ROWS = 6;
// The expected error past which the result says that directions drawn may be that far off.
constexpr double EXPECTED_ERROR_WARN_PX = 1.0;
// A model with more terms is written only when its held-out error where the views were is lower
// than a simpler one's by more than this share: the held-out error of one set of poses moves by
// up to a fifth from one split of them into folds to another, so a smaller lead shows nothing the
// views can back, and the simpler lens is the tamer one beyond them.
constexpr double SIMPLER_MODEL_SHARE = 0.2;
// The most a fit's own uncertainty may move a pixel's ray where the views were, as a share of the
// picture's diagonal (3 px at 480 x 360, 4 px at 640 x 480, 7.3 px at 1280 x 720), for its camera
// to be written: a lens that far from known is one the views cannot fix (boards that all face the
// camera alike trade the focal length against their distance; a centre pinned pixels from where
// a fit that frees it puts it), whatever its held-out error says, since every fold shares the
// views' blind spot.
constexpr double UNCERTAINTY_BOUND_SHARE = 0.005;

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
    if (std::error_code ignored; fs::is_directory(path, ignored)) return std::generic_category().message(EISDIR);
    if (!std::ifstream(path, std::ios::binary)) return std::error_code(errno, std::generic_category()).message();
    return "not a video the camera reader can open";
}

// Why the calibration could not be written, for a line that names the file: the system's reason
// where its folder cannot be made or written.
std::string write_failure(const std::exception& error) {
    if (const auto* refused = dynamic_cast<const doa::CalibrationWriteError*>(&error)) return refused->what();
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error)) return file->code().message();
    return tarkel::foundation::error_text(error);
}

// The kits whose DoA camera window reads a calibration from their DoA folder: the folders beside
// `kit`'s that describe a mic array, by name.
std::vector<std::string> known_kits(const std::string& kit) {
    std::vector<std::string> kits;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(tarkel::kits::builtin_dir(kit).parent_path(), error))
        if (fs::is_regular_file(entry.path() / std::string(tarkel::kits::MIC_ARRAY_FILENAME), error))
            kits.push_back(entry.path().filename().string());
    std::sort(kits.begin(), kits.end());
    return kits;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// Where the banked views' corners lay on the picture: the cells of a CELL_COLS x CELL_ROWS grid
// they fell in, and the farthest of them from the principal point.
struct Coverage {
    std::array<std::array<bool, CELL_COLS>, CELL_ROWS> seen{};
    double radius_px = 0.0;
    /// From the principal point to the farthest corner of the picture.
    double corner_radius_px = 0.0;

    Coverage(const std::vector<doa::ChessboardView>& views, doa::FrameSize size, double cx, double cy) {
        for (const doa::ChessboardView& view : views)
            for (const auto& [x, y] : view.image_points) {
                const int col = std::clamp(static_cast<int>(x * CELL_COLS / size.width), 0, CELL_COLS - 1);
                const int row = std::clamp(static_cast<int>(y * CELL_ROWS / size.height), 0, CELL_ROWS - 1);
                seen[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = true;
                radius_px = std::max(radius_px, std::hypot(x - cx, y - cy));
            }
        for (const double x : {0.0, size.width - 1.0})
            for (const double y : {0.0, size.height - 1.0})
                corner_radius_px = std::max(corner_radius_px, std::hypot(x - cx, y - cy));
    }

    [[nodiscard]] bool at(int row, int col) const {
        return seen[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    }
    /// Whether every cell a corner fell in lies in one half of the picture (its left, right, top
    /// or bottom half): the centre is then seen from one side only.
    [[nodiscard]] bool one_sided() const {
        const auto none_in = [&](int row0, int col0, int row1, int col1) {
            for (int row = row0; row <= row1; ++row)
                for (int col = col0; col <= col1; ++col)
                    if (at(row, col)) return false;
            return true;
        };
        const int half_col = CELL_COLS / 2, half_row = CELL_ROWS / 2;
        return none_in(0, half_col, CELL_ROWS - 1, CELL_COLS - 1) || none_in(0, 0, CELL_ROWS - 1, half_col - 1) ||
               none_in(half_row, 0, CELL_ROWS - 1, CELL_COLS - 1) || none_in(0, 0, half_row - 1, CELL_COLS - 1);
    }
    /// The picture's corners and edges no corner fell in, named.
    [[nodiscard]] std::vector<std::string> unseen() const {
        std::vector<std::string> parts;
        const int last_row = CELL_ROWS - 1, last_col = CELL_COLS - 1;
        for (const auto& [row, col, name] :
             {std::tuple{0, 0, "top-left corner"}, std::tuple{0, last_col, "top-right corner"},
              std::tuple{last_row, 0, "bottom-left corner"}, std::tuple{last_row, last_col, "bottom-right corner"}})
            if (!at(row, col)) parts.emplace_back(name);
        const auto any_in = [&](int row0, int col0, int row1, int col1) {
            for (int row = row0; row <= row1; ++row)
                for (int col = col0; col <= col1; ++col)
                    if (at(row, col)) return true;
            return false;
        };
        if (!any_in(0, 0, 0, last_col)) parts.emplace_back("top edge");
        if (!any_in(last_row, 0, last_row, last_col)) parts.emplace_back("bottom edge");
        if (!any_in(0, 0, last_row, 0)) parts.emplace_back("left edge");
        if (!any_in(0, last_col, last_row, last_col)) parts.emplace_back("right edge");
        return parts;
    }
    /// "coverage: corners seen in 20 of 48 cells of the picture (42%), out to 212 of the 400 px
    /// from its centre to its corners".
    [[nodiscard]] std::string line() const {
        int cells = 0;
        for (const auto& row : seen) cells += static_cast<int>(std::count(row.begin(), row.end(), true));
        const int total = CELL_COLS * CELL_ROWS;
        return "coverage: corners seen in " + std::to_string(cells) + " of " + std::to_string(total) +
               " cells of the picture (" + std::to_string(static_cast<int>(std::lround(100.0 * cells / total))) +
               "%), out to " + tarkel::foundation::format_fixed(radius_px, 0) + " of the " +
               tarkel::foundation::format_fixed(corner_radius_px, 0) + " px from its centre to its corners";
    }
};

// The lens models tried, in the order the result lists them, each named as the result names it,
// with the lens terms and principal point coordinates it fits.
struct Candidate {
    doa::LensModel model;
    std::string_view name;
    int free;
};
constexpr std::array<Candidate, 3> CANDIDATES{
    {{doa::LensModel::all_terms, "all four terms", 8},
     {doa::LensModel::k1_only, "k1 alone", 5},
     {doa::LensModel::fixed_centre, "the centre fixed at the picture's middle", 6}}};

// One model's fit of the banked views and how far it can be trusted.
struct Tried {
    const Candidate* candidate = nullptr;
    std::optional<doa::CalibrationResult> result;
    std::string message;
    std::vector<std::size_t> used;
    /// Why the camera of `result` cannot be used, when it cannot.
    std::optional<std::string> refusal;
    /// The pose each used view shows.
    std::vector<int> poses;
    std::optional<doa::HeldOutError> held_out;
    std::optional<doa::FitUncertainty> uncertainty;

    [[nodiscard]] bool usable() const { return result && !refusal; }
    [[nodiscard]] int distinct_poses() const { return doa::distinct_poses(poses); }
    /// The most uncertainty a camera of this fit is written with, pixels.
    [[nodiscard]] double uncertainty_bound() const {
        return UNCERTAINTY_BOUND_SHARE * std::hypot(result->image_size.width, result->image_size.height);
    }
    /// Whether it may be written: a usable camera with a held-out error and an uncertainty within
    /// the bound.
    [[nodiscard]] bool choosable() const {
        return usable() && held_out && uncertainty && uncertainty->worst_covered_px <= uncertainty_bound();
    }
    /// The largest error to expect where the views were: the larger of the two figures.
    [[nodiscard]] double expected_px() const {
        return std::max(held_out->worst_covered_px, uncertainty->worst_covered_px);
    }
};

// "3 poses", "1 pose".
std::string counted(int n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string px(double value) { return tarkel::foundation::format_fixed(value, 2) + " px"; }

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One pass over the source: frames read, searched and banked until the views are in or the
// source ends.
class CalibrationRun {
public:
    CalibrationRun(const Options& options, std::shared_ptr<doa::CameraCapture> capture)
        : options_(options),
          capture_(std::move(capture)),
          collector_(options.cols, options.rows, options.square_m,
                     [this](const std::vector<doa::ChessboardView>& views, doa::FrameSize size, bool check_cond,
                            const std::optional<doa::FisheyeFit>& start) {
                         return doa::fit_fisheye(views, size, check_cond, start, model_);
                     }) {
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
            write_out("view " + std::to_string(collector_.n_views()) +
                      (options_.video ? "" : "/" + std::to_string(doa::RECOMMENDED_VIEWS)) + "\n");
        // A video holds what it holds: every view of it is used. A camera runs until enough are in.
        if (!options_.video && collector_.n_views() >= doa::RECOMMENDED_VIEWS) over_ = true;
        return !over_;
    }

    /// Solves and writes the file; the exit status.
    int finish() const {
        if (collector_.n_views() == 0) {
            write_err("calibrate_camera: no chessboard found in " + std::to_string(frames_) + " frames; check that " +
                      "--cols and --rows give the board's inner corners (looked for " + std::to_string(options_.cols) +
                      " x " + std::to_string(options_.rows) + ")\n");
            return 1;
        }
        const std::vector<Tried> tried = try_models();
        const auto fitted = [](const Tried& t) { return t.result.has_value(); };
        if (std::none_of(tried.begin(), tried.end(), fitted)) {
            write_err("calibrate_camera: " + tried.front().message + "\n");
            return 1;
        }
        const auto usable = [](const Tried& t) { return t.usable(); };
        if (std::none_of(tried.begin(), tried.end(), usable)) {
            std::string reasons;
            for (const Tried& t : tried)
                if (t.result)
                    reasons += (reasons.empty() ? "" : "; ") + std::string(t.candidate->name) + ": " + *t.refusal;
            write_err("calibrate_camera: nothing written: no lens model gave a camera the DoA window can use (" +
                      reasons + ")\n");
            return 1;
        }
        const fs::path path = options_.output ? *options_.output
                                              : tarkel::kits::builtin_dir(options_.kit) /
                                                    std::string(tarkel::kits::CAMERA_CALIBRATION_FILENAME);
        const Tried* chosen = choose(tried);
        if (!chosen) {
            write_out(report(tried, *std::find_if(tried.begin(), tried.end(), usable), nullptr));
            std::error_code ignored;
            write_err("calibrate_camera: nothing written" +
                      (fs::exists(path, ignored) ? "; " + path.string() + " is left as it was" : std::string()) + "\n");
            return 1;
        }
        try {
            doa::store_calibration(path, *chosen->result);
        } catch (const std::exception& error) {
            write_err("calibrate_camera: couldn't write " + path.string() + ": " + write_failure(error) + "\n");
            return 1;
        }
        write_out(report(tried, *chosen, chosen) + "wrote " + path.string() + "\n");
        return 0;
    }

    [[nodiscard]] const doa::DecodedFrame& frame() const { return frame_; }
    [[nodiscard]] const std::optional<doa::Corners>& corners() const { return corners_; }
    [[nodiscard]] int n_views() const { return collector_.n_views(); }
    [[nodiscard]] bool from_video() const { return options_.video.has_value(); }

private:
    // Each model fitted to the banked views, the centre held only when the views stayed on one
    // side of it, its camera checked; for the usable ones, the poses of the views each used and,
    // with enough of them, its held-out error and its own uncertainty. Each model's fit is said
    // as it starts: a few hundred views take minutes.
    std::vector<Tried> try_models() const {
        const doa::FrameSize size = collector_.image_size().value_or(doa::FrameSize{});
        const bool one_sided = Coverage(collector_.views(), size, size.width / 2.0, size.height / 2.0).one_sided();
        std::vector<const Candidate*> candidates;
        for (const Candidate& candidate : CANDIDATES)
            if (candidate.model != doa::LensModel::fixed_centre || one_sided) candidates.push_back(&candidate);
        std::vector<Tried> tried;
        for (const Candidate* candidate : candidates) {
            write_out("fitting " + counted(collector_.n_views(), "view") + " with " + std::string(candidate->name) +
                      " (lens model " + std::to_string(tried.size() + 1) + " of " + std::to_string(candidates.size()) +
                      ")\n");
            Tried& t = tried.emplace_back();
            t.candidate = candidate;
            model_ = candidate->model;
            std::tie(t.result, t.message) = collector_.solve(&t.used);
            if (!t.result) continue;
            const std::vector<doa::ChessboardView> views = used_views(t);
            t.refusal = doa::camera_refusal(*t.result, views, collector_.board_size());
            if (t.refusal) continue;
            t.poses = doa::board_poses(views);
            if (t.distinct_poses() < doa::MIN_POSES) continue;
            const doa::FisheyeFit fit{.rms = t.result->rms, .K = t.result->mtx, .D = t.result->dist};
            t.held_out = doa::held_out_error(views, t.poses, collector_.board_size(), t.result->image_size,
                                             t.candidate->model, fit);
            t.uncertainty = doa::fit_uncertainty(views, collector_.board_size(), t.result->image_size,
                                                 t.candidate->model, fit, free_centre(tried));
        }
        return tried;
    }

    // Where the first usable fit that frees the centre puts it; none when no such fit is usable,
    // and a pinned centre then has nothing to be held against.
    static std::optional<std::array<double, 2>> free_centre(const std::vector<Tried>& tried) {
        for (const Tried& t : tried)
            if (t.candidate->model != doa::LensModel::fixed_centre && t.usable())
                return std::array<double, 2>{t.result->mtx[0][2], t.result->mtx[1][2]};
        return std::nullopt;
    }

    [[nodiscard]] std::vector<doa::ChessboardView> used_views(const Tried& t) const {
        std::vector<doa::ChessboardView> views;
        for (const std::size_t i : t.used) views.push_back(collector_.views()[i]);
        return views;
    }

    // Of the models `pick` takes, the one with the fewest terms.
    template <class Pick>
    static const Tried* fewest_terms(const std::vector<Tried>& tried, Pick pick) {
        const Tried* found = nullptr;
        for (const Tried& t : tried)
            if (pick(t) && (!found || t.candidate->free < found->candidate->free)) found = &t;
        return found;
    }

    // The model written: of the ones that may be (choosable), the fewest terms within
    // SIMPLER_MODEL_SHARE of the lowest held-out error where the views were; none when no model
    // may be.
    static const Tried* choose(const std::vector<Tried>& tried) {
        const Tried* lowest = nullptr;
        for (const Tried& t : tried)
            if (t.choosable() && (!lowest || t.held_out->covered_px < lowest->held_out->covered_px)) lowest = &t;
        if (!lowest) return nullptr;
        const double within = lowest->held_out->covered_px * (1.0 + SIMPLER_MODEL_SHARE);
        return fewest_terms(tried, [&](const Tried& t) { return t.choosable() && t.held_out->covered_px <= within; });
    }

    // The result's lines: the collector's message for `shown` (the model written, else the first
    // usable), its poses, the coverage, every model's refusal, held-out error and uncertainty, the
    // model written and the error to expect, or why the error cannot be trusted when no model is
    // written (`chosen` none).
    std::string report(const std::vector<Tried>& tried, const Tried& shown, const Tried* chosen) const {
        const doa::CalibrationResult& result = *shown.result;
        const Coverage coverage(collector_.views(), result.image_size, result.mtx[0][2], result.mtx[1][2]);
        const std::vector<std::string> unseen = coverage.unseen();
        std::string lines = shown.message;
        if (!unseen.empty())
            lines += " No view reached the picture's " + listed(unseen) + ": the lens there is extrapolated.";
        // At least MIN_VIEWS views: the collector solves from no fewer.
        const int poses = doa::distinct_poses(doa::board_poses(used_views(shown)));
        lines += "\nthe " + std::to_string(shown.used.size()) + " views show the board in " +
                 counted(poses, "distinct pose") + "\n" + coverage.line() + "\n";
        if (!unseen.empty()) {
            const long percent =
                std::lround(100.0 * doa::covered_share(used_views(shown), collector_.board_size(), result.image_size));
            lines += "the boards covered " + (percent == 0 ? std::string("less than 1") : std::to_string(percent)) +
                     "% of the picture; the rest is extrapolated, and no error is told for it\n";
        }
        for (const Tried& t : tried) {
            const std::string name(t.candidate->name);
            if (!t.result)
                lines += "held-out error with " + name + ": no fit\n";
            else if (t.refusal)
                lines += "camera with " + name + " refused: " + *t.refusal + "\n";
            else if (t.distinct_poses() < doa::MIN_POSES)
                continue;
            else if (!t.held_out)
                lines +=
                    "held-out error with " + name + ": not measured, the views without one of its folds gave no fit\n";
            else
                lines += "held-out error with " + name + ": " + px(t.held_out->covered_px) + " where the views were" +
                         (unseen.empty() ? ", " + px(t.held_out->whole_px) + " over the whole picture" : "") + "\n";
            if (t.uncertainty) lines += uncertainty_line(t);
        }
        if (poses < doa::MIN_POSES)
            return lines + "expected error: cannot be trusted from " + counted(poses, "distinct pose") +
                   ", fewer than " + std::to_string(doa::MIN_POSES) +
                   ": move the board to more places, a new angle and distance at each, and calibrate again\n";
        if (!chosen)
            return lines +
                   "expected error: cannot be trusted: every view shows the board at nearly the same tilt; tilt it "
                   "toward and away from the camera at each place\n";
        const doa::HeldOutError& held_out = *chosen->held_out;
        const auto below = [&](const Tried& t, double px) { return t.held_out && t.held_out->covered_px < px; };
        const bool lowest = std::none_of(
            tried.begin(), tried.end(), [&](const Tried& t) { return t.choosable() && below(t, held_out.covered_px); });
        // A model passed over for its uncertainty may have told a lower held-out error.
        double lowest_choosable = held_out.covered_px;
        for (const Tried& t : tried)
            if (t.choosable()) lowest_choosable = std::min(lowest_choosable, t.held_out->covered_px);
        const bool passed_over = std::any_of(
            tried.begin(), tried.end(), [&](const Tried& t) { return !t.choosable() && below(t, lowest_choosable); });
        const std::string among = passed_over ? " of the models certain enough there" : "";
        const std::string within = std::to_string(std::lround(100.0 * SIMPLER_MODEL_SHARE)) + "%";
        lines += "model written: " + std::string(chosen->candidate->name) +
                 (lowest ? ", the lowest held-out error where the views were" + among + " ("
                         : ", the fewest terms within " + within +
                               " of the lowest held-out error where the views were" + among + " (") +
                 std::to_string(held_out.folds) + " folds of the " + std::to_string(poses) +
                 " poses, each fitted again without its fold)\n";
        const double expected = chosen->expected_px();
        // Judged as shown, so that "1.00 px" is never called more than a pixel.
        if (std::round(expected * 100.0) / 100.0 > EXPECTED_ERROR_WARN_PX)
            return lines + "expected error: up to " + px(expected) +
                   " where the views were, more than a pixel: directions drawn there may be that far off; take "
                   "more views, tilting the board further between them\n";
        return lines + "expected error: at most " + px(expected) + " where the views were\n";
    }

    // "fit uncertainty with k1 alone: 0.31 px where the views were, 0.49 px at most", with what
    // keeps the model from being written when it is past the bound.
    static std::string uncertainty_line(const Tried& t) {
        const doa::FitUncertainty& u = *t.uncertainty;
        const std::string head = "fit uncertainty with " + std::string(t.candidate->name) + ": ";
        if (!std::isfinite(u.worst_covered_px)) return head + "unbounded: the views leave part of the lens unknown\n";
        const std::string figures = px(u.covered_px) + " where the views were, " + px(u.worst_covered_px) + " at most";
        if (u.worst_covered_px > t.uncertainty_bound())
            return head + figures + ", past the " + px(t.uncertainty_bound()) + " a camera is written with\n";
        return head + figures + "\n";
    }

    const Options& options_;
    std::shared_ptr<doa::CameraCapture> capture_;
    doa::ChessboardCollector collector_;
    doa::DecodedFrame frame_;
    std::optional<doa::Corners> corners_;
    /// The lens model the next solve fits.
    mutable doa::LensModel model_ = doa::LensModel::all_terms;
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
        status->setText(run.from_video() ? QStringLiteral("%1 views").arg(run.n_views())
                                         : QStringLiteral("%1 of %2 views — hold the board still at a new angle")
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
    // A folder no kit reads would take the calibration and leave the kit's window without it.
    if (!options.output || options.kit != DEFAULT_KIT) {
        const std::vector<std::string> kits = known_kits(options.kit);
        if (std::find(kits.begin(), kits.end(), options.kit) == kits.end()) {
            write_err("calibrate_camera: unknown kit " + tarkel::foundation::quoted(options.kit) +
                      "; the kits with a DoA camera: " + (kits.empty() ? std::string("none") : listed(kits)) + "\n");
            return 1;
        }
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
