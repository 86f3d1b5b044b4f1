#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/reference.h"  // FrameMask
#include "dod_calibrator/ubf/spectrum.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The enhancer's spatial self-calibration: per frequency bin, the talker's steering vector
// (normalised to 1 on a reference channel) and the array's noise covariance, from which the
// distortionless (MVDR) beam follows. Four ways to get them from one capture held as a
// (bins, frames, channels) STFT:
// - calibrate: measured, from a clean speech span and a noise-only span given in seconds;
// - calibrate_blind: from the capture alone, split into speech and noise frames by find_segments;
// - StreamingCalibration: recursively, frame by frame, for a causal processor;
// - fixed mode (fixed.h): the talker's side taken from the product's capsule polarity.
// speech_path_eq, the colouring of the device's speech path against the reference stimulus,
// stands beside them.
//
// Frame t of an STFT stands for the time t·hop/sr. Too little data is no error: a calibration
// returns none (a null pointer) and its caller falls back; an EQ returns unity gains. Every
// denominator, loading term and power before a logarithm carries the guard 1e-20, so silence gives
// finite values. Everything but StreamingCalibration is a pure function run on the caller's
// thread; nothing here logs. Errors are UbfError (bad arguments) and LinAlgError (a factorisation
// that failed), which no function here catches unless it says so.
namespace tarkel::ubf {

/// Ascending frame numbers 0 .. T - 1 of an STFT.
using FrameIndices = std::vector<std::int64_t>;

/// A time span (start, end) in seconds on the capture's axis.
using Span = std::pair<double, double>;

/// The result of the measured and blind calibrations: a plain mutable record that owns its arrays,
/// held as shared_ptr<Calibration>. FixedCalibration (fixed.h) extends it, and is accepted wherever
/// a Calibration is. It is unrelated to the beamformer calibration record of calibration/dod_calib.h.
struct Calibration {
    /// noise_frames none.
    Calibration(NdArray<cd> d, NdArray<cd> Phi_nn, NdArray<double> noise_psd, std::size_t ref,
                std::size_t n_speech_frames, std::size_t n_noise_frames, NdArray<double> coherent)
        : d(std::move(d)),
          Phi_nn(std::move(Phi_nn)),
          noise_psd(std::move(noise_psd)),
          ref(ref),
          n_speech_frames(n_speech_frames),
          n_noise_frames(n_noise_frames),
          coherent(std::move(coherent)) {}
    Calibration(NdArray<cd> d, NdArray<cd> Phi_nn, NdArray<double> noise_psd, std::size_t ref,
                std::size_t n_speech_frames, std::size_t n_noise_frames, NdArray<double> coherent,
                std::optional<FrameIndices> noise_frames)
        : Calibration(std::move(d), std::move(Phi_nn), std::move(noise_psd), ref, n_speech_frames, n_noise_frames,
                      std::move(coherent)) {
        this->noise_frames = std::move(noise_frames);
    }
    Calibration(const Calibration&) = default;
    Calibration& operator=(const Calibration&) = default;
    Calibration(Calibration&&) = default;
    Calibration& operator=(Calibration&&) = default;
    virtual ~Calibration() = default;

