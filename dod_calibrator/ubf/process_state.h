#pragma once
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "foundation/json_value.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The named values one call of process hands from stage to stage, grouped by the stage that makes
// them (front end, reference, beam, gains, output), and the stages themselves, one function each,
// in the order process runs them: a stage takes the groups it only reads as const and those it
// writes by reference, so that its signature says what it changes. Exposed so that a stage can be
// run (and tested) on a state prepared by the stages before it, or set up by hand.
namespace tarkel::ubf {

/// The caller's capture, (n) or (n, M) samples held in double or in single precision, or read
/// through a CaptureSource, which must outlive the view; every sample reads as a double, the single
/// one widened exactly.
class CaptureView {
public:
    // Implicit: a stage's state is made from either array.
    CaptureView(const NdArray<double>& x) : shape_(x.shape()), wide_(x.data()), whole_wide_(&x) {}     // NOLINT
    CaptureView(const NdArray<float>& x) : shape_(x.shape()), narrow_(x.data()), whole_narrow_(&x) {}  // NOLINT
    /// The `shape.size()` samples at `samples`, row-major, held outside an array (a scratch file).
    CaptureView(const Shape& shape, const double* samples) : shape_(shape), wide_(samples) {}
    CaptureView(const Shape& shape, const float* samples) : shape_(shape), narrow_(samples) {}
    /// The (n, M) capture `source` reads, of which the columns `held` are read (the others skipped),
    /// a stretch at a time: its samples that are no finite number are refused as they are read, in
    /// the order require_finite finds them.
    CaptureView(CaptureSource& source, std::vector<std::size_t> held);

    [[nodiscard]] std::size_t rank() const noexcept { return shape_.rank(); }
    [[nodiscard]] std::size_t dim(std::size_t axis) const noexcept { return shape_[axis]; }
    [[nodiscard]] const Shape& shape() const noexcept { return shape_; }
    [[nodiscard]] bool empty() const noexcept { return shape_.size() == 0; }
    /// The columns of one sample row: 1 for a vector.
    [[nodiscard]] std::size_t columns() const noexcept { return rank() == 2 ? shape_[1] : 1; }
    /// Whether the capture is read through a source, whose samples are checked as they are read.
    [[nodiscard]] bool streamed() const noexcept { return streamed_ != nullptr; }
    /// Sample `i` of column `c` of a capture held in memory or a file; unchecked.
    [[nodiscard]] double operator()(std::size_t i, std::size_t c) const noexcept {
        const std::size_t at = i * columns() + c;
        return wide_ ? wide_[at] : static_cast<double>(narrow_[at]);
    }
    /// Samples first .. first + out.size() - 1 of column c. A source's are read in order: a call
    /// that asks for samples before the last one's reads the source again from its start, and calls
    /// on several threads at once for the same samples of different held columns read them once.
    void column(std::size_t c, std::size_t first, std::span<double> out) const;
    /// process() on the very capture again; on a copy of it handed over when it is held outside an array.
    [[nodiscard]] ProcessResult process(std::int64_t sr, const UBFConfig& cfg, ProcessOptions options) const;

private:
    Shape shape_;
    const double* wide_ = nullptr;
    const float* narrow_ = nullptr;
    const NdArray<double>* whole_wide_ = nullptr;
    const NdArray<float>* whole_narrow_ = nullptr;
    class Streamed;  // the source and the stretch of it read last
    std::shared_ptr<Streamed> streamed_;
};

/// What a run is given: the capture as the caller passed it (the heavy-wind re-run starts from it
/// again; the caller keeps it alive), the rate, and copies of the configuration and the options.
/// Every stage reads it; only the heavy-wind re-run takes the options over.
struct RunInputs {
    CaptureView capture;
    std::int64_t sr;
    UBFConfig cfg;
    ProcessOptions options;

    /// The run returns the debug record: only then are the arrays that record alone reads made, and
    /// those no later stage reads held to the end.
    [[nodiscard]] bool keeps_debug_record() const { return options.return_debug && !options.return_cal; }

