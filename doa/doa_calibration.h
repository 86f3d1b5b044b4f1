#pragma once
#include "doa/camera_frame.h"    // FrameSize held, BgrFrame taken
#include "doa/doa_projection.h"  // Matrix3 and Distortion held
#include "foundation/error.h"    // CalibrationError's base

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A DoA kit's camera calibration: the fisheye intrinsics every direction is projected through, in
// the kit's doa_camera_calibration.json, and the chessboard collector that measures new ones.
//
// The file is the vision library's FileStorage document, written as JSON, read as JSON or XML
// (told apart by content: the older calibration tool wrote XML; XML is read by the project's own
// XML reader and handed to the storage as JSON, and anything else is refused). Its top level holds, in order:
// `mtx` (3 x 3 camera matrix), `dist` (4 x 1 fisheye coefficients k1..k4), `rms` (pixels),
// `frame_convention` (the text below), `n_views`, `image_width` and `image_height` (the size the
// views were taken at). A legacy file has the first three only.
//
// The frame convention is information only: intrinsics measured on raw frames ("unflipped") or
// on horizontally mirrored ones ("legacy-mirrored", off by 2 * (cx - (w - 1) / 2) columns when
// projected as raw); the projection always treats them as unflipped, callers report and record it.
//
// Readers never throw and degrade to absent values; the writer reports its failures on stderr
// ("[doa-calib] ...") and answers false. The collector keeps no lock: one thread at a time.
namespace tarkel::doa {

inline constexpr std::string_view FRAME_CONVENTION_UNFLIPPED = "unflipped";
inline constexpr std::string_view FRAME_CONVENTION_LEGACY_MIRRORED = "legacy-mirrored";

/// The collector's default board: inner corners along a row and a column, the square's side.
inline constexpr int DEFAULT_BOARD_COLS = 9;
inline constexpr int DEFAULT_BOARD_ROWS = 6;
inline constexpr double DEFAULT_SQUARE_SIZE_M = 0.025;
/// The fewest views a solve takes, and the count the refusal recommends.
inline constexpr int MIN_VIEWS = 5;
inline constexpr int RECOMMENDED_VIEWS = 15;
/// The least time between two automatic captures, seconds on the caller's clock.
inline constexpr double AUTO_CAPTURE_INTERVAL_S = 0.5;
/// The reprojection error, in pixels, above which a calibration is suspect.
inline constexpr double RMS_WARN_PX = 1.0;

/// One solved fisheye calibration.
struct CalibrationResult {
    Matrix3 mtx{};
    Distortion dist{};
    /// The solve's RMS reprojection error, pixels.
    double rms = 0.0;
    /// The views the solve used.
    int n_views = 0;
    /// The size of the frames the views came from.
    FrameSize image_size;

