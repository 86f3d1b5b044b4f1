#pragma once
#include "dod_calibrator/ubf/calib.h"  // Calibration, the base of FixedCalibration
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/spectrum.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Fixed mode of the spatial self-calibration: the talker's side is a fact about the product, taken
// from the polarity of its directional (pressure-gradient) capsules, not learned from the
// recording. A talker on a directional capsule's positive lobe gives Re(W·conj(G)) > 0 for the omni
// capsule's STFT value W and the directional one's G; the product's `sign` (+1.0 or -1.0) says
// which lobe faces the talker. Three layers reject everyone else:
// - the look direction carries that sign on every directional capsule, and only its magnitude per
//   bin is measured, from speech frames every capsule puts on the talker's lobe;
// - the noise covariance the beam minimises holds the pauses and every speech frame some capsule
//   puts clearly behind, so a side or rear talker gets a null and never becomes the target;
// - front_mask keeps a time-frequency cell only where every directional capsule has it in front.
// matching_eq then gives the output the colour of a flat reference channel.
//
// Spectra are (bins, frames, channels) with F = nfft/2 + 1 bins, bin k at k·sr/nfft Hz; bands
// exclude both edges. Pure functions on the caller's thread; nothing logs. Errors are UbfError.
namespace tarkel::ubf {

/// Which capsule is the omni and which are directional.
struct CapsuleRoles {
    std::size_t omni;
    std::vector<std::size_t> grads;  ///< ascending, never `omni`
};

/// The omni is `omni_hint` when given (unchecked, as the product names it), else the capsule with
/// the largest omni_score (the lowest on a tie); `grads` are the other capsules scoring -3.0 dB or
/// less. A capsule between is in neither role. Throws UbfError "spectrum has 257 bins, expected 513
/// for nfft 1024".
[[nodiscard]] CapsuleRoles capsule_roles(SpectrumView X, double sr, std::int64_t nfft,
                                         std::optional<std::size_t> omni_hint = std::nullopt);

/// Per frame and directional capsule (T, grads.size()): sign·mean Re(W·conj(G)) over
/// (mean |W||G| + 1e-20), the means over the bins strictly between 300 and 3000 Hz; in
/// -|sign| .. |sign|, positive from the talker's side. Throws UbfError "capsule 5 is outside
/// channels 0..3", "no frequency bin lies strictly between 300 and 3000 Hz (bin spacing 4000 Hz)",
/// and as capsule_roles.
[[nodiscard]] NdArray<double> lobe_scores(SpectrumView X, double sr, std::int64_t nfft, std::size_t omni,
                                          std::span<const std::size_t> grads, double sign);

/// The calibration of fixed mode: a Calibration whose look direction came from the product, plus
/// what the fixed-mode stages after it read.
struct FixedCalibration : Calibration {
    FixedCalibration(NdArray<cd> d, NdArray<cd> Phi_nn, NdArray<double> noise_psd, std::size_t ref,
                     std::size_t n_speech_frames, std::size_t n_noise_frames, NdArray<double> coherent,
                     std::optional<FrameIndices> noise_frames = std::nullopt,
                     std::optional<NdArray<cd>> Phi_nb = std::nullopt, std::size_t omni = 0,
                     std::vector<std::size_t> grads = {}, double sign = 1.0,
                     std::optional<FrameIndices> front_frames = std::nullopt)
        : Calibration(std::move(d), std::move(Phi_nn), std::move(noise_psd), ref, n_speech_frames, n_noise_frames,
                      std::move(coherent), std::move(noise_frames)),
          Phi_nb(std::move(Phi_nb)),
          omni(omni),
          grads(std::move(grads)),
          sign(sign),
          front_frames(std::move(front_frames)) {}

    /// (F, M, M) covariance of the pauses alone, loaded by 0.001 of its mean diagonal + 1e-20. The
    /// inherited Phi_nn holds everything but front speech: the pauses and the speech frames behind.
    std::optional<NdArray<cd>> Phi_nb;
    std::size_t omni;
    std::vector<std::size_t> grads;
    double sign;  ///< +1.0 with the talker on the directional capsules' positive lobe, -1.0 on the other
    std::optional<FrameIndices> front_frames;  ///< the speech frames that passed the front test
};

/// The fixed-mode calibration of X (F, T, M). Steps: capsule_roles (none without a directional
/// capsule, before any segmenting); find_segments with the 32/16 `drop` rule; none below 16 noise
/// frames. Front frames are speech frames every capsule scores above `margin`, off frames speech
/// frames some capsule scores below -margin. The steering is 1 on the omni and, per directional
/// capsule, sign·sqrt of its noise-subtracted speech power (floored at 0.1 of the speech power)
/// over the omni's, smoothed over `smooth_bins` and clipped to 0.05 .. 4, measured on at least 16
/// front frames or else on all speech frames (none when there are no speech frames either);
/// normalised to `ref` when that is not the omni. Phi_nn is the covariance of the pauses and the
/// off frames loaded by (diag_load·tr + 1e-20)·I. Throws UbfError "smooth_bins must be at least 1,
/// got 0", for a `ref` or omni outside the channels, and as capsule_roles.
[[nodiscard]] std::shared_ptr<FixedCalibration> fixed_calibration(SpectrumView X, double sr, std::int64_t hop,
                                                                  std::int64_t nfft, std::size_t ref, double sign,
                                                                  std::optional<std::size_t> omni_hint = std::nullopt,
                                                                  double margin = 0.15, double diag_load = 0.02,
                                                                  const std::optional<FrameMask>& drop = std::nullopt,
                                                                  std::int64_t smooth_bins = 5);

/// The (F, T) gain of fixed mode's time-frequency front test: per cell the least favourable cue
/// sign·Re(W·conj(G))/(|W||G| + 1e-20) over the directional capsules, through the logistic
/// 1/(1 + exp(-(cue + 0.1)/0.08)), smoothed over frames with the time constant smooth_t (none for
/// smooth_t <= 0); bins above max_hz take the frame's mean over 1000 .. 4000 Hz; the result is
/// floor + (1 - floor)·m with floor = 10^(floor_db/20). Throws UbfError "front mask needs at least
/// one directional capsule", for a capsule outside the channels, and as capsule_roles.
[[nodiscard]] NdArray<double> front_mask(SpectrumView X, double sr, std::int64_t nfft, std::int64_t hop,
                                         const FixedCalibration& fc, double floor_db = -18.0, double smooth_t = 0.05,
                                         double max_hz = 6000.0);

/// The per-bin gains (F) that give the processed output Z (F, T2) the colour of the reference
/// channel Xref (F, T1) on the record's front frames: the ratio of their noise-subtracted speech
/// powers (each floored at 0.1 of its front power) in dB, averaged over a third of an octave, with
/// zero mean over 300 .. 3000 Hz, clipped to ±max_db, bins below 60 Hz held at the first bin above.
/// Unity without 16 front and 8 noise frames (or when none lies below min(T1, T2)). Throws UbfError
/// "spectrum has 257 bins, expected 513 for nfft 1024".
[[nodiscard]] NdArray<double> matching_eq(const NdArray<cd>& Xref, const NdArray<cd>& Z, const FixedCalibration& fc,
                                          double sr, std::int64_t nfft, double max_db = 6.0);

}  // namespace tarkel::ubf