    /// Zeros of `shape`, held where the run keeps an array that large (array_in in options.scratch):
    /// the (bins, frames) arrays of a long take live in scratch files as its spectrum does.
    template <class T>
    [[nodiscard]] NdArray<T> array(Shape shape) const {
        return array_in<T>(options.scratch, shape);
    }
    /// `shape` filled with `fill`, held as array(shape) is.
    template <class T>
    [[nodiscard]] NdArray<T> array(Shape shape, T fill) const {
        NdArray<T> out = array<T>(shape);
        std::fill(out.values().begin(), out.values().end(), fill);
        return out;
    }
};

/// What the front end makes: the spectrum and its sizes. The vetting drops channels from it.
struct FrontEndState {
    std::size_t n = 0;                   ///< samples of the capture, the length of the output
    std::optional<NdArray<double>> sos;  ///< the high-pass section, when one was designed
    Spectrum X;  ///< (F, T, M) spectrum; held in single precision with float32; let go by shape_output once read
    std::size_t F = 0, T = 0, M = 0;
    std::optional<NdArray<cd>> g_wpe_out;  ///< dereverberation filters estimated in this run
    // What the stages learn of X once, where each would read a long take's spectrum again: made by
    // whichever stage asks first (channel_levels, omni_scores), kept in step by the vetting.
    mutable std::vector<double> X_levels;                    ///< channel_levels, once made; empty before
    mutable std::map<std::int64_t, NdArray<double>> X_omni;  ///< omni_scores made, by FFT length
};

/// The reference channel: its noise and presence, the channels' consensus and vetting, and the wind
/// evidence of the capsules.
struct ReferenceState {
    std::size_t prov = 0;                ///< the loudest channel
    NdArray<double> N0, p0;              ///< (F, T) noise PSD and speech presence of the reference channel
    std::size_t noise_runs = 0;          ///< how often the noise tracker ran (at most three times)
    NdArray<double> cons;                ///< (M) per-channel consensus
    std::vector<std::size_t> dropped;    ///< positions removed by vetting, ascending
    std::optional<std::size_t> ref_req;  ///< the requested reference as a position after vetting
    std::size_t ref = 0;
    std::optional<NdArray<double>> wind_ev_pre;  ///< (T) wind evidence after vetting
};

/// The beam: where its look direction and noise come from, the beam and its noise, the presence the
/// gains use, and the wind fallback.
struct BeamState {
    /// The reference the beam is formed about: the reference channel's, or a record's or the
    /// calibration's own.
    std::size_t ref = 0;
    /// (F, T) the presence the gains use: estimated on the beam, or the reference channel's that
    /// weighted the beam's statistics.
    NdArray<double> p;
    std::optional<NdArray<cd>> w;  ///< (F, M) weights in force at the end of the beam stage
    std::shared_ptr<Calibration> calib;
    std::optional<NdArray<double>> Pnull;  ///< (F, T) mean power of the blocked signals
    bool stream_done = false;
    bool from_cal = false;
    NdArray<cd> Y;       ///< (F, T) beam spectrum
    NdArray<double> Nb;  ///< (F, T) beam-domain noise PSD
    std::optional<NdArray<cd>> w_all;
    std::optional<std::string> steer_note;
    std::optional<NdArray<double>> wind_ev;
    foundation::Object wind_meta;
};

/// The gains on the beam and what the gain stages measure for a record.
struct GainState {
    NdArray<double> Gtot;                             ///< (F, T) running gain
    std::optional<NdArray<double>> G;                 ///< (F, T) post-filter gain after the residual tilt
    std::optional<NdArray<cd>> d_cal;                 ///< (F, M) steering the spatial gain stages block
    std::optional<NdArray<double>> kappa_out;         ///< (F) blocked power to beam noise, as used
    std::optional<NdArray<double>> Ndyn_dbg;          ///< (F, T) dynamic noise estimate
    std::optional<NdArray<double>> gd_dbg;            ///< (F, T) dynamic gain before its shaping
    std::optional<std::vector<double>> gate_thr_out;  ///< gate thresholds in dB, in band order
    std::shared_ptr<const FixedCalibration> fixed;    ///< the beam's calib, when it is a fixed-mode calibration
};

/// The output and what its shaping measures for a record.
struct OutputState {
    std::optional<NdArray<double>> eq_out;  ///< (F) speech-path EQ measured in this run
    std::optional<double> agc_gain_out;     ///< static AGC gain measured in this run
    NdArray<double> y;                      ///< n samples
    NdArray<float> y_single;                ///< y rounded to single precision, in its place
};

/// What one call of process hands from stage to stage, grouped by the stage that makes it. A stage
/// takes the groups it reads as const and those it writes as references.
struct ProcessState {
    /// The state at entry: nothing computed yet.
    ProcessState(CaptureView capture, std::int64_t sr, UBFConfig cfg, ProcessOptions options)
        : in{std::move(capture), sr, std::move(cfg), std::move(options)} {}