    /// Whether the error is above RMS_WARN_PX (strictly: exactly 1.0 px is not suspect).
    [[nodiscard]] bool suspect() const { return rms > RMS_WARN_PX; }
};

/// A matrix as the file stores it: its shape and its elements in row-major order, as doubles
/// whatever element type the file used (channels count as columns).
struct StoredMatrix {
    int rows = 0;
    int cols = 0;
    std::vector<double> values;
    friend bool operator==(const StoredMatrix&, const StoredMatrix&) = default;
};

/// What read_calibration finds; each absent when its key is missing or the file unreadable.
struct CalibrationFile {
    std::optional<StoredMatrix> mtx;
    std::optional<StoredMatrix> dist;
    std::optional<double> rms;
    /// Empty when the file records none (a legacy file) or is unreadable.
    std::string frame_convention;
    /// The size it was measured at, as read_calibration_size finds it.
    std::optional<FrameSize> size;
};

/// A calibration that cannot be used: a stored matrix of another shape than the projection takes,
/// or a fit that found no number for its error.
class CalibrationError : public tarkel::Error {
public:
    using Error::Error;
};

/// The stored `mtx` as a camera matrix. Throws CalibrationError unless it is 3 x 3.
[[nodiscard]] Matrix3 camera_matrix(const StoredMatrix& mtx);
/// The stored `dist` as the four fisheye coefficients, in any shape of four values. Throws
/// CalibrationError for another count.
[[nodiscard]] Distortion distortion_coefficients(const StoredMatrix& dist);

/// The calibration in `path`. A missing file gives every value absent, silently; a file that does
/// not parse (neither JSON nor XML among them), or whose matrix declares another shape than the
/// values it holds, the same after "[doa-calib] read failed (<path>): <error type>: <error>", and one
/// larger than foundation::KIT_SIDECAR_MAX_BYTES (unread) or not a regular file after
/// "[doa-calib] read failed (<path>): larger than 1 MiB" or "...: not a regular file". Never throws.
[[nodiscard]] CalibrationFile read_calibration(const std::filesystem::path& path);

/// The size the calibration in `path` was measured at: `image_width` and `image_height` read as
/// reals and cut toward zero; none for no or an empty path, a missing or unreadable file, a
/// missing key or a side that is not positive. Never throws and writes nothing.
[[nodiscard]] std::optional<FrameSize> read_calibration_size(const std::optional<std::filesystem::path>& path);

/// A calibration file that cannot be opened for writing; the message is the reason alone
/// ("Permission denied"), for a line that names the file itself.
class CalibrationWriteError : public tarkel::Error {
public:
    using Error::Error;
};

/// Writes `result` with the frame convention (not checked) as a JSON file at `path`, creating the
/// missing folders, through a temporary sibling renamed into place, so a failure leaves any
/// earlier file whole. Throws CalibrationWriteError when the file cannot be opened for writing,
/// and what the file system or the writer throws for any other failure (a folder that cannot be
/// made: std::filesystem::filesystem_error).
void store_calibration(const std::filesystem::path& path, const CalibrationResult& result,
                       std::string_view frame_convention = FRAME_CONVENTION_UNFLIPPED);

/// store_calibration that says how it failed on standard error: true when written; false after
/// "[doa-calib] couldn't open <path> for writing" or "[doa-calib] write failed (<path>): <error
/// type>: <error>". Never throws.
[[nodiscard]] bool write_calibration(const std::filesystem::path& path, const CalibrationResult& result,
                                     std::string_view frame_convention = FRAME_CONVENTION_UNFLIPPED);

/// Corner positions of one chessboard view: (x, y) in pixels of the raw camera frame, along a
/// board row first, then row after row.
using Corners = std::vector<std::array<double, 2>>;

/// One banked view: the board's corners in metres (x along a row, y down the rows, z = 0) and
/// where the camera saw them, entry for entry.
struct ChessboardView {
    std::vector<std::array<double, 3>> object_points;
    Corners image_points;
};

/// What one fisheye fit found.
struct FisheyeFit {
    double rms = 0.0;
    Matrix3 K{};
    Distortion D{};
};

/// Which of the fisheye model's terms a fit frees: k1..k4, k1 alone (k2..k4 held at 0), or
/// k1..k4 with the principal point held at the picture's centre, ((w - 1) / 2, (h - 1) / 2).
enum class LensModel { all_terms, k1_only, fixed_centre };

/// Fits the fisheye model to views taken at `image_size`, with the conditioning check when
/// `check_cond`, from `start` when given (else from the vision library's own first guess);
/// throws when the fit fails, naming an ill-conditioned view as "input array <i>".
using FisheyeSolver = std::function<FisheyeFit(const std::vector<ChessboardView>& views, FrameSize image_size,
                                               bool check_cond, const std::optional<FisheyeFit>& start)>;

/// The vision library's fisheye calibration of `model`: extrinsics recomputed on every
/// iteration, skew fixed, at most 100 iterations to 1e-6. A fit whose error is not a number
/// throws too.
[[nodiscard]] FisheyeFit fit_fisheye(const std::vector<ChessboardView>& views, FrameSize image_size, bool check_cond,
                                     const std::optional<FisheyeFit>& start = std::nullopt,
                                     LensModel model = LensModel::all_terms);

/// Measures fisheye intrinsics from views of a printed chessboard: `detect` finds the board in a
/// raw (unmirrored) frame without keeping it, the caller banks the views it wants (add_view, or
/// maybe_auto_capture at most every AUTO_CAPTURE_INTERVAL_S), and `solve` fits the model once
/// MIN_VIEWS are banked, dropping a view the fit names as ill-conditioned and trying again.
///
/// A fit that fails naming no view (the library's start, a guess of the lens from the frame's
/// size, can put an edge view's corners beyond where its rays turn back) is started again without
/// the views that cannot start on their own (each fitted alone), or else without one view at a
/// time; once some views fit, every banked view is fitted again from what they found, so the
/// views that broke only the start are used after all.
///
///     ChessboardCollector collector;
///     if (auto corners = collector.detect(frame)) collector.maybe_auto_capture(corners, now_s);
///     auto [result, message] = collector.solve();   // show `message`; write_calibration(result)
class ChessboardCollector {
public:
    /// `board_cols` x `board_rows` inner corners of squares `square_size_m` wide. `solver` fits
    /// the views (fit_fisheye of all its terms unless the caller hands another).
    explicit ChessboardCollector(int board_cols = DEFAULT_BOARD_COLS, int board_rows = DEFAULT_BOARD_ROWS,
                                 double square_size_m = DEFAULT_SQUARE_SIZE_M, FisheyeSolver solver = {});

