#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/process.h"  // Spans
#include "foundation/job_control.h"
#include "foundation/json_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A device's calibration from one labelled take: one run of the offline enhancer measures the beam
// and the speech-path EQ, then the front signature (which lobe of each directional capsule faces
// the talker), the talker's levels as the device's own stream hears them and the shape of the
// noise field complete the record. Room facts (the dereverberation filters) are dropped, so the
// record travels between rooms, talkers and noise levels.
//
//   const foundation::JobControl control(token, [](std::string_view stage, std::int64_t done, std::int64_t total) { ... });
//   CalFile cal = calibrate_product(x, 48000, {0, 1, 2, 3}, take.spans, take.ref, "Bench 7", "", "stream_live",
//                                   std::nullopt, control);
//
// Runs on the caller's thread (a worker); keeps nothing between calls.
namespace tarkel::ubf::product {

/// A calibration's reports count each stage's share done in millionths: done of CALIBRATION_STEPS,
/// told on the calculating thread.
inline constexpr std::int64_t CALIBRATION_STEPS = 1'000'000;

/// Stage names the progress sink is told, in order.
inline constexpr std::string_view STAGE_BEAM = "measuring the beam";
inline constexpr std::string_view STAGE_FRONT = "front signature";
inline constexpr std::string_view STAGE_TALKER = "talker levels";
inline constexpr std::string_view STAGE_NOISE = "noise field";

/// Tells `control` that `share` (0 to 1) of `stage` is done, in CALIBRATION_STEPS.
void report_share(const foundation::JobControl& control, std::string_view stage, double share);

/// The sample bounds [a, b) of a span in seconds: times × rate truncated toward zero, each cut at n.
/// Throws UbfError "span (-1.0, 3.0) starts before the recording" for a negative time.
[[nodiscard]] std::pair<std::size_t, std::size_t> span_samples(Span span, std::int64_t sr, std::size_t n);

/// `value` rounded to three decimals as Python's round(value, 3): from the exact binary value, an
/// exact tie to the even digit (0.0005 gives 0.001, 2.675 stays 2.675 since it lies below).
[[nodiscard]] double round_to_thousandths(double value);

/// The front signature of the columns of x (n × M) over the clean-speech span: a record "omni",
/// "grads", "sign" (±1.0), "lobe" (3 decimals), or none when no directional capsule's side is
/// known. Throws as span_samples and UbfError for an omni_hint outside the columns.
[[nodiscard]] std::optional<foundation::Object> front_signature(const NdArray<double>& x, std::int64_t sr,
                                                                std::int64_t nfft, Span speech,
                                                                std::optional<std::size_t> omni_hint = std::nullopt);

/// The median of one gradient's scores over the active frames, rounded as round_to_thousandths,
/// or none when its size is below MIN_LOBE (judged before rounding). Throws as median for no scores.
[[nodiscard]] std::optional<double> front_lobe(std::span<const double> scores);

/// The mean power of each hop of y[a, b) (b cut at the end of y) that ends before the segment does:
/// m·hop samples give m − 1 powers, m·hop + r (0 < r < hop) give m.
[[nodiscard]] std::vector<double> hop_powers(std::span<const double> y, std::size_t a, std::size_t b, std::size_t hop);

/// The mean of the values strictly above their median; none when there are none (no values, or
/// all at the median).
[[nodiscard]] std::optional<double> mean_above_median(std::span<const double> values);

/// (talker level dB, speech-band level dB) of the clean-speech span as the calibration's own stream
/// (the "Normal" product configuration, gain control off, EQ on) hears xs (n × M, the calibration's
/// channel order). Throws UbfError "the clean-prefix span is too short or silent to measure the
/// talker level", the stream's errors, and Cancelled between 4800-sample blocks.
[[nodiscard]] std::pair<double, double> _talker_levels(
    const CalFile& cal, const NdArray<double>& xs, std::int64_t sr, Span span,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// The per-bin mean outer product of the STFT frames of xs (n × M) over the span, divided by its
/// real trace + 1e-30: (F, M, M), Hermitian, trace 1 per bin with noise. Throws as span_samples.
[[nodiscard]] NdArray<cd> _noise_field_shape(const NdArray<double>& xs, std::int64_t sr, std::int64_t nfft,
                                             std::int64_t hop, Span span);

/// The device's calibration from the columns `channels` (in that order) of the take x (n × channels,
/// or n) and the reference stimulus `ref_sig`, which the enhancer's run is handed (a long take's is
/// not held twice). Throws UbfError "unknown enhancer preset 'x'", "take spans lack 'noise'", "calibration kept
/// [0, 2] of [0, 1, 2]", the refusals above, the pipeline's errors, and Cancelled: a stop asked of
/// `control` ends the call between stages or talker-level blocks, and nothing is returned then.
[[nodiscard]] CalFile calibrate_product(
    const NdArray<double>& x, std::int64_t sr, const std::vector<std::int64_t>& channels, const Spans& spans,
    NdArray<double> ref_sig, const std::string& name = "", const std::string& kit = "",
    const std::string& preset = "stream_live", std::optional<std::size_t> omni_hint = std::nullopt,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

}  // namespace tarkel::ubf::product