    RunInputs in;
    FrontEndState front;
    ReferenceState reference;
    BeamState beam;
    GainState gains;
    OutputState output;
};

/// The first `frames` frames of a (F, T) array; its last frame repeated when it has fewer. Every
/// stage that meets arrays of different frame counts brings them to the smallest count in play
/// this way (p, shorter or longer, aligned to a gain).
template <class V>
[[nodiscard]] NdArray<V> first_frames(const NdArray<V>& a, std::size_t frames, const ScratchPlace& place) {
    const std::size_t F = a.dim(0), T = a.dim(1);
    if (T == frames) return copy_in(place, a);
    if (T == 0) throw UbfError("an array of no frames cannot be extended to " + std::to_string(frames));
    NdArray<V> out = array_in<V>(place, Shape{F, frames});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < frames; ++t) out(f, t) = a(f, std::min(t, T - 1));
    return out;
}
/// The same in memory.
template <class V>
[[nodiscard]] NdArray<V> first_frames(const NdArray<V>& a, std::size_t frames) {
    return first_frames(a, frames, ScratchPlace::in_memory());
}

/// `a` itself when it has `frames` frames, else first_frames(a, frames) made in `cut`: a stage reads
/// the frames it needs without a copy of a long take's array beside it when there is nothing to cut.
template <class V>
[[nodiscard]] const NdArray<V>& frames_of(const NdArray<V>& a, std::size_t frames, NdArray<V>& cut) {
    if (a.dim(1) == frames) return a;
    cut = first_frames(a, frames);
    return cut;
}

/// Conditioning, column selection, high-pass, STFT, matching a stored record's channels and
/// dereverberation (stored filters whatever `dereverb` says, else estimated ones when it is on).
void front_end(const RunInputs& in, FrontEndState& front);

/// The provisional reference (the loudest channel), its noise PSD and presence, and consensus.
void provisional_reference(const RunInputs& in, const FrontEndState& front, ReferenceState& reference);

/// Drops the channels whose consensus is below consensus_ratio x the median (three or more
/// channels, no record with weights, drop_odd_channels on), never a requested reference, and then
/// tracks noise again on the reduced array.
void vet_channels(const RunInputs& in, FrontEndState& front, ReferenceState& reference);

/// wind_ev_pre, with wind_fallback on and more than one channel.
void wind_evidence_pre(const RunInputs& in, const FrontEndState& front, ReferenceState& reference);

/// ref: the requested reference mapped through the vetting, else pick_reference_channel.
void choose_reference(const RunInputs& in, const FrontEndState& front, ReferenceState& reference);

/// In a windy take (90th percentile above wind_ref_gate) without a requested reference, ref becomes
/// the calmest capsule.
void wind_override(const RunInputs& in, const FrontEndState& front, ReferenceState& reference);

/// Whether the low band towers so far over the speech band that the run goes on one capsule.
[[nodiscard]] bool heavy_wind(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference);

/// The caller's number of the calmest capsule.
[[nodiscard]] std::int64_t calm_capsule(const RunInputs& in, const FrontEndState& front,
                                        const ReferenceState& reference);

/// The run on the calmest capsule alone, without re-run threshold, requested reference or record;
/// the inputs' options are handed over to it.
[[nodiscard]] ProcessResult rerun_on_calm_capsule(RunInputs& in, const FrontEndState& front,
                                                  const ReferenceState& reference);

/// Noise and presence tracked again when ref is not the provisional reference.
void final_presence(const RunInputs& in, const FrontEndState& front, ReferenceState& reference);

/// Where the beam's look direction and noise statistics come from, from a start of the reference
/// channel's ref and no weights, calibration or blocked power, steps in order: stored weights (a
/// record with `w`), the self-calibration chain (streaming, else blind or fixed, else measured from
/// the spans), the fixed steering override, then the dispatch.
void spatial_model(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam);

/// The stored record's weights form the beam: ref = cal.ref, Y, Nb = cal.nb over every frame,
/// w_all (F, 1, M), p on the beam, from_cal. Throws UbfError "stored weights are 513x3, this
/// capture needs 513x4" and for a noise PSD of another length.
void stored_weights(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam);

/// The file replayed frame by frame through a StreamingCalibration from the loudest channel: Y and
/// Nb of each frame from the weights after its push, a Calibration of the final statistics, p on
/// the beam, stream_done. Throws UbfError "calib_stream_freeze_s must be a finite time, got nan".
void streaming_pass(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam);

