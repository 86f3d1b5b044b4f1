#pragma once
#include "doa/doa_calibration.h"  // CalibrationResult, ChessboardView, FisheyeFit, FrameSize, LensModel, MIN_VIEWS

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// How far a fitted camera calibration can be trusted, told from the views it was fitted to, and
// whether the camera it gives can be used at all.
//
// The fit's own RMS says only how well the lens it found explains those views, and each view's
// pose absorbs much of what the lens gets wrong: a centre some pixels off, or terms that bend the
// picture's corners wildly where no view was, leave it as small as the right lens does. So the
// views are split into folds and the lens is fitted again without each fold in turn; at each pixel
// the expected error combines
//
// - how far those fits put the pixel's ray from where the fit of every view puts it, scaled to
//   the spread of a fit of every view (the folds' jackknife), and
// - how far the views left out miss their corners, posed by the fit made without them: what a fit
//   cannot foresee of a view it has not seen, the corners' own noise included.
//
// A board held still is banked again and again: its copies share one pose, and a fold that left
// out some copies of a pose would be held out from nothing, the fit without it still seeing the
// pose. So the folds split the views by pose, every copy of a pose in the same fold, and a few
// poses are too few to tell anything (MIN_POSES).
//
// Pixels of the raw frame. The part of the picture the views covered is where their boards were
// (inside each view's outermost corners); beyond it the fits extrapolate, and no view tells how
// well.
//
//     const std::vector<int> poses = board_poses(views);
//     if (!camera_refusal(result, views, {9, 6}) && distinct_poses(poses) >= MIN_POSES)
//         if (auto held_out = held_out_error(views, poses, {9, 6}, size, LensModel::all_terms, fit))
//             show(held_out->worst_covered_px);
namespace tarkel::doa {

/// The most folds the views are split into: a model costs at most this many fits more, whatever
/// the number of views.
inline constexpr int MAX_HELD_OUT_FOLDS = 10;

/// Two views show one pose when every corner of the board lies within this share of the board's
/// diagonal in the picture of where the other view shows it: a hand holding a board still moves
/// its corners by under 1 % of the board between banked views, while a board moved to a new place
/// or turned in its own plane by 5 degrees moves some corner by more than 5 %. Told on the picture,
/// not from poses a fit finds: a fit poses a distant board's tilt no better than to some degrees,
/// and a turn the picture hardly shows (a few degrees out of its plane, near square-on) tells a
/// fit next to nothing new.
inline constexpr double SAME_POSE_SHARE = 0.05;

/// The fewest distinct poses a held-out error is told from, as many as the views the collector
/// solves from: with fewer, each fit without a pose rests on three places or fewer, and how it
/// meets the one left out says nothing of the rest.
inline constexpr int MIN_POSES = MIN_VIEWS;

/// The range of fx and fy a usable camera lies in, in diagonals of its picture: from a tenth of
/// one, wider than any lens (an equidistant lens that short would see 286 degrees across the
/// diagonal), to ten, narrower than any camera a microphone array's picture comes from (under 6
/// degrees across).
inline constexpr double FOCAL_LEAST_DIAGONALS = 0.1;
inline constexpr double FOCAL_MOST_DIAGONALS = 10.0;

/// The pose each of `views` shows, numbered from 0 in the order poses first appear: a view shows
/// the pose of the first view before it that it lies within SAME_POSE_SHARE of (each pose judged
/// by its first view, so a board drifting slowly never chains into one pose). A view of another
/// corner count than the first view of a pose is never that pose.
[[nodiscard]] std::vector<int> board_poses(const std::vector<ChessboardView>& views);

/// The number of distinct poses in `poses` as board_poses numbers them.
[[nodiscard]] int distinct_poses(const std::vector<int>& poses);

/// The expected error of a fit, in pixels.
struct HeldOutError {
    /// The folds the poses were split into (pose j in fold j mod folds).
    int folds = 0;
    /// RMS over the part of the picture the views covered.
    double covered_px = 0.0;
    /// RMS over the whole picture, each pixel counted at most as the picture's diagonal.
    double whole_px = 0.0;
    /// The largest over the part the views covered.
    double worst_covered_px = 0.0;
};

/// The expected error of `fit`, fitted with `model` to `views` of a board of `board_size` (cols,
/// rows) inner corners at `image_size`, `poses` giving each view's pose (board_poses), each fold
/// leaving out whole poses. None for fewer than two poses, or when the views without a fold
/// cannot be fitted or one left out cannot be posed: the model is not steady on these views.
[[nodiscard]] std::optional<HeldOutError> held_out_error(const std::vector<ChessboardView>& views,
                                                         const std::vector<int>& poses, std::pair<int, int> board_size,
                                                         FrameSize image_size, LensModel model, const FisheyeFit& fit);

/// Below this share of the largest, an eigenvalue of the fit's normal equations (each term scaled
/// to a unit diagonal) stands for a change of the lens the views cannot see at all.
inline constexpr double UNKNOWN_DIRECTION_SHARE = 1e-12;

/// The radius of the error a fit's uncertainty gives, in standard deviations of the error's
/// length (the square root of its two axes' variances added): nine errors in ten lie within it,
/// whether the error lies along one axis (1.64) or spreads evenly over both (1.52).
inline constexpr double ERROR_RADIUS_DEVIATIONS = 1.5;

/// How far the fit's own uncertainty moves a pixel's ray where the views were: the radius of
/// ERROR_RADIUS_DEVIATIONS, in pixels; infinite when the views leave some change of the lens
/// unseen.
struct FitUncertainty {
    /// RMS over the part of the picture the views covered.
    double covered_px = 0.0;
    /// The largest there.
    double worst_covered_px = 0.0;
};

/// The uncertainty of `fit`, fitted with `model` to `views` of a board of `board_size` inner
/// corners at `image_size`: the covariance of the lens terms the model fits, from the Jacobian of
/// the corners' misses at the solution (each view's pose fitted with it) and the noise the misses
/// show, carried to where each covered pixel's ray, held in the camera's frame, lands. For the
/// model with a pinned centre, `free_centre` is where a fit that frees the centre puts it, and
/// the distance to it is added at every pixel (in quadrature); without one nothing tells where
/// the centre is, and the uncertainty is unbounded.
[[nodiscard]] FitUncertainty fit_uncertainty(const std::vector<ChessboardView>& views, std::pair<int, int> board_size,
                                             FrameSize image_size, LensModel model, const FisheyeFit& fit,
                                             const std::optional<std::array<double, 2>>& free_centre = std::nullopt);

/// The share of the picture, 0 to 1, that lies inside some view's outermost corners.
[[nodiscard]] double covered_share(const std::vector<ChessboardView>& views, std::pair<int, int> board_size,
                                   FrameSize image_size);

/// Why the camera of `mtx` and `dist`, for a picture of `image_size`, cannot be used at all, told
/// from its own numbers, as a phrase for a line that names it ("fx is -106982 px, not 220 to 22030
/// px for a 1920 x 1080 picture"); none when it can. A usable camera has a picture of some pixels,
/// every number finite, fx and fy from FOCAL_LEAST_DIAGONALS to FOCAL_MOST_DIAGONALS diagonals of
/// its picture, its principal point inside the picture, and an angle-to-radius map that keeps
/// growing out to the picture's nearest edge, before 90 degrees, and puts that edge no nearer the
/// axis than a lens FOCAL_MOST_DIAGONALS long would. The check of every calibration a window or a pass loads (load_camera_calibration).
[[nodiscard]] std::optional<std::string> camera_refusal(const Matrix3& mtx, const Distortion& dist,
                                                        FrameSize image_size);
/// The same for a fit's camera at the size it was fitted at.
[[nodiscard]] std::optional<std::string> camera_refusal(const CalibrationResult& camera);

/// Why `camera`, fitted to `views` of a board of `board_size` inner corners, cannot be used where
/// the views were; none when it can. Beyond the rules above, its map keeps growing out to the
/// angle of the views' farthest corner, before 90 degrees, and every pixel of the views' boards
/// has a direction (unproject_pixel, as the camera window finds it) that project_vector draws back
/// inside the picture.
[[nodiscard]] std::optional<std::string> camera_refusal(const CalibrationResult& camera,
                                                        const std::vector<ChessboardView>& views,
                                                        std::pair<int, int> board_size);

/// A camera calibration as the DoA camera window and Apply DoA draw through it.
struct CameraCalibration {
    Matrix3 mtx{};
    Distortion dist{};
    /// The size it was measured at: the file's, else CALIB_NATIVE (size_recorded false).
    FrameSize calib_size = CALIB_NATIVE;
    bool size_recorded = false;
    std::optional<double> rms;
    /// Empty when the file records none.
    std::string frame_convention;
};

/// What load_camera_calibration found: the calibration to draw through, or none; with none, the
/// reason camera_refusal gave when the file holds a camera the check refuses.
struct CalibrationLoad {
    std::optional<CameraCalibration> calibration;
    std::optional<std::string> refusal;
};

/// The calibration in `path`, read (read_calibration, with its lines) and checked: none without a
/// refusal when the file is missing, unreadable or lacks `mtx` or `dist`; none with the refusal
/// when camera_refusal refuses its camera at the size it was measured at. Throws CalibrationError
/// for a matrix of another shape. Any thread.
[[nodiscard]] CalibrationLoad load_camera_calibration(const std::filesystem::path& path);

}  // namespace tarkel::doa