    /// The board's refined corners in a raw BGR frame, or none when it is not seen; remembers the
    /// frame's size when it is. Banks nothing. A frame that cannot be searched (not BGR, a stride
    /// shorter than a row) gives none after "[doa-calib] detect failed: <kind>: <message>".
    [[nodiscard]] std::optional<Corners> detect(const BgrFrame& frame_bgr);
    /// Banks a view of the corners as given (not checked against the board); returns n_views.
    int add_view(const Corners& corners);
    /// Banks the corners when there are some and AUTO_CAPTURE_INTERVAL_S has passed on the
    /// caller's clock since the last automatic capture (the first always banks); true when banked.
    bool maybe_auto_capture(const std::optional<Corners>& corners, double now);
    [[nodiscard]] int n_views() const { return static_cast<int>(views_.size()); }
    [[nodiscard]] bool can_solve() const { return n_views() >= MIN_VIEWS; }
    /// Forgets every view and the capture timer; the board and the frame size stay.
    void clear();
    /// The calibration of the banked views and a message fit to show, or none and the reason:
    /// "Only 1 view captured — need at least 5 (15+ recommended).", "No frame size recorded —
    /// capture a view first.", "Calibration failed: ...". Changes nothing: dropped views stay
    /// banked. `used_views`, when given, receives the indices of the banked views the result
    /// was fitted to, in order (empty without a result).
    [[nodiscard]] std::pair<std::optional<CalibrationResult>, std::string> solve(
        std::vector<std::size_t>* used_views = nullptr) const;

    [[nodiscard]] std::pair<int, int> board_size() const { return board_size_; }
    [[nodiscard]] double square_size_m() const { return square_size_m_; }
    /// The size of the last frame in which the board was found.
    [[nodiscard]] std::optional<FrameSize> image_size() const { return image_size_; }
    /// The banked views, in the order they were banked.
    [[nodiscard]] const std::vector<ChessboardView>& views() const { return views_; }

    /// The board's corners in metres, one per inner corner, along a row first.
    [[nodiscard]] std::vector<std::array<double, 3>> _object_points() const;

    /// What the fit with view dropping found: the fit, the views it used and how many it dropped.
    struct Outcome {
        FisheyeFit fit;
        int n_used = 0;
        int n_dropped = 0;
        /// The banked views fitted, by index, in order.
        std::vector<std::size_t> used;
    };
    /// Fits the banked views with the conditioning check, dropping the view a failure names and
    /// fitting again while MIN_VIEWS remain, and finding the views that break the start when a
    /// failure names none (see the class); then, when none of that succeeded, one last fit of
    /// every banked view without the check. None (after a "[doa-calib] solve failed even without
    /// CHECK_COND: ..." line) when that fails too.
    [[nodiscard]] std::optional<Outcome> _solve_dropping_bad_views() const;

private:
    std::pair<int, int> board_size_;
    double square_size_m_;
    std::optional<FrameSize> image_size_;
    std::vector<ChessboardView> views_;
    double last_capture_t_;
    FisheyeSolver solver_;

    /// A fit of the views `indices` names through the conditioning check's dropping, from
    /// `start`.
    struct Dropping {
        std::optional<Outcome> outcome;
        /// The views left when a failure named none of them (empty otherwise).
        std::vector<std::size_t> stuck;
    };
    [[nodiscard]] Dropping fit_dropping(std::vector<std::size_t> indices, const std::optional<FisheyeFit>& start) const;
    /// A fit of some of `indices` after a failure that named no view: without the views that
    /// cannot start alone, else without one view at a time.
    [[nodiscard]] std::optional<Outcome> fit_without_breakers(const std::vector<std::size_t>& indices) const;
    [[nodiscard]] FisheyeFit fit(const std::vector<std::size_t>& indices, bool check_cond,
                                 const std::optional<FisheyeFit>& start) const;
};

}  // namespace tarkel::doa