/// The blind mode: the fixed capsule-polarity model when fixed_lobe is "plus" or "minus" (two or
/// more channels), else (or when that finds none) the blind calibration, windy frames left out
/// when the take is windy.
void blind_calibration(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference,
                       BeamState& beam);

/// The measured mode on the spans' "prefix" and "noise".
void measured_calibration(const RunInputs& in, const FrontEndState& front, BeamState& beam);

/// With steer "front" or "back" and a record, its d becomes the fixed steering, or steer_note says
/// why not.
void fixed_steering_override(const RunInputs& in, const FrontEndState& front, BeamState& beam);

/// What forms the beam: nothing more after the stream or the stored weights; the reference channel
/// of the record with beamformer "ref"; else the record's MVDR weights (w and ref set here).
void beam_dispatch(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam);

/// Whether the spatial stage has already formed Y, Nb and p.
[[nodiscard]] bool beam_formed(const RunInputs& in, const BeamState& beam);

/// The beam, by the first path that applies: already formed by the spatial model; the record's
/// MVDR (`calibrated_beam`); the reference channel (one channel or beamformer "ref"); the adaptive
/// beamformer, offline (mode "offline") or online. Throws UbfError "update_every must be at least
/// 1, got 0" for the online beamformer; a linear-algebra failure of the offline or calibrated path
/// is raised. Any beam but the reference one lets N0 go first. The beams that make no presence of
/// their own (the reference channel, offline, online) hand the reference channel's p0, which
/// weighted their statistics, to the gains as p.
void beamform(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam);

/// Y from the record's MVDR weights w, Nb from Phi_nb of a fixed-mode record (else Phi_nn) over
/// every frame, w_all (F, 1, M), p on the beam.
void calibrated_beam(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam);

/// The reference channel as the beam: Y = X[:, :, ref], Nb = N0, no weights.
void reference_beam(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, BeamState& beam);

/// Whole-take covariances weighted by the reference channel's presence p0, one weight vector per
/// bin (GEV, else MVDR toward the whitened principal steering), Nb under the loaded noise
/// covariance, and with post_noise_from "null" the mean power of the blocked signals (Pnull).
void offline_beam(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, BeamState& beam);

/// The causal recursion: covariances started on the first max(2, int(0.3 sr / hop)) frames, updated
/// per frame by the reference channel's presence p0, weights refreshed every update_every frames
/// from frame 3 on (a refresh that fails keeps the weights in force), Nb under the running noise
/// covariance; w_all per frame only with return_debug.
void online_beam(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, BeamState& beam);

/// wind_ev and the level references of wind_meta (two or more channels, wind_fallback on); in a
/// windy take the beam crossfaded toward the calmest capsule below wind_cutoff_hz, "wind_pick".
void wind_fallback_stage(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference,
                         BeamState& beam);

/// The multi-frame MVDR on the beam with both spans (not after the stream), then Nb measured again
/// over more than 8 noise-span frames.
void multi_frame_stage(const RunInputs& in, BeamState& beam);

/// The running gain's first value (ones), then the stationary noise reduction when a calibration is
/// in force and calib_stat_nr > 0, then the post-filter, which replaces that gain and Nb (by its
/// noise reference: the smoothed and scaled Pnull for "null", minimum statistics of the beam for
/// "beam", else Nb, times post_overest) and takes the residual tilt.
void noise_reduction(const RunInputs& in, const FrontEndState& front, BeamState& beam, GainState& gains);

/// With ai > 0: the beam (istft of Y, non-finite samples 0) through the engines ai_engine names,
/// their gains floored at ai_floor_db and raised to ai (ai_rnn for the second of "both") multiplied
/// into Gtot; Gtot and Y end at the smaller frame count. The settings are the options' or the
/// environment's. Throws UbfError `unknown neural engine "x": expected dfn3, rnnoise or both` before
/// any engine starts, and the engines' errors.
void neural_stage(const RunInputs& in, const FrontEndState& front, BeamState& beam, GainState& gains);

/// With ai > 0: what neural_stage would throw of the engines it needs before they start, and the
/// program that cannot be started (require_engines), told before the run's first stage.
void require_neural_engines(const UBFConfig& c, const ProcessOptions& options, std::int64_t sr);

/// With speech_protect: Gtot held above a floor rising from post_floor_db to protect_floor_db as
/// the presence passes protect_p.
void speech_protect_floor(const RunInputs& in, const BeamState& beam, GainState& gains);

