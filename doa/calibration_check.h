#pragma once
#include "doa/doa_calibration.h"  // ChessboardView, FisheyeFit, FrameSize and LensModel taken

#include <optional>
#include <utility>
#include <vector>

// How far a fitted camera calibration can be trusted, told from the views it was fitted to. The
// fit's own RMS says only how well the lens it found explains those views, and each view's pose
// absorbs much of what the lens gets wrong: a centre some pixels off, or terms that bend the
// picture's corners wildly where no view was, leave it as small as the right lens does. So the
// views are split into folds and the lens is fitted again without each fold in turn; at each pixel
// the expected error combines
//
// - how far those fits put the pixel's ray from where the fit of every view puts it, scaled to
//   the spread of a fit of every view (the folds' jackknife), and
// - how much more the views left out miss their corners, posed by the fit made without them, than
//   the fit's own views miss theirs: what a fit cannot foresee of a view it has not seen.
//
// Pixels of the raw frame. The part of the picture the views covered is where their boards were
// (inside each view's outermost corners); beyond it the expected error says how steady the fits'
// extrapolations are, not whether they are right.
//
//     auto held_out = held_out_error(views, {9, 6}, size, LensModel::all_terms, fit);
//     if (held_out && held_out->worst_covered_px > 1.0) warn();
namespace tarkel::doa {

/// The most folds the views are split into: a model costs at most this many fits more, whatever
/// the number of views.
inline constexpr int MAX_HELD_OUT_FOLDS = 10;

/// The expected error of a fit, in pixels.
struct HeldOutError {
    /// The folds the views were split into (view i in fold i mod folds).
    int folds = 0;
    /// RMS over the part of the picture the views covered.
    double covered_px = 0.0;
    /// RMS over the whole picture, each pixel counted at most as the picture's diagonal.
    double whole_px = 0.0;
    /// The largest over the part the views covered.
    double worst_covered_px = 0.0;
};

/// The expected error of `fit`, fitted with `model` to `views` (at least two) of a board of
/// `board_size` (cols, rows) inner corners at `image_size`. None when the views without a fold
/// cannot be fitted or one left out cannot be posed: the model is not steady on these views.
[[nodiscard]] std::optional<HeldOutError> held_out_error(const std::vector<ChessboardView>& views,
                                                         std::pair<int, int> board_size, FrameSize image_size,
                                                         LensModel model, const FisheyeFit& fit);

}  // namespace tarkel::doa
