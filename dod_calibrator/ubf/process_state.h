#pragma once
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/process.h"
#include "foundation/json_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The named values one call of process hands from stage to stage, and the stages themselves, one
// function each, in the order process runs them. Exposed so that a stage can be run (and tested)
// on a state prepared by the stages before it, or set up by hand.
namespace tarkel::ubf {

struct ProcessState {
    /// The state at entry: the capture as the caller passed it (the heavy-wind re-run starts from
    /// it again; the caller keeps it alive), the rate, and copies of the configuration and the
    /// options; nothing computed yet.
    ProcessState(const NdArray<double>& capture, std::int64_t sr, UBFConfig cfg, ProcessOptions options)
        : capture(capture), sr(sr), cfg(std::move(cfg)), options(std::move(options)) {}

    const NdArray<double>& capture;
    std::int64_t sr;
    UBFConfig cfg;
    ProcessOptions options;

    // Front end.
    std::size_t n = 0;                      ///< samples of the capture, the length of the output
    NdArray<double> x;                      ///< (n, M0) the selected columns, high-passed
    std::optional<NdArray<double>> sos;     ///< the high-pass section, when one was designed
    NdArray<cd> X;                          ///< (F, T, M) spectrum; values rounded to single precision with float32
    std::size_t F = 0, T = 0, M = 0;
    std::optional<NdArray<cd>> g_wpe_out;   ///< dereverberation filters estimated in this run

    // Reference channel, noise tracking, presence and vetting.
    NdArray<double> P;                      ///< (F, T, M) |X|²
    std::size_t prov = 0;                   ///< the loudest channel
    NdArray<double> N0, p0;                 ///< (F, T) noise PSD and speech presence of one channel
    std::size_t noise_runs = 0;             ///< how often the noise tracker ran (at most three times)
    NdArray<double> cons;                   ///< (M) per-channel consensus
    std::vector<std::size_t> dropped;       ///< positions removed by vetting, ascending
    std::optional<std::size_t> ref_req;     ///< the requested reference as a position after vetting
    std::size_t ref = 0;
    NdArray<double> p;                      ///< (F, T) the presence map the spatial stages use

    // Wind.
    std::optional<NdArray<double>> wind_ev_pre;  ///< (T) wind evidence after vetting

