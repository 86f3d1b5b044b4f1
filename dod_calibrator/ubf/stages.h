#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/spectrum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The auxiliary enhancement stages: wind detection and the low-band handover to the capsule the
// wind leaves alone, the automatic gain with its speech-activity measure, a peak limiter that only
// scales down, and the capsule omni score.
//
// Wind is low-frequency energy that is incoherent between capsules, while speech there is
// coherent, so the array's own statistics show when it blows. The handover is restricted to the
// band wind occupies, so a false trigger costs nothing on a calm take. The gain stages keep the
// processing close to one linear time-invariant filter: the AGC is slow by default and can be one
// static gain for the whole take.
//
// Spectra are complex (bins, frames[, channels]) with bin k at k·sr/nfft Hz; the wind low band is
// the bins strictly between 20 and 300 Hz (bins 1..6 at 1024 points and 48 kHz). Levels are
// 10 log10(power + 1e-20) dB and percentiles those of stats.h, so the wind gates of the pipeline
// decide as the enhancer was tuned. Signals are one-axis sample arrays, full scale 1.0. Pure; the
// stages on spectra share their frames or bins over the run's workers (bin_workers.h), with the
// same bits on any number of threads, and the rest run on the caller's thread.
namespace tarkel::ubf {

/// Per-frame wind evidence in [0, 1] of a (bins, frames, channels) spectrum. Zeros for one channel
/// or a spectrum without a low-band bin. Per frame over the low band: incoherence clip(1 - mean coh
/// / (mean tot + 1e-20), 0, 1), coh = |channel mean of X|², tot = channel mean of |X|², times the
/// excess clip((level - P25 of the level) / 12 dB, 0, 1); then a one-pole smoothing with
/// a = exp(-hop / (smooth_s·sr)) started from the first raw value. Throws UbfError "wind evidence
/// needs a spectrum with at least one frame", and as require_spectrum.
[[nodiscard]] NdArray<double> wind_evidence(SpectrumView X, double sr, std::int64_t nfft, std::int64_t hop,
                                            double smooth_s = 0.3);

/// The capsule the wind blowing affects least: per channel, the mean over frames of its low-band
/// level above its own 25th-percentile calm level (so a capsule that merely runs hot is not taken
/// for a windy one), judged over the frames whose evidence exceeds `onset` when more than 8 do, else
/// over all frames; `wind` is cut or padded with calm zeros to the frame count. The first minimum;
/// 0 for a spectrum without frames or without a low-band bin, where no wind can be seen.
[[nodiscard]] std::size_t calmest_channel(SpectrumView X, double sr, std::int64_t nfft, const NdArray<double>& wind,
                                          double onset = 0.42);

/// The beam Y (bins, frames) crossfaded toward capsule omni_ch of X while the wind blows, over the
/// first T frames (T the smallest of Y's, X's and wind's frame counts): the capsule level-matched
/// by sqrt(mean |Y|² + 1e-20) / sqrt(mean |Xo|² + 1e-20), the weight
/// a = clip((wind - onset) / max(full - onset, 1e-6), 0, 1) applied below cutoff_hz only (a hard
/// split; every bin when the cutoff is none or not above 0), the result (1 - a)·Y + a·Xo. Where a is
/// 0 the beam comes out bit for bit. Throws UbfError "wind fallback capsule 4 is outside channels
/// 0..3", "beam spectrum has 257 bins, the capsule spectrum 513", and as require_beam and
/// require_spectrum.
/// A beam of no more frames than X and wind have is rewritten where it is held.
[[nodiscard]] NdArray<cd> apply_wind_fallback(NdArray<cd> Y, SpectrumView X, std::size_t omni_ch,
                                              const NdArray<double>& wind, double onset = 0.35, double full = 0.75,
                                              double sr = 48000.0, std::int64_t nfft = 1024,
                                              std::optional<double> cutoff_hz = 500.0);

/// The speech-activity measure of the AGC: back-to-back frames of int(0.02·sr) samples from the
/// start (the tail that fills no frame is not analysed), their levels p = 10 log10(mean square +
/// 1e-20) dB and the active ones, p > P95(p) - 15.9 dB, and the largest |y| of each frame, then
/// of the tail (0 for none), read in the same pass. A rate below 50 Hz has no 20 ms frame: frame
/// 0, no levels, no peaks. Throws UbfError "agc needs a mono signal, got 1000x2".
struct SpeechActivity {
    std::size_t frame = 0;
    std::vector<double> p;
    std::vector<bool> act;
    std::vector<double> peaks;
};
[[nodiscard]] SpeechActivity _speech_activity(const NdArray<double>& y, double sr);

/// The one gain in dB the static AGC applies: target_dbfs minus the power-mean level of the active
/// frames, held to ±max_gain_db; 0.0 with fewer than 4 active frames. Throws UbfError "agc target
/// and limit must be finite numbers", and as _speech_activity.
[[nodiscard]] double agc_static_gain_db(const NdArray<double>& y, double sr, double target_dbfs = -26.0,
                                        double max_gain_db = 45.0);

/// y brought to the active speech level target_dbfs: by the static gain, or (static_gain false) by
/// a gain smoothed per 20 ms frame, a = exp(-frame / (speed_s·sr)), started from the static gain,
/// pulled toward target - p over active frames and holding over pauses, the last frame's gain
/// covering the unanalysed tail. The very y when fewer than 4 frames are active. Throws as
/// agc_static_gain_db.
[[nodiscard]] NdArray<double> agc(NdArray<double> y, double sr, double target_dbfs = -26.0, bool static_gain = true,
                                  double speed_s = 3.0, double max_gain_db = 45.0);

/// The gain agc multiplies the samples by, y(j) · at(j), for a caller that applies it in a pass of
/// its own: the gain of each step of `frame` samples, the last one also covering the tail.
struct AgcGain {
    /// The whole-take gain in dB the AGC aims for, agc_static_gain_db's.
    double whole_take_db = 0.0;
    std::size_t frame = SIZE_MAX;
    std::vector<double> gains;
    [[nodiscard]] double at(std::size_t j) const noexcept { return gains[std::min(j / frame, gains.size() - 1)]; }
};
/// agc's gain on the y whose activity (_speech_activity at `sr`) is given, not applied; none where
/// agc returns the very y. Throws as agc.
[[nodiscard]] std::optional<AgcGain> agc_gain(const SpeechActivity& activity, double sr, double target_dbfs = -26.0,
                                              bool static_gain = true, double speed_s = 3.0, double max_gain_db = 45.0);

/// y (of any shape) scaled down so that its peak is 10^(ceiling_dbfs/20); the very y when its peak
/// (plus 1e-20) is not above that, so it never expands.
[[nodiscard]] NdArray<double> peak_limit(NdArray<double> y, double ceiling_dbfs = -1.0);
/// The scale peak_limit multiplies a signal of peak `peak` by; none where it returns the very signal.
[[nodiscard]] std::optional<double> limiter_scale(double peak, double ceiling_dbfs = -1.0);

/// How omni-like each capsule of a (bins, frames, channels) spectrum is, in dB: the frame-mean
/// power per bin, averaged over the bins strictly between 120 and 400 Hz (lo) and between 1200 and
/// 4000 Hz (mid), bin k at k·sr/nfft; tilt = 10 log10(lo + 1e-20) - 10 log10(mid + 1e-20); the result
/// is tilt - max(tilt). The most omni-like capsule scores exactly 0.0, a pressure-gradient capsule
/// the dB its low end falls short (it loses 6 dB per octave toward low frequencies). Throws
/// UbfError "spectrum must have 3 axes (bins, frames, channels)".
[[nodiscard]] NdArray<double> omni_score(SpectrumView X, double sr, std::int64_t nfft);

}  // namespace tarkel::ubf