    NdArray<cd> d;       ///< (F, M) steering toward the talker, 1 on `ref`; the unit vector of `ref` where incoherent
    NdArray<cd> Phi_nn;  ///< (F, M, M) noise covariance, Hermitian, diagonal loading included
    NdArray<double> noise_psd;  ///< (F) Re Phi_nn[f, ref, ref]
    std::size_t ref;            ///< reference channel
    std::size_t n_speech_frames;
    std::size_t n_noise_frames;
    NdArray<double> coherent;  ///< (F) in 0 .. 1: how strongly one direction dominates the speech statistics
    std::optional<FrameIndices> noise_frames;  ///< the noise frames, where the producer located them itself
};

/// The frames of `span` less `guard_s` at each end: a = trunc(((t0 + guard_s)·sr)/hop) and
/// b = trunc(((t1 - guard_s)·sr)/hop), evaluated in that order, clamped to 0 .. n_frames; a .. b - 1,
/// or none when b <= a. Never fails on timing: a NaN end gives no frames, an infinite one clamps.
[[nodiscard]] FrameIndices _frames_in(Span span, double sr, std::int64_t hop, std::int64_t n_frames,
                                      double guard_s = 0.3);

/// The MVDR weights (F, M) of a calibration: x solving Phi_nn x = d per bin (a batched solve),
/// w = x / (dᴴx + 1e-20), the denominator kept complex. Throws LinAlgError "Singular matrix" for a
/// singular Phi_nn, UbfError when d and Phi_nn do not fit together.
[[nodiscard]] NdArray<cd> mvdr_from_calibration(const Calibration& c);

/// The measured calibration from a clean speech span and a noise-only span of X (F, T, M). Speech
/// frames of power (mean over bins and channels) at or below speech_floor_db under the 99th
/// percentile leave the speech covariance when at least 8 stay. `ref` none takes the channel of the
/// largest broadband SNR (the lowest on a tie). `steering` "evec" takes the principal eigenvector of
/// the speech covariance, any other text its `ref` column; bins whose coherence (largest eigenvalue
/// over their sum) is below 0.35 get the unit vector of `ref`. A `wng_db` floor raises each bin's
/// relative loading (a 24-step geometric search between diag_load and 10) until the distortionless
/// beam's white-noise gain reaches it. Phi_nn is loaded by (load·tr + 1e-20)·I, tr its mean
/// diagonal. None when either span gives fewer than 8 frames. Throws UbfError "reference channel 5
/// is outside channels 0..3", "calibrate needs a positive diag_load with a white-noise-gain floor,
/// got 0"; LinAlgError from the eigen-decompositions.
[[nodiscard]] std::shared_ptr<Calibration> calibrate(SpectrumView X, double sr, std::int64_t hop, Span speech_span,
                                                     Span noise_span, std::optional<std::size_t> ref = std::nullopt,
                                                     double diag_load = 0.001, double speech_floor_db = -45.0,
                                                     std::string_view steering = "column",
                                                     std::optional<double> wng_db = std::nullopt);

/// The gains (nfft/2 + 1) that flatten the device's speech path, the transfer magnitude from the
/// reference stimulus `ref_sig` to one capture channel `cap` (paired sample by sample), measured
/// over the frames of `speech_span` (0.3 s guard) or, without a span, over the frames where the
/// reference is active before the capture's first sustained noise (19 loud frames of 20). In dB:
/// bins 60 dB below the strongest filled by interpolation, smoothed over `smooth_bins`, the median
/// subtracted, cut to -max_cut_db and boosted to at most max_boost_db. Exactly 1.0 everywhere when
/// fewer than 8 frames or 8 usable bins remain. Throws UbfError "speech_path_eq takes one capture
/// channel, got 4", "smooth_bins must be at least 1, got 0", and as stft for the transform sizes.
[[nodiscard]] NdArray<double> speech_path_eq(const NdArray<double>& ref_sig, const NdArray<double>& cap, double sr,
                                             std::int64_t nfft, std::int64_t hop,
                                             std::optional<Span> speech_span = std::nullopt, double max_boost_db = 6.0,
                                             double max_cut_db = 18.0, std::int64_t smooth_bins = 9);

/// Speech-active and noise-only frames of a capture.
struct Segments {
    FrameIndices speech;
    FrameIndices noise;
};

/// Splits the frames of X (F, T, M) by their level on the strongest channel (dB of the mean power
/// over all bins + 1e-20): speech strictly above 0.45 of the way from the 10th to the 90th
/// percentile, the rest quiet. The noise frames are the earliest longest quiet run less a tenth
/// (at least one frame) at each end, or every quiet frame when that run is shorter than
/// trunc(min_noise_s·sr/hop) frames. No frames give two empty sets.
[[nodiscard]] Segments find_segments(SpectrumView X, double sr, std::int64_t hop, double min_noise_s = 1.5);

/// The segments without the frames `drop` marks (a frame at or past the mask's end stays), taken
/// for both sets only when 32 speech and 16 noise frames remain; otherwise `segments` unchanged.
[[nodiscard]] Segments _drop_frames(Segments segments, const FrameMask& drop);

/// The blind calibration of X (F, T, M): find_segments' frames, filtered by `drop` (as
/// _drop_frames) and then the speech frames by `keep` (a frame must be marked; taken only when 32
/// remain); none below 16 frames of either kind. The steering is the whitened principal
/// eigenvector of the speech frames' covariance against the noise covariance loaded by
/// (diag_load·tr + 1e-20)·I; coherence (λ - 1)/(λ + 1e-20) clipped to 0 .. 1, bins below 0.15
/// falling back to the unit vector of `ref`. All eight fields are set, noise_frames included.
/// Throws UbfError for a `ref` outside the channels, LinAlgError when a loaded noise covariance
/// does not factorise.
[[nodiscard]] std::shared_ptr<Calibration> calibrate_blind(SpectrumView X, double sr, std::int64_t hop,
                                                           std::optional<std::size_t> ref = std::nullopt,
                                                           const std::optional<FrameMask>& keep = std::nullopt,
                                                           const std::optional<FrameMask>& drop = std::nullopt,
                                                           double diag_load = 0.001);

/// For each set of frames, the mean outer product x·xᴴ per bin over those frames of X (F, T, M),
/// divided by max(count, 1): (F, M, M), zeros for no frames; in the order of the sets.
[[nodiscard]] std::vector<NdArray<cd>> _covariances(SpectrumView X,
                                                    std::initializer_list<std::span<const std::int64_t>> frame_sets);

/// The causal, frame-by-frame calibration of a real-time processor. Each pushed frame (F, M) feeds
/// one of two recursive covariances, chosen by its level: the first 39 frames are noise, later ones
/// speech when their level lies strictly above 0.45 of the way from the 10th to the 90th percentile
/// of the last 4000 levels. Every `update_every` frames, once more than 20 frames of each kind are
/// in, the weights are refreshed as the MVDR beam toward the whitened principal steering of the two
/// covariances; a refresh in which any bin's factorisation fails changes nothing.
///
/// push returns the weights as a shared array that the object never writes again: a refresh
/// installs a new one, so a caller may keep what it was given. One owner, one thread, one recording.
///
///   StreamingCalibration calib(513, 4, 48000, 512);
///   for (std::size_t t = 0; t < T; ++t) {
///       const auto w = calib.push(X.frame(t), t >= freeze_frame);
///       // output bin f: Σ conj(w(f, m)) X(f, t, m)
///   }
class StreamingCalibration {
public:
    /// Throws UbfError "update_every must be at least 1, got 0", "reference channel 2 is outside
    /// channels 0..1", and for no channels or more than 8.
    StreamingCalibration(std::size_t F, std::size_t M, double sr, std::int64_t hop, std::size_t ref = 0,
                         double tc_noise_s = 3.0, double tc_speech_s = 2.0, std::int64_t update_every = 8,
                         double diag_load = 0.001);