    // Spatial model and beam.
    std::optional<NdArray<cd>> w;           ///< (F, M) weights in force at the end of the beam stage
    std::shared_ptr<Calibration> calib;
    std::optional<NdArray<double>> Pnull;
    bool stream_done = false;
    bool from_cal = false;
    NdArray<cd> Y;                          ///< (F, T) beam spectrum
    NdArray<double> Nb;                     ///< (F, T) beam-domain noise PSD
    std::optional<NdArray<cd>> w_all;
    std::optional<std::string> steer_note;
    std::optional<NdArray<double>> wind_ev;
    foundation::Object wind_meta;
};

/// Conditioning, column selection, high-pass, STFT, matching a stored record's channels and
/// dereverberation (stored filters whatever `dereverb` says, else estimated ones when it is on).
void front_end(ProcessState& s);

/// P, the provisional reference (the loudest channel), its noise PSD and presence, and consensus.
void provisional_reference(ProcessState& s);

/// Drops the channels whose consensus is below consensus_ratio x the median (three or more
/// channels, no record with weights, drop_odd_channels on), never a requested reference, and then
/// tracks noise again on the reduced array.
void vet_channels(ProcessState& s);

/// wind_ev_pre, with wind_fallback on and more than one channel.
void wind_evidence_pre(ProcessState& s);

/// ref: the requested reference mapped through the vetting, else pick_reference_channel.
void choose_reference(ProcessState& s);

/// In a windy take (90th percentile above wind_ref_gate) without a requested reference, ref becomes
/// the calmest capsule.
void wind_override(ProcessState& s);

/// Whether the low band towers so far over the speech band that the run goes on one capsule.
[[nodiscard]] bool heavy_wind(const ProcessState& s);

/// The caller's number of the calmest capsule.
[[nodiscard]] std::int64_t calm_capsule(const ProcessState& s);

/// The run on the calmest capsule alone, without re-run threshold, requested reference or record.
[[nodiscard]] ProcessResult rerun_on_calm_capsule(const ProcessState& s);

/// Noise and presence tracked again when ref is not the provisional reference; p = p0, and the
/// spatial stage's values start as none.
void final_presence(ProcessState& s);

/// Where the beam's look direction and noise statistics come from, steps in order: stored weights
/// (a record with `w`), the self-calibration chain (streaming, else blind or fixed, else measured
/// from the spans), the fixed steering override, then the dispatch.
void spatial_model(ProcessState& s);

/// The stored record's weights form the beam: ref = cal.ref, Y, Nb = cal.nb over every frame,
/// w_all (F, 1, M), p on the beam, from_cal. Throws UbfError "stored weights are 513x3, this
/// capture needs 513x4" and for a noise PSD of another length.
void stored_weights(ProcessState& s);

/// The file replayed frame by frame through a StreamingCalibration from the loudest channel: Y and
/// Nb of each frame from the weights after its push, a Calibration of the final statistics, p on
/// the beam, stream_done. Throws UbfError "calib_stream_freeze_s must be a finite time, got nan".
void streaming_pass(ProcessState& s);

/// The blind mode: the fixed capsule-polarity model when fixed_lobe is "plus" or "minus" (two or
/// more channels), else (or when that finds none) the blind calibration, windy frames left out
/// when the take is windy.
void blind_calibration(ProcessState& s);

/// The measured mode on the spans' "prefix" and "noise".
void measured_calibration(ProcessState& s);

/// With steer "front" or "back" and a record, its d becomes the fixed steering, or steer_note says
/// why not.
void fixed_steering_override(ProcessState& s);

/// What forms the beam: nothing more after the stream or the stored weights; the reference channel
/// of the record with beamformer "ref"; else the record's MVDR weights (w and ref set here).
void beam_dispatch(ProcessState& s);

/// Whether the spatial stage has already formed Y, Nb and p.
[[nodiscard]] bool beam_formed(const ProcessState& s);

/// The beam, by the first path that applies: already formed by the spatial model; the record's
/// MVDR (`calibrated_beam`); the reference channel (one channel or beamformer "ref"); the adaptive
/// beamformer, offline (mode "offline") or online. Throws UbfError "update_every must be at least
/// 1, got 0" for the online beamformer; a linear-algebra failure of the offline or calibrated path
/// is raised.
void beamform(ProcessState& s);

/// Y from the record's MVDR weights w, Nb from Phi_nb of a fixed-mode record (else Phi_nn) over
/// every frame, w_all (F, 1, M), p on the beam.
void calibrated_beam(ProcessState& s);

/// The reference channel as the beam: Y = X[:, :, ref], Nb = N0, no weights.
void reference_beam(ProcessState& s);

/// Whole-take presence-weighted covariances, one weight vector per bin (GEV, else MVDR toward the
/// whitened principal steering), Nb under the loaded noise covariance, and with post_noise_from
/// "null" the mean power of the blocked signals (Pnull).
void offline_beam(ProcessState& s);

/// The causal recursion: covariances started on the first max(2, int(0.3 sr / hop)) frames, updated
/// per frame by the presence, weights refreshed every update_every frames from frame 3 on (a
/// refresh that fails keeps the weights in force), Nb under the running noise covariance; w_all
/// per frame only with return_debug.
void online_beam(ProcessState& s);

/// wind_ev and the level references of wind_meta (two or more channels, wind_fallback on); in a
/// windy take the beam crossfaded toward the calmest capsule below wind_cutoff_hz, "wind_pick".
void wind_fallback_stage(ProcessState& s);

/// The multi-frame MVDR on the beam with both spans (not after the stream), then Nb measured again
/// over more than 8 noise-span frames.
void multi_frame_stage(ProcessState& s);

/// The channel of the largest mean power over bins and frames of P (F, T, M), the first on a tie.
[[nodiscard]] std::size_t loudest_channel(const NdArray<double>& P);

/// Y[f, t] = Σ_m conj(w[f, m]) X[f, t, m] for weights w (F, M).
[[nodiscard]] NdArray<cd> beam_output(const NdArray<cd>& X, const NdArray<cd>& w);

/// Re(w[f]ᴴ Phi[f] w[f]) per bin, repeated over T frames: (F, T).
[[nodiscard]] NdArray<double> beam_noise(const NdArray<cd>& w, const NdArray<cd>& Phi, std::size_t T);

/// p re-estimated on the beam: speech_presence(|Y|², max(Nb, 1e-20), cfg, sr).
void presence_on_beam(ProcessState& s);

/// The resynthesised output and the records the flags ask for.
[[nodiscard]] ProcessResult results(const ProcessState& s);

}  // namespace tarkel::ubf