/// d_cal: the stored record's d, else this run's calibration's unless it was streamed.
void steering_for_later(const RunInputs& in, const BeamState& beam, GainState& gains);

/// The result slots start as none; with dyn_post > 0, d_cal, two or more channels and a beam not
/// streamed: the blocked power (Pnull), κ (stored, else over the noise frames, else over all),
/// Ndyn (80 ms), the gain law and its shaping, multiplied into Gtot. Throws UbfError "stored kappa
/// has 7 values, expected 513 or 1".
void dynamic_noise_reduction(const RunInputs& in, const FrontEndState& front, BeamState& beam, GainState& gains);

/// The cut in dB per bin (bin k at k·sr/nfft Hz) that grows linearly over the 4 octaves above
/// corner_hz to depth_db and stays there: the high-frequency tilt of noise cells and pauses.
[[nodiscard]] std::vector<double> high_tilt_db(std::size_t F, double sr, std::int64_t nfft, double depth_db,
                                               double corner_hz);

/// Gtot[:, :n] · g[:, :n] for (F, ·) arrays, n the smaller frame count; in Gtot's storage when it
/// has no more frames than g.
[[nodiscard]] NdArray<double> common_frames_product(NdArray<double> Gtot, const NdArray<double>& g);

/// With fixed_wiener > 0, both spans (more than 8 frames each) and a beam not streamed: the rows of
/// Gtot scaled by a Wiener gain from the spans' long-term beam powers, floored at
/// fixed_wiener_floor_db, raised to fixed_wiener and averaged over 9 bins (edges repeated).
void fixed_wiener_stage(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains);

/// `fixed` (calib when it is a fixed-mode calibration); with a front_mask_floor_db and a beam not
/// streamed, Gtot times the front mask over the frames both have.
void front_mask_stage(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains);

/// With dir_mask > 0, two or more channels and a beam not streamed: Gtot times a logistic of the
/// smoothed omni/gradient phase agreement 2 standard deviations above its noise level (the noise
/// span's, more than 8 frames, else the take's 30th percentile), floored and raised to dir_mask.
/// Skipped when every capsule scores alike.
void directional_mask(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains);

/// One voiced frame's comb for fundamental f0_hz over bin frequencies `freqs_hz`: depth + (1 -
/// depth)·clip(1 - dist/bw, 0, 1), dist the distance to the nearest harmonic number; 1 above max_hz
/// and below f0/2.
[[nodiscard]] std::vector<double> comb_frame_gain(std::span<const double> freqs_hz, double f0_hz, double depth,
                                                  double bw, double max_hz);

/// The fundamental (Hz) and voicing confidence of each beam frame: the first maximum of the
/// 50-1000 Hz power's autocorrelation over the lags int(sr/f0_hi) .. int(sr/f0_lo) - 1, over the
/// autocorrelation at lag 0. None when the lag range is empty.
struct PitchTrack {
    std::vector<double> f0_hz, confidence;
};
[[nodiscard]] std::optional<PitchTrack> beam_pitch(const NdArray<cd>& Y, double sr, std::int64_t nfft, double f0_lo_hz,
                                                   double f0_hi_hz);

/// With harm > 0 and a beam not streamed: Gtot times the comb of every voiced frame (confidence
/// above 0.45), smoothed over 30 ms. Skipped when the lag range is empty.
void harmonic_comb(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains);

/// The gate's gain per frame (0 .. 1) from its speech decisions: opened `la` frames early, held for
/// `hang` frames after speech, averaged over `att` frames (start extended by the first value, end by
/// zeros).
[[nodiscard]] std::vector<double> gate_hold(const std::vector<bool>& speech, std::int64_t hang, std::int64_t att,
                                            std::int64_t la);

/// With gate, d_cal, two or more channels and a beam not streamed: per band the beam's level over
/// the blocked signals', smoothed, against a threshold (stored, noise-span median, else P20); a
/// voting or a hysteresis decision; the hold; pauses pulled to gate_floor_db and tilted. The
/// thresholds go to gate_thr_out. Throws UbfError "gate band 3 (1686.9 to 4000.0 Hz) holds no
/// frequency bin".
void band_gate(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains);

/// The mean power (F, T) of the blocked signals X·conj(B) for a blocking matrix B (F, M, M - 1).
[[nodiscard]] NdArray<double> blocked_power(SpectrumView X, const NdArray<cd>& B, const ScratchPlace& place);