    /// Takes frame Xf (F, M) and returns the current weights (F, M). A frozen push returns the held
    /// weights (the same pointer) and changes nothing. Throws UbfError "frame must be 513x4, got
    /// 513x3".
    [[nodiscard]] std::shared_ptr<const NdArray<cd>> push(const NdArray<cd>& Xf, bool frozen = false);

    [[nodiscard]] std::size_t F() const noexcept { return F_; }
    [[nodiscard]] std::size_t M() const noexcept { return M_; }
    [[nodiscard]] std::size_t ref() const noexcept { return ref_; }
    /// The forgetting factors of the noise and the speech covariance: exp(-hop/(tc·sr)).
    [[nodiscard]] double an() const noexcept { return an_; }
    [[nodiscard]] double as_() const noexcept { return as_factor_; }
    [[nodiscard]] std::int64_t update_every() const noexcept { return update_every_; }
    [[nodiscard]] double diag_load() const noexcept { return diag_load_; }
    [[nodiscard]] const NdArray<cd>& Phi_nn() const noexcept { return Phi_nn_; }
    [[nodiscard]] const NdArray<cd>& Phi_x() const noexcept { return Phi_x_; }
    [[nodiscard]] const std::shared_ptr<const NdArray<cd>>& w() const noexcept { return w_; }
    [[nodiscard]] std::int64_t n_noise() const noexcept { return n_noise_; }
    [[nodiscard]] std::int64_t n_speech() const noexcept { return n_speech_; }
    /// Frames pushed while not frozen.
    [[nodiscard]] std::int64_t k() const noexcept { return k_; }
    /// The levels in dB the speech decision holds, oldest first.
    [[nodiscard]] std::vector<double> level_history() const;

private:
    bool _is_speech(double frame_power);
    void _refresh();

    std::size_t F_, M_, ref_;
    double an_, as_factor_;
    std::int64_t update_every_;
    double diag_load_;
    NdArray<cd> Phi_nn_, Phi_x_;
    std::shared_ptr<const NdArray<cd>> w_;
    std::int64_t n_noise_ = 0, n_speech_ = 0, k_ = 0;
    // The last levels in arrival order (a ring of at most 4000, oldest at ring_start_), and the same
    // levels sorted for the percentiles (NaN levels only counted: they make every percentile NaN).
    std::vector<double> ring_;
    std::size_t ring_start_ = 0;
    std::vector<double> sorted_levels_;
    std::size_t nan_levels_ = 0;
};

}  // namespace tarkel::ubf
