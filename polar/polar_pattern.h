#pragma once
#include "foundation/error.h"  // the bases of PolarError and PolarCancelled

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

// The polar toolkit's constants and error types, shared by the measurement files, the index
// lookup, the signal functions, the run and its figures. Fixed when the program is built.
namespace tarkel::polar {

/// A polar operation that cannot proceed; the message is one line for the user.
class PolarError : public tarkel::Error {
public:
    using Error::Error;
};

/// The user's cancel of a polar run: a quiet end at every boundary, never a PolarError.
class PolarCancelled : public tarkel::Cancelled {};

/// File name of the measurement index in the polar data folder.
inline constexpr std::string_view INDEX_NAME = "index.json";
/// File name of the speech clip in the polar data folder.
inline constexpr std::string_view SPEECH_NAME = "speech.flac";
/// The only index "schema" accepted.
inline constexpr std::int64_t INDEX_SCHEMA = 1;
/// The stimuli of a run, in the order the window offers them.
inline constexpr std::array<std::string_view, 2> STIMULI = {"sweep", "speech"};
/// Polar-curve frequencies under the sweep, Hz.
inline constexpr std::array<std::int64_t, 6> SWEEP_FREQS = {200, 1000, 2000, 4000, 8000, 12000};
/// Third-octave band centres of the polar curves under speech, Hz.
inline constexpr std::array<std::int64_t, 6> SPEECH_FREQS = {200, 500, 1000, 2000, 4000, 12000};
/// Range of the per-angle spectra (the heatmap), Hz; the run lowers the top to 0.95 x Nyquist.
inline constexpr std::pair<double, double> POLAR_RANGE_HZ = {100.0, 13000.0};
/// Range of the front response and the sensitivity, Hz; top lowered likewise.
inline constexpr std::pair<double, double> SENSITIVITY_RANGE_HZ = {100.0, 20000.0};
/// Range of the output noise curves, Hz; top lowered likewise.
inline constexpr std::pair<double, double> NOISE_RANGE_HZ = {100.0, 20000.0};
/// Default edge count of the logarithmic frequency binning (edges, so LOG_BINS - 1 bins).
inline constexpr std::int64_t LOG_BINS = 500;
/// Lower and upper end of the heatmap's levels and colour scale, dB.
inline constexpr std::pair<double, double> HEATMAP_DB = {-30.0, 0.0};
/// Polar curves are raised to at least this level before they are drawn, dB.
inline constexpr double POLAR_DB_FLOOR = -40.0;
/// Radial limits of the polar plot, dB.
inline constexpr std::pair<double, double> POLAR_RLIM = {-20.0, 2.0};
/// Radial ticks of the polar plot, dB.
inline constexpr std::array<std::int64_t, 4> POLAR_RTICKS = {0, -6, -12, -18};
/// The share of the polar plot's radius, from the centre, whose grid circles carry no label.
inline constexpr double POLAR_UNLABELLED_CENTRE = 0.15;
/// Input gains tried, in this order, when calibrating the input level, dB.
inline constexpr std::array<double, 6> CALIBRATION_GAINS_DB = {0.0, -6.0, -12.0, -18.0, -24.0, -30.0};
/// Output peak (full scale 1) the calibrated input level must keep the kit's output under.
inline constexpr double CALIBRATION_TARGET_PEAK = 0.5;
/// An angle whose output peak over all outputs stays below this (full scale 1) is a null.
inline constexpr double NULL_PEAK = 0.0001;
/// Length of the synthetic capsule noise run through the kit, s.
inline constexpr double NOISE_SECONDS = 2.0;
/// How far the window cut around an impulse-response peak reaches on each side, s.
inline constexpr double IR_WINDOW_S = 0.01;
/// Silence before and after a stimulus, s.
inline constexpr double PAD_S = 1.0;
/// Frame length of the speech analysis, samples.
inline constexpr std::int64_t SPEECH_NFFT = 1024;
/// Hop between speech analysis frames, samples.
inline constexpr std::int64_t SPEECH_HOP = 256;
/// Frames of the clean clip within this range of its loudest frame count as speech, dB.
inline constexpr double SPEECH_MASK_RANGE_DB = 15.0;
/// The level given to a power that is not above zero, dB.
inline constexpr double SILENT_DB = -200.0;
/// The sound pressure level the A-weighted SNR is stated at, dB SPL.
inline constexpr double SNR_SPL_DB = 94.0;
/// Reference pressure of the dB SPL scale, Pa.
inline constexpr double PA_REF = 2e-05;
/// The figure kinds, in the order the renderer produces them.
inline constexpr std::array<std::string_view, 5> FIGURE_KINDS = {"polar", "heatmap", "sensitivity", "noise", "snr"};

}  // namespace tarkel::polar