/// Each channel's mean power |X|² over bins and frames of X (F, T, M), in one pass.
[[nodiscard]] std::vector<double> channel_mean_powers(SpectrumView X);

/// front.X's channel_mean_powers, made on first need after the front end and kept in step with the
/// channels vet_channels keeps: a long take's spectrum is not read again for them.
[[nodiscard]] const std::vector<double>& channel_levels(const FrontEndState& front);

/// front.X's omni_score at FFT length `nfft`, made on first need after the vetting: the reference's
/// choice, the wind fallback and the directional mask read it, and a long take's spectrum is not
/// read again for each.
[[nodiscard]] const NdArray<double>& omni_scores(const RunInputs& in, const FrontEndState& front, std::int64_t nfft);

/// The channel of the largest of channel_levels, the first on a tie.
[[nodiscard]] std::size_t loudest_channel(const FrontEndState& front);

/// Y[f, t] = Σ_m conj(w[f, m]) X[f, t, m] for weights w (F, M), held as array_in holds it in `place`.
[[nodiscard]] NdArray<cd> beam_output(SpectrumView X, const NdArray<cd>& w, const ScratchPlace& place);

/// Re(w[f]ᴴ Phi[f] w[f]) per bin, repeated over T frames: (F, T), held as array_in holds it in `place`.
[[nodiscard]] NdArray<double> beam_noise(const NdArray<cd>& w, const NdArray<cd>& Phi, std::size_t T,
                                         const ScratchPlace& place);

/// p re-estimated on the beam: speech_presence(|Y|², max(Nb, 1e-20), cfg, sr); the reference
/// channel's p0 is let go first.
void presence_on_beam(const RunInputs& in, ReferenceState& reference, BeamState& beam);

/// Y = beam_output(X, w), Nb with bin f's `noise(f)` over every frame, and then presence_on_beam,
/// in one sweep over the bins: a long take's beam and its noise are not read back for the presence.
void beam_with_presence(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam,
                        const NdArray<cd>& w, const std::function<double(std::size_t)>& noise);

/// Re(w[f]ᴴ Phi[f] w[f]), bin f of beam_noise.
[[nodiscard]] double beam_noise_of_bin(const NdArray<cd>& w, const NdArray<cd>& Phi, std::size_t f);

/// The caller's channel numbers of the capture's columns: `channels` when given, else all columns.
[[nodiscard]] std::vector<std::int64_t> used_channels(const RunInputs& in);

/// The capture's column at `position` of used_channels, high-passed: what the front end transforms
/// (n), held as array_in holds one of its size in options.scratch.
[[nodiscard]] NdArray<double> conditioned_column(const RunInputs& in, const FrontEndState& front, std::size_t position);

/// The positions in used_channels that vetting kept, ascending.
[[nodiscard]] std::vector<std::size_t> kept_positions(const RunInputs& in, const ReferenceState& reference);

/// Those of used_channels at the kept positions, in order.
[[nodiscard]] std::vector<std::int64_t> kept_channels(const RunInputs& in, const ReferenceState& reference);

/// Whether shape_output measures the speech-path EQ, the one reader of the capture past the front
/// end and the heavy-wind decision: ref_eq, a reference signal and the spans' "prefix", no stored EQ.
[[nodiscard]] bool measures_speech_path_eq(const RunInputs& in);
[[nodiscard]] bool measures_speech_path_eq(const UBFConfig& cfg, const ProcessOptions& options);

/// The output y: the matching EQ (fixed mode, match_eq, not streamed), the band edges, the stored
/// EQ or the speech-path EQ measured on the prefix (eq_out), folded into Gtot, after which X is let
/// go (no later reader; on a long take it is the largest array); the resynthesis of
/// Y·Gtot with non-finite samples cleared, after which Y, Gtot and (after the LTASS shaping) p are
/// let go unless a record returns them; LTASS shaping; the AGC (a stored gain_db, else measured
/// when static, agc_gain_out); peak normalisation or the limiter. Throws UbfError "stored eq has
/// 257 values, expected 513" and "stored gain_db must be a finite number".
void shape_output(const RunInputs& in, FrontEndState& front, const ReferenceState& reference, BeamState& beam,
                  GainState& gains, OutputState& output);

/// The output and the records the flags ask for: the debug record, or a CalFile of what this run
/// learned (with the small debug record when both are asked for). The frame-long arrays move out of
/// `s` into the result rather than be copied beside it.
[[nodiscard]] ProcessResult results(ProcessState& s);

}  // namespace tarkel::ubf
